#pragma once
// What every web view the shell shows gets by default, its own and the pop-ups its pages
// open alike: a frame that floats notices, the find bar and the address of the link under
// the pointer over the page without changing the view's size, the browser's keys and the
// mouse's back and forward buttons, spell checking's menu items, the shell's page for a
// refused certificate, and a page that comes back when its web process ends unexpectedly.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform.hpp"

namespace casement::gtk {

class GtkPlatform;

// Kept on every web view of ours as its object data, and freed with it.
struct ViewFrame {
  GtkPlatform* platform = nullptr;
  // What the view was made from; the pop-ups it opens are made from it too.
  std::shared_ptr<const platform::WebviewSpec> desc;
  GtkOverlay* overlay = nullptr;   // the view's parent widget
  GtkBox* notices = nullptr;       // floats over the page's lower right corner
  bool popup = false;              // not a window of the shell's
  // The shell's notice over a page whose process ended, while it is shown (the overlay's).
  GtkWidget* page_notice = nullptr;
};

// Puts a new view into its frame and connects what every view of ours does. The overlay
// it returns goes where the view itself would have gone.
GtkWidget* frame_view(GtkPlatform& platform, WebKitWebView* view,
                      std::shared_ptr<const platform::WebviewSpec> desc, bool popup);
// The frame of a view of ours; null for any other.
ViewFrame* frame_of(WebKitWebView* view);

// A key the page left unhandled that has a browser's meaning: F5 and Ctrl+R reload
// (with Shift, or Ctrl+F5, past the cache), Ctrl+P prints, Ctrl+F, F3 and Ctrl+G find in
// the page (gtk/find_bar.hpp), and the keyboard's own Back, Forward and Reload keys act. True when it acted. (Alt+Left and Alt+Right, back and
// forward, never come back from the engine; frame_view watches them in the page.)
bool browser_key(WebKitWebView* view, const GdkEventKey* event);

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z that the page left unhandled run the engine's own undo
// and redo (gtk/menu.cpp).
bool run_editing_key(WebKitWebView* view, const GdkEventKey* event);

// The notice over the page whose process ended, with the core's texts and a button that
// loads the page again; it goes as soon as anything loads in the view.
void show_page_notice(ViewFrame& frame, WebKitWebView* view,
                      const platform::PageEndAnswer& answer);
void remove_page_notice(ViewFrame& frame);

}  // namespace casement::gtk
