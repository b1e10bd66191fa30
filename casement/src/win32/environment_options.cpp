#include "win32/environment_options.hpp"

#include <utility>

#include "casement/system.hpp"
#include "win32/com.hpp"

namespace casement::win32 {
namespace {

using namespace wv2;

// The runtime version that goes with SDK 1.0.3415, whose interfaces our declarations follow: the
// oldest runtime that has all of them. A runtime version of four numbers, never an SDK version.
constexpr wchar_t kTargetCompatibleBrowserVersion[] = L"140.0.3415.0";

// The runtime reads the options through the getters; unset texts are empty strings, never null.
class EnvironmentOptions final : public Implements<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring browser_arguments)
      : browser_arguments_(std::move(browser_arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return assign(browser_arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return assign(language_, value);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return assign(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  static HRESULT assign(std::wstring& field, LPCWSTR value) {
    try {
      field = value ? value : L"";
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  std::wstring browser_arguments_;
  std::wstring language_;
  std::wstring target_version_ = kTargetCompatibleBrowserVersion;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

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

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const platform::WebviewSpec& desc) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(widen(browser_arguments(desc))));
}

}  // namespace casement::win32
