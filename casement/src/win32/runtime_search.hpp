#pragma once
// Finding an installed WebView2 runtime the way Microsoft's loader does, without the loader:
// Microsoft's variables and policy keys first, then a fixed-version folder, then the installed
// channels as the runtime's installer registers them. Also the two answers the loader gives
// about versions: the version of what the search finds, and the comparison of two versions.
//
// Every call reads the system afresh: an installed runtime updates itself side by side, and the
// folder found a minute ago may be gone now.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::win32 {

// The channels a WebView2 runtime comes in, numbered as WEBVIEW2_RELEASE_CHANNELS numbers them,
// from the most stable to the least.
enum class ReleaseChannel { Stable = 0, Beta = 1, Dev = 2, Canary = 3 };

// What the runtime's entry point is told about the runtime it belongs to.
enum class RuntimeKind { Installed = 0, FixedVersion = 1 };

// The updater's client id of each channel, under which its installer registers it.
const wchar_t* channel_client_id(ReleaseChannel channel);

inline constexpr wchar_t kBrowserFolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr wchar_t kUserDataFolderVariable[] = L"WEBVIEW2_USER_DATA_FOLDER";
inline constexpr wchar_t kBrowserArgumentsVariable[] = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr wchar_t kReleaseChannelsVariable[] = L"WEBVIEW2_RELEASE_CHANNELS";
inline constexpr wchar_t kChannelSearchKindVariable[] = L"WEBVIEW2_CHANNEL_SEARCH_KIND";
inline constexpr wchar_t kChannelPreferenceVariable[] = L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE";

// The runtime's client library, relative to a runtime folder, for this process's architecture.
std::filesystem::path client_library_in(const std::filesystem::path& runtime_folder);

struct FoundRuntime {
  RuntimeKind kind = RuntimeKind::Installed;
  std::optional<ReleaseChannel> channel;  // installed runtimes only
  std::filesystem::path folder;           // the versioned (or fixed-version) folder
  std::filesystem::path client_library;
  std::string where;  // how it was found, for messages
};

struct RuntimeSearch {
  // S_OK with `runtime`; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none;
  // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) for a folder that is not a WebView2 runtime.
  HRESULT status = S_OK;
  std::optional<FoundRuntime> runtime;
  std::string message;  // what was looked at, when nothing usable was found
};

// The search. `browser_folder` is the caller's fixed-version folder, if any; Microsoft's
// variable and policy override it.
RuntimeSearch find_runtime(const wchar_t* browser_folder = nullptr);

// What the loader applies on top of the caller's own choices when it starts the runtime:
// another user data folder, and more browser arguments. Empty when nothing overrides.
struct StartOverrides {
  std::optional<std::wstring> user_data_folder;
  std::wstring additional_browser_arguments;
};
StartOverrides start_overrides();

struct VersionAnswer {
  HRESULT status = S_OK;
  std::wstring version;  // "140.0.3415.0", with " beta", " dev" or " canary" for a preview
};
// The version of the runtime the search finds, as the loader's
// GetAvailableCoreWebView2BrowserVersionString answers it: the client library's product
// version; HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND) when the library has none.
VersionAnswer available_browser_version(const wchar_t* browser_folder = nullptr);

// -1, 0 or 1 into *result, as the loader's CompareBrowserVersions: up to four dotted numbers,
// missing ones counting as 0, a channel suffix after a space ignored; E_INVALIDARG for
// anything else.
HRESULT compare_browser_versions(std::wstring_view a, std::wstring_view b, int* result);

// The pieces of the search that read nothing, for tests.
namespace search_rules {

// The channels to look at, in order. `channels` is a WEBVIEW2_RELEASE_CHANNELS list ("0,2"):
// entries it names, always from the most stable; nothing or nothing readable means all four.
// `least_stable_first` reverses the order.
std::vector<ReleaseChannel> channel_order(std::optional<std::wstring_view> channels,
                                          bool least_stable_first);

// A folder of the Edge browser itself (under "\Edge\Application\"), which is never a runtime.
bool is_edge_browser_folder(const std::filesystem::path& folder);

// A fixed-version folder: a relative one is relative to the executable's folder.
std::filesystem::path resolve_fixed_folder(const std::wstring& folder,
                                           const std::filesystem::path& executable_folder);

// " beta", " dev", " canary"; nothing for the stable channel.
const wchar_t* channel_suffix(ReleaseChannel channel);

}  // namespace search_rules

}  // namespace casement::win32
