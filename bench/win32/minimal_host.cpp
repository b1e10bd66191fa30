// The least a Win32 program does to show a WebView2 page and answer one bridge call: the
// reference the shell's start-up is measured against. Same loader (taken from beside the
// executable), same browser arguments, same transport (a WebResourceRequested handler on
// http://ipc.localhost/*), none of the shell's configuration, core or permission check.
#include <windows.h>

#include <shlwapi.h>

#include <atomic>
#include <string>
#include <utility>

#include "win32/webview2/webview2.hpp"

namespace {

using namespace casement::wv2;

// A minimal IUnknown. The count starts at 1, so whoever news an object owns one reference.
// QueryInterface answers only IUnknown and I, and the object deletes itself when the count reaches
// zero.
template <class I>
class Unknown : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_of<I>())) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Returns the value from the decrement rather than reading refs_, which is gone after delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// One handler object per callback: `I` the handler interface, `A...` its Invoke parameters.
template <class I, class Body, class... A>
class Callback final : public Unknown<I> {
 public:
  explicit Callback(Body body) : body_(std::move(body)) {}
  // Forwards the interface's Invoke arguments unchanged to the stored body and returns its
  // HRESULT.
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return body_(args...); }

 private:
  Body body_;
};

// A... must be spelled out by the caller because Body is deduced from the argument. The pointer it
// returns carries the single starting reference, so each caller Releases it once the API holds its
// own.
template <class I, class... A, class Body>
I* callback(Body body) {
  return new Callback<I, Body, A...>(std::move(body));
}

