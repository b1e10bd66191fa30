#pragma once
// Files dragged onto a page from another program (a file manager, a desktop), and what a
// drop may never do: take the window's page away.
#include <webkit2/webkit2.h>

namespace casement::gtk {

// Takes every drag of local files onto `view` from the engine and gives it to the page as
// HTML drag events (dragenter, dragover, dragleave, drop) whose dataTransfer holds the
// files, names, sizes, types and contents, as a browser does; a drop the page does not take
// does nothing. Drags of anything else (text, links) stay the engine's. The view's top
// document never goes to a file of this machine that the page did not open itself (the
// engine's way with a file or a link to one dropped beside the page's drop zones).
void watch_file_drops(WebKitWebView* view);

}  // namespace casement::gtk
