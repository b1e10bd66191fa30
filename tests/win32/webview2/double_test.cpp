// The WebView2 double's own contracts, which the program's tests rely on: the loader's exports
// and runtime detection, QueryInterface and reference counts, completions that come later on
// the calling thread, thread affinity, Close, and the bridge-call transport with its deferrals.
//
// Run by wv2_test.py inside the tests' own Wine prefix (the cases change the runtime's
// registration), with CASEMENT_WV2_DOUBLE_PATH naming the loader double,
// CASEMENT_WV2_RUNTIME_FOLDER a runtime folder the session installed the double's runtime into,
// and CASEMENT_WV2_DOUBLE_LOG the log file.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "win32/webview2/webview2.hpp"

namespace {

using namespace casement::wv2;
using nlohmann::json;

// Where the runtime's installer registers a per-user stable runtime (32-bit view, which HKCU
// shares).
constexpr wchar_t kRuntimeKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring env(const wchar_t* name) {
  wchar_t buffer[1024] = {};
  GetEnvironmentVariableW(name, buffer, 1024);
  return buffer;
}

struct Loader {
  HMODULE module = nullptr;
  CreateCoreWebView2EnvironmentWithOptionsFn create = nullptr;
  CreateCoreWebView2EnvironmentFn create_default = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFn version = nullptr;
  CompareBrowserVersionsFn compare = nullptr;
};

const Loader& loader() {
  static Loader l = [] {
    Loader x;
    x.module = LoadLibraryW(env(L"CASEMENT_WV2_DOUBLE_PATH").c_str());
    auto get = [&](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(x.module, name));
    };
    x.create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
        get(kCreateCoreWebView2EnvironmentWithOptions));
    x.create_default =
        reinterpret_cast<CreateCoreWebView2EnvironmentFn>(get(kCreateCoreWebView2Environment));
    x.version = reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFn>(
        get(kGetAvailableCoreWebView2BrowserVersionString));
    x.compare = reinterpret_cast<CompareBrowserVersionsFn>(get(kCompareBrowserVersions));
    return x;
  }();
  return l;
}

// Registers `folder` as the user's stable runtime, or (nullptr) removes the registration.
void set_runtime(const wchar_t* folder) {
  if (folder) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kRuntimeKey, L"EBWebView", REG_SZ, folder,
                    static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
  } else {
    RegDeleteKeyW(HKEY_CURRENT_USER, kRuntimeKey);
  }
}

const std::wstring& runtime_folder() {
  static const std::wstring folder = env(L"CASEMENT_WV2_RUNTIME_FOLDER");
  return folder;
}

// Runs the thread's messages until `done` or the timeout.
bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 5000) {
  // GetTickCount wraps around after about 49.7 days, but the unsigned subtraction still gives the
  // elapsed time across the wrap. The time check comes before each pump round, and `done` is
  // tested first, so a condition that already holds returns true without pumping.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    MSG msg;
    // Drain every queued message in each round. The double's later completions only run while this
    // thread dispatches its messages, so a test that waits without pumping would never see them.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Sleep(1) yields between rounds so the wait does not spin the CPU while the double has
    // nothing ready.
    Sleep(1);
  }
  return true;
}

