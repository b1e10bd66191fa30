#pragma once
// The running application: owns the start-up context, the windows, the menus, what pages
// made and the bridge, and is the Host the backend reports to.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "casement/app.hpp"
#include "casement/context.hpp"
#include "core/bridge.hpp"
#include "core/dispatch.hpp"
#include "core/listeners.hpp"
#include "core/menus.hpp"
#include "core/page_ends.hpp"
#include "core/pages.hpp"
#include "core/resources.hpp"
#include "core/windows.hpp"
#include "platform.hpp"

namespace casement::detail {

class AppCore : public platform::Host {
 public:
  // `make_commands` makes the command groups the bridge dispatches to, over the core's
  // services.
  AppCore(Context context, std::string bridge_key, std::unique_ptr<platform::Platform> platform,
          SetupStep setup, const CommandMaker& make_commands);
  ~AppCore() override;

  // Runs the event loop until the application ends. An error (of kind StartupFailed)
  // means a start-up stage failed inside the loop; its text is the report to give.
  Result<void> run();

  // Host
  void on_ready() override;
  void on_window_destroyed(platform::WindowId window) override;
  void on_menu_item_chosen(platform::WindowId window, MenuId item) override;
  platform::BridgeAnswer on_bridge_call(platform::BridgeCall call) override;
  void on_document_ended(const platform::DocumentId& document) override;
  bool is_local_origin(const std::string& caller) const override;
  void on_webview_failed(const std::string& message) override;
  platform::PageEndAnswer on_page_ended(const platform::PageEnd& end) override;

  const Context& context() const { return context_; }
  const WindowTable& windows() const { return windows_; }
  Menus& menus() { return menus_; }
  ResourceTable& resources() { return resources_; }

  std::string bridge_config(const WindowRecord& window) const;

 private:
  Result<void> create_configured_windows();
  void fail_startup(std::string report);
  // What the page made goes with its web view.
  void forget_webview(const std::string& webview);
  // What choosing a menu item does when it is not an edit command's keystroke
  // (core/menu_choice.cpp).
  void menu_item_chosen(platform::WindowId window, const MenuNode& item);
  void predefined_item_chosen(platform::WindowId window, PredefinedKind kind);
  void close_window(platform::WindowId window);

  Context context_;
  std::string bridge_key_;
  std::unique_ptr<platform::Platform> platform_;
  SetupStep setup_;
  Url content_address_;
  WindowTable windows_;
  WindowService window_service_;
  ResourceTable resources_;
  Menus menus_;
  EventBus events_;
  AppListeners app_listeners_;
  PageChannels pages_;
  PageEnds page_ends_;
  CommandGroups groups_;
  Bridge bridge_;
  std::optional<std::string> startup_failure_;
};

// How a window's `url` setting becomes the address its web view opens.
Result<Url> resolve_content_address(const WindowUrl& url, const BuildConfig& build);

// The web view's profile folder: the local application-data folder plus the identifier,
// created with its parents when missing. Nothing (and a diagnostic line) when the known
// folder cannot be resolved; an error when the folder cannot be created.
Result<std::optional<std::filesystem::path>> resolve_data_directory(const std::string& identifier);

}  // namespace casement::detail
