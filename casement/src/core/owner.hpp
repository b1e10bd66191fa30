#pragma once
// Whose a page's state is: the document that made it (as the engine reported it for the
// call), in the web view that shows it. Everything the core keeps for a page (listeners,
// item channels, resources, channel data) is kept under its owner and ends with it: when
// the document ends, or with its web view. A call whose document the backend cannot tell
// (an empty DocumentId) owns under the empty document of its web view, which ends only
// with the web view.
#include <compare>
#include <string>

#include "platform.hpp"

namespace casement::detail {

struct PageOwner {
  std::string webview;
  platform::DocumentId document;
  auto operator<=>(const PageOwner&) const = default;
};

}  // namespace casement::detail
