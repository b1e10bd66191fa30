#pragma once
// Pop-ups: the windows a page opens (a script's window.open, a link to a new window), the
// engine's kind of window and not the shell's. Each holds a web view related to its
// opener's (same profile and web process, window.opener kept), has no label, no menu and
// no place in the window queries, follows its page's title, and goes when its page
// closes it or the user does. Closing one never ends the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {

class GtkPlatform;

class Popups {
 public:
  explicit Popups(GtkPlatform& platform);
  ~Popups();
  Popups(const Popups&) = delete;
  Popups& operator=(const Popups&) = delete;

  // The engine's new-window request from `opener`: the new view, in a window that is shown
  // once the engine has its features ready.
  GtkWidget* open(WebKitWebView* opener, WebKitNavigationAction* action);
  // A pop-up whose first page turned out to be a download has nothing to show: it is
  // closed (soon, not inside the engine's signal). False for any other view.
  bool close_if_blank(WebKitWebView* view);
  void close_all();
  // The pop-up's number for the run, or 0 for a view that is none of them.
  std::uint64_t id_of(WebKitWebView* view) const;

  struct Popup;

 private:
  friend struct Popup;
  void shown(Popup& popup);
  void gone(std::uint64_t id);

  GtkPlatform& platform_;
  std::map<std::uint64_t, std::unique_ptr<Popup>> popups_;
  std::uint64_t next_id_ = 1;
};

}  // namespace casement::gtk
