// The default window icon read from icon group 32512 of fixture modules whose every pixel is
// known (fixtures/make_icons.py writes them with the formulas below).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "casement/icon.hpp"
#include "test_support.hpp"
#include "os/windows/icon_windows.hpp"

namespace {

using casement::windows::IconSize;

struct Rgba {
  int r, g, b, a;
};

// The colour the fixture generator writes at pixel (x, y) of an image with the given side. For
// example x=2, y=3, side=16 gives red (6+48)&255 = 54, green 39 and blue 14+16 = 30. Alpha is left
// 0 and chosen by each case in the test.
Rgba expected_colour(int x, int y, int side) {
  return {(x * y + 3 * side) & 255, (y * 13) & 255, (x * 7 + side) & 255, 0};
}
// Alpha in the fixture that carries its own alpha channel: (5, 2) gives 40+6 = 46.
int own_alpha(int x, int y) { return (x * 8 + y * 3) & 255; }
// Mask bits are set where x + 2y is a multiple of 5, for example (0,0), (1,2) and (5,0). When
// alpha comes from the mask, these pixels must come out with alpha 0 and every other pixel with
// 255.
bool masked(int x, int y) { return (x + 2 * y) % 5 == 0; }

enum class Alpha { FromMask, Own };

// One fixture module, the size the system would report, and the image side and alpha source the
// load must produce.
struct IconCase {
  const char* module;
  IconSize reported;  // what GetSystemMetrics would have said
  int side;           // the image the group must yield
  Alpha alpha;
};

class IconGroup : public testing::TestWithParam<IconCase> {};

TEST_P(IconGroup, YieldsRgbaRowsTopDownWithTheRightAlpha) {
  const IconCase& c = GetParam();
  casement::test::Module module(c.module);
  ASSERT_TRUE(module) << c.module;
  // The reported size goes through standard_icon_size first, as the program does with the system
  // metrics, so the 0 and -1 cases test that rule as well as the loading.
  auto icon = casement::windows::load_icon_group(
      module.get(), casement::windows::standard_icon_size(c.reported.width, c.reported.height));
  ASSERT_TRUE(icon) << icon.error().message;
  ASSERT_EQ(icon->width, static_cast<std::uint32_t>(c.side));
  ASSERT_EQ(icon->height, static_cast<std::uint32_t>(c.side));
  // Four bytes per pixel with no row padding: a 32-pixel icon is 32 × 32 × 4 = 4096 bytes.
  ASSERT_EQ(icon->rgba.size(), static_cast<std::size_t>(c.side) * c.side * 4);
  int mismatches = 0;
  for (int y = 0; y < c.side; ++y) {
    for (int x = 0; x < c.side; ++x) {
      Rgba want = expected_colour(x, y, c.side);
      want.a = c.alpha == Alpha::Own ? own_alpha(x, y) : (masked(x, y) ? 0 : 255);
      // Rows run top-down and each starts at y × side × 4. In a 16-pixel image, (x=1, y=2) is at
      // byte (2×16+1)×4 = 132.
      const std::uint8_t* got = &icon->rgba[(static_cast<std::size_t>(y) * c.side + x) * 4];
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a) {
        // Only the first five differing pixels are printed, so a wholly wrong image does not flood
        // the output. The full count still fails the test below.
        if (++mismatches <= 5) {
          ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(got[0]) << ","
                        << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << ", expected "
                        << want.r << "," << want.g << "," << want.b << "," << want.a;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IconGroup,
                         testing::Values(
                             // No alpha in a 32-bit image: the mask decides.
                             IconCase{"icon_alpha_mask.dll", {32, 32}, 32, Alpha::FromMask},
                             IconCase{"icon_alpha_mask.dll", {16, 16}, 16, Alpha::FromMask},
                             // A reported size of 0 (or less) means 32 pixels.
                             IconCase{"icon_alpha_mask.dll", {0, 0}, 32, Alpha::FromMask},
                             IconCase{"icon_alpha_mask.dll", {-1, 0}, 32, Alpha::FromMask},
                             // A 24-bit image has no alpha at all.
                             IconCase{"icon_rgb24.dll", {32, 32}, 32, Alpha::FromMask},
                             // Own alpha stays, although every mask bit says "transparent".
                             IconCase{"icon_own_alpha.dll", {32, 32}, 32, Alpha::Own}),
                         [](const testing::TestParamInfo<IconCase>& info) {
                           std::string name = info.param.module;
                           // The test name is the module name without its first five and last four
                           // characters, then the reported width. "icon_alpha_mask.dll" with width
                           // 32 gives "alpha_mask_32".
                           name = name.substr(5, name.size() - 9) + "_" +
                                  std::to_string(info.param.reported.width);
                           // A reported width of -1 turns into "-1", and '-' may not appear in a
                           // test name, so it becomes "m1".
                           for (char& ch : name)
                             if (ch == '-') ch = 'm';
                           return name;
                         });

struct FailureCase {
  const char* module;
  const char* message_part;
};

class IconGroupFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(IconGroupFailure, IsAnErrorThatSaysWhy) {
  casement::test::Module module(GetParam().module);
  ASSERT_TRUE(module);
  auto icon = casement::windows::load_icon_group(module.get(), IconSize{32, 32});
  ASSERT_FALSE(icon);
  // Only part of the message is checked: the wording for the monochrome case, and the group number
  // the other-group module lacks.
  EXPECT_NE(icon.error().message.find(GetParam().message_part), std::string::npos)
      << icon.error().message;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IconGroupFailure,
                         testing::Values(FailureCase{"icon_mono.dll",
                                                     "monochrome icons are not supported"},
                                         FailureCase{"icon_other_group.dll", "32512"}));

TEST(IconGroup, WithoutModuleIsAnError) {
  // A null module handle must give an error value, not an image.
  auto icon = casement::windows::load_icon_group(nullptr, IconSize{32, 32});
  EXPECT_FALSE(icon);
}

TEST(DefaultWindowIcon, ComesFromTheProgramsOwnGroupAtTheSystemIconSize) {
  // This test program carries the application's icon file as group 32512, as the
  // executable does; its images are PNG-compressed with real transparency.
  auto icon = casement::load_default_window_icon({});
  ASSERT_TRUE(icon) << icon.error().message;
  // The expected size is the system icon size normalised by the same rule the fixture cases
  // exercise.
  auto want = casement::windows::standard_icon_size(GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON));
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(want.width));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(want.height));
  int transparent = 0, opaque = 0;
  // Starting at byte 3 and stepping by 4 visits only the alpha byte of each pixel.
  for (std::size_t i = 3; i < icon->rgba.size(); i += 4) {
    transparent += icon->rgba[i] == 0;
    opaque += icon->rgba[i] == 255;
  }
  // Both counts must be nonzero. This shows the image's own transparency survived and was not
  // replaced by one uniform alpha value.
  EXPECT_GT(transparent, 0) << "the artwork's corners are transparent";
  EXPECT_GT(opaque, 0);
}

}  // namespace