// Environment options handed to the loader. Each getter returns a CoTaskMemAlloc copy that the
// caller frees, and each setter refuses with E_NOTIMPL.
class Options final : public Unknown<ICoreWebView2EnvironmentOptions> {
 public:
  // n counts the terminator too, so L"" allocates and copies one wchar_t.
  static HRESULT copy(const wchar_t* text, LPWSTR* out) {
    std::size_t n = wcslen(text) + 1;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    wmemcpy(*out, text, n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override {
    return copy(
        L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
        L"--autoplay-policy=no-user-gesture-required",
        v);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return copy(L"", v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    return copy(L"1.0.3415", v);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }
};

// State shared by window_proc, answer, on_controller and wWinMain. The interface pointers stay
// null until the asynchronous callbacks fill them, and each one holds a reference that wWinMain
// releases after the loop.
struct App {
  HWND window = nullptr;
  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* webview = nullptr;
};
App app;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // WM_SIZE can arrive from CreateWindowExW or ShowWindow before the controller exists, hence
    // the null check. Once it exists, the web view follows the client area.
    case WM_SIZE:
      if (app.controller) {
        RECT r;
        GetClientRect(hwnd, &r);
        app.controller->put_Bounds(r);
      }
      return 0;
    // Closes the controller before posting WM_QUIT, which ends the message loop in wWinMain.
    case WM_DESTROY:
      if (app.controller) app.controller->Close();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// Answers every request under the filter. An OPTIONS preflight gets 204 and no body, with CORS
// headers allowing POST and the Casement-Invoke-Key header. Any other method gets 200 and a fixed
// JSON string. Both responses echo the request's Origin, which is empty when absent, and headers
// are joined with CRLF.
HRESULT answer(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  args->get_Request(&request);
  LPWSTR method = nullptr;
  request->get_Method(&method);
  ICoreWebView2HttpRequestHeaders* headers = nullptr;
  request->get_Headers(&headers);
  LPWSTR origin = nullptr;
  headers->GetHeader(L"Origin", &origin);
  std::wstring cors = std::wstring(L"Access-Control-Allow-Origin: ") + (origin ? origin : L"");
  bool preflight = method && std::wstring(method) == L"OPTIONS";
  std::wstring head = preflight
                          ? cors +
                                L"\r\nAccess-Control-Allow-Methods: POST, OPTIONS\r\n"
                                L"Access-Control-Allow-Headers: Content-Type, Casement-Invoke-Key"
                          : cors + L"\r\nContent-Type: application/json";
  // sizeof(body) - 1 drops the trailing NUL: 7 bytes of JSON out of 8.
  static const char body[] = "\"0.1.1\"";
  IStream* stream = preflight
                        ? nullptr
                        : SHCreateMemStream(reinterpret_cast<const BYTE*>(body), sizeof(body) - 1);
  ICoreWebView2WebResourceResponse* response = nullptr;
  app.environment->CreateWebResourceResponse(
      stream, preflight ? 204 : 200, preflight ? L"No Content" : L"OK", head.c_str(), &response);
  // After put_Response, this function releases every reference it took and frees the strings it
  // was given.
  args->put_Response(response);
  if (response) response->Release();
  if (stream) stream->Release();
  CoTaskMemFree(origin);
  CoTaskMemFree(method);
  headers->Release();
  request->Release();
  return S_OK;
}

// Runs once the controller exists. It takes its own reference to the controller and sizes it now,
// since earlier WM_SIZE messages were skipped. The script, filter and handler are all registered
// before Navigate so the first document already has them.
HRESULT on_controller(HRESULT hr, ICoreWebView2Controller* controller) {
  if (FAILED(hr)) return hr;
  app.controller = controller;
  controller->AddRef();
  controller->get_CoreWebView2(&app.webview);
  RECT r;
  GetClientRect(app.window, &r);
  controller->put_Bounds(r);
  // The function body is empty, so each document pays only for parsing and calling this script.
  app.webview->AddScriptToExecuteOnDocumentCreated(
      L"(function (config) {})({\"invokeKey\":\"minimal\",\"ipcBase\":\"http://ipc.localhost/\"});",
      nullptr);
  app.webview->AddWebResourceRequestedFilter(L"http://ipc.localhost/*",
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EventRegistrationToken token{};
  auto* handler = callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebResourceRequestedEventArgs*>(
      [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return answer(args);
      });
  app.webview->add_WebResourceRequested(handler, &token);
  // The handler was created with one reference and is dropped once add_WebResourceRequested has
  // been given it.
  handler->Release();
  app.webview->Navigate(L"https://app.veskora.com/");
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

}  // namespace

// COM is initialised single-threaded, and the window comes first because the controller needs a
// parent. Environment and controller creation complete later, as callbacks dispatched by the
// message loop below.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"minimal-webview2-host";
  RegisterClassExW(&wc);
  app.window = CreateWindowExW(0, wc.lpszClassName, L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, 1440, 900, nullptr, nullptr, instance, nullptr);
  ShowWindow(app.window, SW_SHOWNORMAL);
  UpdateWindow(app.window);

  // Loads the loader only from the executable's own folder (the file name is stripped, then
  // kLoaderDll appended) or from System32.
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  PathAppendW(path, kLoaderDll);
  HMODULE loader = LoadLibraryExW(path, nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Exits with 101 when the loader cannot be loaded.
  if (!loader) return 101;
  // Casts through void* to turn the FARPROC into the typed creation function.
  auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, kCreateCoreWebView2EnvironmentWithOptions)));
  auto* options = new Options();
  // Keeps its own reference to the environment, which answer uses to build responses, then asks
  // for a controller parented to app.window.
  auto* done = callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>([](HRESULT hr, ICoreWebView2Environment* env) {
    if (FAILED(hr)) return hr;
    app.environment = env;
    env->AddRef();
    auto* made = callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                          ICoreWebView2Controller*>(on_controller);
    env->CreateCoreWebView2Controller(app.window, made);
    made->Release();
    return S_OK;
  });
  // options and done each began with one reference, and both are released right after the call.
  create(nullptr, nullptr, options, done);
  done->Release();
  options->Release();

  MSG msg;
  // The loop ends on WM_QUIT, where GetMessageW returns 0, and also on its error result of -1.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Releases in the reverse order of acquisition; any pointer never filled is skipped.
  if (app.webview) app.webview->Release();
  if (app.controller) app.controller->Release();
  if (app.environment) app.environment->Release();
  CoUninitialize();
  return 0;
}
