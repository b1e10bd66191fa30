// The default window icon on Windows: the executable's own icon group 32512, loaded at
// the standard icon size and read back as RGBA rows.
#include "os/windows/icon_windows.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "casement/icon.hpp"
#include "core/text.hpp"

namespace casement {
namespace windows {
namespace {

// Each deleter frees its handle kind with the matching Windows call, so the aliases below release
// handles on every return path.
struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// This reads the thread's last error, so it must be called right after the call that failed.
std::string last_error() { return win32_error_text(GetLastError()); }

// The bitmap as `size` pixels of 32 bits, rows top to bottom; fewer rows than asked for
// is an error.
Result<std::vector<std::uint8_t>> read_rows(HDC dc, HBITMAP bitmap, IconSize size,
                                            const char* which) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size.width;
  info.bmiHeader.biHeight = -size.height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // For example, 32x32 gives a 4096-byte buffer.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * size.height * 4);
  int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(size.height), pixels.data(), &info,
                       DIB_RGB_COLORS);
  // GetDIBits returns the number of rows copied, or 0 or a negative value on failure. A negative
  // count is reported as 0.
  if (rows < size.height) {
    return Error{std::string("cannot read the icon's ") + which +
                 " bitmap: " + std::to_string(rows < 0 ? 0 : rows) + " of " +
                 std::to_string(size.height) + " rows"};
  }
  return pixels;
}

}  // namespace

// The header size set in read_rows depends on this 40-byte layout.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

IconSize standard_icon_size(int reported_width, int reported_height) {
  // Non-positive metrics fall back to 32, so (0, 48) gives 32x48.
  return {reported_width > 0 ? reported_width : 32, reported_height > 0 ? reported_height : 32};
}

Result<Icon> icon_to_rgba(HICON icon, IconSize size) {
  if (size.width <= 0 || size.height <= 0) {
    return Error{"invalid icon size " + std::to_string(size.width) + "x" +
                 std::to_string(size.height)};
  }
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) return Error{"GetIconInfo failed: " + last_error()};
  // GetIconInfo hands out copies of both bitmaps; they are ours to delete on every path.
  UniqueBitmap colour(parts.hbmColor);
  UniqueBitmap mask(parts.hbmMask);
  // Without a colour bitmap the icon is monochrome and is rejected. The mask is still freed by its
  // holder.
  if (!colour) return Error{"monochrome icons are not supported"};

  UniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return Error{"CreateCompatibleDC failed: " + last_error()};
  auto pixels = read_rows(dc.get(), colour.get(), size, "colour");
  if (!pixels) return pixels.take_error();
  std::vector<std::uint8_t>& bgra = *pixels;

  // A colour bitmap whose alpha bytes are all zero is treated as having no alpha.
  bool any_alpha = false;
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) {
      any_alpha = true;
      break;
    }
  }
  if (!any_alpha) {
    // An image without alpha: the mask says which pixels show (0) and which do not.
    if (!mask) return Error{"the icon has neither alpha nor a mask bitmap"};
    auto mask_pixels = read_rows(dc.get(), mask.get(), size, "mask");
    if (!mask_pixels) return mask_pixels.take_error();
    std::size_t both = std::min(bgra.size(), mask_pixels->size());
    // The mask is read as 32-bit pixels, and the first byte of each pixel decides: 0 gives alpha
    // 255, anything else gives 0.
    for (std::size_t i = 0; i + 3 < both; i += 4) bgra[i + 3] = (*mask_pixels)[i] == 0 ? 255 : 0;
  }
  // Swaps bytes 0 and 2 of each pixel, turning the BGRA order into RGBA.
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);

  Icon result;
  result.rgba = std::move(bgra);
  result.width = static_cast<std::uint32_t>(size.width);
  result.height = static_cast<std::uint32_t>(size.height);
  return result;
}

Result<Icon> load_icon_group(HMODULE module, IconSize size) {
  if (!module) return Error{"no module handle"};
  UniqueIcon icon(
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON,
                                    size.width, size.height, LR_DEFAULTCOLOR)));
  if (!icon) return Error{"cannot load icon 32512: " + last_error()};
  return icon_to_rgba(icon.get(), size);
}

}  // namespace windows

// The embedded .ico bytes are not used here. The icon comes from the running executable's
// resources, which GetModuleHandleW(nullptr) names, at the system's standard icon size.
Result<Icon> load_default_window_icon(std::span<const std::uint8_t>) {
  windows::IconSize size =
      windows::standard_icon_size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return Error{"GetModuleHandleW failed: " + windows::last_error()};
  return windows::load_icon_group(module, size);
}

}  // namespace casement