// Handler is a minimal COM object for one handler interface `I` whose Invoke takes `A...`, and it
// forwards each Invoke to `body_`. It starts with one reference, owned by whoever created it. The
// tests pass it to the double and then release that reference, so from then on the object lives
// only as long as the double's own references.
template <class I, class... A>
class Handler final : public I {
 public:
  explicit Handler(std::function<HRESULT(A...)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // Only IUnknown and `I` are answered; iid_of comes from webview2.hpp. A successful answer adds
    // a reference for the caller, as COM requires.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_of<I>())) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count is atomic, so an AddRef or Release made on another thread cannot lose an update.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs;
    // The object deletes itself when the last reference goes and returns 0. A test uses that 0 to
    // prove the double kept no reference.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return body_(args...); }
  // The count is public so a test can read it, for example to check that a pending completion
  // holds the handler (count above 1).
  std::atomic<ULONG> refs{1};

 private:
  std::function<HRESULT(A...)> body_;
};

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using ResourceHandler = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationDone = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                               ICoreWebView2NavigationCompletedEventArgs*>;
using MessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameMessageHandler = Handler<ICoreWebView2FrameWebMessageReceivedEventHandler,
                                    ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameCreatedHandler = Handler<ICoreWebView2FrameCreatedEventHandler, ICoreWebView2*,
                                    ICoreWebView2FrameCreatedEventArgs*>;

// Copies a string the callee allocated with CoTaskMemAlloc and frees it; a null pointer yields an
// empty string. CoTaskMemFree accepts null, so a getter that wrote nothing is handled.
std::wstring taken(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// The address of the request an event is about.
std::wstring requested_uri(ICoreWebView2WebResourceRequestedEventArgs* args) {
  // The request object from get_Request carries a reference, which is released before returning;
  // only the copied URI is kept.
  ICoreWebView2WebResourceRequest* request = nullptr;
  args->get_Request(&request);
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  request->Release();
  return taken(uri);
}

json parsed(const std::wstring& text) {
  // WideCharToMultiByte is called twice: the first call, with no buffer, returns the UTF-8 byte
  // count, and the second fills a string of exactly that size. Passing an explicit length means no
  // terminator is converted, so `out` holds only the text.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return json::parse(out);
}

// A bridge script as the double reads it: the settings object with the key and the address.
constexpr const wchar_t* kBridgeScript =
    L"(function (config) {})({\"invokeKey\":\"k\",\"ipcBase\":\"http://ipc.localhost/\"});";

// A request file for the double's page, in the temporary folder.
std::wstring request_file(const char* name, const std::string& lines) {
  // GetTempPathW returns a folder ending in a backslash, so the name is appended directly. The
  // name is widened character by character, which is right only for ASCII names like the ones used
  // here.
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + std::wstring(name, name + strlen(name));
  // The temporary ofstream is destroyed at the end of this statement, which flushes and closes it,
  // so the file is complete before its path is handed on.
  std::ofstream(std::filesystem::path{path}) << lines;
  return path;
}

// Each call rereads the whole log. Every non-empty line is one JSON object, and blank lines are
// skipped so a trailing newline does not make json::parse fail.
std::vector<json> log_lines() {
  std::ifstream in(std::filesystem::path(env(L"CASEMENT_WV2_DOUBLE_LOG")));
  std::vector<json> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(json::parse(line));
  return out;
}

// What the double logged of one kind after the first `before` lines.
std::vector<json> logged_since(std::size_t before, const char* event) {
  // The log file is shared by every test in the run. Skipping the first `before` lines keeps lines
  // from earlier tests, or from setup, out of the result.
  std::vector<json> out;
  auto lines = log_lines();
  for (std::size_t i = before; i < lines.size(); ++i)
    if (lines[i]["event"] == event) out.push_back(lines[i]);
  return out;
}

// A test fixture that gives each test a registered runtime and a parent window. It can also create
// the environment, controller and web view, which TearDown releases.
class DoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(loader().module, nullptr);
    ASSERT_FALSE(runtime_folder().empty());
    // The registration is rewritten before every test, because the runtime-version test deletes it
    // or points it elsewhere.
    set_runtime(runtime_folder().c_str());
    parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  // TearDown releases in reverse order of creation: web view, then controller after Close, then
  // environment, then the window. A test that releases a member itself sets it to null so it is
  // not released twice.
  void TearDown() override {
    if (webview_) webview_->Release();
    if (controller_) {
      controller_->Close();
      controller_->Release();
    }
    if (environment_) environment_->Release();
    DestroyWindow(parent_);
  }

  void make_environment() {
    // The handler captures the fixture by reference, and it AddRefs `e` because the reference the
    // double passes in is only lent for the duration of the call.
    auto* done = new EnvironmentDone([&](HRESULT hr, ICoreWebView2Environment* e) {
      EXPECT_EQ(hr, S_OK);
      environment_ = e;
      e->AddRef();
      return S_OK;
    });
    ASSERT_EQ(loader().create_default(done), S_OK);
    // The creator's reference is dropped right after the call; the double holds its own reference
    // until the completion runs.
    done->Release();
    ASSERT_TRUE(pump_until([&] { return environment_ != nullptr; }));
  }

  // make_controller creates the environment first. get_CoreWebView2 returns a web view with a
  // reference already added, which TearDown releases.
  void make_controller() {
    make_environment();
    auto* done = new ControllerDone([&](HRESULT hr, ICoreWebView2Controller* c) {
      EXPECT_EQ(hr, S_OK);
      controller_ = c;
      c->AddRef();
      return S_OK;
    });
    ASSERT_EQ(environment_->CreateCoreWebView2Controller(parent_, done), S_OK);
    done->Release();
    ASSERT_TRUE(pump_until([&] { return controller_ != nullptr; }));
    ASSERT_EQ(controller_->get_CoreWebView2(&webview_), S_OK);
  }

  HWND parent_ = nullptr;
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* webview_ = nullptr;
};

TEST_F(DoubleTest, RuntimeVersionComesFromTheRegisteredRuntimeOrIsNotFound) {
  LPWSTR version = nullptr;
  // A null browser folder makes the loader look the runtime up through the registration that SetUp
  // wrote.
  ASSERT_EQ(loader().version(nullptr, &version), S_OK);
  EXPECT_STREQ(version, L"140.0.3415.0") << "the client library's product version";
  CoTaskMemFree(version);

  // No registration, an empty one, and one whose folder holds no client library.
  const std::wstring elsewhere = runtime_folder() + L"\\..\\missing";
  // The three cases are: the key deleted, an empty value, and a folder with no client library. The
  // casts give the braced list a single element type, `const wchar_t*`.
  for (const wchar_t* absent : {static_cast<const wchar_t*>(nullptr), L"",
                                static_cast<const wchar_t*>(elsewhere.c_str())}) {
    set_runtime(absent);
    version = nullptr;
    // Every absent runtime must give ERROR_FILE_NOT_FOUND and leave the output pointer null.
    EXPECT_EQ(loader().version(nullptr, &version), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(version, nullptr);
    auto* done = new EnvironmentDone([](HRESULT, ICoreWebView2Environment*) {
      ADD_FAILURE() << "no runtime, yet an environment";
      return S_OK;
    });
    EXPECT_EQ(loader().create_default(done), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Release returning 0 shows the double dropped any reference it took, because only the
    // creator's reference is left.
    EXPECT_EQ(done->Release(), 0u) << "the handler is not kept when creation fails";
  }
}

TEST_F(DoubleTest, ComparesVersionsPartByPart) {
  // Each row gives two versions, the HRESULT expected, and the comparison result (-1, 0 or 1) that
  // is checked only when the call succeeds.
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
    HRESULT hr;
    int result;
  };
  // The rows show that parts are compared as numbers (91 < 100, although "91" sorts after "100" as
  // text), that a missing fourth part counts as 0, that text after a space is ignored, and that a
  // non-numeric version is rejected with E_INVALIDARG.
  const Row rows[] = {
      {L"120.0.2210.91", L"120.0.2210.91", S_OK, 0},
      {L"120.0.2210.91", L"120.0.2210.100", S_OK, -1},
      {L"121.0.0.0", L"120.9.9999.9", S_OK, 1},
      {L"1.0.3415", L"1.0.3415.0", S_OK, 0},
      {L"120.0.2210.91 beta", L"120.0.2210.91", S_OK, 0},
      {L"abc", L"1.0", E_INVALIDARG, 0},
  };
  for (const Row& r : rows) {
    // The result is seeded with 7, a value compare never returns, so a success that writes nothing
    // fails the check.
    int result = 7;
    EXPECT_EQ(loader().compare(r.a, r.b, &result), r.hr) << r.a << " vs " << r.b;
    if (r.hr == S_OK) {
      EXPECT_EQ(result, r.result) << r.a << " vs " << r.b;
    }
  }
}

TEST_F(DoubleTest, CompletionsComeLaterOnTheCallingThread) {
  DWORD called_on = 0;
  // `inside_call` turns false only after create_default has returned, so a handler run
  // synchronously inside the call would see true and fail.
  bool inside_call = true;
  auto* done = new EnvironmentDone([&](HRESULT, ICoreWebView2Environment* e) {
    EXPECT_FALSE(inside_call) << "the handler ran inside the creating call";
    called_on = GetCurrentThreadId();
    environment_ = e;
    e->AddRef();
    return S_OK;
  });
  ASSERT_EQ(loader().create_default(done), S_OK);
  inside_call = false;
  EXPECT_EQ(environment_, nullptr);
  // A count above 1 after the call shows the double AddRef'd the handler to hold it until the
  // completion is delivered.
  EXPECT_GT(done->refs.load(), 1u) << "the pending completion holds the handler";
  done->Release();
  ASSERT_TRUE(pump_until([&] { return environment_ != nullptr; }));
  // The completion must arrive on the thread that made the call; here that is the pumping test
  // thread.
  EXPECT_EQ(called_on, GetCurrentThreadId());
}

// The loader frees the client library as soon as the entry point returns, as Microsoft's does;
// the library keeps itself loaded while its completion is on its way and its objects live, and
// lets go of itself once they are gone, so that it can be loaded again.
TEST_F(DoubleTest, TheRuntimeKeepsItselfLoadedWhileItHasWorkAndGoesAfter) {
  // This name is the client library that the runtime folder provides. GetModuleHandleW finds it
  // only while it is loaded in the process.
  const wchar_t* library = L"EmbeddedBrowserWebView.dll";
  auto* done = new EnvironmentDone([&](HRESULT, ICoreWebView2Environment* e) {
    environment_ = e;
    e->AddRef();
    return S_OK;
  });
  ASSERT_EQ(loader().create_default(done), S_OK);
  done->Release();
  // The library is checked right after the entry point returns, while the completion is still
  // pending; the loader has let go of it by this point.
  EXPECT_NE(GetModuleHandleW(library), nullptr) << "unloaded with its completion on its way";
  ASSERT_TRUE(pump_until([&] { return environment_ != nullptr; }));
  LPWSTR version = nullptr;
  EXPECT_EQ(environment_->get_BrowserVersionString(&version), S_OK);
  CoTaskMemFree(version);
  EXPECT_NE(GetModuleHandleW(library), nullptr) << "unloaded while its environment lives";
  environment_->Release();
  environment_ = nullptr;
  // After the last object is released, pumping gives the library the chance to unload itself; 5000
  // ms is the same as the default timeout.
  EXPECT_TRUE(pump_until([&] { return GetModuleHandleW(library) == nullptr; }, 5000))
      << "still loaded with nothing left to do";
  // And it can be loaded and used again.
  make_controller();
  EXPECT_NE(GetModuleHandleW(library), nullptr);
}

TEST_F(DoubleTest, AnswersOnlyTheInterfacesItImplements) {
  // Each row lists an object, an interface it must answer, and interfaces it must refuse. Refused
  // interfaces include later versions of its own interface and interfaces of the other objects.
  make_controller();
  struct Row {
    IUnknown* object;
    const GUID* yes;
    std::vector<const GUID*> no;
  };
  ICoreWebView2Settings* settings = nullptr;
  ASSERT_EQ(webview_->get_Settings(&settings), S_OK);
  const Row rows[] = {
      {environment_,
       &iid_of<ICoreWebView2Environment>(),
       {&iid_of<ICoreWebView2Environment2>(), &iid_of<ICoreWebView2Controller>()}},
      {controller_,
       &iid_of<ICoreWebView2Controller4>(),
       {&iid_of<ICoreWebView2>(), &iid_of<ICoreWebView2Environment>()}},
      {webview_,
       &iid_of<ICoreWebView2_22>(),
       {&iid_of<ICoreWebView2Controller>(), &iid_of<ICoreWebView2Frame>()}},
      {settings, &iid_of<ICoreWebView2Settings>(), {&iid_of<ICoreWebView2Settings2>()}},
  };
  for (const Row& r : rows) {
    void* out = nullptr;
    ASSERT_EQ(r.object->QueryInterface(*r.yes, &out), S_OK);
    IUnknown *a = nullptr, *b = nullptr;
    // COM identity: IUnknown obtained from any interface of one object must be the same pointer.
    // Comparing `a` and `b` catches an interface served by a separate object.
    r.object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    static_cast<IUnknown*>(out)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b) << "one identity";
    a->Release();
    b->Release();
    static_cast<IUnknown*>(out)->Release();
    for (const GUID* iid : r.no) {
      // `out` is seeded with a non-null value so the check proves that a refusal writes null.
      out = reinterpret_cast<void*>(1);
      EXPECT_EQ(r.object->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
  }
  // Every later web view version up to the newest is answered, by the one object.
  const GUID* versions[] = {&iid_of<ICoreWebView2_2>(), &iid_of<ICoreWebView2_4>(),
                            &iid_of<ICoreWebView2_10>(), &iid_of<ICoreWebView2_20>(),
                            &iid_of<ICoreWebView2_21>()};
  // The web view must also answer intermediate versions, each from the same object that answered
  // ICoreWebView2_22.
  for (const GUID* iid : versions) {
    IUnknown* later = nullptr;
    EXPECT_EQ(webview_->QueryInterface(*iid, reinterpret_cast<void**>(&later)), S_OK);
    if (later) later->Release();
  }
  // Counts are real: a reference taken and given back leaves the count where it was.
  ULONG before = settings->AddRef();
  EXPECT_EQ(settings->Release(), before - 1);
  settings->Release();
}

TEST_F(DoubleTest, ObjectsBelongToTheirThreadAndCloseEndsThem) {
  make_controller();
  HRESULT from_other = S_OK;
  // get_Bounds is called from a new thread that is joined before the check, so `from_other` is set
  // when it is read.
  std::thread([&] {
    RECT r{};
    from_other = controller_->get_Bounds(&r);
  }).join();
  EXPECT_EQ(from_other, RPC_E_WRONG_THREAD);

  RECT r{0, 0, 100, 50};
  EXPECT_EQ(controller_->put_Bounds(r), S_OK);
  HWND page = FindWindowExW(parent_, nullptr, L"Edit", nullptr);
  ASSERT_NE(page, nullptr) << "the page stand-in is a child of the parent window";
  RECT placed{};
  GetWindowRect(page, &placed);
  // GetWindowRect is in screen coordinates, but the width and height still equal the bounds: 100 -
  // 0 and 50 - 0.
  EXPECT_EQ(placed.right - placed.left, 100);
  EXPECT_EQ(placed.bottom - placed.top, 50);

  EXPECT_EQ(controller_->Close(), S_OK);
  // Close destroys the page window, and later calls on the controller and web view fail with
  // ERROR_INVALID_STATE. TearDown's second Close ignores its result.
  EXPECT_FALSE(IsWindow(page)) << "Close takes the page away";
  EXPECT_EQ(controller_->put_Bounds(r), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(webview_->Navigate(L"https://example.com/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

TEST_F(DoubleTest, ResponsesCarryTheHeadersTheyWereMadeWith) {
  make_environment();
  ICoreWebView2WebResourceResponse* response = nullptr;
  // The header text holds two X-One lines that differ only in case, to test how names are matched.
  ASSERT_EQ(environment_->CreateWebResourceResponse(
                nullptr, 404, L"Not Found", L"Content-Type: text/plain\r\nX-One: 1\r\nx-one: 2",
                &response),
            S_OK);
  int status = 0;
  response->get_StatusCode(&status);
  EXPECT_EQ(status, 404);
  ICoreWebView2HttpResponseHeaders* headers = nullptr;
  response->get_Headers(&headers);
  ICoreWebView2HttpHeadersCollectionIterator* it = nullptr;
  // Asking for "X-ONE" returns both values, in the order they were given, so header names match
  // without regard to case.
  headers->GetHeaders(L"X-ONE", &it);
  std::vector<std::wstring> values;
  BOOL has = FALSE;
  for (it->get_HasCurrentHeader(&has); has; it->MoveNext(&has)) {
    LPWSTR name = nullptr, value = nullptr;
    it->GetCurrentHeader(&name, &value);
    values.emplace_back(value);
    CoTaskMemFree(name);
    CoTaskMemFree(value);
  }
  EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"2"}));
  LPWSTR missing = nullptr;
  // A header that was never set makes GetHeader fail; only FAILED is checked, not the exact code.
  EXPECT_TRUE(FAILED(headers->GetHeader(L"Origin", &missing)));
  it->Release();
  headers->Release();
  response->Release();
}

// A bridge call waits for the handler's deferral, and only a matching filter lets it reach the
// handler at all.
TEST_F(DoubleTest, BridgeCallsHonourFiltersAndDeferrals) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // The requests file makes the double's page send two bridge calls over the scheme transport,
  // with no preflight: one for plugin:app|version and one for plugin:app|name.
  std::wstring requests = std::wstring(folder) + L"wv2_double_test_requests.jsonl";
  {
    std::ofstream out(std::filesystem::path{requests});
    out << R"({"page": "https://app.example.com/", "command": "plugin:app|version",)"
           R"( "preflight": false, "transport": "scheme"})"
        << "\n"
        << R"({"page": "https://app.example.com/", "command": "plugin:app|name",)"
           R"( "preflight": false, "transport": "scheme"})"
        << "\n";
  }
  // The variable is set before the controller is made and cleared at the end of the test so later
  // tests do not inherit it.
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", requests.c_str());
  make_controller();
  // Lines logged up to now are skipped, so only this test's bridge calls are counted.
  std::size_t logged_before = log_lines().size();

  ICoreWebView2Deferral* deferral = nullptr;
  ICoreWebView2WebResourceRequestedEventArgs* held = nullptr;
  std::vector<std::wstring> seen;
  auto* handler =
      new ResourceHandler([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
        seen.push_back(requested_uri(a));
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
        a->get_ResourceContext(&context);
        EXPECT_EQ(context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
        // Only the first request gets a deferral. Its args are AddRef'd and kept in `held` so a
        // response can be set after the handler has returned.
        if (!deferral) {
          a->GetDeferral(&deferral);
          held = a;
          a->AddRef();
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview_->add_WebResourceRequested(handler, &token), S_OK);
  handler->Release();
  // Only the version call's address matches.
  ASSERT_EQ(webview_->AddWebResourceRequestedFilter(L"http://ipc.localhost/plugin%3Aapp%7Cv*",
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH),
            S_OK);
  // The double reads the invoke key and the ipc base address from this script's settings object.
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr), S_OK);
  ASSERT_EQ(webview_->Navigate(L"https://app.example.com/"), S_OK);
  ASSERT_TRUE(pump_until([&] { return deferral != nullptr; }));

  auto calls = [&] { return logged_since(logged_before, "bridge-call"); };
  // A condition that is never true makes this a plain 300 ms pump, giving the double time to
  // answer if it wrongly ignores the open deferral.
  pump_until([] { return false; }, 300);
  EXPECT_TRUE(calls().empty()) << "nothing is answered while the deferral is open";

  // The body is the 3 bytes of the JSON string "9", quotes included, copied into a new memory
  // stream.
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>("\"9\""), 3);
  ICoreWebView2WebResourceResponse* response = nullptr;
  environment_->CreateWebResourceResponse(
      body, 200, L"OK", L"Content-Type: application/json\r\nAccess-Control-Allow-Origin: *",
      &response);
  // The response must be set on the held args before Complete; the stream and response are
  // released once the args hold them.
  held->put_Response(response);
  response->Release();
  body->Release();
  EXPECT_EQ(deferral->Complete(), S_OK);
  // A deferral completes only once; the second Complete reports ERROR_INVALID_STATE.
  EXPECT_EQ(deferral->Complete(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  // The version call is answered with the response, and the name call, which no filter covered,
  // goes to the network and fails there.
  ASSERT_TRUE(pump_until([&] { return calls().size() == 2; }));
  auto done = calls();
  EXPECT_EQ(done[0]["fetch"], "response");
  EXPECT_EQ(done[0]["body"], "\"9\"");
  EXPECT_EQ(done[1]["call"]["intercepted"], false) << "no filter matches the name call";
  EXPECT_EQ(done[1]["fetch"], "network-error");
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"http://ipc.localhost/plugin%3Aapp%7Cversion"}));
  deferral->Release();
  held->Release();
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", nullptr);
}

// A page's web messages reach the handler of the document that sent them (the top document's
// on the web view, a frame's on the frame object FrameCreated gave), with that document's
// address as the source; an answer posted to a frame reaches that frame's document only.
TEST_F(DoubleTest, MessagesComeFromTheirOwnDocument) {
  // Two messages come from the page: one from the top document and one from frame "f", whose
  // address is at another origin.
  SetEnvironmentVariableW(
      L"CASEMENT_WV2_DOUBLE_REQUESTS",
      request_file("wv2_double_messages.jsonl",
                   R"({"page": "https://app.example.com/", "command": "top"})"
                   "\n"
                   R"({"page": "https://app.example.com/", "frame": {"id": "f", "address": )"
                   R"("https://other.example/f"}, "command": "frame"})"
                   "\n")
          .c_str());
  make_controller();
  std::size_t logged_before = log_lines().size();
  std::vector<std::pair<std::wstring, json>> heard;  // source, message
  auto* top =
      new MessageHandler([&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* a) {
        std::wstring source = [&] {
          LPWSTR s = nullptr;
          a->get_Source(&s);
          return taken(s);
        }();
        LPWSTR text = nullptr;
        EXPECT_EQ(a->TryGetWebMessageAsString(&text), S_OK);
        json message = parsed(taken(text));
        heard.emplace_back(source, message);
        std::wstring answer = L"{\"id\":" + std::to_wstring(message["id"].get<int>()) +
                              L",\"kind\":\"json\",\"body\":\"from top\"}";
        // The answer reuses the message's id, so the double can pair it with the call it answers,
        // and it is posted back through the web view that sent it.
        return sender->PostWebMessageAsJson(answer.c_str());
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview_->add_WebMessageReceived(top, &token), S_OK);
  top->Release();

  std::vector<ICoreWebView2Frame2*> frames;
  auto* frame_message = new FrameMessageHandler(
      [&](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* a) {
        LPWSTR s = nullptr, text = nullptr;
        a->get_Source(&s);
        a->TryGetWebMessageAsString(&text);
        json message = parsed(taken(text));
        heard.emplace_back(taken(s), message);
        ICoreWebView2Frame2* frame = nullptr;
        // PostWebMessageAsJson is on ICoreWebView2Frame2, so the sending frame is queried for it;
        // that reference is released after posting.
        sender->QueryInterface(iid_of<ICoreWebView2Frame2>(), reinterpret_cast<void**>(&frame));
        std::wstring answer = L"{\"id\":" + std::to_wstring(message["id"].get<int>()) +
                              L",\"kind\":\"json\",\"body\":\"from frame\"}";
        HRESULT hr = frame->PostWebMessageAsJson(answer.c_str());
        frame->Release();
        return hr;
      });
  auto* created =
      new FrameCreatedHandler([&](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* a) {
        ICoreWebView2Frame* frame = nullptr;
        EXPECT_EQ(a->get_Frame(&frame), S_OK);
        ICoreWebView2Frame2* frame2 = nullptr;
        EXPECT_EQ(
            frame->QueryInterface(iid_of<ICoreWebView2Frame2>(), reinterpret_cast<void**>(&frame2)),
            S_OK);
        frame->Release();
        EventRegistrationToken t{};
        EXPECT_EQ(frame2->add_WebMessageReceived(frame_message, &t), S_OK);
        frames.push_back(frame2);
        return S_OK;
      });
  // FrameCreated is added through ICoreWebView2_4, so the web view is queried for that interface
  // and the reference is released at the end.
  ICoreWebView2_4* webview4 = nullptr;
  ASSERT_EQ(
      webview_->QueryInterface(iid_of<ICoreWebView2_4>(), reinterpret_cast<void**>(&webview4)),
      S_OK);
  ASSERT_EQ(webview4->add_FrameCreated(created, &token), S_OK);
  created->Release();
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr), S_OK);
  ASSERT_EQ(webview_->Navigate(L"https://app.example.com/"), S_OK);

  auto calls = [&] { return logged_since(logged_before, "bridge-call"); };
  // Both bridge calls have been logged only after each answer has come back, so `heard` and `done`
  // can be checked together.
  ASSERT_TRUE(pump_until([&] { return calls().size() == 2; }));
  auto done = calls();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, L"https://app.example.com/");
  EXPECT_EQ(heard[0].second["cmd"], "top");
  EXPECT_EQ(heard[0].second["key"], "k") << "the key from the bridge script's settings";
  // The double marks whether a message came from a frame; the top document's message says false,
  // and the frame's says true.
  EXPECT_EQ(heard[0].second["frame"], false);
  EXPECT_EQ(heard[1].first, L"https://other.example/f");
  EXPECT_EQ(heard[1].second["frame"], true);
  EXPECT_EQ(done[0]["outcome"]["body"], "\"from top\"");
  EXPECT_EQ(done[1]["outcome"]["body"], "\"from frame\"");
  // If the frame's answer had also been heard by the top document, the log line would carry
  // "heard_by".
  EXPECT_FALSE(done[1].contains("heard_by")) << "the frame's answer reached only the frame";

