#pragma once
// What the pointer does over a page beyond what the engine does: the mouse's back and
// forward buttons move the view's history, and a link's address shows at the bottom left
// while the pointer is on the link.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace casement::gtk {

// Buttons 8 and 9 (back and forward) pressed over `view` go back and forward in it. The
// engine would pass them to the page as presses of the main button, which they are not,
// so the page does not get them.
void watch_history_buttons(WebKitWebView* view);

// A label in the view's overlay that shows the address of the link under the pointer, and
// never takes the pointer's input.
void show_link_addresses(WebKitWebView* view, GtkOverlay* overlay);

}  // namespace casement::gtk
