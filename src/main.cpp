// The entry routine: arguments are accepted and change nothing.
#include "lib/run.hpp"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "casement/system.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> args;
  int count = 0;
  // When CommandLineToArgvW fails, `args` stays empty. Otherwise each wide argument is converted
  // with narrow and the array is freed.
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(casement::narrow(argv[i]));
    LocalFree(argv);
  }
  return veskora::run(veskora::default_parts(std::move(args)));
}
#else
int main(int argc, char** argv) {
  // The whole argv is passed on, program name at index 0 included.
  return veskora::run(veskora::default_parts(std::vector<std::string>(argv, argv + argc)));
}
#endif
