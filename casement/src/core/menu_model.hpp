#pragma once
// The shell's menu model. Menus, submenus and items are nodes named by ids; native
// menus are snapshots of it, rebuilt whenever a shown menu changes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "casement/menu.hpp"
#include "casement/result.hpp"
#include "platform.hpp"

namespace casement::detail {

enum class NodeKind { Menu, Submenu, Normal, Check, Icon, Predefined };

struct MenuNode {
  MenuId id = 0;
  NodeKind kind = NodeKind::Normal;
  PredefinedKind predefined = PredefinedKind::Separator;
  std::string text;
  std::string item_id;  // the id a page gave the item, answered back when it is chosen
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<Icon> icon;
  std::vector<MenuId> children;
};

struct PredefinedInfo {
  PredefinedKind kind;
  const char* name;       // as pages name it
  const char* label;      // default label, `&` before the mnemonic
  const char* accelerator;  // "Ctrl+Z", or empty
  char keystroke;         // the Control+letter it sends when chosen, or 0
};

const PredefinedInfo& predefined_info(PredefinedKind kind);
std::optional<PredefinedKind> predefined_from_name(std::string_view name);
Result<platform::Accelerator> parse_accelerator(std::string_view text);
std::string accelerator_text(const platform::Accelerator& accelerator);

class MenuModel {
 public:
  MenuId add(MenuNode node);
  MenuNode* find(MenuId id);
  const MenuNode* find(MenuId id) const;
  bool remove(MenuId id);  // drops the node and detaches it from every parent
  bool is_container(MenuId id) const;
  // True when `needle` is `root` or lies somewhere below it.
  bool contains(MenuId root, MenuId needle) const;
  // The containers that hold `child` directly.
  std::vector<MenuId> parents(MenuId child) const;

  platform::NativeMenu snapshot(MenuId menu) const;

 private:
  platform::NativeMenuItem snapshot_item(const MenuNode& node) const;
  MenuId next_id_ = 1;
  std::map<MenuId, MenuNode> nodes_;
};

}  // namespace casement::detail
