#pragma once
// The shell's menu model. Menus, submenus and items are nodes named by ids; native
// menus are snapshots of it, rebuilt whenever a shown menu changes.
#include <map>
#include <optional>
#include <span>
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
  const char* name;         // as pages name it
  const char* label;        // default label, `&` before the mnemonic
  const char* accelerator;  // "Ctrl+Z", or empty
  char keystroke;           // the Control+letter it sends when chosen, or 0
};

const PredefinedInfo& predefined_info(PredefinedKind kind);
std::optional<PredefinedKind> predefined_from_name(std::string_view name);
Result<platform::Accelerator> parse_accelerator(std::string_view text);
std::string accelerator_text(const platform::Accelerator& accelerator);

// The menu tree's rules, kept by the model for every maker of menus (the page's commands
// and the C++ API alike): a Menu is a root and never goes into another node; a node is in
// a given container at most once; nothing goes into itself or anything below itself; and
// menus nest at most kMaxMenuDepth levels, which keeps every walk over a menu short.
inline constexpr int kMaxMenuDepth = 16;

enum class Misplacement {
  Unknown,       // no such node
  MenuInMenu,    // a Menu as a child
  IntoItself,    // a container into itself or into a node below it
  AlreadyThere,  // already in the container, or listed before in the same insertion
  ListedTwice,   // twice among the children of a node being made
  TooDeep,       // the tree would nest deeper than kMaxMenuDepth
};

// The refusal, naming the nodes as the caller knows them (a page's resource ids, the C++
// API's menu handles), with the same texts for every maker.
Error misplacement_error(Misplacement why, std::uint32_t item, std::uint32_t container = 0);

class MenuModel;

// The checks of one insertion into an existing container, item by item, for callers that
// refuse in their own terms; MenuModel::insert runs the same checks.
class InsertCheck {
 public:
  InsertCheck(const MenuModel& model, MenuId container);
  // Takes the item in when it may go there.
  std::optional<Misplacement> next(MenuId item);
  const std::vector<MenuId>& items() const { return items_; }

 private:
  const MenuModel& model_;
  MenuId container_;
  int above_;
  std::vector<MenuId> items_;
};

// The checks of the children of a node about to be made (its height aside, which
// depends on the whole new tree).
class ChildCheck {
 public:
  explicit ChildCheck(const MenuModel& model) : model_(model) {}
  std::optional<Misplacement> next(MenuId item);

 private:
  const MenuModel& model_;
  std::vector<MenuId> items_;
};

class MenuModel {
 public:
  // Adds a node and answers its id. A node with children is added only when they keep
  // the tree's rules; the refusal names the nodes by their ids.
  Result<MenuId> add(MenuNode node);
  // Puts `items` into `container` before position `at` (at most its size): all or none.
  Result<void> insert(MenuId container, std::size_t at, std::span<const MenuId> items);
  MenuNode* find(MenuId id);
  const MenuNode* find(MenuId id) const;
  bool remove(MenuId id);  // drops the node and detaches it from every parent
  bool is_container(MenuId id) const;
  // True when `needle` is `root` or lies somewhere below it.
  bool contains(MenuId root, MenuId needle) const;
  // The containers that hold `child` directly.
  std::vector<MenuId> parents(MenuId child) const;
  // Levels from the node down (an item is 1 level), and above it along its longest way up.
  int height(MenuId id) const;
  int depth(MenuId id) const;

  platform::NativeMenu snapshot(MenuId menu) const;

 private:
  int depth(MenuId id, std::map<MenuId, int>& memo) const;
  platform::NativeMenuItem snapshot_item(const MenuNode& node) const;
  MenuId next_id_ = 1;
  std::map<MenuId, MenuNode> nodes_;
};

}  // namespace casement::detail
