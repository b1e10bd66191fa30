// The context builder: assembles the start-up context from the compiled-in settings.
#include <span>

#include "casement/icon.hpp"
#include "veskora/build_settings.hpp"
#include "veskora_config.hpp"

namespace veskora {
extern const std::uint8_t icon_artwork[];
extern const std::size_t icon_artwork_size;

namespace {
// Parses one address; a failure keeps the parser's message behind a fixed prefix, so a malformed
// address ends the context build instead of yielding an empty address.
casement::Result<casement::Url> parse_address(std::string_view text) {
  auto url = casement::Url::parse(text);
  if (!url) return casement::Error{"called `Result::unwrap()` on an `Err` value: " +
                                   url.error().message};
  return url;
}
}  // namespace

// Builds the context field by field; the release address is checked before the development one,
// and the first that fails to parse is returned, with no partial context.
casement::Result<casement::Context> build_context_from(casement::EmbeddedAssets assets,
                                                       std::string_view release,
                                                       std::string_view development) {
  casement::Context context;
  casement::Config& config = context.config;
  config.identity = {build::kProductName, build::kVersion, build::kIdentifier};
  config.windows = {main_window()};

  auto release_url = parse_address(release);
  if (!release_url) return release_url.take_error();
  auto dev_url = parse_address(development);
  if (!dev_url) return dev_url.take_error();
  config.build = {std::move(release_url).value(), std::move(dev_url).value(), build::kDevelopment};
  config.bundle = bundle_settings();
  config.security = security_settings();

  // The version read back from the identity set above must parse as a semantic version; a failure
  // is reported with the same prefix as a bad address.
  auto version = casement::SemVer::parse(*config.identity.version);
  if (!version) return casement::Error{"called `Result::unwrap()` on an `Err` value: " +
                                       version.error().message};
  context.package = {*config.identity.product_name, std::move(version).value(), build::kCompany,
                     build::kDescription, build::kPackageName};

  // The artwork array and its byte count, declared above, travel together as one span.
  context.default_window_icon = casement::make_default_window_icon(
      std::span<const std::uint8_t>(icon_artwork, icon_artwork_size));

  context.grant = permission_grant();
  context.catalogues = permission_catalogues();
  context.marker = packaging_marker();
  context.assets = std::move(assets);
  return context;
}

// Uses the release address and the compiled-in development address.
casement::Result<casement::Context> build_context(casement::EmbeddedAssets assets) {
  return build_context_from(std::move(assets), release_address(), kDevelopmentAddress);
}

}  // namespace veskora
