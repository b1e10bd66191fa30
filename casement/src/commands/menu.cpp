// The menu group: pages build menus and items, change them, pop them up and install them
// as a window's or the application's menu. The nodes live in the core's menu model; a
// page holds them by resource ids of its own web view, and every change shows at once in
// each native menu that carries the node.
#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/menus.hpp"
#include "core/resources.hpp"
#include "core/windows.hpp"

namespace casement::commands {
namespace {

using detail::MenuNode;
using detail::Misplacement;
using detail::NodeKind;
using nlohmann::json;

// Menu nodes live in `menus`; a page reaches them only through resource ids in `resources`, scoped
// to its own web view.
struct MenuServices {
  detail::Menus& menus;
  detail::ResourceTable& resources;
  detail::WindowService& windows;  // where a menu is shown
};

struct KindName {
  NodeKind kind;
  std::string_view name;
};

// Read in both directions: `parse_kind` maps page text to a kind, and `kind_name` maps a kind back
// for answers and errors. `NodeKind::Normal` is spelled "MenuItem".
constexpr std::array<KindName, 6> kKindNames{{
    {NodeKind::Menu, "Menu"},
    {NodeKind::Submenu, "Submenu"},
    {NodeKind::Normal, "MenuItem"},
    {NodeKind::Check, "Check"},
    {NodeKind::Icon, "Icon"},
    {NodeKind::Predefined, "Predefined"},
}};

// Which options each kind takes at `new`; any other option is refused.
struct OptionRule {
  NodeKind kind;
  // One flag per option name that `plan_node` accepts. The option `id` is accepted for every kind
  // and has no column.
  bool text, enabled, checked, accelerator, icon, item, items;
};

// clang-format off
constexpr std::array<OptionRule, 6> kOptionRules{{
    // kind                text   enabled checked accel  icon   item   items
    {NodeKind::Menu,       false, false,  false,  false, false, false, true},
    {NodeKind::Submenu,    true,  true,   false,  false, false, false, true},
    {NodeKind::Normal,     true,  true,   false,  true,  false, false, false},
    {NodeKind::Check,      true,  true,   true,   true,  false, false, false},
    {NodeKind::Icon,       true,  true,   false,  true,  true,  false, false},
    {NodeKind::Predefined, true,  false,  false,  false, false, true,  false},
}};
// clang-format on

// Which kinds a command applies to.
constexpr std::array kContainers{NodeKind::Menu, NodeKind::Submenu};
// These lists are passed to `named_with` to limit which kinds a command accepts; for example,
// `kTexted` leaves out Menu, so `text` on a Menu is refused.
constexpr std::array kTexted{NodeKind::Submenu, NodeKind::Normal, NodeKind::Check, NodeKind::Icon,
                             NodeKind::Predefined};
constexpr std::array kSwitchable{NodeKind::Submenu, NodeKind::Normal, NodeKind::Check,
                                 NodeKind::Icon};
constexpr std::array kKeyed{NodeKind::Normal, NodeKind::Check, NodeKind::Icon};
constexpr std::array kCheck{NodeKind::Check};
constexpr std::array kIcon{NodeKind::Icon};

// A kind not found in `kKindNames` reads as "MenuItem".
std::string_view kind_name(NodeKind kind) {
  for (const auto& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "MenuItem";
}

// A kind without a row gets `kOptionRules[2]`, the MenuItem rule.
const OptionRule& option_rule(NodeKind kind) {
  for (const auto& r : kOptionRules)
    if (r.kind == kind) return r;
  return kOptionRules[2];
}

// Only the first 64 bytes of page text go into error messages; "abc" becomes "\"abc\"".
std::string quote(std::string_view s) { return "\"" + std::string(s.substr(0, 64)) + "\""; }

// Matching is exact and case-sensitive, so "menuitem" is refused.
Result<NodeKind> parse_kind(const json& value, std::string_view name) {
  if (!value.is_string()) return bad_argument(name, "a menu item kind");
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& k : kKindNames)
    if (k.name == text) return k.kind;
  return invalid_argument("unknown menu item kind " + quote(text) +
                          ": expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
}

// A node the calling page holds, by its resource id.
struct Held {
  // The caller's own id is kept so that error messages name what the page sent.
  std::uint32_t rid;
  MenuNode* node;
};

// There are three refusals in order: the id is not the caller's, the resource is not a menu, or
// the model no longer has the node.
Result<Held> held(MenuServices& m, const Call& call, std::uint32_t rid) {
  auto resource = m.resources.get(call.owner(), rid);
  // Another web view's ids read as unknown: a page learns nothing of what others hold.
  if (!resource) return not_found("resource id " + std::to_string(rid) + " not found");
  const auto* menu = std::get_if<detail::MenuResource>(&*resource);
  if (!menu)
    return invalid_argument("resource " + std::to_string(rid) + " is not a menu or menu item");
  MenuNode* node = m.menus.model().find(menu->id);
  if (!node) return not_found("menu item " + std::to_string(rid) + " no longer exists");
  return Held{rid, node};
}

// The page must state the node's true kind; naming a Check as "MenuItem" gives "resource 5 is a
// Check, not a MenuItem".
Result<Held> held_as(MenuServices& m, const Call& call, std::uint32_t rid, NodeKind kind) {
  auto h = held(m, call, rid);
  if (!h) return h.take_error();
  if (h->node->kind != kind)
    return invalid_argument("resource " + std::to_string(rid) + " is a " +
                            std::string(kind_name(h->node->kind)) + ", not a " +
                            std::string(kind_name(kind)));
  return h;
}

// The node a command names with `rid` and `kind`.
Result<Held> named(MenuServices& m, const Call& call) {
  // `named` needs both `rid` and `kind`, and `held_as` makes them agree.
  auto rid = required_u32(call.args, "rid");
  if (!rid) return rid.take_error();
  auto kind_value = required(call.args, "kind");
  if (!kind_value) return kind_value.take_error();
  auto kind = parse_kind(**kind_value, "kind");
  if (!kind) return kind.take_error();
  return held_as(m, call, *rid, *kind);
}

// On top of `named`, the node's kind must be in `allowed`; `what` completes the message, as in "a
// Menu has no text".
Result<Held> named_with(MenuServices& m, const Call& call, std::span<const NodeKind> allowed,
                        std::string_view what) {
  auto h = named(m, call);
  if (!h) return h.take_error();
  if (std::find(allowed.begin(), allowed.end(), h->node->kind) == allowed.end())
    return invalid_argument("a " + std::string(kind_name(h->node->kind)) + " " + std::string(what));
  return h;
}

// The kind comes from the command, not from the arguments, so only `rid` is read.
Result<Held> named_menu(MenuServices& m, const Call& call, NodeKind kind) {
  auto rid = required_u32(call.args, "rid");
  if (!rid) return rid.take_error();
  return held_as(m, call, *rid, kind);
}

// An image the calling page holds, named by the resource id in `value` (the option `icon`).
Result<Icon> held_image(MenuServices& m, const Call& call, const json& value) {
  // Unlike `held`, a resource of the wrong type here is an invalid argument, and the error names
  // the option `icon`.
  auto rid = parse_u32(value, "icon");
  if (!rid) return rid.take_error();
  auto resource = m.resources.get(call.owner(), *rid);
  if (!resource) return not_found("resource id " + std::to_string(*rid) + " not found");
  const auto* image = std::get_if<detail::ImageResource>(&*resource);
  if (!image) return invalid_argument("resource " + std::to_string(*rid) + " is not an image");
  return image->image;
}

// A node without its own id gets a generated one from its model id; node 7 becomes
// "casement-menu-7".
std::string item_id(const MenuNode& node) {
  return node.item_id.empty() ? "casement-menu-" + std::to_string(node.id) : node.item_id;
}

// The caller's resource id for a node, made when the page does not hold it yet.
std::uint32_t rid_for(MenuServices& m, const Call& call, MenuId id) {
  // An id the page already holds for this node is reused, so each node keeps one id per web view;
  // a new one is added only otherwise.
  if (auto rid = m.resources.rid_of_menu(call.owner(), id)) return *rid;
  return m.resources.add(call.owner(), detail::MenuResource{id});
}

// `triple` answers [rid, kind name, item id] and `pair` answers [rid, item id]. Both may add a
// resource id for the caller through `rid_for`.
json triple(MenuServices& m, const Call& call, const MenuNode& node) {
  return json::array({rid_for(m, call, node.id), kind_name(node.kind), item_id(node)});
}

json pair(MenuServices& m, const Call& call, const MenuNode& node) {
  return json::array({rid_for(m, call, node.id), item_id(node)});
}

// Checks items to be added to a container, by the tree's rules, refusing in the page's
// resource ids; the model is not touched on refusal.
Result<std::vector<MenuId>> insertable(MenuServices& m, const Call& call, const Held& container,
                                       const json& items) {
  if (!items.is_array()) return bad_argument("items", "an array of resource ids");
  // Each entry is checked in order against the container through `InsertCheck`. The first refusal
  // is reported with the entry's id and the container's id, and only when every entry passes are
  // the collected model ids returned.
  detail::InsertCheck check(m.menus.model(), container.node->id);
  for (const json& entry : items) {
    auto rid = parse_u32(entry, "items");
    if (!rid) return rid.take_error();
    auto item = held(m, call, *rid);
    if (!item) return item.take_error();
    if (auto why = check.next(item->node->id))
      return detail::misplacement_error(*why, *rid, container.rid);
  }
  return check.items();
}

Result<std::size_t> position_arg(const json& args, std::size_t size) {
  auto given = required(args, "position");
  if (!given) return given.take_error();
  auto position = parse_integer(**given, "position", "a whole number");
  if (!position) return position.take_error();
  const std::int64_t p = *position;
  // `p < 0` is tested first, so the cast only ever sees a non-negative value. The end is allowed:
  // with 3 children, 3 appends, while 4 and -1 are refused.
  if (p < 0 || static_cast<std::uint64_t>(p) > size)
    return invalid_argument("position " + std::to_string(p) + " is out of range: expected 0 to " +
                            std::to_string(size));
  return static_cast<std::size_t>(p);
}

// ---- new --------------------------------------------------------------------------

// A node `new` will make, checked whole before anything is made.
struct Plan {
  MenuNode node;
  // Children are either existing nodes by model id or nested plans not yet made, which lets the
  // whole tree be checked before the model changes.
  std::vector<std::variant<MenuId, Plan>> children;
};

Result<Plan> plan_node(MenuServices& m, const Call& call, NodeKind kind, const json& options,
                       int level);

// A nested option object names its kind by its fields: `item` a Predefined item, `items`
// a Submenu, `checked` a Check item, `icon` an Icon item, otherwise a MenuItem.
NodeKind inferred_kind(const json& options) {
  // The order decides mixed objects: {"item": "Copy", "items": []} infers Predefined, whose rule
  // then refuses a non-null `items`.
  if (field(options, "item")) return NodeKind::Predefined;
  if (options.contains("items")) return NodeKind::Submenu;
  if (field(options, "checked")) return NodeKind::Check;
  if (options.contains("icon")) return NodeKind::Icon;
  return NodeKind::Normal;
}

// A plan with no children has height 1, and existing children count with their model height. For
// example, a Menu planning a Submenu that holds an existing item of height 1 gives 3.
int plan_height(const detail::MenuModel& menus, const Plan& plan) {
  int below = 0;
  for (const auto& child : plan.children) {
    if (const MenuId* id = std::get_if<MenuId>(&child))
      below = std::max(below, menus.height(*id));
    else
      below = std::max(below, plan_height(menus, std::get<Plan>(child)));
  }
  return below + 1;
}

Result<Plan> plan_node(MenuServices& m, const Call& call, NodeKind kind, const json& options,
                       int level) {
  // Checked on the way down too, so that no nesting of options runs deep.
  if (level > detail::kMaxMenuDepth) return detail::misplacement_error(Misplacement::TooDeep, 0);
  if (!options.is_object()) return bad_argument("options", "an object of menu item options");
  const OptionRule& rule = option_rule(kind);
  const std::string kind_text(kind_name(kind));
  for (const auto& [key, value] : options.items()) {
    // `id` is allowed for every kind; every other key must be enabled in the kind's rule.
    bool known = key == "id" || (key == "text" && rule.text) ||
                 (key == "enabled" && rule.enabled) || (key == "checked" && rule.checked) ||
                 (key == "accelerator" && rule.accelerator) || (key == "icon" && rule.icon) ||
                 (key == "item" && rule.item) || (key == "items" && rule.items);
    // An absent optional field may arrive as null.
    if (!known && !value.is_null())
      return invalid_argument("a " + kind_text + " takes no option `" + key.substr(0, 64) + "`");
  }

  Plan plan;
  MenuNode& node = plan.node;
  node.kind = kind;
  if (auto id = optional_string(options, "id"); !id) {
    return id.take_error();
  } else if (*id) {
    // An empty `id` is refused, because an empty `item_id` marks a node whose id `make_node`
    // generates.
    if ((*id)->empty()) return bad_argument("id", "a non-empty string");
    node.item_id = **id;
  }
  auto text = optional_string(options, "text");
  if (!text) return text.take_error();
  if (*text) node.text = **text;
  auto enabled = optional_bool(options, "enabled");
  if (!enabled) return enabled.take_error();
  // Absent `enabled` and `checked` keep the values that `MenuNode` starts with.
  node.enabled = enabled->value_or(node.enabled);
  auto checked = optional_bool(options, "checked");
  if (!checked) return checked.take_error();
  node.checked = checked->value_or(node.checked);
  auto accelerator = optional_string(options, "accelerator");
  if (!accelerator) return accelerator.take_error();
  if (*accelerator) {
    auto parsed = detail::parse_accelerator(**accelerator);
    if (!parsed) return parsed.take_error();
    node.accelerator = std::move(*parsed);
  }
  if (const json* icon = field(options, "icon")) {
    auto image = held_image(m, call, *icon);
    if (!image) return image.take_error();
    node.icon = std::move(*image);
  }
  // Predefined items need `item` naming a known entry. Text from the page wins over the entry's
  // label, and the entry's accelerator, when its text is not empty, is parsed like a page's. The
  // Predefined rule refuses the `accelerator` option itself.
  if (kind == NodeKind::Predefined) {
    auto name = optional_string(options, "item");
    if (!name) return name.take_error();
    if (!*name) return invalid_argument("a Predefined item needs the option `item`");
    auto predefined = detail::predefined_from_name(**name);
    if (!predefined)
      return invalid_argument(
          "unknown predefined menu item " + quote(**name) +
          ": expected Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, "
          "Maximize, Fullscreen, Hide, HideOthers, ShowAll, CloseWindow, Quit, About "
          "or Services");
    node.predefined = *predefined;
    const auto& info = detail::predefined_info(*predefined);
    if (!*text) node.text = info.label;
    if (*info.accelerator) {
      auto parsed = detail::parse_accelerator(info.accelerator);
      if (!parsed) return parsed.take_error();
      node.accelerator = std::move(*parsed);
    }
  }
  if (const json* items = field(options, "items")) {
    if (!items->is_array()) return bad_argument("items", "an array of resource ids or options");
    // Only existing nodes given by resource id pass through `ChildCheck`; object entries become
    // nested plans at `level + 1` with inferred kinds.
    detail::ChildCheck check(m.menus.model());
    for (const json& entry : *items) {
      if (entry.is_object()) {
        auto child = plan_node(m, call, inferred_kind(entry), entry, level + 1);
        if (!child) return child.take_error();
        plan.children.emplace_back(std::move(*child));
        continue;
      }
      auto rid = parse_u32(entry, "items");
      if (!rid) return rid.take_error();
      auto item = held(m, call, *rid);
      if (!item) return item.take_error();
      // No container resource id exists yet, so the error names only the child.
      if (auto why = check.next(item->node->id)) return detail::misplacement_error(*why, *rid);
      plan.children.emplace_back(item->node->id);
    }
  }
  return plan;
}

// Makes the planned nodes. The plan was checked whole by the model's rules, so the model
// takes every node.
Result<MenuId> make_node(MenuServices& m, const Call& call, Plan plan,
                         std::optional<std::uint32_t> handler) {
  // Children are made depth-first, so every nested node has a model id before its parent is added
  // with them.
  auto& menus = m.menus.model();
  MenuNode node = std::move(plan.node);
  for (auto& child : plan.children) {
    if (MenuId* id = std::get_if<MenuId>(&child)) {
      node.children.push_back(*id);
      continue;
    }
    auto made = make_node(m, call, std::move(std::get<Plan>(child)), handler);
    if (!made) return made.take_error();
    node.children.push_back(*made);
  }
  // These are read before `node` is moved into `add`.
  const bool has_own_id = !node.item_id.empty();
  const NodeKind kind = node.kind;
  auto added = menus.add(std::move(node));
  if (!added) return added.take_error();
  const MenuId id = *added;
  // A generated item id needs the model id, which is known only after `add`, so it is written to
  // the stored node.
  MenuNode& made = *menus.find(id);
  if (!has_own_id) made.item_id = item_id(made);
  // Every made node, nested ones too, gets a resource id in the caller's web view, so later
  // answers reuse it through `rid_for`.
  m.resources.add(call.owner(), detail::MenuResource{id});
  // Only Normal, Check and Icon items get the handler; containers and Predefined items do not, and
  // every such item in one tree gets the same channel.
  bool chosen_by_page =
      kind == NodeKind::Normal || kind == NodeKind::Check || kind == NodeKind::Icon;
  if (handler && chosen_by_page)
    m.menus.handlers().set(id, detail::MenuHandler{call.caller.webview_label, *handler, call.document});
  return id;
}

// The arguments are a `kind`, an optional u32 `handler` channel, and `options`, which default to
// an empty object. The answer is the root's pair.
Result<Answer> make(MenuServices& m, const Call& call) {
  auto kind_value = required(call.args, "kind");
  if (!kind_value) return kind_value.take_error();
  auto kind = parse_kind(**kind_value, "kind");
  if (!kind) return kind.take_error();
  std::optional<std::uint32_t> handler;
  if (const json* h = field(call.args, "handler")) {
    auto channel = parse_u32(*h, "handler");
    if (!channel) return channel.take_error();
    handler = *channel;
  }
  const json* options = field(call.args, "options");
  auto plan = plan_node(m, call, *kind, options ? *options : json::object(), 1);
  if (!plan) return plan.take_error();
  // The height check waits for the whole plan, because existing children bring their heights from
  // the model.
  if (plan_height(m.menus.model(), *plan) > detail::kMaxMenuDepth)
    return detail::misplacement_error(Misplacement::TooDeep, 0);
  auto id = make_node(m, call, std::move(*plan), handler);
  if (!id) return id.take_error();
  return Answer(pair(m, call, *m.menus.model().find(*id)));
}

// The default menu on Linux and Windows.
struct DefaultSubmenu {
  const char* title;
  std::vector<PredefinedKind> items;
};

// The default menu is built as option JSON and goes through the same `plan_node` and `make_node`
// path as `new`, with no handler. Each Predefined item is named by `predefined_info(kind).name`.
Result<Answer> create_default(MenuServices& m, const Call& call) {
  using P = PredefinedKind;
  const std::array<DefaultSubmenu, 3> table{{
      {"&File", {P::CloseWindow, P::Separator, P::Quit}},
      {"&Edit",
       {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::Separator, P::SelectAll}},
      {"&Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}},
  }};
  json submenus = json::array();
  for (const auto& submenu : table) {
    json items = json::array();
    for (P kind : submenu.items) items.push_back({{"item", detail::predefined_info(kind).name}});
    submenus.push_back({{"text", submenu.title}, {"items", std::move(items)}});
  }
  auto plan = plan_node(m, call, NodeKind::Menu, {{"items", std::move(submenus)}}, 1);
  if (!plan) return plan.take_error();
  auto id = make_node(m, call, std::move(*plan), std::nullopt);
  if (!id) return id.take_error();
  return Answer(pair(m, call, *m.menus.model().find(*id)));
}

// ---- children ---------------------------------------------------------------------

Result<Answer> add_items(MenuServices& m, const Call& call, bool at_front, bool at_position) {
  // `add_items` backs `append`, `prepend` and `insert`. Items are checked before the position is
  // read, and the model changes only at `insert`.
  auto container = named_with(m, call, kContainers, "holds no items");
  if (!container) return container.take_error();
  auto listed = required(call.args, "items");
  if (!listed) return listed.take_error();
  auto ids = insertable(m, call, *container, **listed);
  if (!ids) return ids.take_error();
  const std::size_t size = container->node->children.size();
  // The size is taken before inserting. Front means 0, append means the current size, and `insert`
  // reads 0 to size.
  std::size_t at = at_front ? 0 : size;
  if (at_position) {
    auto position = position_arg(call.args, size);
    if (!position) return position.take_error();
    at = *position;
  }
  if (auto put = m.menus.model().insert(container->node->id, at, *ids); !put)
    return put.take_error();
  // Refreshing makes the change show in each native menu that carries the container.
  m.menus.refresh(container->node->id);
  return Answer(nullptr);
}

Result<Answer> append(MenuServices& m, const Call& call) {
  return add_items(m, call, false, false);
}
Result<Answer> prepend(MenuServices& m, const Call& call) {
  return add_items(m, call, true, false);
}
Result<Answer> insert(MenuServices& m, const Call& call) { return add_items(m, call, false, true); }

Result<Answer> remove(MenuServices& m, const Call& call) {
  auto container = named_with(m, call, kContainers, "holds no items");
  if (!container) return container.take_error();
  auto given = required(call.args, "item");
  if (!given) return given.take_error();
  // The item is a [rid, kind] pair, and its kind must match the node.
  const json* item = *given;
  if (!item->is_array() || item->size() != 2)
    return bad_argument("item", "a [resource id, kind] pair");
  auto rid = parse_u32((*item)[0], "item");
  if (!rid) return rid.take_error();
  auto kind = parse_kind((*item)[1], "item");
  if (!kind) return kind.take_error();
  auto child = held_as(m, call, *rid, *kind);
  if (!child) return child.take_error();
  auto& children = container->node->children;
  auto it = std::find(children.begin(), children.end(), child->node->id);
  if (it == children.end())
    return not_found("menu item " + std::to_string(*rid) + " is not in menu " +
                     std::to_string(container->rid));
  // Only the first matching entry in the container's list is erased; the node stays in the model,
  // and the page keeps its id for it.
  children.erase(it);
  m.menus.refresh(container->node->id);
  return Answer(nullptr);
}

Result<Answer> remove_at(MenuServices& m, const Call& call) {
  auto container = named_with(m, call, kContainers, "holds no items");
  if (!container) return container.take_error();
  auto given = required(call.args, "position");
  if (!given) return given.take_error();
  auto at = parse_whole(**given, "position", kIndex);
  if (!at) return at.take_error();
  auto& children = container->node->children;
  const std::uint64_t position = *at;
  // A position past the end is not an error: with 3 children, position 3 answers null and changes
  // nothing.
  if (position >= children.size()) return Answer(nullptr);
  MenuId removed = children[position];
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  m.menus.refresh(container->node->id);
  // The removed node's triple is answered, and the caller gains a resource id for it if it held
  // none; a node missing from the model answers null.
  const MenuNode* node = m.menus.model().find(removed);
  if (!node) return Answer(nullptr);
  return Answer(triple(m, call, *node));
}

Result<Answer> items(MenuServices& m, const Call& call) {
  auto container = named_with(m, call, kContainers, "holds no items");
  if (!container) return container.take_error();
  json list = json::array();
  const std::vector<MenuId> children = container->node->children;
  for (MenuId child : children)
    if (const MenuNode* node = m.menus.model().find(child)) list.push_back(triple(m, call, *node));
  return Answer(std::move(list));
}

// The search is depth-first and pre-order, comparing own or generated item ids, so
// "casement-menu-7" finds node 7. The root itself is not compared, and the first match wins.
const MenuNode* find_below(const detail::MenuModel& menus, const MenuNode& root,
                           const std::string& id) {
  for (MenuId child : root.children) {
    const MenuNode* node = menus.find(child);
    if (!node) continue;
    if (item_id(*node) == id) return node;
    if (const MenuNode* found = find_below(menus, *node, id)) return found;
  }
  return nullptr;
}

Result<Answer> get(MenuServices& m, const Call& call) {
  auto container = named_with(m, call, kContainers, "holds no items");
  if (!container) return container.take_error();
  auto id = required_string(call.args, "id");
  if (!id) return id.take_error();
  const MenuNode* found = find_below(m.menus.model(), *container->node, *id);
  // No match answers null rather than an error.
  if (!found) return Answer(nullptr);
  return Answer(triple(m, call, *found));
}

// ---- item state -------------------------------------------------------------------

Result<Answer> text(MenuServices& m, const Call& call) {
  // Predefined items also report their text, which is the entry's label unless the page gave one.
  auto h = named_with(m, call, kTexted, "has no text");
  if (!h) return h.take_error();
  return Answer(h->node->text);
}

// Each setter below checks the kind, writes one node field, then refreshes so the change shows at
// once.
Result<Answer> set_text(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kTexted, "has no text");
  if (!h) return h.take_error();
  auto value = required_string(call.args, "text");
  if (!value) return value.take_error();
  h->node->text = std::move(*value);
  m.menus.refresh(h->node->id);
  return Answer(nullptr);
}

Result<Answer> is_enabled(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kSwitchable, "cannot be enabled or disabled");
  if (!h) return h.take_error();
  return Answer(h->node->enabled);
}

Result<Answer> set_enabled(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kSwitchable, "cannot be enabled or disabled");
  if (!h) return h.take_error();
  auto value = required_bool(call.args, "enabled");
  if (!value) return value.take_error();
  h->node->enabled = *value;
  m.menus.refresh(h->node->id);
  return Answer(nullptr);
}

Result<Answer> is_checked(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kCheck, "has no check mark");
  if (!h) return h.take_error();
  return Answer(h->node->checked);
}

