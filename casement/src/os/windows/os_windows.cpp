/*
 * Gives the core's operating-system functions their Windows form: random bytes from the system's
 * preferred generator, raw writes to the standard error handle, base directories resolved through
 * known folders or the temp path, the executable's path, and environment variables. Failures come
 * back as Error values, and most of them carry win32_error_text for the code the call reported.
 * Resource directories resolve through executable_path, which grows its buffer until the module
 * name fits.
 */
#include <windows.h>
// clang-format off
#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "core/os.hpp"
#include "core/text.hpp"

namespace casement::os {
namespace fs = std::filesystem;

// Fills the whole span in one call without opening an algorithm handle of its own; an empty span
// passes a size of 0.
Result<void> random_bytes(std::span<std::uint8_t> out) {
  NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Any nonzero NTSTATUS counts as failure, and the status is written into the text in decimal.
  if (status != 0) {
    return Error{"BCryptGenRandom failed with status " + std::to_string(status)};
  }
  return {};
}

void write_stderr(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A process with no standard error handle gets nothing written, and no error is reported.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  // Loops because one WriteFile may take fewer bytes than asked; a failed call or a write of 0
  // bytes ends the loop, and the rest of the text is not written.
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

namespace {

// `name` only labels the error text. The buffer the shell hands back must go back through
// CoTaskMemFree on both paths.
Result<fs::path> known_folder(REFKNOWNFOLDERID id, const char* name) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  if (FAILED(hr)) {
    if (raw) CoTaskMemFree(raw);
    return Error{std::string("SHGetKnownFolderPath(") + name +
                 ") failed: " + win32_error_text(static_cast<unsigned long>(hr))};
  }
  // The path is copied out of the wide buffer before that buffer is freed.
  fs::path result(raw);
  CoTaskMemFree(raw);
  return result;
}

}  // namespace

// Cache and LocalData share the local app data folder, Config and Data share the roaming one, and
// Resource is the executable's directory.
Result<fs::path> base_directory(BaseDirectory which) {
  switch (which) {
    case BaseDirectory::Audio:
      return known_folder(FOLDERID_Music, "FOLDERID_Music");
    case BaseDirectory::Cache:
    case BaseDirectory::LocalData:
      return known_folder(FOLDERID_LocalAppData, "FOLDERID_LocalAppData");
    case BaseDirectory::Config:
    case BaseDirectory::Data:
      return known_folder(FOLDERID_RoamingAppData, "FOLDERID_RoamingAppData");
    case BaseDirectory::Desktop:
      return known_folder(FOLDERID_Desktop, "FOLDERID_Desktop");
    case BaseDirectory::Document:
      return known_folder(FOLDERID_Documents, "FOLDERID_Documents");
    case BaseDirectory::Download:
      return known_folder(FOLDERID_Downloads, "FOLDERID_Downloads");
    case BaseDirectory::Home:
      return known_folder(FOLDERID_Profile, "FOLDERID_Profile");
    case BaseDirectory::Picture:
      return known_folder(FOLDERID_Pictures, "FOLDERID_Pictures");
    case BaseDirectory::Public:
      return known_folder(FOLDERID_Public, "FOLDERID_Public");
    case BaseDirectory::Template:
      return known_folder(FOLDERID_Templates, "FOLDERID_Templates");
    case BaseDirectory::Video:
      return known_folder(FOLDERID_Videos, "FOLDERID_Videos");
    case BaseDirectory::Font:
      return known_folder(FOLDERID_Fonts, "FOLDERID_Fonts");
    case BaseDirectory::Temp: {
      wchar_t buffer[MAX_PATH + 1];
      DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
      // On success GetTempPathW returns the length without the terminator; when the buffer is too
      // small it returns the size it needs, which is above MAX_PATH here, so that case fails too.
      if (n == 0 || n > MAX_PATH) return Error{"GetTempPathW failed"};
      return fs::path(std::wstring(buffer, n));
    }
    case BaseDirectory::Executable:
      return Error{"the executable directory is not supported on this platform"};
    case BaseDirectory::Runtime:
      return Error{"the runtime directory is not supported on this platform"};
    case BaseDirectory::Resource:
      return executable_directory();
  }
  return Error{"unknown base directory"};
}

path_rules::Style path_style() { return path_rules::Style::Windows; }

Result<fs::path> executable_path() {
  // Starts at MAX_PATH (260) wide characters and doubles on each retry: 260, 520, 1040, until the
  // name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error{"GetModuleFileNameW failed: " + win32_error_text(GetLastError())};
    // A truncated name returns the full buffer size, so only a count below the size shows the
    // whole path fit.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<fs::path> executable_directory() {
  auto exe = executable_path();
  if (!exe) return exe.take_error();
  return exe->parent_path();
}

Result<void> set_environment(std::string_view name, std::string_view value) {
  if (!SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()))
    return Error{"SetEnvironmentVariableW failed: " + win32_error_text(GetLastError())};
  return {};
}

}  // namespace casement::os
