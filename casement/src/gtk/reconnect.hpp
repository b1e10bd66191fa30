#pragma once
// A main page that could not be reached (no network, a name that does not resolve, a
// server that refuses or does not answer): the shell's own page says so in plain words,
// and the view tries again by itself until the page comes.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace casement::gtk {

// For the view of a shell window: a failed load of its own page (an address on the origin
// of the address it was opened with) shows the shell's page with a "Try again" link, and
// is tried again on the back-off schedule of core/retry.hpp, and at once when the network
// monitor reports the network back. A page that arrives stops it; a navigation of the
// user's starts the schedule afresh. Loads of other sites, and a page's own requests and
// frames, keep the engine's handling.
void watch_unreachable(WebKitWebView* view);

// Why the server at `host` could not be reached, in plain words, from the engine's error for
// a failed load, whether the network monitor reports a network, and the host of the proxy
// server the load went through (empty: none); nothing for an error that does not say the
// server was not reached (a certificate, a cancelled load). "Not connected to a network"
// only where the monitor says so and the error is one that no network causes (a name not
// looked up, no route); a server that refused, timed out or dropped the connection says so
// whatever the monitor reports.
std::optional<std::string> unreachable_reason(const GError* error, const std::string& host,
                                              bool network_available,
                                              const std::string& proxy = {});

}  // namespace casement::gtk
