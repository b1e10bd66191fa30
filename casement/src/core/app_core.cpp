#include "core/app_core.hpp"

#include <system_error>

#include "core/bridge.hpp"
#include "core/diagnostics.hpp"
#include "core/os.hpp"

namespace casement {
extern const char bridge_js[];
}

namespace casement::detail {
namespace fs = std::filesystem;

Result<Url> resolve_content_address(const WindowUrl& url, const BuildConfig& build) {
  const Url& base = build.development ? build.dev_url : build.release_url;
  if (const auto* absolute = std::get_if<Url>(&url)) return *absolute;
  const auto& path = std::get<AppPath>(url).path;
  // The app's own start page is the base address itself, never "/index.html" on it.
  if (path == "index.html") return base;
  return base.resolve(path);
}

Result<std::optional<fs::path>> resolve_data_directory(const std::string& identifier) {
  auto local = os::base_directory(os::BaseDirectory::LocalData);
  if (!local) {
    diagnostics::log(
        "failed to resolve the app local data directory, the webview falls back to its default "
        "data directory: " +
        local.error().message);
    return std::optional<fs::path>{};
  }
  fs::path folder = *local / identifier;
  std::error_code ec;
  auto metadata = fs::status(folder, ec);
  if (ec || !fs::exists(metadata)) {
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec) {
      return Error{"failed to create the web view data folder " + folder.string() + ": " +
                   ec.message()};
    }
  }
  return std::optional<fs::path>{folder};
}

AppCore::AppCore(Context context, std::string bridge_key,
                 std::unique_ptr<platform::Platform> platform, SetupStep setup)
    : context_(std::move(context)),
      bridge_key_(std::move(bridge_key)),
      platform_(std::move(platform)),
      setup_(std::move(setup)),
      content_address_(context_.config.build.development ? context_.config.build.dev_url
                                                         : context_.config.build.release_url) {}

AppCore::~AppCore() {
  for (auto& w : windows_) platform_->destroy_window(w.id);
  windows_.clear();
}

Result<void> AppCore::run() {
  platform_->run(*this);
  if (startup_failure_) return startup_failed(*startup_failure_);
  return {};
}

void AppCore::fail_startup(std::string report) {
  startup_failure_ = std::move(report);
  // Nothing stays open after a failed start.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& w : windows) platform_->destroy_window(w.id);
  platform_->quit();
}

Result<void> AppCore::create_configured_windows() {
  for (const WindowConfig& config : context_.config.windows) {
    if (!config.create) continue;
    auto address = resolve_content_address(config.url, context_.config.build);
    if (!address) return address.take_error();

    platform::WindowSpec window_spec{&config, context_.default_window_icon
                                                  ? &*context_.default_window_icon
                                                  : nullptr};
    auto id = platform_->create_window(window_spec);
    if (!id) return Error{"failed to create window"};
    windows_.push_back(WindowRecord{config.label, config.label, *id});

    platform::WebviewSpec webview;
    webview.label = config.label;
    webview.url = address->str();
    webview.focus = config.focus;
    webview.drag_drop = config.drag_drop_enabled;
    webview.zoom_hotkeys = config.zoom_hotkeys_enabled;
    webview.devtools = config.devtools.value_or(context_.config.build.development);
    webview.incognito = config.incognito;
    webview.javascript = !config.javascript_disabled;
    webview.ipc_scheme = std::string(kIpcScheme);
    webview.bridge_address = ipc_base_url(platform_->scheme_form());
    webview.max_payload_bytes = kMaxBodyBytes;
    webview.browser_arguments = browser_arguments(config);
    webview.bridge_script = bridge_js;
    webview.bridge_config = bridge_config(windows_.back());
    webview.invoke_key = bridge_key_;
    if (!config.incognito) {
      auto data = resolve_data_directory(context_.config.identity.identifier);
      if (!data) return data.take_error();
      webview.data_directory = *data;
      if (auto cache = os::base_directory(os::BaseDirectory::Cache))
        webview.cache_directory = *cache / context_.config.identity.identifier;
    }
    auto created = platform_->create_webview(*id, webview);
    if (!created) return created.take_error();
    windows_.back().has_webview = true;
  }
  return {};
}

void AppCore::on_ready() {
  if (auto created = create_configured_windows(); !created) {
    fail_startup("Failed to setup app: runtime error: " + created.error().message);
    return;
  }
  // The step is called once; the shell keeps nothing of it afterwards.
  SetupStep setup = std::move(setup_);
  setup_ = nullptr;
  if (setup) {
    App app(*this);
    if (auto result = setup(app); !result) {
      fail_startup("Failed to setup app: error encountered during setup hook: " +
                   result.error().message);
      return;
    }
  }
}

void AppCore::on_window_destroyed(platform::WindowId window) {
  WindowRecord* record = window_by_id(window);
  if (record) {
    std::string webview = record->webview_label;
    std::erase_if(windows_, [&](const WindowRecord& w) { return w.id == window; });
    forget_webview(webview);
  }
  // The last window gone raises an exit request; nothing vetoes it.
  if (windows_.empty()) platform_->quit();
}

void AppCore::on_menu_item_chosen(platform::WindowId window, MenuId item) {
  const MenuNode* node = menus_.find(item);
  if (!node) return;
  if (node->kind == NodeKind::Predefined && predefined_info(node->predefined).keystroke) {
    platform_->send_key_combo(window, predefined_info(node->predefined).keystroke);
    return;
  }
  bridge_menu_item_chosen(*this, window, *node);
}

