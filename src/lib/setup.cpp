// The setup step: the application menu, one "Edit" drop-down of predefined items.
#include "casement/menu.hpp"
#include "lib/run.hpp"

namespace veskora {

// Makes seven items in order: the Separator kind through make_separator, every other kind as a
// predefined item. It wraps them in one "Edit" submenu and a one-entry menu, then installs that
// menu. The first failing step's error is returned at once, and the menu handed back by
// set_app_menu is not used.
casement::Result<void> setup(casement::App& app) {
  using casement::PredefinedKind;
  std::vector<casement::MenuHandle> items;
  for (PredefinedKind kind : {PredefinedKind::Undo, PredefinedKind::Redo, PredefinedKind::Separator,
                              PredefinedKind::Cut, PredefinedKind::Copy, PredefinedKind::Paste,
                              PredefinedKind::SelectAll}) {
    auto item = kind == PredefinedKind::Separator ? casement::make_separator(app)
                                                  : casement::make_predefined_item(app, kind);
    if (!item) return item.take_error();
    items.push_back(*item);
  }
  auto edit = casement::make_submenu(app, "Edit", true, items);
  if (!edit) return edit.take_error();
  auto menu = casement::make_menu(app, {*edit});
  if (!menu) return menu.take_error();
  auto previous = app.set_app_menu(*menu);
  if (!previous) return previous.take_error();
  return {};
}

}  // namespace veskora
