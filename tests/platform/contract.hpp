#pragma once
// What the platform contract suite needs of a backend beyond the platform interface: a step
// run later from the backend's own event loop. One small file per backend supplies it.
#include <functional>

#include "platform.hpp"

namespace contract {

void later(casement::platform::Platform& platform, unsigned milliseconds,
           std::function<void()> step);

}  // namespace contract
