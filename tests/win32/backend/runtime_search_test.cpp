// The runtime search's rules, and its answers against real registrations and files in the test's
// Wine prefix: the version answer with its channel suffix, the version comparison, the 32-bit
// registry view, and the policy that may not name every program. How the real program finds
// and starts a runtime is tested end to end in tests/win32/webview2/search_test.py.
//
// CASEMENT_WV2_RUNTIME_DLL names the test double's runtime client library (it carries the
// version resource of a runtime).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "test_support.hpp"
#include "win32/runtime_search.hpp"

namespace {
namespace fs = std::filesystem;
using casement::test::ScopedVariable;
using namespace casement::win32;

// The status the search and the version query give when no runtime is found.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

struct OrderCase {
  const char* name;
  std::optional<std::wstring> channels;
  // When true, the order runs from the least stable channel to the most stable.
  bool least_stable_first;
  std::vector<ReleaseChannel> order;
};

class ChannelOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ChannelOrder, FollowsTheListAndTheSearchKind) {
  const OrderCase& c = GetParam();
  std::optional<std::wstring_view> channels;
  if (c.channels) channels = *c.channels;
  // An unset list is passed as nullopt, which differs from an empty string; both give all four
  // channels.
  EXPECT_EQ(search_rules::channel_order(channels, c.least_stable_first), c.order);
}

