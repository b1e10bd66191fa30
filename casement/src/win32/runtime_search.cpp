/*
 * Finds the WebView2 runtime and the settings that steer its start. A fixed-version folder is
 * taken from the environment variable, then from policy, then from the folder the program gave;
 * the first that is set decides, whether its folder is usable or not. Only when none is set are
 * the installed channels searched through their updater registrations, in an order set by the
 * ReleaseChannels and search-kind settings from the environment or policy. It also reads the
 * client library's product version and compares version texts, and search_rules holds the parsing
 * and ordering pieces that need no registry or files.
 */
#include "win32/runtime_search.hpp"

#include <shobjidl.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <utility>

#include "core/os.hpp"
#include "core/text.hpp"
#include "win32/handles.hpp"

namespace casement::win32 {
namespace {

namespace fs = std::filesystem;

// The statuses a search or version query reports: nothing usable found, a folder refused as the
// Edge browser's, and no readable version in the client library.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT kRefused = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
const HRESULT kNoVersion = HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);

// One row per channel: the updater's client id naming its registry key, the suffix added to a
// version text, and the name shown in messages.
struct ChannelFacts {
  ReleaseChannel channel;
  const wchar_t* client_id;
  const wchar_t* suffix;
  const char* name;
};
// The Edge browser's own stable channel is never a WebView2 runtime, so it is not here.
constexpr ChannelFacts kChannels[] = {
    {ReleaseChannel::Stable, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"", "stable"},
    {ReleaseChannel::Beta, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L" beta", "beta"},
    {ReleaseChannel::Dev, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L" dev", "dev"},
    {ReleaseChannel::Canary, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L" canary", "canary"},
};

// Indexes by the enum's value, so kChannels must list the channels in the enum's order from zero;
// channel_order's `wanted` array relies on the same order.
const ChannelFacts& facts_of(ReleaseChannel channel) {
  return kChannels[static_cast<int>(channel)];
}

constexpr wchar_t kClientStateKey[] = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr wchar_t kBrowserProgram[] = L"msedgewebview2.exe";

#if defined(__aarch64__) || defined(_M_ARM64)
// Picks the subfolder of EBWebView that client_library_in looks in, matching the architecture this
// program is built for.
constexpr wchar_t kArchitecture[] = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t kArchitecture[] = L"x64";
#else
constexpr wchar_t kArchitecture[] = L"x86";
#endif

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The first call gives the size with the terminator, the second the length without it, so the
// resize drops the terminator; an unset or empty variable gives nullopt.
std::optional<std::wstring> environment_text(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  if (value.empty()) return std::nullopt;
  return value;
}

using UniqueKey = UniqueHandle<HKEY, ::RegCloseKey>;

// Opens for reading values only; `view` is OR'ed in to choose the 32-bit or 64-bit registry view,
// and 0 keeps the default view. A failed open gives a null key.
UniqueKey open_key(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &raw) != ERROR_SUCCESS)
    return nullptr;
  return UniqueKey(raw);
}

// A REG_SZ value; RegGetValueW makes sure the text is terminated.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& path, const wchar_t* name,
                                          REGSAM view) {
  UniqueKey key = open_key(root, path, view);
  if (!key) return std::nullopt;
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The size query counts bytes with the terminator; the buffer gets one character more, and the
  // resize with wcsnlen cuts at the first null. For "abc", bytes is 8, the buffer holds 5
  // characters and the result has 3.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

std::optional<DWORD> registry_number(HKEY root, const std::wstring& path, const wchar_t* name) {
  UniqueKey key = open_key(root, path, 0);
  if (!key) return std::nullopt;
  // A DWORD value is taken as it is; otherwise a text of digits only is read as a decimal number,
  // so "1" gives 1 while "", "1a" or " 1" give nullopt.
  DWORD value = 0, bytes = sizeof(value);
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes) ==
      ERROR_SUCCESS)
    return value;
  if (auto text = registry_text(root, path, name, 0)) {
    if (!text->empty() && std::all_of(text->begin(), text->end(), is_digit))
      return static_cast<DWORD>(std::wcstoul(text->c_str(), nullptr, 10));
  }
  return std::nullopt;
}

