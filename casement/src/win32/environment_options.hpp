#pragma once
// What the WebView2 environment is created with: the engine's browser arguments, made from the
// window's engine settings.
#include <string>

#include "platform.hpp"

namespace casement::win32 {

// The window's own arguments when it has any, replacing ours; else ours, with the proxy when
// one is set.
std::string browser_arguments(const platform::WebviewSpec& desc);

}  // namespace casement::win32
