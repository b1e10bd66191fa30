// The web view of a build without the WebView2 host: a window can exist but its web view
// cannot, and the core ends start-up with this error. Weak, so that the WebView2 host's
// own definition wins wherever it is linked; this file goes once that host is in the tree.
#include "win32/webview_host.hpp"

namespace casement::win32 {

__attribute__((weak)) Result<std::unique_ptr<WebviewHost>> make_webview_host() {
  return Error{"this build of the shell has no WebView2 web view"};
}

}  // namespace casement::win32
