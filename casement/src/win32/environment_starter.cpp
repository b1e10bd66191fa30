/*
 * Picks, once per process, how the WebView2 environment is started, and holds the two ways of
 * doing it. If a loader file sits beside the executable, a LoaderStarter is used: it resolves two
 * of the loader's exports and forwards each call to them. Otherwise a SearchStarter is used. On
 * every start it runs find_runtime, merges start_overrides into the data folder and browser
 * arguments, and calls the runtime library's entry point, which it caches per library path. It
 * also wraps the caller's completion handler so that one failed completion triggers one more
 * attempt before the caller sees the outcome.
 */
#include "win32/environment_starter.hpp"

#include <windows.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "core/os.hpp"
#include "core/text.hpp"
#include "win32/com.hpp"
#include "win32/handles.hpp"
#include "win32/runtime_search.hpp"

namespace casement::win32 {
namespace {

namespace fs = std::filesystem;
using namespace wv2;

// The status that means there is no runtime at all, as opposed to a search that failed; both
// starters answer false instead of an error when they meet it.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A library loaded from an absolute path, its own dependencies from its folder or System32
// only (never the current folder or PATH, where anyone could put a DLL of that name). It is
// never unloaded: the engine's objects and the messages it posted live in its code.
Result<HMODULE> load_library(const fs::path& path, const char* what) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module)
    return Error{std::string("failed to load ") + what + " " + narrow(path.wstring()) + ": " +
                 win32_error_text(GetLastError())};
  return module;
}

template <class Fn>
Result<Fn> export_of(HMODULE module, const char* name, const fs::path& path) {
  // The cast goes through void* so that FARPROC converts to the typed pointer; nothing checks that
  // Fn matches the export's real signature.
  auto found = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!found)
    return Error{narrow(path.wstring()) + " has no export " + name + ": " +
                 win32_error_text(GetLastError())};
  return found;
}

// Microsoft's loader: it finds the runtime; we only ask it.
class LoaderStarter final : public EnvironmentStarter {
 public:
  // If either export is missing, the whole loader is an error; the module is never freed, so the
  // kept function pointers stay valid.
  static Result<std::unique_ptr<EnvironmentStarter>> load(const fs::path& path) {
    auto module = load_library(path, "the WebView2 loader");
    if (!module) return module.take_error();
    auto create = export_of<CreateCoreWebView2EnvironmentWithOptionsFn>(
        *module, kCreateCoreWebView2EnvironmentWithOptions, path);
    if (!create) return create.take_error();
    auto version = export_of<GetAvailableCoreWebView2BrowserVersionStringFn>(
        *module, kGetAvailableCoreWebView2BrowserVersionString, path);
    if (!version) return version.take_error();
    return std::unique_ptr<EnvironmentStarter>(new LoaderStarter(path, *create, *version));
  }

  Result<bool> runtime_available() override {
    LPWSTR found = nullptr;
    // A null browser folder asks about installed runtimes. The returned text is freed in every
    // case, and CoTaskMemFree accepts null.
    HRESULT hr = version_(nullptr, &found);
    // For example, ERROR_FILE_NOT_FOUND, or S_OK with a null text, both mean no runtime; any other
    // failure is reported below.
    bool none = hr == kNotFound || (SUCCEEDED(hr) && !found);
    CoTaskMemFree(found);
    // Older loaders answered "nothing" with S_OK and no text.
    if (none) return false;
    if (FAILED(hr))
      return Error{"the WebView2 loader " + narrow(path_.wstring()) +
                   " could not look for a runtime: " + hresult_text(hr)};
    return true;
  }

  Result<void> start(const std::optional<std::wstring>& user_data_folder,
                     ICoreWebView2EnvironmentOptions* options,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
    HRESULT hr =
        create_(nullptr, user_data_folder ? user_data_folder->c_str() : nullptr, options, done);
    if (FAILED(hr)) return Error{hresult_text(hr)};
    return {};
  }

 private:
  LoaderStarter(fs::path path, CreateCoreWebView2EnvironmentWithOptionsFn create,
                GetAvailableCoreWebView2BrowserVersionStringFn version)
      : path_(std::move(path)), create_(create), version_(version) {}

  fs::path path_;
  CreateCoreWebView2EnvironmentWithOptionsFn create_;
  GetAvailableCoreWebView2BrowserVersionStringFn version_;
};

// Our own search, then the runtime's entry point, as Microsoft's loader was seen to call it.
class SearchStarter final : public EnvironmentStarter {
 public:
  Result<bool> runtime_available() override {
    // Searches afresh on every call, so a runtime installed since the last call is seen.
    RuntimeSearch search = find_runtime();
    if (search.runtime) return true;
    if (search.status == kNotFound) return false;
    return Error{search.message};
  }

