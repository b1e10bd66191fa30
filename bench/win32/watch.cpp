// Watches a program's start for the benchmark: when its top-level window of a given class is
// first visible, measured from the program's process creation on the system clock; then, once
// the WebView2 double's log shows the bridge calls done, closes the window.
//
//   bench_watch <window class> <double log file> <timeout ms>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

std::uint64_t now() {
  FILETIME t;
  GetSystemTimePreciseAsFileTime(&t);
  return ticks(t);
}

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  return out;
}

bool log_says_done(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text.find("\"bridge-calls-done\"") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bench_watch <window class> <double log> <timeout ms>\n", stderr);
    return 2;
  }
  std::wstring window_class = widen(argv[1]);
  std::wstring log = widen(argv[2]);
  const std::uint64_t deadline = now() + std::stoull(argv[3]) * 10000ull;
  HWND window = nullptr;
  while (!(window = FindWindowW(window_class.c_str(), nullptr)) || !IsWindowVisible(window)) {
    if (now() > deadline) {
      std::puts("{\"error\": \"no window\"}");
      return 1;
    }
    Sleep(1);
  }
  std::uint64_t shown = now();
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!process || !GetProcessTimes(process, &creation, &exit, &kernel, &user)) {
    std::puts("{\"error\": \"no process times\"}");
    return 1;
  }
  CloseHandle(process);
  while (!log_says_done(log)) {
    if (now() > deadline) {
      std::puts("{\"error\": \"no bridge answer\"}");
      return 1;
    }
    Sleep(5);
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  // 100 ns ticks since 1601 to Unix seconds, for the driver's own clock.
  std::printf("{\"shown_ms\": %.3f, \"created_unix\": %.6f}\n",
              static_cast<double>(shown - ticks(creation)) / 10000.0,
              static_cast<double>(ticks(creation) - 116444736000000000ull) / 1e7);
  return 0;
}
