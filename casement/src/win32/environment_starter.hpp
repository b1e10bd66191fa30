#pragma once
// Who finds and starts the WebView2 runtime. A release may ship Microsoft's WebView2Loader.dll
// beside the executable; then the program uses it. Otherwise the program finds the runtime
// itself (runtime_search.hpp) and calls the runtime's own documented entry point. The two
// differ only in who finds the runtime: both hand the same options and completion handler on,
// and everything after the environment exists is the same code.
#include <optional>
#include <string>

#include "casement/result.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

class EnvironmentStarter {
 public:
  virtual ~EnvironmentStarter() = default;

  // Whether the search finds a runtime: false when there is none (the user is sent to install
  // one), an error when the search itself failed in another way.
  virtual Result<bool> runtime_available() = 0;

  // Asks for a new environment, searching again. An error comes back at once when no start
  // could be made; every later outcome reaches `done` on this thread, from its message loop.
  virtual Result<void> start(
      const std::optional<std::wstring>& user_data_folder,
      wv2::ICoreWebView2EnvironmentOptions* options,
      wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) = 0;
};

// The starter of this process, chosen at the first call and kept for the life of the process
// (the runtime's objects and the messages it posted live in the code it loaded). A loader
// beside the executable that cannot be loaded is an error, not a reason to look elsewhere.
Result<EnvironmentStarter*> environment_starter();

}  // namespace casement::win32
