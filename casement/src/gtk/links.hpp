#pragma once
// Links to other programs (mailto:, tel:, a meeting program's scheme ...): a navigation to
// an address the web view does not show itself, in any frame or window, by a link, a
// script's location or window.open, never leaves the page and never opens a window. The
// user is asked first, in a dialog that names the desktop's program for the scheme and the
// page's origin; Open hands the address to that program. An origin the user let open a
// scheme's links is not asked again for them (kept in the profile, see site_choices.hpp).
// Addresses the engine shows or runs itself (http, https, about, data, blob, javascript,
// file, the shell's own schemes ...) are the engine's business and are never handed on.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace casement::gtk {

// Watches the view's navigations and new-window requests (a link with a target).
void watch_links(WebKitWebView* view);

// A page's request for a new window (window.open) whose address belongs to another
// program: the user is asked about it, and no window opens; nor for a web page's file:
// address, which the engine would refuse in an empty window. False for any other request.
bool open_elsewhere(WebKitWebView* opener, WebKitNavigationAction* action);

// The scheme of an absolute address in lower case, when it is one that goes to another
// program rather than to the engine; "" otherwise (the engine's own schemes, the view's
// own `ipc_scheme` and `content_scheme`, and what is no valid scheme).
std::string scheme_for_another_program(std::string_view uri, std::string_view ipc_scheme,
                                       std::string_view content_scheme);

}  // namespace casement::gtk
