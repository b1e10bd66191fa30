// The headless backend's loop is a task queue with no clock: a step later goes to the back
// of the queue once for every 50 ms of its delay, so that steps keep their order in time.
#include "contract.hpp"
#include "memory/memory_platform.hpp"

namespace contract {

void later(casement::platform::Platform& platform, unsigned milliseconds,
           std::function<void()> step) {
  auto& memory = static_cast<casement::memory::MemoryPlatform&>(platform);
  if (milliseconds < 50) return memory.post(std::move(step));
  memory.post([&platform, milliseconds, step = std::move(step)]() mutable {
    later(platform, milliseconds - 50, std::move(step));
  });
}

}  // namespace contract
