// The Win32 loop runs a step later from a thread timer.
#include <windows.h>

#include <map>

#include "contract.hpp"

namespace contract {
namespace {

std::map<UINT_PTR, std::function<void()>>& steps() {
  static std::map<UINT_PTR, std::function<void()>> pending;
  return pending;
}

}  // namespace

void later(casement::platform::Platform&, unsigned milliseconds, std::function<void()> step) {
  UINT_PTR timer = SetTimer(nullptr, 0, milliseconds, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto it = steps().find(id);
    if (it == steps().end()) return;
    auto next = std::move(it->second);
    steps().erase(it);
    next();
  });
  steps()[timer] = std::move(step);
}

}  // namespace contract
