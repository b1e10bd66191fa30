/*
 * Runs the shell: AppCore owns the platform, the window records, menus, resources, listeners,
 * pages, the command groups and the bridge, all built in its constructor. run hands control to the
 * platform loop, which calls back into on_ready, window, menu, page and bridge events. on_ready
 * creates the configured windows and then calls the setup step once; any startup failure is
 * recorded, every window is destroyed and the loop stops, so run returns the report. When a web
 * view or one of its documents ends, the page-side state made for it is forgotten in every
 * service.
 */
#include "core/app_core.hpp"

#include <system_error>

#include "core/capabilities.hpp"
#include "core/diagnostics.hpp"
#include "core/os.hpp"
#include "core/services.hpp"

namespace casement {
extern const char bridge_js[];
}

namespace casement::detail {
namespace fs = std::filesystem;

// An absolute URL is used as given; an app path resolves against the development or release base.
// Example: "about.html" gives base.resolve("about.html").
Result<Url> resolve_content_address(const WindowUrl& url, const BuildConfig& build) {
  const Url& base = build.development ? build.dev_url : build.release_url;
  if (const auto* absolute = std::get_if<Url>(&url)) return *absolute;
  const auto& path = std::get<AppPath>(url).path;
  // The app's own start page is the base address itself, never "/index.html" on it.
  if (path == "index.html") return base;
  return base.resolve(path);
}

// A missing local data folder is only logged and answered with no folder, so the web view uses its
// own default; a folder that cannot be created is an error.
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
  // Non-throwing status: a failed lookup is treated like a missing folder, and the error code is
  // cleared before the creation attempt.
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

// Several initialisers read members set above them (content_address_ reads context_, the services
// use *platform_ and windows_, bridge_ uses groups_), so the members' declaration order must keep
// that sequence.
AppCore::AppCore(Context context, std::string bridge_key,
                 std::unique_ptr<platform::Platform> platform, SetupStep setup,
                 const CommandMaker& make_commands)
    : context_(std::move(context)),
      bridge_key_(std::move(bridge_key)),
      platform_(std::move(platform)),
      setup_(std::move(setup)),
      content_address_(context_.config.build.development ? context_.config.build.dev_url
                                                         : context_.config.build.release_url),
      window_service_(windows_, *platform_),
      menus_(windows_, resources_, *platform_),
      pages_(windows_, *platform_),
      groups_(make_commands(Services{
          AppIdentity{context_.package, context_.config.identity.identifier, context_.marker},
          window_service_, menus_, resources_, events_, app_listeners_, pages_})),
      bridge_(bridge_key_, context_.grant,
              OriginRules{content_address_, platform_->scheme_form(), {std::string(kIpcScheme)}},
              windows_, groups_) {}

// Destroys whatever windows are still recorded when the core goes.
AppCore::~AppCore() {
  for (const auto& w : windows_.take_all()) platform_->destroy_window(w.id);
}

// Blocks in the platform loop; only after it returns is a recorded startup failure turned into the
// result.
Result<void> AppCore::run() {
  platform_->run(*this);
  if (startup_failure_) return startup_failed(*startup_failure_);
  return {};
}

void AppCore::fail_startup(std::string report) {
  startup_failure_ = std::move(report);
  // Nothing stays open after a failed start.
  for (const auto& w : windows_.take_all()) platform_->destroy_window(w.id);
  platform_->quit();
}

// The first failure returns at once, leaving windows already made in place; on_ready then calls
// fail_startup, which destroys them.
Result<void> AppCore::create_configured_windows() {
  // A setting the backend leaves without effect is said, not dropped in silence.
  for (const auto& line : ignored_settings(context_.config.windows, platform_->honoured_settings()))
    diagnostics::log(line);
  for (const WindowConfig& config : context_.config.windows) {
    if (!config.create) continue;
    auto address = resolve_content_address(config.url, context_.config.build);
    if (!address) return address.take_error();

    platform::WindowSpec window_spec{
        &config, context_.default_window_icon ? &*context_.default_window_icon : nullptr};
    auto id = platform_->create_window(window_spec);
    if (!id) return Error{"failed to create window"};
    // The window's label also serves as its webview's label.
    WindowRecord& record = windows_.add(WindowRecord{config.label, config.label, *id});

    platform::WebviewSpec webview;
    webview.label = config.label;
    webview.url = address->str();
    webview.focus = config.focus;
    webview.drag_drop = config.drag_drop_enabled;
    webview.zoom_hotkeys = config.zoom_hotkeys_enabled;
    // Unless the window's config says otherwise, the inspector is on in development builds only.
    webview.devtools = config.devtools.value_or(context_.config.build.development);
    webview.incognito = config.incognito;
    webview.javascript = !config.javascript_disabled;
    webview.ipc_scheme = std::string(kIpcScheme);
    webview.content_scheme = std::string(kContentScheme);
    webview.bridge_address = ipc_base_url(platform_->scheme_form());
    webview.max_payload_bytes = kMaxBodyBytes;
    if (config.proxy_url) webview.proxy_url = config.proxy_url->str();
    webview.additional_browser_args = config.additional_browser_args;
    webview.bridge_script = bridge_js;
    webview.bridge_config = bridge_config(record);
    webview.invoke_key = bridge_key_;
    if (!config.incognito) {
      auto data = resolve_data_directory(context_.config.identity.identifier);
      if (!data) return data.take_error();
      webview.data_directory = *data;
      // An unavailable cache folder is skipped without error; the spec then carries no cache
      // folder.
      if (auto cache = os::base_directory(os::BaseDirectory::Cache))
        webview.cache_directory = *cache / context_.config.identity.identifier;
    }
    auto created = platform_->create_webview(*id, webview);
    if (!created) return created.take_error();
    // Set only after the webview is created, so a window whose webview failed is never listed as
    // having one.
    record.has_webview = true;
    record.devtools = webview.devtools;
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

// The record's removal clears what its webview made, then its page-end history; the last window
// gone stops the loop.
void AppCore::on_window_destroyed(platform::WindowId window) {
  if (auto record = windows_.remove(window)) forget_webview(record->webview_label);
  page_ends_.forget(window);
  // The last window gone raises an exit request; nothing vetoes it.
  if (windows_.empty()) platform_->quit();
}

void AppCore::on_menu_item_chosen(platform::WindowId window, MenuId item) {
  const MenuNode* node = menus_.model().find(item);
  if (!node) return;
  // Predefined items that carry a keystroke are replayed to the window as a key combination
  // instead of being reported as chosen; unknown ids are ignored.
  if (node->kind == NodeKind::Predefined && predefined_info(node->predefined).keystroke) {
    platform_->send_key_combo(window, predefined_info(node->predefined).keystroke);
    return;
  }
  menu_item_chosen(window, *node);
}

void AppCore::on_webview_failed(const std::string& message) {
  // Only the first failure is kept.
  if (startup_failure_) return;
  // The engine's callback is still on the stack: only stop the loop here; the windows go
  // with the core, before run() returns.
  startup_failure_ = "Failed to setup app: runtime error: " + message;
  platform_->quit();
}

// page_ends_ decides, from this end and the time now, whether to load again or show a notice.
platform::PageEndAnswer AppCore::on_page_ended(const platform::PageEnd& end) {
  platform::PageEndAnswer answer = page_ends_.decide(end, PageEnds::Clock::now());
  // The page's documents are gone with its process: what they made goes with them.
  if (const WindowRecord* window = end.window ? windows_.by_id(end.window) : nullptr)
    forget_webview(std::string(window->webview_label));
  diagnostics::log(std::string("the page of ") +
                   (end.window ? "window " + std::to_string(end.window) : "a pop-up") +
                   " ended (" +
                   (end.reason == platform::PageEndReason::Crashed       ? "crashed"
                    : end.reason == platform::PageEndReason::OutOfMemory ? "out of memory"
                                                                         : "engine gone") +
                   "): " +
                   (answer.action == platform::PageEndAnswer::Action::Reload ? "loaded again"
                                                                            : "notice shown"));
  return answer;
}

platform::BridgeAnswer AppCore::on_bridge_call(platform::BridgeCall call) {
  return bridge_.answer(call);
}

void AppCore::on_document_ended(const platform::DocumentId& document) {
  // The empty document is every untold document of a web view: it ends with the web view.
  if (document.empty()) return;
  // What the document made: menus of its own that no window shows and no other page holds,
  // its images, listeners, item channels and unfetched channel data.
  for (const Resource& resource : resources_.forget_document(document)) menus_.release(resource);
  events_.forget_document(document);
  app_listeners_.forget_document(document);
  menus_.forget_document(document);
  pages_.forget_document(document);
}

bool AppCore::is_local_origin(const std::string& caller) const {
  return bridge_.is_local(caller);
}

void AppCore::forget_webview(const std::string& webview) {
  // Menus it built that no window shows any more, its images, listeners and unfetched
  // channel data.
  for (const Resource& resource : resources_.forget(webview)) menus_.release(resource);
  events_.forget(webview);
  app_listeners_.forget(webview);
  menus_.forget(webview);
  pages_.forget(webview);
}

// Serialised to a JSON string handed to the page's bridge script as its configuration.
std::string AppCore::bridge_config(const WindowRecord& window) const {
  nlohmann::json config = {
      {"windowLabel", window.label},
      {"webviewLabel", window.webview_label},
      {"channelFetchKey", kChannelFetchKey},
      {"maxBodyBytes", kMaxBodyBytes},
  };
  return config.dump();
}

}  // namespace casement::detail
