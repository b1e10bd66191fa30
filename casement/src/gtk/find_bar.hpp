#pragma once
// Find in page: a bar over the top right of the page, with a search field, the count of
// matches, and next, previous and close buttons; matches regardless of case and wraps
// around. It floats over the page, as the download notices do, so the page keeps its size
// (and its layout) while the bar is open; the user closes it with Escape or its button.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace casement::gtk {

// Puts a closed find bar for `view` into the view's overlay.
void add_find_bar(WebKitWebView* view, GtkOverlay* overlay);

// A find key the page left unhandled: Ctrl+F opens the bar (or selects its text), F3 and
// Ctrl+G find the next match, Shift+F3 and Ctrl+Shift+G the previous one (opening the bar
// when it is closed). True when it acted.
bool find_key(WebKitWebView* view, const GdkEventKey* event);

}  // namespace casement::gtk
