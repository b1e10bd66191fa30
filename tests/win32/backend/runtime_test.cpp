// The WebView2 runtime folder rule and the web view's data folder, on the Windows system the
// tests run on (the runtime search has runtime_search_test.cpp).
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

// An inherited value for the browser folder variable, so each case can tell whether
// apply_fixed_runtime_folder overwrote the variable or left it alone; the folder need not exist on
// disk.
constexpr const wchar_t* kInherited = L"C:\\inherited\\runtime";

// One row of the table below: the mode given to apply_fixed_runtime_folder, the variable's value
// before the call (nullopt: unset), and the folder expected afterwards.
struct ModeCase {
  const char* name;
  casement::WebviewRuntimeMode mode;
  std::optional<std::wstring> inherited;
  // Relative to the test program's folder; nothing: the variable keeps its inherited value.
  std::optional<std::wstring> beside_program;
};

class FixedRuntimeFolder : public testing::TestWithParam<ModeCase> {};

// ScopedVariable sets the row's starting value and puts back the machine's own value when the test
// ends, so no row leaks its variable into the next row or into later tests.
TEST_P(FixedRuntimeFolder, IsSetOnlyInTheFixedMode) {
  const ModeCase& c = GetParam();
  ScopedVariable restore(kBrowserFolderVariable, c.inherited);
  casement::win32::apply_fixed_runtime_folder(c.mode);
  auto now = casement::test::variable(kBrowserFolderVariable);
  // Only a fixed mode yields a folder, expected as the configured path joined to the test
  // program's folder; "vendor/runtime" is compared with program_directory() / L"vendor\\runtime".
  if (c.beside_program) {
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, (casement::test::program_directory() / *c.beside_program).wstring());
  } else {
    // Comparing whole optionals means an unset variable must stay unset, as in download_unset, and
    // may not turn into an empty value.
    EXPECT_EQ(now, c.inherited);
  }
}

// The lambda at the end turns each row's name into the test name's suffix; fixed_nested starts
// unset to show that a fixed mode sets the variable even when nothing was inherited.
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

// make_platform is the path a real start takes, so this checks that the fixed folder from the
// bundle settings is applied during startup and replaces the inherited value.
TEST(FixedRuntimeFolder, IsSetWhenThePlatformStarts) {
  ScopedVariable restore(kBrowserFolderVariable, kInherited);
  casement::Context context;
  context.config.bundle.webview_runtime = casement::RuntimeFixed{"runtime"};
  auto platform = casement::platform::make_platform(context);
  ASSERT_TRUE(platform) << platform.error().message;
  EXPECT_EQ(casement::test::variable(kBrowserFolderVariable),
            (casement::test::program_directory() / L"runtime").wstring());
}

// Asks the shell for the LocalAppData folder; on failure EXPECT_EQ records it and an empty path
// comes back, and CoTaskMemFree runs in both cases because it accepts null.
fs::path local_app_data() {
  PWSTR raw = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw), S_OK);
  fs::path path(raw ? raw : L"");
  CoTaskMemFree(raw);
  return path;
}

// Appends the process id so that runs in separate processes use separate folders, e.g.
// "casement-test-4120".
std::string unique(const char* stem) {
  return std::string(stem) + "-" + std::to_string(GetCurrentProcessId());
}

TEST(DataFolder, IsCreatedWithItsParentsUnderLocalAppDataAndReused) {
  // Two folders sit between the unique top folder and the last one, so resolve_data_directory must
  // create missing parents as well.
  const std::string identifier = unique("casement-test") + "\\nested\\com.example.app";
  const fs::path expected = local_app_data() / casement::widen(identifier);
  // A leftover from an aborted run is removed first, so the first call cannot pass by finding an
  // existing folder.
  fs::remove_all(local_app_data() / casement::widen(unique("casement-test")));
  ASSERT_FALSE(fs::exists(expected));

  // The result wraps an optional path: the first assertion checks for success, the second that a
  // path was given, and ** reads it.
  auto first = casement::detail::resolve_data_directory(identifier);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, expected);
  EXPECT_TRUE(fs::is_directory(expected));

  // A later start finds the profile of the earlier one.
  std::ofstream(expected / "Cookies") << "session";
  // The file written above stands for a profile; the second call must return the same path and
  // leave that file in place.
  auto second = casement::detail::resolve_data_directory(identifier);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(**second, expected);
  EXPECT_TRUE(fs::exists(expected / "Cookies"));
  // Removing the top folder takes the nested parents with it.
  fs::remove_all(local_app_data() / casement::widen(unique("casement-test")));
}

TEST(DataFolder, ThatCannotBeCreatedFailsTheWebView) {
  // A file where a parent folder would have to be.
  const fs::path blocker = local_app_data() / casement::widen(unique("casement-blocker"));
  // A folder left at this path by an earlier run would let the creation succeed, so it goes first.
  fs::remove_all(blocker);
  std::ofstream(blocker) << "not a folder";
  // The file named blocker has to be the parent of "app", so creating that parent must fail.
  auto result = casement::detail::resolve_data_directory(unique("casement-blocker") + "\\app");
  ASSERT_FALSE(result);
  // Only the start of the message is checked; the whole message is printed when the check fails.
  EXPECT_NE(result.error().message.find("failed to create the web view data folder"),
            std::string::npos)
      << result.error().message;
  fs::remove(blocker);
}

}  // namespace