// An unknown executable path gives an empty path: no file name joins the policy names, and a
// relative fixed folder stays relative.
fs::path executable_path() {
  auto exe = os::executable_path();
  return exe ? *exe : fs::path();
}

// The names a policy value may have for this program, the most specific first: its
// AppUserModelID, its executable's file name, then "*" (any program) where that is allowed.
std::vector<std::wstring> application_ids(bool any_program) {
  std::vector<std::wstring> ids;
  // The explicit AppUserModelID is used only when one is set and is not empty; CoTaskMemFree
  // accepts the null pointer left when the call fails.
  PWSTR explicit_id = nullptr;
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&explicit_id)) && explicit_id &&
      *explicit_id)
    ids.emplace_back(explicit_id);
  CoTaskMemFree(explicit_id);
  if (fs::path exe = executable_path(); !exe.empty()) ids.push_back(exe.filename().wstring());
  if (any_program) ids.emplace_back(L"*");
  return ids;
}

struct Policy {
  std::wstring value;
  std::string where;
};

// A policy text: machine policy before the user's.
std::optional<Policy> policy_text(const wchar_t* name, bool any_program = true) {
  const std::wstring path = std::wstring(kPolicyKey) + name;
  // Every name is tried under one root before the next root, so a machine policy for "*" wins over
  // a user policy for this executable; empty values are passed over. `where` names the root, key
  // and value for messages.
  for (auto [root, root_name] :
       {std::pair{HKEY_LOCAL_MACHINE, "HKLM"}, std::pair{HKEY_CURRENT_USER, "HKCU"}}) {
    for (const std::wstring& id : application_ids(any_program)) {
      if (auto text = registry_text(root, path, id.c_str(), 0); text && !text->empty())
        return Policy{*text, std::string(root_name) + "\\" + narrow(path) + " " + narrow(id)};
    }
  }
  return std::nullopt;
}

// The same order as policy_text, with "*" always allowed.
std::optional<DWORD> policy_number(const wchar_t* name) {
  const std::wstring path = std::wstring(kPolicyKey) + name;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const std::wstring& id : application_ids(true)) {
      if (auto number = registry_number(root, path, id.c_str())) return number;
    }
  }
  return std::nullopt;
}

bool is_file(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only the value "1" (or 1) asks for the least stable channel first, but any set value ends the
// search: a variable set to "0" or "yes" gives false without consulting policy.
bool least_stable_first() {
  // Any variable wins over any policy; the newer name over the older one.
  for (const wchar_t* name : {kChannelSearchKindVariable, kChannelPreferenceVariable}) {
    if (auto value = environment_text(name)) return *value == L"1";
  }
  for (const wchar_t* name : {L"ChannelSearchKind", L"ReleaseChannelPreference"}) {
    if (auto value = policy_number(name)) return *value == 1;
  }
  return false;
}

// An empty variable counts as unset, so policy is consulted next.
std::optional<std::wstring> release_channels() {
  if (auto value = environment_text(kReleaseChannelsVariable)) return value;
  if (auto policy = policy_text(L"ReleaseChannels")) return policy->value;
  return std::nullopt;
}

// A relative folder is taken beside the executable. The Edge browser's folder is refused before
// files are checked, and both msedgewebview2.exe and the client library must exist; `shown`
// carries the folder and where it came from into messages and the found runtime.
RuntimeSearch fixed_version_runtime(const std::wstring& given, const std::string& source) {
  RuntimeSearch search;
  fs::path folder = search_rules::resolve_fixed_folder(given, executable_path().parent_path());
  const std::string shown = narrow(folder.wstring()) + " (" + source + ")";
  if (search_rules::is_edge_browser_folder(folder)) {
    search.status = kRefused;
    search.message =
        "the folder " + shown + " belongs to the Edge browser, which is not a WebView2 runtime";
    return search;
  }
  fs::path library = client_library_in(folder);
  if (!is_file(folder / kBrowserProgram) || !is_file(library)) {
    search.status = kNotFound;
    search.message = "the fixed-version runtime folder " + shown + " holds no " +
                     narrow(kBrowserProgram) + " and " + narrow(library.wstring());
    return search;
  }
  search.runtime = FoundRuntime{RuntimeKind::FixedVersion, std::nullopt, folder, library, shown};
  return search;
}

}  // namespace

