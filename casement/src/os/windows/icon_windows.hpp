#pragma once
// The steps of making the default window icon from an icon group of a module, apart so
// that tests can run them on modules of their own and with a size of their choosing.
#include <windows.h>

#include "casement/context.hpp"
#include "casement/result.hpp"

namespace casement::windows {

// The application icon's resource number.
inline constexpr WORD kApplicationIconId = 32512;

struct IconSize {
  int width = 0;
  int height = 0;
};

// The standard icon size as GetSystemMetrics answered it; an answer of 0 or less stands
// for 32 pixels.
IconSize standard_icon_size(int reported_width, int reported_height);

// Loads icon group 32512 of `module` at `size` and reads it as RGBA rows.
Result<Icon> load_icon_group(HMODULE module, IconSize size);

// Reads a loaded icon as `size` RGBA pixels; the mask supplies the alpha when the colour
// bitmap carries none.
Result<Icon> icon_to_rgba(HICON icon, IconSize size);

}  // namespace casement::windows
