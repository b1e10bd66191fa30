#include "win32/environment_options.hpp"

namespace casement::win32 {

std::string browser_arguments(const platform::WebviewSpec& desc) {
  if (desc.additional_browser_args) return *desc.additional_browser_args;
  // Without the engine's own out-of-window interfaces and its SmartScreen check; media may
  // play before the user has clicked.
  std::string args =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";
  if (desc.proxy_url) args += " --proxy-server=" + *desc.proxy_url;
  return args;
}

}  // namespace casement::win32
