// The WebView2 runtime folder rule, the runtime detection against real registry values and
// files, and the web view's data folder, all on the Windows system the tests run on.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "core/app_core.hpp"
#include "core/text.hpp"
#include "platform.hpp"
#include "test_support.hpp"
#include "win32/runtime.hpp"

namespace {
namespace fs = std::filesystem;
using casement::test::ScopedVariable;
using casement::win32::kBrowserFolderVariable;

constexpr const wchar_t* kInherited = L"C:\\inherited\\runtime";

struct ModeCase {
  const char* name;
  casement::WebviewRuntimeMode mode;
  std::optional<std::wstring> inherited;
  // Relative to the test program's folder; nothing: the variable keeps its inherited value.
  std::optional<std::wstring> beside_program;
};

class FixedRuntimeFolder : public testing::TestWithParam<ModeCase> {};

TEST_P(FixedRuntimeFolder, IsSetOnlyInTheFixedMode) {
  const ModeCase& c = GetParam();
  ScopedVariable restore(kBrowserFolderVariable, c.inherited);
  casement::win32::apply_fixed_runtime_folder(c.mode);
  auto now = casement::test::variable(kBrowserFolderVariable);
  if (c.beside_program) {
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, (casement::test::program_directory() / *c.beside_program).wstring());
  } else {
    EXPECT_EQ(now, c.inherited);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FixedRuntimeFolder,
    testing::Values(
        ModeCase{"fixed", casement::RuntimeFixed{"runtime"}, kInherited, L"runtime"},
        ModeCase{"fixed_nested", casement::RuntimeFixed{"vendor/runtime"}, std::nullopt,
                 L"vendor\\runtime"},
        ModeCase{"download", casement::RuntimeDownloadBootstrapper{}, kInherited, std::nullopt},
        ModeCase{"download_unset", casement::RuntimeDownloadBootstrapper{}, std::nullopt,
                 std::nullopt},
        ModeCase{"embed", casement::RuntimeEmbedBootstrapper{}, kInherited, std::nullopt},
        ModeCase{"offline", casement::RuntimeOfflineInstaller{}, kInherited, std::nullopt},
        ModeCase{"skip", casement::RuntimeSkip{}, kInherited, std::nullopt}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(FixedRuntimeFolder, IsSetWhenThePlatformStarts) {
  ScopedVariable restore(kBrowserFolderVariable, kInherited);
  casement::Context context;
  context.config.bundle.webview_runtime = casement::RuntimeFixed{"runtime"};
  auto platform = casement::platform::make_platform(context);
  ASSERT_TRUE(platform) << platform.error().message;
  EXPECT_EQ(casement::test::variable(kBrowserFolderVariable),
            (casement::test::program_directory() / L"runtime").wstring());
}

// One runtime registration, removed again when the test ends.
class Registration {
 public:
  Registration(HKEY root, const wchar_t* path, REGSAM view)
      : root_(root), path_(path), view_(view) {}
  ~Registration() { remove(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  void write(DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root_, path_, 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (data) {
      EXPECT_EQ(RegSetValueExW(key, L"pv", 0, type, static_cast<const BYTE*>(data), bytes),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  void write_text(const std::wstring& text) {
    write(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void remove() { RegDeleteKeyExW(root_, path_, view_, 0); }

 private:
  HKEY root_;
  const wchar_t* path_;
  REGSAM view_;
};

enum class Where { Machine32, Machine64, User };
enum class Value { Text, Dword, Missing };

struct RegistryCase {
  const char* name;
  Where where;
  Value kind;
  const wchar_t* pv;
  bool found;
};

Registration registration(Where where) {
  switch (where) {
    case Where::Machine32:
      return {HKEY_LOCAL_MACHINE, casement::win32::kMachineRuntimeKey32, KEY_WOW64_64KEY};
    case Where::Machine64:
      return {HKEY_LOCAL_MACHINE, casement::win32::kMachineRuntimeKey64, KEY_WOW64_64KEY};
    case Where::User:
      break;
  }
  return {HKEY_CURRENT_USER, casement::win32::kUserRuntimeKey, 0};
}

class RuntimeInRegistry : public testing::TestWithParam<RegistryCase> {};

TEST_P(RuntimeInRegistry, CountsOnlyARealVersion) {
  const RegistryCase& c = GetParam();
  ScopedVariable no_folder(kBrowserFolderVariable, std::nullopt);
  ASSERT_FALSE(casement::win32::find_webview_runtime()) << "the prefix has a runtime already";
  Registration entry = registration(c.where);
  if (c.kind == Value::Text) entry.write_text(c.pv);
  if (c.kind == Value::Dword) {
    DWORD number = 120;
    entry.write(REG_DWORD, &number, sizeof(number));
  }
  if (c.kind == Value::Missing) entry.write(REG_SZ, nullptr, 0);
  auto found = casement::win32::find_webview_runtime();
  EXPECT_EQ(found.has_value(), c.found) << (found ? casement::narrow(*found) : "");
  entry.remove();
  EXPECT_FALSE(casement::win32::find_webview_runtime());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RuntimeInRegistry,
    testing::Values(
        RegistryCase{"machine_wow64", Where::Machine32, Value::Text, L"120.0.2210.91", true},
        RegistryCase{"machine_native", Where::Machine64, Value::Text, L"119.0.2151.58", true},
        RegistryCase{"user", Where::User, Value::Text, L"121.0.2277.83", true},
        RegistryCase{"user_removed", Where::User, Value::Text, L"0.0.0.0", false},
        RegistryCase{"machine_removed", Where::Machine32, Value::Text, L"0.0.0.0", false},
        RegistryCase{"user_empty", Where::User, Value::Text, L"", false},
        RegistryCase{"machine_dword", Where::Machine32, Value::Dword, nullptr, false},
        RegistryCase{"user_key_without_value", Where::User, Value::Missing, nullptr, false}),
    [](const testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

struct FolderCase {
  const char* name;
  bool create_folder;
  enum { None, File, Directory } browser;
  bool found;
};

class RuntimeFolderVariable : public testing::TestWithParam<FolderCase> {};

TEST_P(RuntimeFolderVariable, CountsAFolderHoldingTheBrowserProgram) {
  const FolderCase& c = GetParam();
  fs::path folder = fs::temp_directory_path() / ("casement-runtime-" + std::string(c.name) + "-" +
                                                 std::to_string(GetCurrentProcessId()));
  fs::remove_all(folder);
  if (c.create_folder) fs::create_directories(folder);
  if (c.browser == FolderCase::File) std::ofstream(folder / "msedgewebview2.exe") << "MZ";
  if (c.browser == FolderCase::Directory) fs::create_directories(folder / "msedgewebview2.exe");
  {
    ScopedVariable set(kBrowserFolderVariable, folder.wstring());
    EXPECT_EQ(casement::win32::find_webview_runtime().has_value(), c.found);
  }
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeFolderVariable,
    testing::Values(FolderCase{"with_browser", true, FolderCase::File, true},
                    FolderCase{"empty", true, FolderCase::None, false},
                    FolderCase{"browser_is_a_folder", true, FolderCase::Directory, false},
                    FolderCase{"missing", false, FolderCase::None, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

fs::path local_app_data() {
  PWSTR raw = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw), S_OK);
  fs::path path(raw ? raw : L"");
  CoTaskMemFree(raw);
  return path;
}

std::string unique(const char* stem) {
  return std::string(stem) + "-" + std::to_string(GetCurrentProcessId());
}

TEST(DataFolder, IsCreatedWithItsParentsUnderLocalAppDataAndReused) {
  const std::string identifier = unique("casement-test") + "\\nested\\com.example.app";
  const fs::path expected = local_app_data() / casement::widen(identifier);
  fs::remove_all(local_app_data() / casement::widen(unique("casement-test")));
  ASSERT_FALSE(fs::exists(expected));

  auto first = casement::detail::resolve_data_directory(identifier);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, expected);
  EXPECT_TRUE(fs::is_directory(expected));

  // A later start finds the profile of the earlier one.
  std::ofstream(expected / "Cookies") << "session";
  auto second = casement::detail::resolve_data_directory(identifier);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(**second, expected);
  EXPECT_TRUE(fs::exists(expected / "Cookies"));
  fs::remove_all(local_app_data() / casement::widen(unique("casement-test")));
}

TEST(DataFolder, ThatCannotBeCreatedFailsTheWebView) {
  // A file where a parent folder would have to be.
  const fs::path blocker = local_app_data() / casement::widen(unique("casement-blocker"));
  fs::remove_all(blocker);
  std::ofstream(blocker) << "not a folder";
  auto result = casement::detail::resolve_data_directory(unique("casement-blocker") + "\\app");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("failed to create the web view data folder"),
            std::string::npos)
      << result.error().message;
  fs::remove(blocker);
}

}  // namespace
