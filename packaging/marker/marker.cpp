/*
 * Reads or replaces the packaging-kind code stored inside an executable file. Both `read_code` and
 * `write_code` load the whole file, check that it starts like an ELF or PE image, and require
 * exactly one spot where the marker prefix is followed by three uppercase letters. `write_code`
 * resolves symbolic links and patches those three bytes in memory. It then replaces the file by
 * writing a temporary copy in the same folder, syncing it, renaming it over the original and
 * syncing the folder. The file's permission bits are carried over to the replacement.
 */
#include "marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "marker_prefix.hpp"

namespace casement::marker {
namespace {

constexpr std::string_view kPrefix{kPackagingMarkerPrefix, kPackagingMarkerPrefixLength};

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Gives text such as "<path>: cannot open: <system message>".
Error file_error(const std::filesystem::path& file, std::string_view what, int error) {
  return make_error(file.string() + ": " + std::string(what) + ": " + errno_text(error));
}

// Formats an offset for error text, e.g. 4096 becomes "0x1000".
std::string hex(std::size_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%zx", value);
  return buffer;
}

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result, since a failed close can mean lost data.
  int close() {
    // Setting `fd_` to -1 keeps the destructor from closing the descriptor a second time, which
    // could close a descriptor number already reused elsewhere.
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

struct FileContents {
  std::string bytes;
  mode_t mode = 0;
};

Result<FileContents> read_file(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return file_error(file, "cannot open", errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return file_error(file, "cannot stat", errno);
  if (!S_ISREG(st.st_mode)) return make_error(file.string() + ": not a regular file");
  FileContents contents;
  // Keeps the permission, setuid, setgid and sticky bits, so the replacement file gets the same
  // mode.
  contents.mode = st.st_mode & 07777;
  // The size from fstat fixes how much is read. A file that grows meanwhile is read only up to
  // that size, and one that shrinks fails below.
  contents.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < contents.bytes.size()) {
    ssize_t n = ::read(fd.get(), contents.bytes.data() + done, contents.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file_error(file, "cannot read", errno);
    if (n == 0) return make_error(file.string() + ": file shrank while being read");
    done += static_cast<std::size_t>(n);
  }
  return contents;
}

// Little-endian read of 4 bytes, high byte first in the loop: the bytes 80 00 00 00 give 0x80. The
// caller must ensure that at+4 is no more than the size.
std::uint32_t read_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Guards against rewriting something that is not a program, e.g. a wrong path argument.
bool is_executable_image(std::string_view bytes) {
  if (bytes.starts_with("\x7f"
                        "ELF"))
    return true;
  // At least 0x40 bytes are required, so the 4-byte PE header offset at 0x3c fits. This also keeps
  // size-4 below from underflowing.
  if (!bytes.starts_with("MZ") || bytes.size() < 0x40) return false;
  std::uint32_t pe_offset = read_le32(bytes, 0x3c);
  // The 4-byte "PE\0\0" signature must lie wholly inside the file at the offset the header gives.
  return pe_offset <= bytes.size() - 4 &&
         bytes.substr(pe_offset, 4) == std::string_view("PE\0\0", 4);
}

Result<FileContents> read_executable(const std::filesystem::path& file) {
  auto contents = read_file(file);
  if (!contents) return contents.take_error();
  if (!is_executable_image(contents->bytes)) {
    return make_error(file.string() + ": not an ELF or PE executable");
  }
  return contents;
}

Result<void> write_all(int fd, std::string_view bytes) {
  // `write` may write only part of the buffer; the loop goes on from what is left and retries when
  // interrupted.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Result<void> replace_file(const std::filesystem::path& file, std::string_view bytes, mode_t mode) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary file sits in the same folder, so the rename stays within one file system.
  // `mkostemp` replaces the six X's with a unique suffix, e.g. "./.app.marker-XXXXXX" when no
  // folder was given.
  std::string temp = (folder / ("." + file.filename().string() + ".marker-XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return file_error(folder, "cannot create a temporary file", errno);

  auto fail = [&](std::string_view what, int error) -> Result<void> {
    ::unlink(temp.c_str());
    return file_error(temp, what, error);
  };
  if (auto written = write_all(fd.get(), bytes); !written) {
    ::unlink(temp.c_str());
    return make_error(temp + ": cannot write: " + written.error().message);
  }
  // Mode, sync and close all happen before the rename, so the file under the final name is
  // complete and has the right mode.
  if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the mode", errno);
  if (::fsync(fd.get()) != 0) return fail("cannot sync", errno);
  if (fd.close() != 0) return fail("cannot close", errno);
  if (::rename(temp.c_str(), file.c_str()) != 0)
    return fail("cannot rename over the original", errno);

  // The rename itself is durable only once the folder is synced.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // By this point the original has already been replaced. The error says so, so the caller does
  // not treat the file as unchanged.
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
    return file_error(folder, "replaced the file but cannot sync its folder", errno);
  }
  return ok();
}

}  // namespace

// Exactly `kPackagingMarkerCodeLength` ASCII capitals: "UNP" passes, while "unp", "UN" and "UNP1"
// fail.
bool is_valid_code(std::string_view code) {
  if (code.size() != kPackagingMarkerCodeLength) return false;
  for (char c : code) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

Result<std::size_t> find_marker(std::string_view bytes) {
  std::vector<std::size_t> found;
  // The search steps on by one byte, so overlapping occurrences are seen too. Near the end of the
  // file, substr returns fewer letters and the length check rejects them.
  for (std::size_t at = bytes.find(kPrefix); at != std::string_view::npos;
       at = bytes.find(kPrefix, at + 1)) {
    if (is_valid_code(bytes.substr(at + kPrefix.size(), kPackagingMarkerCodeLength))) {
      found.push_back(at);
    }
  }
  if (found.empty()) {
    return make_error("no packaging-kind marker (\"" + std::string(kPrefix) +
                      "\" followed by three uppercase letters) found");
  }
  // All matching offsets go into the error, e.g. "at offsets 0x1000, 0x2040", so the copies can be
  // located.
  if (found.size() > 1) {
    std::string offsets;
    for (std::size_t at : found) offsets += (offsets.empty() ? "" : ", ") + hex(at);
    return make_error("more than one packaging-kind marker found (" + std::to_string(found.size()) +
                      ", at offsets " + offsets + "); expected exactly one");
  }
  return found.front();
}

Result<std::string> read_code(const std::filesystem::path& file) {
  auto contents = read_executable(file);
  if (!contents) return contents.take_error();
  auto at = find_marker(contents->bytes);
  if (!at) return make_error(file.string() + ": " + at.error().message);
  return contents->bytes.substr(*at + kPackagingMarkerPrefixLength, kPackagingMarkerCodeLength);
}

Result<void> write_code(const std::filesystem::path& file, std::string_view code) {
  if (!is_valid_code(code)) {
    return make_error("code \"" + std::string(code) + "\" is not three uppercase ASCII letters");
  }
  // Rewrite the file a symbolic link points to, not the link itself.
  std::error_code error;
  // `canonical` fails if the path does not exist, and that error is returned before any reading.
  std::filesystem::path target = std::filesystem::canonical(file, error);
  if (error) return make_error(file.string() + ": " + error.message());

  auto contents = read_executable(target);
  if (!contents) return contents.take_error();
  auto at = find_marker(contents->bytes);
  if (!at) return make_error(file.string() + ": " + at.error().message);
  // The code has the same length as the bytes it replaces, so the file size and every other offset
  // stay as they were.
  contents->bytes.replace(*at + kPackagingMarkerPrefixLength, kPackagingMarkerCodeLength, code);
  return replace_file(target, contents->bytes, contents->mode);
}

}  // namespace casement::marker