using enum ReleaseChannel;
// The list holds channel numbers, 0 for Stable up to 3 for Canary. Blanks are trimmed and
// unreadable or out-of-range entries ignored. The result keeps the fixed channel order, reversed
// by the search kind, not the listed order: "3,0" gives Stable then Canary, and reversed gives
// Canary then Stable. A list with nothing usable means all four.
INSTANTIATE_TEST_SUITE_P(
    Lists, ChannelOrder,
    testing::Values(
        OrderCase{"unset", std::nullopt, false, {Stable, Beta, Dev, Canary}},
        OrderCase{"unset_reversed", std::nullopt, true, {Canary, Dev, Beta, Stable}},
        OrderCase{"beta", L"1", false, {Beta}},
        OrderCase{"listed_order_does_not_matter", L"3,0", false, {Stable, Canary}},
        OrderCase{"reversed_pair", L"0,3", true, {Canary, Stable}},
        OrderCase{"spaces_and_junk", L" 2 , x, 9,,", false, {Dev}},
        OrderCase{"nothing_readable_means_all", L"stable", false, {Stable, Beta, Dev, Canary}},
        OrderCase{"empty_means_all", L"", false, {Stable, Beta, Dev, Canary}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(CompareBrowserVersions, AnswersAsTheLoaderDoes) {
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
    HRESULT hr;
    int result;
  };
  // Parts compare as numbers, so 3415.10 is above 3415.0. Text after a space, such as a channel
  // suffix, does not change the result. Empty parts, a trailing dot, a fifth part, non-digits or
  // an oversized part give E_INVALIDARG.
  const Row rows[] = {
      {L"140.0.3415.0", L"140.0.3415.0", S_OK, 0},
      {L"140.0.3415.0", L"140.0.3415.10", S_OK, -1},
      {L"141.0.0.0", L"140.9.9999.9", S_OK, 1},
      {L"142.0.2.0 beta", L"142.0.2.0", S_OK, 0},
      // Lenient with fewer than four parts: the missing ones count as 0.
      {L"120.5", L"120.0.0.0", S_OK, 1},
      {L"1.0.3415", L"120.0.0.0", S_OK, -1},
      {L"120", L"120.0.0.0", S_OK, 0},
      {L"abc", L"1.0", E_INVALIDARG, 0},
      {L"1.0", L"", E_INVALIDARG, 0},
      {L"1..0", L"1.0", E_INVALIDARG, 0},
      {L"1.0.", L"1.0", E_INVALIDARG, 0},
      {L"1.2.3.4.5", L"1.0", E_INVALIDARG, 0},
      {L"99999999999.0", L"1.0", E_INVALIDARG, 0},
  };
  for (const Row& r : rows) {
    // Seeded with 7 so a result the function never wrote cannot pass by chance as 0.
    int result = 7;
    EXPECT_EQ(compare_browser_versions(r.a, r.b, &result), r.hr)
        << casement::narrow(r.a) << " vs " << casement::narrow(r.b);
    if (r.hr == S_OK) {
      EXPECT_EQ(result, r.result) << casement::narrow(r.a) << " vs " << casement::narrow(r.b);
    }
  }
  // A null result pointer gives E_POINTER even for two equal, valid versions.
  EXPECT_EQ(compare_browser_versions(L"1", L"1", nullptr), E_POINTER);
}

TEST(FixedFolder, EdgeBrowserFoldersAreRecognisedWhateverTheSpelling) {
  // Case and slash direction do not matter, with or without a version folder below Application.
  // The folder name must match exactly, so the Beta folder and the embedded runtime's folder are
  // rejected.
  EXPECT_TRUE(search_rules::is_edge_browser_folder(
      L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\140.0.3415.0"));
  EXPECT_TRUE(search_rules::is_edge_browser_folder(L"c:/program files/microsoft/EDGE/application"));
  EXPECT_FALSE(search_rules::is_edge_browser_folder(
      L"C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\140.0.3415.0"));
  EXPECT_FALSE(search_rules::is_edge_browser_folder(
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\140.0.3415.0"));
}

TEST(FixedFolder, ARelativeOneIsRelativeToTheExecutable) {
  const fs::path exe = L"C:\\Apps\\Veskora";
  // A relative folder is joined to the executable's folder and normalised, so ".." climbs out of
  // it. An absolute folder is kept as given.
  EXPECT_EQ(search_rules::resolve_fixed_folder(L"runtime", exe),
            fs::path(L"C:\\Apps\\Veskora\\runtime"));
  EXPECT_EQ(search_rules::resolve_fixed_folder(L"..\\shared\\wv2", exe),
            fs::path(L"C:\\Apps\\shared\\wv2"));
  EXPECT_EQ(search_rules::resolve_fixed_folder(L"D:\\wv2", exe), fs::path(L"D:\\wv2"));
}

std::wstring runtime_dll() {
  // Empty when the variable is unset, which makes SetUp fail.
  auto path = casement::test::variable(L"CASEMENT_WV2_RUNTIME_DLL");
  if (!path) return {};
  // A Unix path from the build reaches Wine through the Z: drive.
  return path->starts_with(L"/") ? L"Z:" + *path : *path;
}

// A runtime folder laid out as the installer lays it out, removed with the object.
class RuntimeFolder {
 public:
  // The folder name carries the test name and this process id, and ends in a version folder.
  // Leftovers from an earlier run with the same id are removed first. The executable only needs to
  // exist, so two bytes are written to it.
  RuntimeFolder(const std::string& name, const fs::path& library_source)
      : folder_(fs::temp_directory_path() /
                ("casement-search-" + name + "-" + std::to_string(GetCurrentProcessId())) /
                L"140.0.3415.0") {
    fs::remove_all(folder_.parent_path());
    fs::create_directories(client_library_in(folder_).parent_path());
    std::ofstream(folder_ / L"msedgewebview2.exe") << "MZ";
    // With an empty source no client library is copied, so the folder then has the executable but
    // not the library.
    if (!library_source.empty()) fs::copy_file(library_source, client_library_in(folder_));
  }
  // The parent is removed too, so the per-process folder goes with the version folder.
  ~RuntimeFolder() { fs::remove_all(folder_.parent_path()); }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
};

// One registry value, removed again (with its key) when the test ends.
class RegistryValue {
 public:
  // view selects the 32- or 64-bit registry view for both creating and deleting the key. 0 uses
  // the default view.
  RegistryValue(HKEY root, std::wstring key, REGSAM view, const wchar_t* name,
                const std::wstring& text)
      : root_(root), key_(std::move(key)), view_(view) {
    HKEY opened = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null that REG_SZ data carries: 10 characters take 22
    // bytes.
    EXPECT_EQ(RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  // Only the leaf key is deleted; parent keys created along the way remain.
  ~RegistryValue() { RegDeleteKeyExW(root_, key_.c_str(), view_, 0); }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;

 private:
  HKEY root_;
  std::wstring key_;
  REGSAM view_;
};

std::wstring client_state(ReleaseChannel channel) {
  // The per-channel registration key is the fixed prefix plus the channel's client id.
  return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") +
         channel_client_id(channel);
}

// Nothing of the test program's environment may steer the search.
class SearchTest : public testing::Test {
 protected:
  // Fails at once when the library path is missing or a runtime is already present, since either
  // would make every answer depend on the machine.
  void SetUp() override {
    ASSERT_FALSE(runtime_dll().empty()) << "CASEMENT_WV2_RUNTIME_DLL is not set";
    ASSERT_FALSE(find_runtime().runtime) << "the prefix has a runtime already";
  }
  // Each variable the search consults is held unset by these members while a test runs, and may be
  // set again within a test.
  ScopedVariable folder_{kBrowserFolderVariable, std::nullopt};
  ScopedVariable channels_{kReleaseChannelsVariable, std::nullopt};
  ScopedVariable kind_{kChannelSearchKindVariable, std::nullopt};
  ScopedVariable preference_{kChannelPreferenceVariable, std::nullopt};
  ScopedVariable data_{kUserDataFolderVariable, std::nullopt};
  ScopedVariable arguments_{kBrowserArgumentsVariable, std::nullopt};
};

TEST_F(SearchTest, TheVersionAnswerIsTheLibrarysWithItsChannel) {
  RuntimeFolder beta("beta", runtime_dll());
  {
    // A Beta registration under the machine root in the 32-bit view. The block removes it before
    // the stable one is added.
    RegistryValue registered(HKEY_LOCAL_MACHINE, client_state(Beta), KEY_WOW64_32KEY, L"EBWebView",
                             beta.path().wstring());
    VersionAnswer answer = available_browser_version();
    EXPECT_EQ(answer.status, S_OK);
    // The version comes from the client library's version resource, with " beta" appended for the
    // Beta channel.
    EXPECT_EQ(answer.version, L"140.0.3415.0 beta");
    RuntimeSearch found = find_runtime();
    ASSERT_TRUE(found.runtime);
    EXPECT_EQ(found.runtime->kind, RuntimeKind::Installed);
    EXPECT_EQ(found.runtime->channel, Beta);
    EXPECT_EQ(found.runtime->client_library, client_library_in(beta.path()));
  }
  RuntimeFolder stable("stable", runtime_dll());
  // With only a stable registration, in the user root this time, the answer has no suffix.
  RegistryValue registered(HKEY_CURRENT_USER, client_state(Stable), KEY_WOW64_32KEY, L"EBWebView",
                           stable.path().wstring());
  EXPECT_EQ(available_browser_version().version, L"140.0.3415.0") << "no suffix for stable";
  // A fixed-version folder has no channel either.
  ScopedVariable fixed(kBrowserFolderVariable, beta.path().wstring());
  EXPECT_EQ(available_browser_version().version, L"140.0.3415.0");
  EXPECT_EQ(find_runtime().runtime->kind, RuntimeKind::FixedVersion);
}

TEST_F(SearchTest, NothingFoundAndALibraryWithoutAVersionAreTheLoadersAnswers) {
  VersionAnswer none = available_browser_version();
  // With no runtime, the status is file-not-found and the version is empty.
  EXPECT_EQ(none.status, kNotFound);
  EXPECT_TRUE(none.version.empty());
  // Any module without a version resource stands in for such a client library.
  RuntimeFolder unversioned("unversioned",
                            casement::test::program_directory() / "icon_alpha_mask.dll");
  ScopedVariable fixed(kBrowserFolderVariable, unversioned.path().wstring());
  ASSERT_TRUE(find_runtime().runtime) << "found, only its version is unknown";
  // The runtime is still found, but the version query returns this failure status instead of S_OK.
  EXPECT_EQ(available_browser_version().status, static_cast<HRESULT>(0x80070714));
}

TEST_F(SearchTest, RegistrationsAreReadInThe32BitView) {
  RuntimeFolder stable("view", runtime_dll());
  {
    RegistryValue native(HKEY_LOCAL_MACHINE, client_state(Stable), KEY_WOW64_64KEY, L"EBWebView",
                         stable.path().wstring());
    // A registration in the 64-bit view alone is not found.
    EXPECT_EQ(find_runtime().status, kNotFound) << "the 64-bit view is not where it registers";
  }
  RegistryValue wow(HKEY_LOCAL_MACHINE, client_state(Stable), KEY_WOW64_32KEY, L"EBWebView",
                    stable.path().wstring());
  EXPECT_EQ(find_runtime().status, S_OK);
}

TEST_F(SearchTest, TheDataFolderPolicyMustNameTheProgram) {
  const std::wstring key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\UserDataFolder";
  {
    // A "*" entry naming every program is ignored for the data folder.
    RegistryValue any(HKEY_CURRENT_USER, key, 0, L"*", L"C:\\every-program");
    EXPECT_FALSE(start_overrides().user_data_folder) << "\"*\" never applies to the data folder";
  }
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The value is named by this test executable's file name, the only entry the data-folder policy
  // honours.
  RegistryValue named(HKEY_CURRENT_USER, key, 0, fs::path(exe).filename().c_str(),
                      L"C:\\this-program");
  EXPECT_EQ(start_overrides().user_data_folder, L"C:\\this-program");
  // Set while the policy entry still exists, so the variable must be preferred over it, not used
  // as a fallback.
  ScopedVariable variable(kUserDataFolderVariable, L"C:\\from-the-variable");
  EXPECT_EQ(start_overrides().user_data_folder, L"C:\\from-the-variable")
      << "a variable wins over a policy";
}

}  // namespace
