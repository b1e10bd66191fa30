#pragma once
// Helpers of the backend's unit tests: fixture modules beside the test program, registry
// keys and environment variables that are put back as they were.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace casement::test {

inline std::filesystem::path program_directory() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// A fixture module from the test program's folder, loaded for the life of the object.
class Module {
 public:
  explicit Module(const char* name) : handle_(LoadLibraryW((program_directory() / name).c_str())) {}
  ~Module() {
    if (handle_) FreeLibrary(handle_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HMODULE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HMODULE handle_;
};

// Sets (or with nullopt removes) a variable, and restores the value it had on destruction.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), n));
      previous_ = old;
    }
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> previous_;
};

inline std::optional<std::wstring> variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

}  // namespace casement::test
