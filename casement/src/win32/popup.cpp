// Pop-up windows for a page's new-window requests (see popup.hpp).
//
// The order is Microsoft's for NewWindowRequested: the request's deferral is taken, a
// controller is made in a window of ours from the opener's environment, the new web view gets
// its settings and the bridge script (added and completed before it becomes the new window),
// then it is put as the request's NewWindow, its request filters and handlers are added (the
// reference: methods such as add_WebResourceRequested "have to be called after setting
// NewWindow"), and the deferral is completed. The new web view never navigates itself: the
// engine loads the request's page into it, tied to its opener.
#include "win32/popup.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "casement/system.hpp"
#include "casement/url.hpp"
#include "core/os.hpp"
#include "win32/com.hpp"
#include "win32/handles.hpp"
#include "win32/webview_bridge.hpp"

namespace casement::win32 {

using namespace wv2;

namespace {

using ControllerCompleted = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    HRESULT, ICoreWebView2Controller*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using TitleChanged =
    Handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using CloseRequested =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;

constexpr DWORD kPopupStyle = WS_OVERLAPPEDWINDOW;
// A pop-up without a position of its own is put this far (logical pixels) right of and below
// its opener's corner, so that it does not hide the opener exactly.
constexpr int kCascade = 32;
// The smallest content a page may ask for (browsers keep pop-ups at least this big).
constexpr int kSmallest = 100;

bool is_about_blank(std::string_view address) {
  constexpr std::string_view blank = "about:blank";
  return address.substr(0, blank.size()) == blank &&
         (address.size() == blank.size() || address[blank.size()] == '#' ||
          address[blank.size()] == '?');
}

// The pop-up's bridge settings: the main view's, without its labels, so that the page side
// does not claim a window the shell refuses it as.
std::string unlabelled_config(const std::string& config) {
  auto parsed = nlohmann::json::parse(config, nullptr, false);
  if (!parsed.is_object()) return config;
  parsed["windowLabel"] = nullptr;
  parsed["webviewLabel"] = nullptr;
  return parsed.dump();
}

// What the page asked for in window.open's features, as far as the runtime reports them.
struct Features {
  std::optional<POINT> position;
  std::optional<SIZE> size;
};

Features features_of(ICoreWebView2NewWindowRequestedEventArgs* args) {
  Features out;
  ComPtr<ICoreWebView2WindowFeatures> reported;
  if (FAILED(args->get_WindowFeatures(reported.put())) || !reported) return out;
  // Reached only through the IID we declared; a runtime that does not answer it gets the
  // opener's size and a cascaded place.
  auto features = query<ICoreWebView2WindowFeatures>(reported.get());
  if (!features) return out;
  BOOL has_position = FALSE, has_size = FALSE;
  UINT32 left = 0, top = 0, width = 0, height = 0;
  if (SUCCEEDED(features->get_HasPosition(&has_position)) && has_position &&
      SUCCEEDED(features->get_Left(&left)) && SUCCEEDED(features->get_Top(&top)) &&
      left <= 0x7fffffff && top <= 0x7fffffff)
    out.position = POINT{static_cast<LONG>(left), static_cast<LONG>(top)};
  if (SUCCEEDED(features->get_HasSize(&has_size)) && has_size &&
      SUCCEEDED(features->get_Width(&width)) && SUCCEEDED(features->get_Height(&height)) &&
      width > 0 && height > 0)
    out.size = SIZE{static_cast<LONG>(std::min<UINT32>(width, 0x7fff)),
                    static_cast<LONG>(std::min<UINT32>(height, 0x7fff))};
  return out;
}


}  // namespace

bool register_plain_class(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

Result<void> apply_settings(ICoreWebView2* webview, const platform::WebviewSpec& desc) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = webview->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return Error{"the web view has no settings: " + hresult_text(hr)};
  struct Setting {
    const char* name;
    HRESULT (STDMETHODCALLTYPE ICoreWebView2Settings::*put)(BOOL);
    bool value;
  };
  const Setting table[] = {
      {"IsScriptEnabled", &ICoreWebView2Settings::put_IsScriptEnabled, desc.javascript},
      {"IsWebMessageEnabled", &ICoreWebView2Settings::put_IsWebMessageEnabled, true},
      {"AreDevToolsEnabled", &ICoreWebView2Settings::put_AreDevToolsEnabled, desc.devtools},
      {"AreDefaultContextMenusEnabled", &ICoreWebView2Settings::put_AreDefaultContextMenusEnabled,
       true},
      {"IsZoomControlEnabled", &ICoreWebView2Settings::put_IsZoomControlEnabled,
       desc.zoom_hotkeys},
  };
  for (const Setting& s : table) {
    hr = (settings.get()->*s.put)(s.value ? TRUE : FALSE);
    if (FAILED(hr))
      return Error{std::string("the setting ") + s.name + " failed: " + hresult_text(hr)};
  }
  return {};
}

struct Popups::Popup {
  Popups* owner = nullptr;
  std::uint64_t id = 0;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  std::optional<WebviewBridge> bridge;
  // The request, until it has been answered (a web view of ours, or handled: no window).
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request;
  ComPtr<ICoreWebView2Deferral> deferral;
  std::optional<EventRegistrationToken> title, close, new_window, failed, starting;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Popup() {
    *alive = false;
    refuse();
    release();
  }

