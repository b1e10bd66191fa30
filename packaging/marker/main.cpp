// casement-marker: reads or rewrites the packaging-kind code of an executable file.
//   casement-marker get <file>         prints the code
//   casement-marker set <file> <CODE>  replaces it with CODE (three uppercase letters)
#include <cstdio>
#include <string_view>

#include "marker.hpp"

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

int usage() {
  std::fputs(
      "usage: casement-marker get <file>\n"
      "       casement-marker set <file> <CODE>\n",
      stderr);
  return kUsage;
}

int fail(const casement::Error& error) {
  std::fprintf(stderr, "casement-marker: %s\n", error.message.c_str());
  return kFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "get" && argc == 3) {
    auto code = casement::marker::read_code(argv[2]);
    if (!code) return fail(code.error());
    std::printf("%s\n", code->c_str());
    return 0;
  }
  if (command == "set" && argc == 4) {
    auto written = casement::marker::write_code(argv[2], argv[3]);
    if (!written) return fail(written.error());
    return 0;
  }
  return usage();
}
