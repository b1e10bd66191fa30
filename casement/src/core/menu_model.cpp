/*
 * Holds the menu tree as a map of nodes by id and enforces its placement rules before any change.
 * add and insert run ChildCheck or InsertCheck over the proposed children, and each refusal
 * becomes an Error through misplacement_error. height and depth walk down and up the tree to keep
 * nesting within kMaxMenuDepth. snapshot copies the children of a menu recursively into the
 * platform's native form. A table of predefined items and an accelerator parser and printer sit
 * beside the model.
 */
#include "core/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace casement::detail {

namespace {

// One row per predefined kind: the name pages use, the default label, the accelerator shown, and
// the keystroke sent when the item is chosen.
constexpr std::array<PredefinedInfo, 17> kPredefined{{
    {PredefinedKind::Separator, "Separator", "", "", 0},
    {PredefinedKind::Undo, "Undo", "Undo", "Ctrl+Z", 'Z'},
    {PredefinedKind::Redo, "Redo", "Redo", "Ctrl+Y", 'Y'},
    {PredefinedKind::Cut, "Cut", "Cu&t", "Ctrl+X", 'X'},
    {PredefinedKind::Copy, "Copy", "&Copy", "Ctrl+C", 'C'},
    {PredefinedKind::Paste, "Paste", "&Paste", "Ctrl+V", 'V'},
    {PredefinedKind::SelectAll, "SelectAll", "Select &All", "Ctrl+A", 'A'},
    {PredefinedKind::Minimize, "Minimize", "&Minimize", "", 0},
    {PredefinedKind::Maximize, "Maximize", "Ma&ximize", "", 0},
    {PredefinedKind::Fullscreen, "Fullscreen", "Toggle Full Screen", "", 0},
    {PredefinedKind::Hide, "Hide", "&Hide", "Ctrl+H", 0},
    {PredefinedKind::HideOthers, "HideOthers", "Hide Others", "", 0},
    {PredefinedKind::ShowAll, "ShowAll", "Show All", "", 0},
    {PredefinedKind::CloseWindow, "CloseWindow", "C&lose Window", "", 0},
    {PredefinedKind::Quit, "Quit", "&Quit", "Ctrl+Q", 0},
    {PredefinedKind::About, "About", "&About", "", 0},
    {PredefinedKind::Services, "Services", "Services", "", 0},
}};

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// A kind missing from the table falls back to the first row, Separator.
const PredefinedInfo& predefined_info(PredefinedKind kind) {
  for (const auto& info : kPredefined)
    if (info.kind == kind) return info;
  return kPredefined[0];
}

// Names match exactly and case-sensitively, so "SelectAll" matches but "selectall" does not.
std::optional<PredefinedKind> predefined_from_name(std::string_view name) {
  for (const auto& info : kPredefined)
    if (name == info.name) return info.kind;
  return std::nullopt;
}

// Splits on '+' and reads every token but the last as a modifier, case-insensitively. For example,
// "Ctrl+Shift+F5" sets ctrl and shift with key "F5". An empty text never enters the loop and is
// refused after it for having no key.
Result<platform::Accelerator> parse_accelerator(std::string_view text) {
  platform::Accelerator acc;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto plus = rest.find('+');
    // A trailing "+" names the plus key itself ("Ctrl++").
    std::string_view token = plus == std::string_view::npos ? rest : rest.substr(0, plus);
    // A token is the last when no '+' follows it or that '+' ends the text, so "Ctrl+" makes
    // "Ctrl" the key, which is refused as unknown.
    bool last = plus == std::string_view::npos || plus + 1 == rest.size();
    if (token.empty() && plus != std::string_view::npos && plus + 1 == rest.size()) {
      token = "+";
      last = true;
    }
    std::string t = upper(token);
    if (!last) {
      if (t == "CTRL" || t == "CONTROL" || t == "CMDORCTRL" || t == "COMMANDORCONTROL" ||
          t == "CMDORCONTROL" || t == "COMMANDORCTRL")
        acc.ctrl = true;
      else if (t == "SHIFT")
        acc.shift = true;
      else if (t == "ALT" || t == "OPTION")
        acc.alt = true;
      else if (t == "SUPER" || t == "CMD" || t == "COMMAND" || t == "META")
        acc.super = true;
      else
        return invalid_argument("invalid accelerator \"" + std::string(text) +
                                "\": unknown modifier \"" + std::string(token) + "\"");
      rest.remove_prefix(plus + 1);
      continue;
    }
    if (t.empty())
      return invalid_argument("invalid accelerator \"" + std::string(text) + "\": no key");
    // A key is one letter or digit, F1 to F24, or a named key. "F25" fails the range and "Fx"
    // fails the digits, so both are refused.
    bool letter_or_digit = t.size() == 1 && std::isalnum(static_cast<unsigned char>(t[0]));
    bool function_key =
        t.size() >= 2 && t[0] == 'F' &&
        std::all_of(t.begin() + 1, t.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
        std::stoi(t.substr(1)) >= 1 && std::stoi(t.substr(1)) <= 24;
    static const std::array<const char*, 22> named{
        "SPACE", "TAB", "ENTER",  "ESCAPE",   "ESC", "BACKSPACE", "DELETE", "INSERT",
        "HOME",  "END", "PAGEUP", "PAGEDOWN", "UP",  "DOWN",      "LEFT",   "RIGHT",
        "+",     "-",   "=",      ",",        ".",   "/"};
    bool is_named = std::find_if(named.begin(), named.end(),
                                 [&](const char* n) { return t == n; }) != named.end();
    if (!letter_or_digit && !function_key && !is_named)
      return invalid_argument("invalid accelerator \"" + std::string(text) + "\": unknown key \"" +
                              std::string(token) + "\"");
    // Keys are stored upper-case, and ESC is stored as ESCAPE, so both spellings compare equal.
    acc.key = t == "ESC" ? "ESCAPE" : t;
    break;
  }
  if (acc.key.empty())
    return invalid_argument("invalid accelerator \"" + std::string(text) + "\": no key");
  return acc;
}

// Prints the modifiers in the fixed order Ctrl, Shift, Alt, Super, then the key with all but its
// first character lowered. Key "PAGEUP" prints as "Pageup", while "A", "F5" and "+" print
// unchanged.
std::string accelerator_text(const platform::Accelerator& a) {
  std::string out;
  if (a.ctrl) out += "Ctrl+";
  if (a.shift) out += "Shift+";
  if (a.alt) out += "Alt+";
  if (a.super) out += "Super+";
  if (a.key.size() > 1 && a.key != "+") {
    out += a.key[0];
    for (std::size_t i = 1; i < a.key.size(); ++i)
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(a.key[i])));
  } else {
    out += a.key;
  }
  return out;
}