const wchar_t* channel_client_id(ReleaseChannel channel) { return facts_of(channel).client_id; }

fs::path client_library_in(const fs::path& runtime_folder) {
  return runtime_folder / L"EBWebView" / kArchitecture / L"EmbeddedBrowserWebView.dll";
}

// A set fixed folder ends the search here even when it turns out unusable: there is no fallback to
// the installed runtimes.
RuntimeSearch find_runtime(const wchar_t* browser_folder) {
  if (auto folder = environment_text(kBrowserFolderVariable))
    return fixed_version_runtime(*folder, narrow(kBrowserFolderVariable));
  if (auto policy = policy_text(L"BrowserExecutableFolder"))
    return fixed_version_runtime(policy->value, "policy " + policy->where);
  if (browser_folder && *browser_folder)
    return fixed_version_runtime(browser_folder, "the folder the program gave");

  RuntimeSearch search;
  search.status = kNotFound;
  std::string looked;
  // For each channel in order, the machine registration comes before the user's; the first whose
  // client library exists wins, and registrations without their files are listed in `looked` for
  // the final message.
  for (ReleaseChannel channel :
       search_rules::channel_order(release_channels(), least_stable_first())) {
    const ChannelFacts& facts = facts_of(channel);
    const std::wstring key = std::wstring(kClientStateKey) + facts.client_id;
    // Machine-wide before per-user; the updater writes both in the 32-bit view.
    for (auto [root, root_name] :
         {std::pair{HKEY_LOCAL_MACHINE, "HKLM"}, std::pair{HKEY_CURRENT_USER, "HKCU"}}) {
      std::string where = std::string(root_name) + " " + facts.name;
      auto folder = registry_text(root, key, L"EBWebView", KEY_WOW64_32KEY);
      if (!folder || folder->empty()) continue;
      fs::path library = client_library_in(*folder);
      if (!is_file(library)) {
        // A registration whose files are gone (an unfinished install or removal) is skipped.
        looked += (looked.empty() ? "" : "; ") + where + " registration without " +
                  narrow(library.wstring());
        continue;
      }
      search.status = S_OK;
      search.runtime = FoundRuntime{RuntimeKind::Installed, channel, fs::path(*folder), library,
                                    where + " " + narrow(*folder)};
      return search;
    }
  }
  search.message = "no WebView2 runtime is registered" + (looked.empty() ? "" : ": " + looked);
  return search;
}

// The environment wins over policy for each setting; the user data folder policy does not accept
// the "*" name, the browser arguments policy does.
StartOverrides start_overrides() {
  StartOverrides overrides;
  if (auto folder = environment_text(kUserDataFolderVariable))
    overrides.user_data_folder = *folder;
  else if (auto policy = policy_text(L"UserDataFolder", false))
    overrides.user_data_folder = policy->value;
  if (auto arguments = environment_text(kBrowserArgumentsVariable))
    overrides.additional_browser_arguments = *arguments;
  else if (auto policy = policy_text(L"AdditionalBrowserArguments"))
    overrides.additional_browser_arguments = policy->value;
  return overrides;
}