void AppCore::on_webview_failed(const std::string& message) {
  if (startup_failure_) return;
  // The engine's callback is still on the stack: only stop the loop here; the windows go
  // with the core, before run() returns.
  startup_failure_ = "Failed to setup app: runtime error: " + message;
  platform_->quit();
}

platform::BridgeAnswer AppCore::on_bridge_call(platform::BridgeCall call) {
  return handle_bridge_call(*this, std::move(call));
}

void AppCore::forget_webview(const std::string& webview) {
  // What the page made goes with its web view: menus it built that no window shows any
  // more, its images, listeners and unfetched channel data.
  for (const Resource& resource : resources_.forget(webview)) release_resource(webview, resource);
  events_.forget(webview);
  app_listeners_.forget(webview);
  menu_handlers_.forget(webview);
  std::erase_if(channel_data_, [&](const auto& entry) { return entry.second.webview == webview; });
}

void AppCore::release_resource(const std::string& webview, const Resource& resource) {
  if (const auto* menu = std::get_if<MenuResource>(&resource)) release_menu_node(webview, menu->id);
}

bool AppCore::menu_shown(MenuId id) const {
  if (app_menu_ && menus_.contains(*app_menu_, id)) return true;
  for (const auto& w : windows_)
    if (w.menu == WindowMenu::Own && menus_.contains(w.own_menu, id)) return true;
  return false;
}

// A node the page let go of stays while a window shows it, a menu holds it or the page
// still holds it by an id; otherwise it goes, with the nodes below it that nothing keeps.
void AppCore::release_menu_node(const std::string& webview, MenuId id) {
  const MenuNode* node = menus_.find(id);
  if (!node || menu_shown(id) || !menus_.parents(id).empty() ||
      resources_.rid_of_menu(webview, id))
    return;
  std::vector<MenuId> children = node->children;
  menus_.remove(id);
  for (MenuId child : children) release_menu_node(webview, child);
}

WindowRecord* AppCore::window_by_label(std::string_view label) {
  for (auto& w : windows_)
    if (w.label == label) return &w;
  return nullptr;
}

WindowRecord* AppCore::window_by_id(platform::WindowId id) {
  for (auto& w : windows_)
    if (w.id == id) return &w;
  return nullptr;
}

std::optional<MenuId> AppCore::set_app_menu(MenuId menu) {
  std::optional<MenuId> previous = app_menu_;
  if (previous) {
    for (auto& w : windows_) {
      if (w.menu == WindowMenu::App) {
        platform_->set_menu(w.id, nullptr);
        w.menu = WindowMenu::None;
      }
    }
  }
  app_menu_ = menu;
  platform::NativeMenu snapshot = menus_.snapshot(menu);
  for (auto& w : windows_) {
    if (w.menu == WindowMenu::App || w.menu == WindowMenu::None) {
      platform_->set_menu(w.id, &snapshot);
      w.menu = WindowMenu::App;
    }
  }
  return previous;
}

void AppCore::set_window_menu(WindowRecord& window, MenuId menu) {
  platform::NativeMenu snapshot = menus_.snapshot(menu);
  platform_->set_menu(window.id, &snapshot);
  window.menu = WindowMenu::Own;
  window.own_menu = menu;
}

void AppCore::refresh_menus(MenuId changed) {
  for (auto& w : windows_) {
    std::optional<MenuId> shown;
    if (w.menu == WindowMenu::App) shown = app_menu_;
    if (w.menu == WindowMenu::Own) shown = w.own_menu;
    if (shown && menus_.contains(*shown, changed)) {
      platform::NativeMenu snapshot = menus_.snapshot(*shown);
      platform_->set_menu(w.id, &snapshot);
    }
  }
}

void AppCore::deliver_to_callback(platform::WindowId window, std::uint32_t callback,
                                  const nlohmann::json& payload) {
  // Page text in the payload is JSON-escaped, and U+2028/2029 are escaped too so
  // the script is valid in every engine.
  std::string json = payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  platform_->evaluate_script(window, "window.__CASEMENT_INTERNALS__&&window.__CASEMENT_INTERNALS__"
                                     ".runCallback(" +
                                         std::to_string(callback) + "," + json + ")");
}

void AppCore::send_channel_message(platform::WindowId window, std::uint32_t channel,
                                   std::uint64_t index, const nlohmann::json& message) {
  std::string json = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Large payloads wait for the page to fetch them instead of riding in a script.
  if (json.size() > kInlineChannelBytes) {
    WindowRecord* w = window_by_id(window);
    if (!w) return;
    std::uint32_t id = next_channel_data_++;
    channel_data_[id] = ChannelData{w->webview_label, std::move(json)};
    deliver_to_callback(window, channel, {{"index", index}, {"fetch", id}});
    return;
  }
  deliver_to_callback(window, channel, {{"index", index}, {"message", message}});
}

std::optional<std::string> AppCore::take_channel_data(std::string_view webview,
                                                      std::uint32_t id) {
  auto it = channel_data_.find(id);
  if (it == channel_data_.end() || it->second.webview != webview) return std::nullopt;
  std::string json = std::move(it->second.json);
  channel_data_.erase(it);
  return json;
}

std::string AppCore::bridge_config(const WindowRecord& window) const {
  nlohmann::json config = {
      {"windowLabel", window.label},
      {"webviewLabel", window.webview_label},
      {"channelFetchKey", kChannelFetchKey},
  };
  return config.dump();
}

}  // namespace casement::detail