  // The request opens no window after all.
  void refuse() {
    if (request) request->put_Handled(TRUE);
    if (deferral) deferral->Complete();
    request.reset();
    deferral.reset();
  }

  void release() {
    if (bridge) bridge.reset();
    if (webview) {
      if (title) webview->remove_DocumentTitleChanged(*title);
      if (close) webview->remove_WindowCloseRequested(*close);
      if (new_window) webview->remove_NewWindowRequested(*new_window);
      if (failed) webview->remove_ProcessFailed(*failed);
      if (starting) webview->remove_NavigationStarting(*starting);
    }
    title.reset(), close.reset(), new_window.reset(), failed.reset(), starting.reset();
    if (controller) controller->Close();
    webview.reset();
    controller.reset();
    environment.reset();
  }

  // A failure before the page was handed over: the pop-up opens nowhere.
  void fail(const std::string& what) {
    os::write_stderr("casement: a pop-up could not be opened: " + what + "\n");
    refuse();
    if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }

  void retitle() {
    if (!webview || !hwnd) return;
    CoString title_text;
    std::wstring text;
    if (SUCCEEDED(webview->get_DocumentTitle(title_text.put()))) text = widen(title_text.utf8());
    if (text.empty()) {
      CoString source;
      if (SUCCEEDED(webview->get_Source(source.put()))) text = widen(source.utf8());
    }
    SetWindowTextW(hwnd, text.c_str());
  }

  void on_controller(ICoreWebView2Controller* made);
  void on_script_added(HRESULT status);
  Result<void> attach();
};

Popups::Popups(const platform::WebviewSpec& desc, platform::Host& host,
               std::function<bool(std::string_view)> is_shell_address)
    : desc_(desc),
      host_(&host),
      is_shell_address_(std::move(is_shell_address)),
      display_(DisplayApi::load()) {
  desc_.label.clear();
  desc_.bridge_config = unlabelled_config(desc_.bridge_config);
}

Popups::~Popups() {
  *alive_ = false;
  close_all();
}

void Popups::close_all() {
  std::vector<HWND> windows;
  for (auto& [id, popup] : popups_)
    if (popup->hwnd) windows.push_back(popup->hwnd);
  for (HWND hwnd : windows) DestroyWindow(hwnd);  // each goes from the list as it goes
  popups_.clear();
}

void Popups::gone(std::uint64_t id) {
  auto it = popups_.find(id);
  if (it == popups_.end()) return;
  std::unique_ptr<Popup> popup = std::move(it->second);
  popups_.erase(it);
}

bool Popups::may_open(std::string_view address) const {
  if (is_about_blank(address)) return true;
  // A blob: address names its creator's origin after the scheme.
  std::string_view inner = address;
  if (inner.substr(0, 5) == "blob:") inner.remove_prefix(5);
  auto url = Url::parse(inner);
  if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->has_authority() ||
      url->host().empty())
    return false;
  return !is_shell_address_(inner) && !is_shell_address_(address);
}