// Any failed step of reading the version info gives kNoVersion. The four 16-bit halves of the
// product version make the text: a high word of 120 and low word 0, then 2210 and 91, give
// "120.0.2210.91", followed by " beta" for a beta channel; a fixed-version runtime has no channel
// and so no suffix.
VersionAnswer available_browser_version(const wchar_t* browser_folder) {
  RuntimeSearch search = find_runtime(browser_folder);
  if (!search.runtime) return {search.status, {}};
  const fs::path& library = search.runtime->client_library;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(library.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return {kNoVersion, {}};
  std::wstring version = std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"." +
                         std::to_wstring(LOWORD(info->dwProductVersionMS)) + L"." +
                         std::to_wstring(HIWORD(info->dwProductVersionLS)) + L"." +
                         std::to_wstring(LOWORD(info->dwProductVersionLS));
  if (search.runtime->channel) version += search_rules::channel_suffix(*search.runtime->channel);
  return {S_OK, version};
}

HRESULT compare_browser_versions(std::wstring_view a, std::wstring_view b, int* result) {
  if (!result) return E_POINTER;
  auto parse = [](std::wstring_view text, unsigned long long(&parts)[4]) {
    text = text.substr(0, text.find(L' '));
    std::fill(std::begin(parts), std::end(parts), 0ULL);
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n) {
      if (i >= text.size() || !is_digit(text[i])) return false;
      for (; i < text.size() && is_digit(text[i]); ++i) {
        // Checked before each step, so a part never grows past about ten times the 32-bit maximum
        // and cannot overflow.
        if (parts[n] > 0xFFFFFFFFULL) return false;
        parts[n] = parts[n] * 10 + static_cast<unsigned>(text[i] - L'0');
      }
      if (i == text.size()) return true;
      if (text[i++] != L'.') return false;
    }
    return false;  // a fifth part
  };
  unsigned long long x[4], y[4];
  if (!parse(a, x) || !parse(b, y)) return E_INVALIDARG;
  *result = 0;
  // The first part that differs decides: "1.2.10" against "1.2.9" gives 1.
  for (int i = 0; i < 4 && *result == 0; ++i) *result = x[i] < y[i] ? -1 : (x[i] > y[i] ? 1 : 0);
  return S_OK;
}

namespace search_rules {

// Entries are comma-separated, trimmed, and count only as a single digit naming a channel's enum
// value; anything else is ignored, and with no valid entry every channel is searched. The result
// keeps the table's order whatever the text's order: "3, 1" gives beta then canary, reversed to
// canary then beta when the least stable comes first; "x" gives all four.
std::vector<ReleaseChannel> channel_order(std::optional<std::wstring_view> channels,
                                          bool least_stable_first) {
  bool wanted[std::size(kChannels)] = {};
  bool any = false;
  if (channels) {
    std::wstring_view rest = *channels;
    while (!rest.empty()) {
      std::size_t comma = rest.find(L',');
      std::wstring_view entry = rest.substr(0, comma);
      rest = comma == std::wstring_view::npos ? std::wstring_view() : rest.substr(comma + 1);
      while (!entry.empty() && iswspace(entry.front())) entry.remove_prefix(1);
      while (!entry.empty() && iswspace(entry.back())) entry.remove_suffix(1);
      if (entry.size() == 1 && entry[0] >= L'0' && entry[0] < L'0' + int(std::size(kChannels))) {
        wanted[entry[0] - L'0'] = true;
        any = true;
      }
    }
  }
  std::vector<ReleaseChannel> order;
  for (const ChannelFacts& facts : kChannels)
    if (!any || wanted[static_cast<int>(facts.channel)]) order.push_back(facts.channel);
  if (least_stable_first) std::reverse(order.begin(), order.end());
  return order;
}

bool is_edge_browser_folder(const fs::path& folder) {
  // The added backslash lets a folder that ends at "Application" match; slashes and case are
  // normalised, so "C:/Program Files/Microsoft/Edge/Application" matches.
  std::wstring text = folder.wstring() + L"\\";
  std::replace(text.begin(), text.end(), L'/', L'\\');
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text.find(L"\\edge\\application\\") != std::wstring::npos;
}

// Joined to the executable's folder when relative, then normalised lexically (".." and "."
// removed) without touching the file system.
fs::path resolve_fixed_folder(const std::wstring& folder, const fs::path& executable_folder) {
  fs::path path(folder);
  if (path.is_relative()) path = executable_folder / path;
  return path.lexically_normal();
}

const wchar_t* channel_suffix(ReleaseChannel channel) { return facts_of(channel).suffix; }

}  // namespace search_rules

}  // namespace casement::win32
