// The default window icon on Linux: the best-fitting image of the embedded .ico file,
// decoded by gdk-pixbuf into RGBA rows.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <memory>

#include "casement/icon.hpp"

namespace casement {
namespace {

// Window managers ask for 48-pixel icons first (the size of a dialog icon).
constexpr std::uint32_t kStandardIconSize = 48;

// One directory entry of the .ico file: the image's width in pixels, and the length and offset of
// its data within the file.
struct IcoEntry {
  std::uint32_t size;
  std::uint32_t bytes;
  std::uint32_t offset;
};

// Reads four bytes as a little-endian number. The top byte is widened first so that shifting it by
// 24 cannot overflow a signed int.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Closes the loader before releasing the reference.
struct PixbufLoaderDeleter {
  void operator()(GdkPixbufLoader* l) const {
    gdk_pixbuf_loader_close(l, nullptr);
    g_object_unref(l);
  }
};

}  // namespace

Result<Icon> load_default_window_icon(std::span<const std::uint8_t> ico) {
  if (ico.size() < 6 || ico[0] != 0 || ico[1] != 0 || ico[2] != 1 || ico[3] != 0)
    return Error{"the embedded icon is not an .ico file"};
  std::size_t count = ico[4] | (ico[5] << 8);
  // Every 16-byte directory entry must fit after the 6-byte header, so a count of 3 needs at least
  // 6 + 48 = 54 bytes.
  if (count == 0 || ico.size() < 6 + count * 16) return Error{"the .ico file has no images"};

  std::optional<IcoEntry> best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = ico.data() + 6 + i * 16;
    IcoEntry entry{e[0] == 0 ? 256u : e[0], le32(e + 8), le32(e + 12)};
    // Entries whose data would run past the end of the file are skipped. The check subtracts
    // rather than adds, so it cannot overflow.
    if (entry.offset > ico.size() || entry.bytes > ico.size() - entry.offset) continue;
    // The smallest image at least as big as the standard size, else the biggest.
    bool better = !best || (best->size < kStandardIconSize && entry.size > best->size) ||
                  (entry.size >= kStandardIconSize && entry.size < best->size);
    // With sizes 16, 32, 64 and 256 in that order, each of 32 and 64 beats the one before it, but
    // 256 does not beat 64, so 64 is chosen. With only 16 and 32, the choice is 32.
    if (better) best = entry;
  }
  if (!best) return Error{"the .ico file's images lie outside the file"};

  // The loader is given only the chosen image's bytes and works out their format itself.
  std::unique_ptr<GdkPixbufLoader, PixbufLoaderDeleter> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), ico.data() + best->offset, best->bytes, &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error)) {
    std::string message = error ? error->message : "unknown decoding error";
    g_clear_error(&error);
    return Error{"cannot decode the icon image: " + message};
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!decoded) return Error{"cannot decode the icon image"};
  // This returns a new four-channel pixbuf owned here and released below, while decoded stays
  // owned by the loader.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  if (!rgba) return Error{"cannot convert the icon image to RGBA"};

  Icon icon;
  icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // Pixbuf rows can be padded out to the stride, so each row is copied separately into tightly
  // packed width*4 bytes.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  icon.rgba.resize(std::size_t{icon.width} * icon.height * 4);
  for (std::uint32_t row = 0; row < icon.height; ++row)
    std::memcpy(icon.rgba.data() + std::size_t{row} * icon.width * 4,
                pixels + std::size_t(row) * stride, std::size_t{icon.width} * 4);
  g_object_unref(rgba);
  return icon;
}

}  // namespace casement