HRESULT Popups::on_new_window(HWND opener, ICoreWebView2Environment* environment,
                              ICoreWebView2NewWindowRequestedEventArgs* args) {
  CoString uri;
  if (FAILED(args->get_Uri(uri.put())) || !environment || !may_open(uri.utf8())) {
    // The shell's own hosts, file: and other schemes open nowhere.
    args->put_Handled(TRUE);
    return S_OK;
  }
  static const bool registered = register_plain_class(kPopupWindowClass, window_procedure);
  if (!registered) {
    args->put_Handled(TRUE);
    return S_OK;
  }

  auto popup = std::make_unique<Popup>();
  popup->owner = this;
  popup->id = next_id_++;
  environment->AddRef();
  popup->environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
  args->AddRef();
  popup->request = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::adopt(args);
  if (FAILED(args->GetDeferral(popup->deferral.put())) || !popup->deferral) {
    args->put_Handled(TRUE);
    return S_OK;
  }

  // Content of the size the page asked for (in its pixels, at the opener's scale), else the
  // opener's; placed where it asked, else cascaded from the opener.
  HWND top = GetAncestor(opener, GA_ROOT);
  if (!top) top = opener;
  const UINT dpi = display_.window_dpi(top);
  Features features = features_of(args);
  RECT opener_client{}, opener_rect{};
  GetClientRect(top, &opener_client);
  GetWindowRect(top, &opener_rect);
  SIZE client{opener_client.right - opener_client.left, opener_client.bottom - opener_client.top};
  if (features.size)
    client = SIZE{to_physical(std::max<LONG>(features.size->cx, kSmallest), dpi),
                  to_physical(std::max<LONG>(features.size->cy, kSmallest), dpi)};
  RECT frame = display_.frame_for_client(client, kPopupStyle, 0, false, dpi);
  POINT at{opener_rect.left + to_physical(kCascade, dpi), opener_rect.top + to_physical(kCascade, dpi)};
  if (features.position)
    at = POINT{to_physical(features.position->x, dpi), to_physical(features.position->y, dpi)};
  // Wherever it was asked to be, the window stays on a monitor's work area where it fits, so
  // that a page cannot put it out of the user's reach.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    at.x = std::max(work.left, std::min<LONG>(at.x, work.right - width));
    at.y = std::max(work.top, std::min<LONG>(at.y, work.bottom - height));
  }

  std::wstring title = widen(uri.utf8());
  HWND hwnd = CreateWindowExW(0, kPopupWindowClass, title.c_str(), kPopupStyle, at.x, at.y,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    popup->fail("its window could not be made: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    return S_OK;
  }
  popup->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(popup.get()));
  if (auto icon = SendMessageW(top, WM_GETICON, ICON_SMALL, 0))
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, icon);

  Popup* raw = popup.get();
  popups_.emplace(raw->id, std::move(popup));
  auto done = make_guarded_handler<ControllerCompleted>(
      raw->alive, [raw](HRESULT status, ICoreWebView2Controller* controller) {
        if (FAILED(status) || !controller) {
          raw->fail("its web view could not be made: " +
                    hresult_text(FAILED(status) ? status : E_POINTER));
          return S_OK;
        }
        raw->on_controller(controller);
        return S_OK;
      });
  HRESULT hr = raw->environment->CreateCoreWebView2Controller(hwnd, done.get());
  if (FAILED(hr)) raw->fail("its web view could not be made: " + hresult_text(hr));
  return S_OK;
}

void Popups::Popup::on_controller(ICoreWebView2Controller* made) {
  made->AddRef();
  controller = ComPtr<ICoreWebView2Controller>::adopt(made);
  HRESULT hr = controller->get_CoreWebView2(webview.put());
  if (FAILED(hr) || !webview) {
    fail("the controller has no web view: " + hresult_text(hr));
    return;
  }
  if (auto set = apply_settings(webview.get(), owner->desc_); !set) {
    fail(set.error().message);
    return;
  }
  // The bridge script must have been taken before the web view becomes the new window.
  bool every_frame = bool(query<ICoreWebView2_22>(webview.get()));
  auto added = make_guarded_handler<ScriptAdded>(
      alive, [this](HRESULT status, LPCWSTR) {
        on_script_added(status);
        return S_OK;
      });
  hr = webview->AddScriptToExecuteOnDocumentCreated(
      widen(bridge_script(owner->desc_, every_frame)).c_str(), added.get());
  if (FAILED(hr)) fail("the bridge script could not be added: " + hresult_text(hr));
}

