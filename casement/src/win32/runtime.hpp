#pragma once
// The WebView2 runtime: where the shell points the search in the fixed-runtime mode, and the
// dialog shown when the search finds none (runtime_search.hpp, environment_starter.hpp).
#include "casement/config.hpp"
#include "win32/runtime_search.hpp"

namespace casement::win32 {

inline constexpr const char* kMissingRuntimeError =
    "Could not find the webview runtime, make sure it is installed";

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

// The modal error dialog with the download link. Returns once the user closed it;
// returns at once when the dialog cannot be shown.
void show_missing_runtime_dialog();

}  // namespace casement::win32
