// The web view this build makes. The WebView2 host replaces this definition with one
// that returns it; until then a window can exist but its web view cannot, and the core
// ends start-up with this error.
#include "win32/webview_host.hpp"

namespace casement::win32 {

Result<std::unique_ptr<WebviewHost>> make_webview_host() {
  return Error{"this build of the shell has no WebView2 web view"};
}

}  // namespace casement::win32
