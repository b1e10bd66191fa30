// The engine's browser arguments as the window's engine settings make them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform.hpp"
#include "win32/environment_options.hpp"

namespace {

// The engine arguments expected when the window sets neither a proxy nor its own arguments. The
// proxy case appends to this string rather than replacing it.
constexpr const char* kDefaults =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required";

TEST(BrowserArguments, FollowTheWindowsEngineSettings) {
  struct Case {
    const char* what;
    std::optional<std::string> proxy, additional;
    std::string expected;
  };
  const std::string proxy = "http://proxy.example:3128/";
  // Each case sets only the two optional fields. Own arguments, even an empty string, replace the
  // defaults and drop a set proxy, so the last case yields an empty result, not kDefaults. The
  // proxy is added as " --proxy-server=" followed by the address unchanged.
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, kDefaults},
      {"a proxy", proxy, std::nullopt, std::string(kDefaults) + " --proxy-server=" + proxy},
      // The window's own arguments replace ours, the proxy included.
      {"own arguments", std::nullopt, "--lang=de", "--lang=de"},
      {"own arguments and a proxy", proxy, "--lang=de", "--lang=de"},
      {"own arguments, empty", proxy, "", ""},
  };
  for (const Case& c : cases) {
    casement::platform::WebviewSpec desc;
    desc.proxy_url = c.proxy;
    desc.additional_browser_args = c.additional;
    EXPECT_EQ(casement::win32::browser_arguments(desc), c.expected) << c.what;
  }
}

}  // namespace
