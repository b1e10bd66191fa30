#pragma once
// The default window icon, made from the application's own artwork while the start-up
// context is built. The OS layer of the shell supplies the platform's way of reading it:
// the executable's icon group on Windows, the embedded icon file elsewhere.
#include <cstdint>
#include <optional>
#include <span>

#include "casement/context.hpp"
#include "casement/result.hpp"

namespace casement {

// `artwork` is the application's .ico file as embedded in the program; Windows reads
// the executable's icon resource instead and ignores it.
Result<Icon> load_default_window_icon(std::span<const std::uint8_t> artwork);

// The icon, or nothing when it cannot be made: windows then open without an icon of
// their own, and the warning goes to the shell's diagnostic log.
std::optional<Icon> make_default_window_icon(std::span<const std::uint8_t> artwork);

// The warning the shell formats when it has to go without a default icon.
inline constexpr const char* kIconWarningPrefix =
    "failed to load the default window icon from the application icon resource: ";

}  // namespace casement
