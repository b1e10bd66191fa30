#pragma once
// Operating-system services the core needs on every platform, one implementation per
// OS (linux/, windows/). Kept apart from the GUI backends so that headless builds and
// tests get the same answers as the real program.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "casement/result.hpp"
#include "core/path_rules.hpp"

namespace casement::os {

// Fills `out` from the operating system's cryptographic random source.
Result<void> random_bytes(std::span<std::uint8_t> out);

// Writes straight to the standard error handle the starting process gave us (a GUI
// program on Windows has no C runtime stream bound to it otherwise).
void write_stderr(std::string_view text);

enum class BaseDirectory {
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Desktop,
  Document,
  Download,
  Executable,
  Font,
  Home,
  Picture,
  Public,
  Runtime,
  Template,
  Video,
  Resource,
  Temp,
};

// The user's folder of that kind, from the platform's own sources. An error says why
// the platform has none.
Result<std::filesystem::path> base_directory(BaseDirectory which);

// The path rules of this platform: what the page's path commands answer by.
path_rules::Style path_style();

// The running executable's file, and the folder that holds it.
Result<std::filesystem::path> executable_path();
Result<std::filesystem::path> executable_directory();

// Sets a variable of this process's environment.
Result<void> set_environment(std::string_view name, std::string_view value);

}  // namespace casement::os
