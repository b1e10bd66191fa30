// The image group: RGBA images a page makes, kept in its web view's resource table until
// it closes them. This build decodes no image formats.
#include <array>
#include <cstdint>
#include <limits>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/resources.hpp"

namespace casement::commands {
namespace {

// The resource table is held by reference, so images made here go into the core's shared table and
// are seen by every other group that reads it.
struct ImageServices {
  detail::ResourceTable& resources;
};

// The calling web view's image under `rid`; anything else it holds there (a menu), or
// an id of another web view, reads as no image at all.
Result<Icon> held_image(ImageServices& images, const Call& call) {
  auto rid = required_u32(call.args, "rid", kResourceId);
  if (!rid) return rid.take_error();
  auto resource = images.resources.get(call.owner(), *rid);
  // A missing id and a resource of another kind both leave `image` null, so either case gives the
  // same not-found answer.
  const auto* image = resource ? std::get_if<detail::ImageResource>(&*resource) : nullptr;
  if (!image) return not_found("image " + std::to_string(*rid) + " not found");
  // `image` points at const data, so building the result copies the stored Icon out of the table.
  return image->image;
}

Result<Answer> new_image(ImageServices& images, const Call& call) {
  auto width = required_u32(call.args, "width", kPixels);
  if (!width) return width.take_error();
  auto height = required_u32(call.args, "height", kPixels);
  if (!height) return height.take_error();
  auto given = required(call.args, "rgba");
  if (!given) return given.take_error();
  const json* rgba = *given;
  if (!rgba->is_array()) return bad_argument("rgba", "an array of byte values (0 to 255)");

  const std::string size_text = std::to_string(*width) + "x" + std::to_string(*height);
  // Both factors are below 2^32, so the pixel count fits; four bytes each may not.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  // The byte count is `pixels * 4` and must fit a `std::size_t`. For example, 65536 x 65536 is
  // 2^32 pixels; that passes where `size_t` is 64 bits and is refused where it is 32 bits.
  if (pixels > std::numeric_limits<std::size_t>::max() / 4)
    return invalid_argument("an image of " + size_text + " pixels is too large");
  const std::uint64_t expected = pixels * 4;
  // The array length is compared before any element is read, so a 2x3 image must send exactly 24
  // values.
  if (rgba->size() != expected)
    return invalid_argument("expected " + std::to_string(expected) + " bytes of RGBA for " +
                            size_text + ", got " + std::to_string(rgba->size()));

  Icon image;
  image.width = *width;
  image.height = *height;
  image.rgba.reserve(rgba->size());
  for (std::size_t i = 0; i < rgba->size(); ++i) {
    const json& byte = (*rgba)[i];
    // Negative numbers and fractions are not unsigned JSON integers, so they are refused here
    // along with strings, as are values above 255. The error names the first bad index.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
      return invalid_argument(
          "invalid argument `rgba`: expected byte values from 0 to 255, found " + byte.dump() +
          " at index " + std::to_string(i));
    image.rgba.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  // The image is filed under the caller's web view, and the answer is the resource id that `add`
  // hands back.
  return Answer(
      images.resources.add(call.owner(), detail::ImageResource{std::move(image)}));
}

// Always refuses; the arguments are not read.
Result<Answer> from_bytes(ImageServices&, const Call&) {
  return unsupported(
      "decoding images from bytes needs image-format support (PNG, ICO) that this build of "
      "casement does not have; pass raw RGBA pixels to plugin:image|new instead");
}

Result<Answer> from_path(ImageServices&, const Call&) {
  return unsupported(
      "decoding images from a file needs image-format support (PNG, ICO) that this build of "
      "casement does not have; pass raw RGBA pixels to plugin:image|new instead");
}

// The bytes go back as a JSON array of numbers, one per channel, in stored order.
Result<Answer> rgba(ImageServices& images, const Call& call) {
  auto image = held_image(images, call);
  if (!image) return image.take_error();
  return Answer(json(image->rgba));
}

Result<Answer> size(ImageServices& images, const Call& call) {
  auto image = held_image(images, call);
  if (!image) return image.take_error();
  return Answer(json{{"width", image->width}, {"height", image->height}});
}

// Group::find scans this table by exact name, so these strings are the command names a page sends.
constexpr std::array<Command<ImageServices>, 5> kCommands{{
    {"new", new_image},
    {"from_bytes", from_bytes},
    {"from_path", from_path},
    {"rgba", rgba},
    {"size", size},
}};

ImageServices pick(const detail::Services& offer) { return {offer.resources}; }

}  // namespace

// `define_group` keeps a reference to `kCommands`, which has static storage and so outlives every
// group made from it.
GroupDefinition image_group() { return define_group("image", kCommands, pick); }

}  // namespace casement::commands
