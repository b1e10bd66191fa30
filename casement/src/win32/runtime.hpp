#pragma once
// The WebView2 runtime: where the shell points the loader, whether the current user has
// a runtime at all, and the dialog shown when there is none.
#include <optional>
#include <string>
#include <string_view>

#include "casement/config.hpp"

namespace casement::win32 {

inline constexpr const char* kMissingRuntimeError =
    "Could not find the webview runtime, make sure it is installed";

// The runtime's client key of the updater, under which an installed runtime records its
// version as the REG_SZ value "pv".
inline constexpr const wchar_t* kRuntimeClientKey = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kMachineRuntimeKey32 =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kMachineRuntimeKey64 =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kUserRuntimeKey =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kBrowserFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

inline constexpr const wchar_t* kMissingRuntimeTitle = L"Error";
inline constexpr const wchar_t* kMissingRuntimeText =
    L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\nYou may have it "
    L"installed on another user account, but it is not available for this one.\n";

// In the fixed-runtime mode, points WEBVIEW2_BROWSER_EXECUTABLE_FOLDER at the runtime
// folder beside the executable. Every other mode, and a fixed mode whose executable
// folder cannot be found, leaves the variable as the process inherited it.
void apply_fixed_runtime_folder(const WebviewRuntimeMode& mode);

// A version text that names an installed runtime: not empty and not "0.0.0.0" (the
// updater leaves that behind when a runtime was removed).
bool is_installed_version(std::wstring_view pv);

// Where a runtime for the current user was found: the browser folder variable, or one
// of the updater's client keys; nothing when there is none.
std::optional<std::wstring> find_webview_runtime();

// The modal error dialog with the download link. Returns once the user closed it;
// returns at once when the dialog cannot be shown.
void show_missing_runtime_dialog();

}  // namespace casement::win32
