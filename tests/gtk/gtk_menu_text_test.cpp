// The GTK backend's conversions of menu text and accelerators, case by case.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "gtk/backend.hpp"

namespace {

using casement::gtk::gtk_accelerator;
using casement::gtk::gtk_mnemonic_text;

// A menu label as written and the text GTK should get.
struct TextCase {
  const char* given;
  const char* shown;
};

// "&" marks the next character as the mnemonic and becomes "_", "&&" is a literal "&", an
// underscore is doubled so GTK shows it, and a lone "&" at the end is dropped; "&&&Save" gives "&"
// then "_S".
TEST(GtkMenuText, AmpersandNotationBecomesGtkMnemonics) {
  const TextCase cases[] = {
      {"Cu&t", "Cu_t"},
      {"&Copy", "_Copy"},
      {"Select &All", "Select _All"},
      {"Undo", "Undo"},
      {"Salt && Pepper", "Salt & Pepper"},
      {"snake_case", "snake__case"},
      {"&&&Save", "&_Save"},
      {"Trailing&", "Trailing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_mnemonic_text(c.given), c.shown) << c.given;
}

struct AcceleratorCase {
  casement::platform::Accelerator given;
  guint keyval;
  GdkModifierType modifiers;
};

// As the cases show, the four flags map to Control, Shift, Mod1 and Super; letters give lower-case
// keyvals, upper-case names match GDK key names, and an unknown name gives no result.
TEST(GtkMenuText, AcceleratorsBecomeGdkKeys) {
  const AcceleratorCase cases[] = {
      {{true, false, false, false, "C"}, GDK_KEY_c, GDK_CONTROL_MASK},
      {{true, true, false, false, "Z"},
       GDK_KEY_z,
       GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {{false, false, true, false, "F4"}, GDK_KEY_F4, GDK_MOD1_MASK},
      {{false, false, false, true, "7"}, GDK_KEY_7, GDK_SUPER_MASK},
      {{true, false, false, false, "PAGEDOWN"}, GDK_KEY_Page_Down, GDK_CONTROL_MASK},
      {{true, false, false, false, "+"}, GDK_KEY_plus, GDK_CONTROL_MASK},
      {{false, false, false, false, "F24"}, GDK_KEY_F24, GdkModifierType(0)},
  };
  for (const auto& c : cases) {
    auto got = gtk_accelerator(c.given);
    ASSERT_TRUE(got) << c.given.key;
    EXPECT_EQ(got->keyval, c.keyval) << c.given.key;
    EXPECT_EQ(got->modifiers, c.modifiers) << c.given.key;
  }
  EXPECT_FALSE(gtk_accelerator({true, false, false, false, "NOSUCHKEY"}));
}

}  // namespace
