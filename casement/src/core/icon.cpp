/*
 * Makes the default window icon from artwork bytes; a failed load is logged as a warning and
 * answers no icon.
 */
#include "casement/icon.hpp"

#include "core/diagnostics.hpp"

namespace casement {

std::optional<Icon> make_default_window_icon(std::span<const std::uint8_t> artwork) {
  auto icon = load_default_window_icon(artwork);
  if (!icon) {
    diagnostics::log(kIconWarningPrefix + icon.error().message);
    return std::nullopt;
  }
  return std::move(icon).value();
}

}  // namespace casement