void Popups::Popup::on_script_added(HRESULT status) {
  if (!webview || !request) return;
  if (FAILED(status)) {
    fail("the bridge script was not added: " + hresult_text(status));
    return;
  }
  HRESULT hr = request->put_NewWindow(webview.get());
  if (FAILED(hr)) {
    fail("the engine did not take its web view: " + hresult_text(hr));
    return;
  }
  if (auto attached = attach(); !attached) {
    // The page must not run without the shell's filters: its web view is closed before the
    // engine may load anything into it, and the window goes.
    os::write_stderr("casement: a pop-up could not be set up: " + attached.error().message + "\n");
    release();
    deferral->Complete();
    request.reset();
    deferral.reset();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  controller->put_Bounds(client);
  controller->put_IsVisible(TRUE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  // The engine loads the page into it now.
  deferral->Complete();
  request.reset();
  deferral.reset();
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

Result<void> Popups::Popup::attach() {
  bridge.emplace(owner->desc_, std::string(), *owner->host_);
  if (HRESULT hr = bridge->use_environment(environment.get()); FAILED(hr))
    return Error{"the runtime cannot make a response for the bridge: " + hresult_text(hr)};
  if (auto attached = bridge->attach(webview.get()); !attached) return attached;

  EventRegistrationToken token{};
  auto titled = make_guarded_handler<TitleChanged>(alive, [this](ICoreWebView2*, IUnknown*) {
    retitle();
    return S_OK;
  });
  HRESULT hr = webview->add_DocumentTitleChanged(titled.get(), &token);
  if (FAILED(hr)) return Error{"the title handler failed: " + hresult_text(hr)};
  title = token;
  // window.close() from the page: the window goes once the engine's handler has returned.
  auto closing = make_guarded_handler<CloseRequested>(alive, [this](ICoreWebView2*, IUnknown*) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return S_OK;
  });
  hr = webview->add_WindowCloseRequested(closing.get(), &token);
  if (FAILED(hr)) return Error{"the close handler failed: " + hresult_text(hr)};
  close = token;
  auto opens = make_guarded_handler<NewWindowRequested>(
      alive, [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!args) return S_OK;
        return owner->on_new_window(hwnd, environment.get(), args);
      });
  hr = webview->add_NewWindowRequested(opens.get(), &token);
  if (FAILED(hr)) return Error{"the new window handler failed: " + hresult_text(hr)};
  new_window = token;
  // A browser process that exited took this web view with it for good.
  auto ended = make_guarded_handler<ProcessFailed>(
      alive, [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
            kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
          PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return S_OK;
      });
  hr = webview->add_ProcessFailed(ended.get(), &token);
  if (FAILED(hr)) return Error{"the process failure handler failed: " + hresult_text(hr)};
  failed = token;
  // As in the main window, a file: page is never opened unasked (a dropped file would replace
  // the page otherwise); the shell asks for none in a pop-up.
  auto starts = make_guarded_handler<NavigationStarting>(
      alive, [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        CoString address;
        if (args && SUCCEEDED(args->get_Uri(address.put()))) {
          auto url = Url::parse(address.utf8());
          if (url && url->scheme() == "file") args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  hr = webview->add_NavigationStarting(starts.get(), &token);
  if (FAILED(hr)) return Error{"the navigation handler failed: " + hresult_text(hr)};
  starting = token;
  return {};
}

LRESULT CALLBACK Popups::window_procedure(HWND hwnd, UINT message, WPARAM wparam,
                                          LPARAM lparam) {
  auto* popup = reinterpret_cast<Popup*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (popup && popup->controller) {
        RECT client{};
        GetClientRect(hwnd, &client);
        popup->controller->put_Bounds(client);
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (popup && popup->controller) popup->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (popup && popup->controller)
        popup->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      if (popup) popup->release();
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (popup) {
        popup->hwnd = nullptr;
        Popups* owner = popup->owner;
        if (*owner->alive_) owner->gone(popup->id);
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace casement::win32