Result<Answer> set_checked(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kCheck, "has no check mark");
  if (!h) return h.take_error();
  auto value = required_bool(call.args, "checked");
  if (!value) return value.take_error();
  h->node->checked = *value;
  m.menus.refresh(h->node->id);
  return Answer(nullptr);
}

// A null `accelerator` clears the node's accelerator, and a string is parsed first, so a bad one
// leaves the node unchanged.
Result<Answer> set_accelerator(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kKeyed, "has no accelerator");
  if (!h) return h.take_error();
  auto value = nullable(call.args, "accelerator");
  if (!value) return value.take_error();
  std::optional<platform::Accelerator> accelerator;
  if (*value) {
    if (!(*value)->is_string()) return bad_argument("accelerator", "a string or null");
    auto parsed = detail::parse_accelerator((*value)->get_ref<const std::string&>());
    if (!parsed) return parsed.take_error();
    accelerator = std::move(*parsed);
  }
  h->node->accelerator = std::move(accelerator);
  m.menus.refresh(h->node->id);
  return Answer(nullptr);
}

// A null `icon` clears it; otherwise the id must name an image the caller holds.
Result<Answer> set_icon(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kIcon, "has no icon");
  if (!h) return h.take_error();
  auto value = nullable(call.args, "icon");
  if (!value) return value.take_error();
  std::optional<Icon> icon;
  if (*value) {
    auto image = held_image(m, call, **value);
    if (!image) return image.take_error();
    icon = std::move(*image);
  }
  h->node->icon = std::move(icon);
  m.menus.refresh(h->node->id);
  return Answer(nullptr);
}

