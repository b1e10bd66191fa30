#pragma once
// An element of the page in full screen (requestFullscreen): the engine makes the view's
// window full screen on the monitor it is on; the view alone fills it.
#include <webkit2/webkit2.h>

namespace casement::gtk {

// While the page is in full screen, whatever the window shows beside the view (the menu
// bar, bars of other features) is hidden, and shown again as it was when the page leaves
// it (Escape, exitFullscreen()). A window that was full screen before stays so.
void watch_fullscreen(WebKitWebView* view);

}  // namespace casement::gtk
