/*
 * Answers the core's operating-system questions on Linux: random bytes from getrandom, direct
 * writes to standard error, the XDG base and user folders, the running executable's path, and
 * setting environment variables. Base folders come from absolute XDG variables with fallbacks
 * under HOME. User folders come from user-dirs.dirs in the config folder. Every lookup reads the
 * environment and files at call time, so nothing is cached between calls.
 */
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "core/os.hpp"

namespace casement::os {
namespace fs = std::filesystem;

// getrandom can return fewer bytes than asked for, so the loop carries on from where it stopped. A
// signal interruption retries, and any other error returns with its message.
Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{std::string("getrandom failed: ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

// Partial writes continue with the rest of the text, and interruptions retry. On any other error
// the rest is dropped without a report.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Unset, empty and relative values all count as absent.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;  // the XDG rules ignore relative values
  return p;
}

// HOME is the only source consulted, and an unset, empty or relative HOME is an error.
Result<fs::path> home() {
  if (auto h = absolute_env("HOME")) return *h;
  return Error{"the home directory is unknown: HOME is not set"};
}

// With XDG_CACHE_HOME unset and HOME=/home/u, the result is /home/u/.cache. The error names both
// the variable and why HOME failed.
Result<fs::path> xdg_home(const char* variable, const char* fallback_below_home) {
  if (auto v = absolute_env(variable)) return *v;
  auto h = home();
  if (!h) return Error{std::string(variable) + " is not set and " + h.error().message};
  return *h / fallback_below_home;
}

// One assignment of user-dirs.dirs, a shell fragment: `KEY="$HOME/Name"` or
// `KEY="/absolute/path"`, with backslash escapes inside the quotes. Anything else is
// not an assignment of `key` and is skipped.
std::optional<std::string> user_dirs_value(std::string_view line, std::string_view key) {
  auto skip_blanks = [&](std::size_t i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
  };
  std::size_t i = skip_blanks(0);
  // The key is compared as a prefix, but the next non-blank character must be '=', so a line
  // starting XDG_DESKTOP_DIR2= does not match XDG_DESKTOP_DIR.
  if (line.substr(i, key.size()) != key) return std::nullopt;
  i = skip_blanks(i + key.size());
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  i = skip_blanks(i + 1);
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  std::string value;
  // A backslash takes the next character literally, so "a\"b" gives a"b. Text after the closing
  // quote is ignored.
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value += line[i];
  }
  if (i >= line.size()) return std::nullopt;  // no closing quote
  return value;
}

// The user's well-known folders from user-dirs.dirs, as the user-dirs tools read it:
// the last assignment counts, a folder set to $HOME itself is switched off, and the
// desktop defaults to $HOME/Desktop when the file does not name one.
Result<fs::path> user_dir(const char* key) {
  // HOME is needed even when the file names only absolute paths.
  auto h = home();
  if (!h) return h.take_error();
  auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!config) return config.take_error();
  std::ifstream in(*config / "user-dirs.dirs");
  std::optional<fs::path> found;
  bool switched_off = false;
  std::string line;
  // A missing file reads as no lines and leads to the defaults below.
  while (std::getline(in, line)) {
    auto value = user_dirs_value(line, key);
    if (!value) continue;
    // $HOME counts only as a whole word, so "$HOME" and "$HOME/Music" match but "$HOMEX" does not.
    // Slashes after it are stripped, so "$HOME//" switches the folder off.
    if (value->rfind("$HOME", 0) == 0 && (value->size() == 5 || (*value)[5] == '/')) {
      std::string rest = value->substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      switched_off = rest.empty();
      found = switched_off ? std::nullopt : std::optional<fs::path>(*h / rest);
    } else if (!value->empty() && value->front() == '/') {
      switched_off = false;
      found = fs::path(*value);
    }
  }
  if (found) return *found;
  // HOME/Desktop is used only when no assignment switched the desktop off.
  if (!switched_off && std::string_view(key) == "XDG_DESKTOP_DIR") return *h / "Desktop";
  if (switched_off)
    return Error{std::string(key) + " is set to the home directory, which means the user has none"};
  return Error{std::string("no ") + key + " is configured for this user"};
}

}  // namespace

Result<fs::path> base_directory(BaseDirectory which) {
  switch (which) {
    case BaseDirectory::Home:
      return home();
    case BaseDirectory::Cache:
      return xdg_home("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
      return xdg_home("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    // Data and LocalData resolve to the same folder.
    case BaseDirectory::LocalData:
      return xdg_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Executable: {
      // XDG_BIN_HOME is used when it is absolute; otherwise the folder is HOME/.local/bin.
      if (auto v = absolute_env("XDG_BIN_HOME")) return *v;
      auto h = home();
      if (!h) return h.take_error();
      return *h / ".local/bin";
    }
    case BaseDirectory::Font: {
      auto d = xdg_home("XDG_DATA_HOME", ".local/share");
      if (!d) return d.take_error();
      return *d / "fonts";
    }
    case BaseDirectory::Runtime:
      if (auto v = absolute_env("XDG_RUNTIME_DIR")) return *v;
      return Error{"XDG_RUNTIME_DIR is not set"};
    case BaseDirectory::Temp:
      // Temp never fails; without an absolute TMPDIR it is /tmp.
      if (auto v = absolute_env("TMPDIR")) return *v;
      return fs::path("/tmp");
    case BaseDirectory::Audio:
      return user_dir("XDG_MUSIC_DIR");
    case BaseDirectory::Desktop:
      return user_dir("XDG_DESKTOP_DIR");
    case BaseDirectory::Document:
      return user_dir("XDG_DOCUMENTS_DIR");
    case BaseDirectory::Download:
      return user_dir("XDG_DOWNLOAD_DIR");
    case BaseDirectory::Picture:
      return user_dir("XDG_PICTURES_DIR");
    case BaseDirectory::Public:
      return user_dir("XDG_PUBLICSHARE_DIR");
    case BaseDirectory::Template:
      return user_dir("XDG_TEMPLATES_DIR");
    case BaseDirectory::Video:
      return user_dir("XDG_VIDEOS_DIR");
    case BaseDirectory::Resource: {
      auto exe = executable_directory();
      if (!exe) return exe.take_error();
      return *exe;
    }
  }
  // This is reached only for a value outside the listed enumerators, since every case returns.
  return Error{"unknown base directory"};
}

path_rules::Style path_style() { return path_rules::Style::Posix; }

Result<fs::path> executable_path() {
  std::error_code ec;
  // /proc/self/exe is a link to the running binary, so this needs /proc to be mounted.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the running executable: " + ec.message()};
  return exe;
}

Result<fs::path> executable_directory() {
  auto exe = executable_path();
  if (!exe) return exe.take_error();
  return exe->parent_path();
}

Result<void> set_environment(std::string_view name, std::string_view value) {
  // The strings are copied to get the terminating zero that setenv needs, and the third argument 1
  // overwrites an existing value.
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0)
    return Error{std::string("setenv failed: ") + std::strerror(errno)};
  return {};
}

}  // namespace casement::os