// ---- showing ----------------------------------------------------------------------

Result<Answer> popup(MenuServices& m, const Call& call) {
  auto h = named_with(m, call, kContainers, "cannot pop up");
  if (!h) return h.take_error();
  auto window = target_window(m.windows, call, "window");
  if (!window) return window.take_error();
  std::optional<platform::PhysicalPosition> at;
  if (const json* spot = field(call.args, "at")) {
    const json* x = field(*spot, "x");
    const json* y = field(*spot, "y");
    if (!x || !y || !x->is_number() || !y->is_number())
      return bad_argument("at", "a logical position {x, y} or null");
    auto state = m.windows.state(**window);
    if (!state) return state.take_error();
    // Logical points are scaled to physical ones: x = 100 at a scale factor of 1.5 gives 150.
    double lx = x->get<double>() * state->scale_factor;
    double ly = y->get<double>() * state->scale_factor;
    // Non-finite values and magnitudes above 2^30 are refused before `lround` and the cast to
    // `int32_t`.
    constexpr double limit = 1 << 30;
    if (!std::isfinite(lx) || !std::isfinite(ly) || std::abs(lx) > limit || std::abs(ly) > limit)
      return bad_argument("at", "a position inside the screen's range");
    // The page gives a spot of its own content; the backend wants one of the window's
    // client area, where a menu bar may sit above the web view.
    platform::PhysicalPosition offset;
    // If the web view's state cannot be read, the offset stays default-constructed.
    if (auto view = m.windows.webview_state(**window)) offset = view->position;
    at = platform::PhysicalPosition{static_cast<std::int32_t>(std::lround(lx)) + offset.x,
                                    static_cast<std::int32_t>(std::lround(ly)) + offset.y};
  }
  auto shown = m.menus.popup(**window, h->node->id, at);
  if (!shown) return shown.take_error();
  return Answer(nullptr);
}

