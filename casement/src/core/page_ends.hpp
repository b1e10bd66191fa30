#pragma once
// What becomes of a page whose process ended unexpectedly, the same on every backend: it is
// loaded again once; a second end of the same web view's page within a short time shows the
// shell's notice instead, so that a page that ends its process at once does not loop. The
// user's Reload on the notice loads it again.
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

#include "platform.hpp"

namespace casement::detail {

class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;
  // How soon after one end a second one counts as the page failing again.
  static constexpr std::chrono::seconds kAgainWithin{10};

  platform::PageEndAnswer decide(const platform::PageEnd& end, Clock::time_point now);
  // The window's web view is gone: its history goes with it.
  void forget(platform::WindowId window);

 private:
  // The last end of each web view's page: (window, pop-up number).
  std::map<std::pair<platform::WindowId, std::uint64_t>, Clock::time_point> last_;
};

// The notice's texts for an end of this kind.
platform::PageEndAnswer page_end_notice(platform::PageEndReason reason);

}  // namespace casement::detail
