#pragma once
// A main page that could not be reached (no network, a name that does not resolve, a
// server that refuses or does not answer): the shell's own page says so in plain words,
// and the view tries again by itself until the page comes.
#include <webkit2/webkit2.h>

namespace casement::gtk {

// For the view of a shell window: a failed load of its own page (an address on the origin
// of the address it was opened with) shows the shell's page with a "Try again" link, and
// is tried again on the back-off schedule of core/retry.hpp, and at once when the network
// monitor reports the network back. A page that arrives stops it; a navigation of the
// user's starts the schedule afresh. Loads of other sites, and a page's own requests and
// frames, keep the engine's handling.
void watch_unreachable(WebKitWebView* view);

}  // namespace casement::gtk
