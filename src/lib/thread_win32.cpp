#include <windows.h>

#include <string>

#include "casement/system.hpp"
#include "lib/run.hpp"

namespace veskora {
namespace {

DWORD WINAPI thread_main(LPVOID arg) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems go without a name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set) set(GetCurrentThread(), casement::widen(kContextThreadName).c_str());
  }
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

casement::Result<void> run_on_context_thread(const std::function<void()>& body) {
  // A reservation, not a commit: the pages are committed as the stack grows.
  HANDLE thread = CreateThread(nullptr, kContextThreadStack, thread_main,
                               const_cast<std::function<void()>*>(&body),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return casement::Error{"unable to create thread with 8MiB stack: " +
                           casement::win32_error_text(GetLastError())};
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace veskora
