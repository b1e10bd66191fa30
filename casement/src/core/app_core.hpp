#pragma once
// The running application: owns the start-up context, the windows, the menu model and
// the bridge, and is the Host the backend reports to.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/app.hpp"
#include "casement/context.hpp"
#include "core/listeners.hpp"
#include "core/menu_model.hpp"
#include "core/resources.hpp"
#include "platform.hpp"

namespace casement::detail {

enum class WindowMenu { None, App, Own };

struct WindowRecord {
  std::string label;
  std::string webview_label;
  platform::WindowId id = 0;
  bool has_webview = false;
  WindowMenu menu = WindowMenu::None;
  MenuId own_menu = 0;
};

class AppCore : public platform::Host {
 public:
  AppCore(Context context, std::string bridge_key, std::unique_ptr<platform::Platform> platform,
          SetupStep setup);
  ~AppCore() override;

  // Runs the event loop until the application ends. An error (of kind StartupFailed)
  // means a start-up stage failed inside the loop; its text is the report to give.
  Result<void> run();

  // Host
  void on_ready() override;
  void on_window_destroyed(platform::WindowId window) override;
  void on_menu_item_chosen(platform::WindowId window, MenuId item) override;
  platform::BridgeAnswer on_bridge_call(platform::BridgeCall call) override;
  void on_webview_failed(const std::string& message) override;

  const Context& context() const { return context_; }
  const std::string& bridge_key() const { return bridge_key_; }
  platform::Platform& platform() { return *platform_; }
  MenuModel& menus() { return menus_; }
  ResourceTable& resources() { return resources_; }
  EventBus& events() { return events_; }
  AppListeners& app_listeners() { return app_listeners_; }
  MenuHandlers& menu_handlers() { return menu_handlers_; }
  std::mutex& grant_mutex() { return grant_mutex_; }
  const Url& content_address() const { return content_address_; }

  const std::vector<WindowRecord>& windows() const { return windows_; }
  WindowRecord* window_by_label(std::string_view label);
  void forget_webview(const std::string& webview);
  // What letting go of a resource does beyond the table (a page closed its id, or its
  // web view went): a menu node goes from the menu model unless something still uses it.
  void release_resource(const std::string& webview, const Resource& resource);
  WindowRecord* window_by_id(platform::WindowId id);

  // The menu installation rule: take the previous app menu off every window that
  // carries it, record the new one, attach it to windows that carry the app menu or
  // have none. Answers the previous app menu.
  std::optional<MenuId> set_app_menu(MenuId menu);
  void set_window_menu(WindowRecord& window, MenuId menu);
  // Rebuilds every native menu that shows `changed` (a menu or an item inside one).
  void refresh_menus(MenuId changed);
  std::optional<MenuId> app_menu() const { return app_menu_; }

  // Delivers a payload to a page callback in the window's top document.
  void deliver_to_callback(platform::WindowId window, std::uint32_t callback,
                           const nlohmann::json& payload);

  // Channel messages arrive at the page in index order; big ones are fetched by the
  // page through the bridge's channel-data command.
  void send_channel_message(platform::WindowId window, std::uint32_t channel, std::uint64_t index,
                            const nlohmann::json& message);
  std::optional<std::string> take_channel_data(std::string_view webview, std::uint32_t id);

  std::string bridge_config(const WindowRecord& window) const;

  static constexpr std::size_t kInlineChannelBytes = 8 * 1024;

 private:
  Result<void> create_configured_windows();
  bool menu_shown(MenuId id) const;
  void release_menu_node(const std::string& webview, MenuId id);
  void fail_startup(std::string report);

  Context context_;
  std::string bridge_key_;
  std::unique_ptr<platform::Platform> platform_;
  SetupStep setup_;
  Url content_address_;
  MenuModel menus_;
  ResourceTable resources_;
  EventBus events_;
  AppListeners app_listeners_;
  MenuHandlers menu_handlers_;
  std::vector<WindowRecord> windows_;
  std::optional<MenuId> app_menu_;
  std::optional<std::string> startup_failure_;
  struct ChannelData {
    std::string webview;
    std::string json;
  };
  std::map<std::uint32_t, ChannelData> channel_data_;
  std::uint32_t next_channel_data_ = 1;
  std::mutex grant_mutex_;
};

// How a window's `url` setting becomes the address its web view opens.
Result<Url> resolve_content_address(const WindowUrl& url, const BuildConfig& build);

// The web view's profile folder: the local application-data folder plus the identifier,
// created with its parents when missing. Nothing (and a diagnostic line) when the known
// folder cannot be resolved; an error when the folder cannot be created.
Result<std::optional<std::filesystem::path>> resolve_data_directory(const std::string& identifier);

}  // namespace casement::detail
