#pragma once
// The menu facility: items live in the shell's menu model and are named by ids.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "casement/result.hpp"

namespace casement {

class App;

enum class PredefinedKind {
  Separator,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
};

using MenuId = std::uint32_t;

struct MenuHandle {
  MenuId id = 0;
};

// Predefined items get the facility's default label when `text` is empty.
Result<MenuHandle> make_predefined_item(App& app, PredefinedKind kind,
                                        std::optional<std::string> text = std::nullopt);
Result<MenuHandle> make_separator(App& app);
Result<MenuHandle> make_submenu(App& app, std::string title, bool enabled,
                                const std::vector<MenuHandle>& items);
Result<MenuHandle> make_menu(App& app, const std::vector<MenuHandle>& items);

}  // namespace casement
