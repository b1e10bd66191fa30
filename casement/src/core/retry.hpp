#pragma once
// When a backend tries the main window's page again after it could not be reached. The same
// schedule on every backend: quick at first, for the usual morning case of a network that is
// coming up, then backing off so that a long outage costs little.
#include <chrono>
#include <cstddef>

namespace casement::detail {

// The wait before retry number `attempt` (0 for the first retry after the failure):
// 2, 4, 8, 16, 32 seconds, then 60 seconds for every later one.
constexpr std::chrono::milliseconds retry_delay(std::size_t attempt) {
  constexpr std::chrono::milliseconds kFirst{2000};
  constexpr std::chrono::milliseconds kLongest{60000};
  std::chrono::milliseconds delay = kFirst;
  for (std::size_t i = 0; i < attempt && delay < kLongest; ++i) delay *= 2;
  return delay < kLongest ? delay : kLongest;
}

static_assert(retry_delay(0).count() == 2000);
static_assert(retry_delay(4).count() == 32000);
static_assert(retry_delay(5).count() == 60000);
static_assert(retry_delay(1000).count() == 60000);

}  // namespace casement::detail