Result<Answer> set_as_app_menu(MenuServices& m, const Call& call) {
  auto h = named_menu(m, call, NodeKind::Menu);
  if (!h) return h.take_error();
  // When a menu was installed before, its pair is answered, and the caller gains a resource id for
  // it if needed.
  auto previous = m.menus.set_app_menu(h->node->id);
  if (!previous) return Answer(nullptr);
  const MenuNode* node = m.menus.model().find(*previous);
  if (!node) return Answer(nullptr);
  return Answer(pair(m, call, *node));
}

Result<Answer> set_as_window_menu(MenuServices& m, const Call& call) {
  auto h = named_menu(m, call, NodeKind::Menu);
  if (!h) return h.take_error();
  auto window = target_window(m.windows, call, "window");
  if (!window) return window.take_error();
  // Unlike `set_app_menu`, this returns a plain optional, so only the absence of a previous menu
  // is tested.
  std::optional<MenuId> previous = m.menus.set_window_menu(**window, h->node->id);
  const MenuNode* node = previous ? m.menus.model().find(*previous) : nullptr;
  if (!node) return Answer(nullptr);
  return Answer(pair(m, call, *node));
}

// The application's Window and Help menus are a macOS notion; elsewhere the submenu is
// checked and nothing changes.
Result<Answer> set_as_nsapp_menu(MenuServices& m, const Call& call) {
  // Only checks that the caller holds a Submenu under `rid`.
  auto h = named_menu(m, call, NodeKind::Submenu);
  if (!h) return h.take_error();
  return Answer(nullptr);
}

// The two nsapp commands share one handler; lookup is by exact name.
constexpr std::array<Command<MenuServices>, 22> kCommands{{
    {"new", make},
    {"append", append},
    {"prepend", prepend},
    {"insert", insert},
    {"remove", remove},
    {"remove_at", remove_at},
    {"items", items},
    {"get", get},
    {"create_default", create_default},
    {"popup", popup},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_window_menu", set_as_window_menu},
    {"text", text},
    {"set_text", set_text},
    {"is_enabled", is_enabled},
    {"set_enabled", set_enabled},
    {"is_checked", is_checked},
    {"set_checked", set_checked},
    {"set_accelerator", set_accelerator},
    {"set_icon", set_icon},
    {"set_as_windows_menu_for_nsapp", set_as_nsapp_menu},
    {"set_as_help_menu_for_nsapp", set_as_nsapp_menu},
}};

// Only these three services reach menu handlers.
MenuServices pick(const detail::Services& offer) {
  return {offer.menus, offer.resources, offer.windows};
}

}  // namespace

// `kCommands` has static storage, so the reference `define_group` keeps stays valid.
GroupDefinition menu_group() { return define_group("menu", kCommands, pick); }

}  // namespace casement::commands