  // The frame goes with its top document: Destroyed, and then nothing works on it.
  ASSERT_EQ(frames.size(), 1u);
  // Navigating the top document destroys its frames; the test polls IsDestroyed until the kept
  // frame reports it.
  ASSERT_EQ(webview_->Navigate(L"https://app.example.com/next"), S_OK);
  BOOL gone = FALSE;
  ASSERT_TRUE(pump_until([&] { return SUCCEEDED(frames[0]->IsDestroyed(&gone)) && gone; }));
  // A destroyed frame refuses to post and reports ERROR_INVALID_STATE.
  EXPECT_EQ(frames[0]->PostWebMessageAsJson(L"{}"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  frames[0]->Release();
  frame_message->Release();
  webview4->Release();
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", nullptr);
}

// The two-argument filter covers the top document and frames of its origin; the
// request-source-kinds filter covers the senders it names, workers included. A request no
// handler answers goes on to the network.
TEST_F(DoubleTest, FiltersCoverOnlyTheirSenders) {
  std::string lines;
  // Six request lines are built: three senders (a same-origin frame, a cross-origin frame and a
  // service worker), each sending a version call and then a name call.
  for (const char* sender :
       {R"("frame": "https://app.example.com/same")", R"("frame": "https://other.example/f")",
        R"("source": "service-worker")"})
    for (const char* command : {"plugin:app|version", "plugin:app|name"})
      lines += std::string(R"({"page": "https://app.example.com/", "transport": "scheme", )") +
               R"("preflight": false, "command": ")" + command + "\", " + sender + "}\n";
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS",
                          request_file("wv2_double_filters.jsonl", lines).c_str());
  make_controller();
  std::size_t logged_before = log_lines().size();
  std::vector<std::wstring> seen;
  auto* handler =
      new ResourceHandler([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
        seen.push_back(requested_uri(a));
        return S_OK;  // no response: the request goes on
      });
  EventRegistrationToken token{};
  ASSERT_EQ(webview_->add_WebResourceRequested(handler, &token), S_OK);
  handler->Release();
  ICoreWebView2_22* webview22 = nullptr;
  ASSERT_EQ(
      webview_->QueryInterface(iid_of<ICoreWebView2_22>(), reinterpret_cast<void**>(&webview22)),
      S_OK);
  // The two-argument filter covers version calls, but only from the top document and from frames
  // of its origin.
  ASSERT_EQ(webview_->AddWebResourceRequestedFilter(L"http://ipc.localhost/plugin%3Aapp%7Cv*",
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            S_OK);
  // The source-kinds filter covers name calls from every kind of sender, workers included.
  ASSERT_EQ(webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                L"http://ipc.localhost/plugin%3Aapp%7Cn*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL),
            S_OK);
  webview22->Release();
  ASSERT_EQ(webview_->AddScriptToExecuteOnDocumentCreated(kBridgeScript, nullptr), S_OK);
  ASSERT_EQ(webview_->Navigate(L"https://app.example.com/"), S_OK);
  auto events = [&](const char* name) { return logged_since(logged_before, name); };
  // The double logs "bridge-calls-done" once, after all six calls have been handled.
  ASSERT_TRUE(pump_until([&] { return events("bridge-calls-done").size() == 1; }));
  const std::wstring version = L"http://ipc.localhost/plugin%3Aapp%7Cversion";
  const std::wstring name = L"http://ipc.localhost/plugin%3Aapp%7Cname";
  // The handler sees the version call only from the same-origin frame, and the name call from all
  // three senders.
  EXPECT_EQ(seen, (std::vector<std::wstring>{version, name, name, name}));
  // Every request went on to the network, since the handler answered none.
  std::vector<std::pair<std::string, bool>> network;
  for (const auto& e : events("network-request"))
    if (e["host"] == "ipc.localhost") network.emplace_back(e["uri"], e["after_interception"]);
  std::string v(version.begin(), version.end()), n(name.begin(), name.end());
  // Each pair gives a URI and whether it reached the network after a handler saw it. Per sender it
  // is version then name: the same-origin frame gives true, true; the other two senders give false
  // for version (not covered) and true for name.
  EXPECT_EQ(network, (std::vector<std::pair<std::string, bool>>{
                         {v, true}, {n, true}, {v, false}, {n, true}, {v, false}, {n, true}}));
  SetEnvironmentVariableW(L"CASEMENT_WV2_DOUBLE_REQUESTS", nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // COM is initialized as a single-threaded apartment on the test thread, the thread that creates
  // and uses the double's objects.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  // After all tests the runtime registration is removed, so the prefix is not left with the
  // runtime registered.
  set_runtime(nullptr);
  return result;
}