  Result<void> start(const std::optional<std::wstring>& user_data_folder,
                     ICoreWebView2EnvironmentOptions* options,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
    // Checked before either pointer is used or AddRef'd below.
    if (!options || !done) return Error{hresult_text(E_POINTER)};
    // What Microsoft's variables and policies add to the program's own choices.
    StartOverrides overrides = start_overrides();
    // A folder set by variable or policy wins over the one the program asked for.
    std::optional<std::wstring> folder =
        overrides.user_data_folder ? overrides.user_data_folder : user_data_folder;
    if (!overrides.additional_browser_arguments.empty()) {
      LPWSTR own = nullptr;
      HRESULT hr = options->get_AdditionalBrowserArguments(&own);
      std::wstring arguments = SUCCEEDED(hr) && own ? own : L"";
      CoTaskMemFree(own);
      if (FAILED(hr)) return Error{"the browser arguments cannot be read: " + hresult_text(hr)};
      // For example, own "--a" and override "--b" become "--a --b"; with no own arguments the
      // result is just "--b".
      if (!arguments.empty()) arguments += L" ";
      arguments += overrides.additional_browser_arguments;
      hr = options->put_AdditionalBrowserArguments(arguments.c_str());
      if (FAILED(hr)) return Error{"the browser arguments cannot be set: " + hresult_text(hr)};
    }
    // Each adopt is paired with an AddRef, so the ComPtrs hold references of their own. These keep
    // the options and the handler alive after this call returns, until the relay that captured
    // them is released.
    auto options_ref = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(options);
    options->AddRef();
    auto done_ref = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(done);
    done->AddRef();
    return attempt(std::move(folder), std::move(options_ref), std::move(done_ref),
                   kRetriesAfterFailedCompletion);
  }

 private:
  // One more attempt after a completion that failed, each with a search of its own.
  static constexpr int kRetriesAfterFailedCompletion = 1;

  Result<CreateWebViewEnvironmentWithOptionsInternalFn> entry_point(const fs::path& library) {
    // Each client library is loaded once per path and never freed, so a cached entry point stays
    // callable.
    if (auto known = entry_points_.find(library.wstring()); known != entry_points_.end())
      return known->second;
    auto module = load_library(library, "the WebView2 runtime's client library");
    if (!module) return module.take_error();
    auto entry = export_of<CreateWebViewEnvironmentWithOptionsInternalFn>(
        *module, kCreateWebViewEnvironmentWithOptionsInternal, library);
    if (!entry) return entry.take_error();
    entry_points_.emplace(library.wstring(), *entry);
    return *entry;
  }

  Result<void> attempt(std::optional<std::wstring> folder,
                       ComPtr<ICoreWebView2EnvironmentOptions> options,
                       ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done,
                       int retries_left) {
    // Each attempt, retries included, searches again, so a retry may start a different runtime
    // than the first try did.
    RuntimeSearch search = find_runtime();
    if (!search.runtime) return Error{search.message};
    const FoundRuntime& runtime = *search.runtime;
    auto entry = entry_point(runtime.client_library);
    if (!entry) return entry.take_error();
    // If the completion failed and a retry is left, a new attempt starts, and its own relay
    // reports to done later. If that retry cannot even start, the original status goes to done.
    // With kRetriesAfterFailedCompletion at 1, a second failure reaches done. Capturing this
    // relies on the starter living for the whole process.
    auto relay = make_handler<EnvironmentCompleted>([this, folder, options, done, retries_left](
                                                        HRESULT status,
                                                        ICoreWebView2Environment* environment) {
      if (FAILED(status) && retries_left > 0 && attempt(folder, options, done, retries_left - 1))
        return S_OK;
      return done->Invoke(status, environment);
    });
    // A different runtime already running on the same data folder may take the call over.
    HRESULT hr = (*entry)(true, static_cast<int>(runtime.kind), folder ? folder->c_str() : nullptr,
                          options.get(), relay.get());
    if (FAILED(hr))
      return Error{"the WebView2 runtime " + runtime.where + " did not start: " + hresult_text(hr)};
    return {};
  }

  std::map<std::wstring, CreateWebViewEnvironmentWithOptionsInternalFn> entry_points_;
};

}  // namespace

Result<EnvironmentStarter*> environment_starter() {
  // A failed loader load leaves chosen empty, so the next call tries again.
  static std::unique_ptr<EnvironmentStarter> chosen;
  if (chosen) return chosen.get();
  // Only beside the executable: a loader anywhere else is not the release's.
  if (auto folder = os::executable_directory()) {
    fs::path loader = *folder / kLoaderDll;
    // A missing file falls through to the search; a file that exists but fails to load is returned
    // as an error.
    DWORD attributes = GetFileAttributesW(loader.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      auto loaded = LoaderStarter::load(loader);
      if (!loaded) return loaded.take_error();
      chosen = std::move(loaded).value();
      return chosen.get();
    }
  }
  // Reached when the executable's folder is unknown or holds no loader file.
  chosen = std::make_unique<SearchStarter>();
  return chosen.get();
}

}  // namespace casement::win32
