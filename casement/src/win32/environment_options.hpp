#pragma once
// What the WebView2 environment is created with: the options object the runtime reads, with the
// engine's browser arguments made from the window's engine settings.
#include <string>

#include "platform.hpp"
#include "win32/handles.hpp"
#include "win32/webview2/webview2.hpp"

namespace casement::win32 {

// The window's own arguments when it has any, replacing ours; else ours, with the proxy when
// one is set.
std::string browser_arguments(const platform::WebviewSpec& desc);

// The options for one web view's environment: its browser arguments and the runtime version
// our declarations need.
ComPtr<wv2::ICoreWebView2EnvironmentOptions> environment_options(const platform::WebviewSpec& desc);

}  // namespace casement::win32