// TooDeep leaves the switch for the shared message below, which names no node; `container` appears
// only in the AlreadyThere text.
Error misplacement_error(Misplacement why, std::uint32_t item, std::uint32_t container) {
  const std::string n = std::to_string(item);
  switch (why) {
    case Misplacement::Unknown:
      return not_found("menu item " + n + " not found");
    case Misplacement::MenuInMenu:
      return invalid_argument("resource " + n +
                              " is a Menu, which cannot be put into another menu; use a Submenu");
    case Misplacement::IntoItself:
      return invalid_argument("cannot put menu " + n + " into itself");
    case Misplacement::AlreadyThere:
      return invalid_argument("menu item " + n + " is already in menu " +
                              std::to_string(container));
    case Misplacement::ListedTwice:
      return invalid_argument("menu item " + n + " is listed twice");
    case Misplacement::TooDeep:
      break;
  }
  return invalid_argument("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
}

namespace {
bool listed(std::span<const MenuId> ids, MenuId id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}
}  // namespace

// The container's depth is taken once here, so every item of the insertion is measured against the
// tree as it stood.
InsertCheck::InsertCheck(const MenuModel& model, MenuId container)
    : model_(model), container_(container), above_(model.depth(container)) {}

// Checks in this order: both nodes exist, the item is not a Menu, the container is neither the
// item nor below it, the item is neither already a child nor taken earlier in this insertion, and
// the depth fits. E.g. a container 2 levels down and an item 3 levels high need 2 + 1 + 3 = 6,
// which is at most 16.
std::optional<Misplacement> InsertCheck::next(MenuId item) {
  const MenuNode* node = model_.find(item);
  const MenuNode* container = model_.find(container_);
  if (!node || !container) return Misplacement::Unknown;
  if (node->kind == NodeKind::Menu) return Misplacement::MenuInMenu;
  if (model_.contains(item, container_)) return Misplacement::IntoItself;
  if (listed(container->children, item) || listed(items_, item)) return Misplacement::AlreadyThere;
  if (above_ + 1 + model_.height(item) > kMaxMenuDepth) return Misplacement::TooDeep;
  items_.push_back(item);
  return std::nullopt;
}

// There is no into-itself or depth check, because the node being made has no id yet, so no child
// can contain it.
std::optional<Misplacement> ChildCheck::next(MenuId item) {
  const MenuNode* node = model_.find(item);
  if (!node) return Misplacement::Unknown;
  if (node->kind == NodeKind::Menu) return Misplacement::MenuInMenu;
  if (listed(items_, item)) return Misplacement::ListedTwice;
  items_.push_back(item);
  return std::nullopt;
}

// The new node's height is one more than its tallest child's and is refused above kMaxMenuDepth.
// Ids come from a counter starting at 1 that moves only when a node is accepted; any id already on
// `node` is overwritten.
Result<MenuId> MenuModel::add(MenuNode node) {
  ChildCheck children(*this);
  int below = 0;
  for (MenuId child : node.children) {
    if (auto why = children.next(child)) return misplacement_error(*why, child);
    below = std::max(below, height(child));
  }
  if (below + 1 > kMaxMenuDepth) return misplacement_error(Misplacement::TooDeep, 0);
  node.id = next_id_++;
  MenuId id = node.id;
  nodes_.emplace(id, std::move(node));
  return id;
}

// Every item is checked before the children change, which makes it all or none. An `at` past the
// end appends, e.g. position 9 into 3 children.
Result<void> MenuModel::insert(MenuId container, std::size_t at, std::span<const MenuId> items) {
  if (!is_container(container))
    return invalid_argument("menu " + std::to_string(container) + " is not a menu");
  InsertCheck check(*this, container);
  for (MenuId item : items)
    if (auto why = check.next(item)) return misplacement_error(*why, item, container);
  auto& children = nodes_.at(container).children;
  at = std::min(at, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  return {};
}

// The pointer stays valid until that node is erased, since std::map elements do not move.
MenuNode* MenuModel::find(MenuId id) {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

const MenuNode* MenuModel::find(MenuId id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Only the node goes; its children stay in the model, possibly with no parent left. Answers false
// for an unknown id.
bool MenuModel::remove(MenuId id) {
  if (nodes_.erase(id) == 0) return false;
  for (auto& [_, node] : nodes_)
    node.children.erase(std::remove(node.children.begin(), node.children.end(), id),
                        node.children.end());
  return true;
}

bool MenuModel::is_container(MenuId id) const {
  const MenuNode* n = find(id);
  return n && (n->kind == NodeKind::Menu || n->kind == NodeKind::Submenu);
}

bool MenuModel::contains(MenuId root, MenuId needle) const {
  if (root == needle) return true;
  const MenuNode* n = find(root);
  // An id with no node lies below nothing but itself.
  if (!n) return false;
  return std::any_of(n->children.begin(), n->children.end(),
                     [&](MenuId child) { return contains(child, needle); });
}

// An unknown id counts 0 and a leaf counts 1, so a submenu holding one item has height 2.
int MenuModel::height(MenuId id) const {
  const MenuNode* n = find(id);
  if (!n) return 0;
  int below = 0;
  for (MenuId child : n->children) below = std::max(below, height(child));
  return below + 1;
}

// A node may sit in several containers, so the walk up follows every parent and keeps the longest
// way; a node with no parent counts 0. The memo spares repeated walks through shared ancestors.
int MenuModel::depth(MenuId id) const {
  std::map<MenuId, int> memo;
  return depth(id, memo);
}

int MenuModel::depth(MenuId id, std::map<MenuId, int>& memo) const {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  int up = 0;
  for (MenuId parent : parents(id)) up = std::max(up, depth(parent, memo) + 1);
  memo[id] = up;
  return up;
}

// Scans every node, so parents come out in id order.
std::vector<MenuId> MenuModel::parents(MenuId child) const {
  std::vector<MenuId> out;
  for (const auto& [id, node] : nodes_)
    if (std::find(node.children.begin(), node.children.end(), child) != node.children.end())
      out.push_back(id);
  return out;
}

platform::NativeMenuItem MenuModel::snapshot_item(const MenuNode& node) const {
  platform::NativeMenuItem item;
  item.id = node.id;
  item.text = node.text;
  item.enabled = node.enabled;
  item.checked = node.checked;
  item.accelerator = node.accelerator;
  item.icon = node.icon;
  item.predefined = node.predefined;
  // Only predefined items carry a keystroke, read from the table.
  if (node.kind == NodeKind::Predefined)
    item.keystroke = predefined_info(node.predefined).keystroke;
  switch (node.kind) {
    case NodeKind::Menu:
    case NodeKind::Submenu:
      item.kind = platform::NativeItemKind::Submenu;
      break;
    case NodeKind::Normal:
      item.kind = platform::NativeItemKind::Normal;
      break;
    case NodeKind::Check:
      item.kind = platform::NativeItemKind::Check;
      break;
    case NodeKind::Icon:
      item.kind = platform::NativeItemKind::Icon;
      break;
    case NodeKind::Predefined:
      // A predefined Separator becomes a native separator; every other predefined kind becomes a
      // predefined item.
      item.kind = node.predefined == PredefinedKind::Separator
                      ? platform::NativeItemKind::Separator
                      : platform::NativeItemKind::Predefined;
      break;
  }
  // Child ids with no node are skipped.
  for (MenuId child : node.children)
    if (const MenuNode* c = find(child)) item.children.push_back(snapshot_item(*c));
  return item;
}

// The menu node itself is not an item: only its children become the native menu's top-level items.
// An unknown id gives an empty menu.
platform::NativeMenu MenuModel::snapshot(MenuId menu) const {
  platform::NativeMenu out;
  const MenuNode* root = find(menu);
  if (!root) return out;
  for (MenuId child : root->children)
    if (const MenuNode* c = find(child)) out.items.push_back(snapshot_item(*c));
  return out;
}

}  // namespace casement::detail
