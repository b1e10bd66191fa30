#pragma once
// The compiled-in configuration record: plain data, read-only once built.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "casement/url.hpp"

namespace casement {

// What a window's `url` setting holds: a path inside the app, or an absolute address.
struct AppPath {
  std::string path;
};
using WindowUrl = std::variant<AppPath, Url>;

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };

// One window of the configuration. Field order follows the product's settings table;
// every setting without a value is an empty optional.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  bool drag_drop_enabled = true;
  bool center = false;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "casement";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;

  bool visible_on_all_workspaces = false;
  bool no_redirection_bitmap = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool disable_input_accessory_view = false;
  bool limit_navigations_to_app_bound_domains = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  std::optional<std::string> user_agent;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<bool> prevent_overflow;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  std::optional<double> traffic_light_position_x;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> window_effects;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  std::optional<bool> devtools;
  std::optional<std::uint32_t> background_color;
  std::optional<bool> background_throttling;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
};

struct BuildConfig {
  Url release_url;
  Url dev_url;
  bool development = false;  // chosen when the program is built
};

// How the web engine runtime reaches the user. Only the fixed mode matters to the
// running shell: it names a private runtime folder beside the executable.
struct RuntimeDownloadBootstrapper {};
struct RuntimeEmbedBootstrapper {};
struct RuntimeOfflineInstaller {};
struct RuntimeFixed {
  std::string relative_path;
};
struct RuntimeSkip {};
using WebviewRuntimeMode = std::variant<RuntimeDownloadBootstrapper, RuntimeEmbedBootstrapper,
                                        RuntimeOfflineInstaller, RuntimeFixed, RuntimeSkip>;

struct BundleConfig {
  std::vector<std::string> icons;
  WebviewRuntimeMode webview_runtime = RuntimeDownloadBootstrapper{};
};

enum class BridgePattern { Brownfield };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  BridgePattern pattern = BridgePattern::Brownfield;
  bool global_api = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_scope;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

struct Identity {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  BuildConfig build;
  BundleConfig bundle;
  SecurityConfig security;
};

}  // namespace casement
