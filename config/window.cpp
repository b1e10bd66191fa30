// The main window, the web content security settings and the packaging settings.
#include "veskora/build_settings.hpp"
#include "veskora_config.hpp"

namespace veskora {

// Sets each flag explicitly, even where it is false. The label "main" is the one named in the
// grant built in grant.cpp.
casement::WindowConfig main_window() {
  casement::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = casement::AppPath{"index.html"};
  w.drag_drop_enabled = false;
  w.center = true;
  // The window opens at 1440 by 900 and stays resizable, but never below 1100 by 700.
  w.width = 1440;
  w.height = 900;
  w.min_width = 1100;
  w.min_height = 700;
  w.resizable = true;
  w.maximizable = true;
  w.minimizable = true;
  w.closable = true;
  // The title comes from the build settings, not from this file.
  w.title = build::kProductName;
  w.fullscreen = false;
  w.focus = true;
  w.focusable = true;
  w.transparent = false;
  w.maximized = false;
  w.visible = true;
  w.decorations = true;
  w.always_on_bottom = false;
  w.always_on_top = false;
  w.content_protected = false;
  w.skip_taskbar = false;
  w.shadow = true;
  w.incognito = false;
  w.zoom_hotkeys_enabled = false;
  w.browser_extensions_enabled = false;
  w.use_https_scheme = false;
  w.javascript_disabled = false;

  w.visible_on_all_workspaces = false;
  w.no_redirection_bitmap = false;
  w.hidden_title = false;
  w.accept_first_mouse = false;
  w.disable_input_accessory_view = false;
  w.limit_navigations_to_app_bound_domains = false;
  w.allow_link_preview = true;
  w.general_autofill_enabled = true;
  w.title_bar_style = casement::TitleBarStyle::Visible;
  w.scroll_bar_style = casement::ScrollBarStyle::Default;
  // Every other setting stays without a value.
  return w;
}

// Adds the scheme in front of `build::kCrmHost` and a trailing slash after it. The text is parsed
// later, when the context is built, so a bad host surfaces there.
std::string release_address() { return std::string("https://") + build::kCrmHost + "/"; }

casement::SecurityConfig security_settings() {
  casement::SecurityConfig s;
  // No content security policy is set for either release or development.
  s.csp = std::nullopt;
  s.dev_csp = std::nullopt;
  s.freeze_prototype = false;
  s.pattern = casement::BridgePattern::Brownfield;
  s.global_api = false;
  s.asset_protocol = false;
  s.asset_scope = {};
  s.extra_headers = {};
  return s;
}

casement::BundleConfig bundle_settings() {
  casement::BundleConfig b;
  // Paths to the bundle's icons, in several sizes and in the .icns and .ico formats.
  b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  b.webview_runtime = casement::RuntimeDownloadBootstrapper{};
  return b;
}

}  // namespace veskora
