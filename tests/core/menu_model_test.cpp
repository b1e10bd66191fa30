// The menu tree's rules live in the menu model: the C++ API and the page's commands meet
// the same refusals, with the same texts, and a refusal changes nothing.
#include <vector>

#include "casement/menu.hpp"
#include "core/menu_model.hpp"
#include "small_core.hpp"

namespace {

using casement::ErrorKind;
using casement::MenuHandle;
using small_core::json;

// The fixture adds nothing to SmallCore; the tests drive the menu rules through its start, run, ok
// and refused.
class MenuRules : public small_core::SmallCore {};

// A chain of `levels` nested submenus, the innermost holding one item; answers the outermost.
casement::Result<MenuHandle> chain(casement::App& app, int levels) {
  // The innermost item counts as the first level; each loop pass wraps one submenu around it, so
  // `levels` 3 gives item, submenu, submenu.
  auto inner = casement::make_predefined_item(app, casement::PredefinedKind::Copy);
  if (!inner) return inner;
  MenuHandle node = *inner;
  for (int i = 1; i < levels; ++i) {
    auto up = casement::make_submenu(app, "level", true, {node});
    // The first refused wrap ends the chain with that refusal, which is how kMaxMenuDepth + 1
    // levels come back as the depth error.
    if (!up) return up;
    node = *up;
  }
  return node;
}

TEST_F(MenuRules, TheLibraryApiMeetsTheTreesRules) {
  struct Seen {
    std::string what;
    std::string text;
    ErrorKind kind;
  };
  std::vector<Seen> seen;
  bool deepest_made = false;
  start({}, [&](casement::App& app) -> casement::Result<void> {
    // Only failures are recorded, in call order, so each refusal's index in `seen` depends on
    // every earlier call being refused too.
    auto note = [&](std::string what, const auto& result) {
      if (result) return;
      seen.push_back({std::move(what), result.error().message, result.error().kind});
    };
    auto item = casement::make_predefined_item(app, casement::PredefinedKind::Cut);
    auto menu = casement::make_menu(app, {*item});
    note("a menu in a submenu", casement::make_submenu(app, "Edit", true, {*menu}));
    note("a menu in a menu", casement::make_menu(app, {*menu}));
    note("an item twice", casement::make_submenu(app, "Edit", true, {*item, *item}));
    // 9999 is an id no node was given, so the refusal is NotFound, unlike the others.
    note("an unknown item", casement::make_menu(app, {MenuHandle{9999}}));
    // Exactly the allowed depth must succeed; it is kept apart from `seen`, which holds refusals
    // only.
    deepest_made = chain(app, casement::detail::kMaxMenuDepth).ok();
    note("one level too deep", chain(app, casement::detail::kMaxMenuDepth + 1));
    // The setup step may still install what it made within the rules.
    auto previous = app.set_app_menu(*menu);
    if (!previous) return previous.take_error();
    return {};
  });
  // An empty body: running the loop is enough for the setup step to run and the windows to close.
  run([] {});
  const std::string menu_id = "2";  // the second node the step made
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].text, "resource " + menu_id +
                              " is a Menu, which cannot be put into another menu; use a Submenu");
  EXPECT_EQ(seen[1].text, seen[0].text);
  EXPECT_EQ(seen[2].text, "menu item 1 is listed twice");
  EXPECT_EQ(seen[3].text, "menu item 9999 not found");
  EXPECT_EQ(seen[3].kind, ErrorKind::NotFound);
  EXPECT_TRUE(deepest_made);
  EXPECT_EQ(seen[4].text, "menus nest at most 16 levels deep");
  for (const auto& s : {seen[0], seen[1], seen[2], seen[4]})
    EXPECT_EQ(s.kind, ErrorKind::InvalidArgument) << s.what;
}

TEST_F(MenuRules, ThePageMeetsTheSameRulesInItsOwnIds) {
  start({"plugin:menu|new", "plugin:menu|append", "plugin:menu|insert", "plugin:menu|items"});
  std::vector<std::string> refusals;
  json items_after;
  run([&] {
    // ok parses the answer; its first element is the new node's id, so the four nodes get ids 1
    // (menu), 2 (outer), 3 (inner) and 4 (item), the numbers the expected texts use.
    std::uint32_t menu = ok("plugin:menu|new", {{"kind", "Menu"}})[0];
    std::uint32_t outer =
        ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "O"}}}})[0];
    std::uint32_t inner =
        ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "I"}}}})[0];
    std::uint32_t item =
        ok("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}})[0];
    const json outer_ref = {{"rid", outer}, {"kind", "Submenu"}};
    // Builds the tree outer 2 > inner 3 > item 4 that the refusals below test against.
    ok("plugin:menu|append", {{"rid", outer}, {"kind", "Submenu"}, {"items", {inner}}});
    ok("plugin:menu|append", {{"rid", inner}, {"kind", "Submenu"}, {"items", {item}}});
    auto refuse = [&](const std::string& key, const json& args) {
      refusals.push_back(refused(key, args));
    };
    refuse("plugin:menu|new",
           {{"kind", "Submenu"}, {"options", {{"text", "S"}, {"items", {menu}}}}});
    refuse("plugin:menu|new",
           {{"kind", "Submenu"}, {"options", {{"text", "S"}, {"items", {item, item}}}}});
    refuse("plugin:menu|append", {{"rid", outer}, {"kind", "Submenu"}, {"items", {menu}}});
    // outer is inner's parent, so putting outer into inner would close a loop; the text names menu
    // 2 as being put into itself.
    refuse("plugin:menu|append", {{"rid", inner}, {"kind", "Submenu"}, {"items", {outer}}});
    refuse("plugin:menu|append", {{"rid", inner}, {"kind", "Submenu"}, {"items", {inner}}});
    // inner is already outer's child: "menu item 3 is already in menu 2".
    refuse("plugin:menu|append", {{"rid", outer}, {"kind", "Submenu"}, {"items", {inner}}});
    // All or none: the first item would fit, the second does not, and neither goes in.
    refuse("plugin:menu|insert",
           {{"rid", outer}, {"kind", "Submenu"}, {"items", {item, item}}, {"position", 0}});
    // Read after every refusal: outer still holds inner alone, as asserted below.
    items_after = ok("plugin:menu|items", outer_ref);
    // Sixteen levels are allowed, seventeen are not, however they are reached.
    json deep = {{"text", "leaf"}};
    // deep starts as the leaf, level 1; fifteen wraps make it 16 levels, the most allowed.
    for (int i = 1; i < casement::detail::kMaxMenuDepth; ++i)
      deep = {{"text", "s"}, {"items", json::array({deep})}};
    std::uint32_t sixteen = ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", deep}})[0];
    // One more wrap makes 17 levels in a single new call.
    refuse("plugin:menu|new",
           {{"kind", "Submenu"}, {"options", {{"text", "s"}, {"items", {deep}}}}});
    // Appending the 16-level submenu under outer adds outer's level: 17 again.
    refuse("plugin:menu|append", {{"rid", outer}, {"kind", "Submenu"}, {"items", {sixteen}}});
  });
  const std::vector<std::string> expected = {
      "resource 1 is a Menu, which cannot be put into another menu; use a Submenu",
      "menu item 4 is listed twice",
      "resource 1 is a Menu, which cannot be put into another menu; use a Submenu",
      "cannot put menu 2 into itself",
      "cannot put menu 3 into itself",
      "menu item 3 is already in menu 2",
      "menu item 4 is already in menu 2",
      "menus nest at most 16 levels deep",
      "menus nest at most 16 levels deep",
  };
  EXPECT_EQ(refusals, expected);
  ASSERT_EQ(items_after.size(), 1u);  // only the submenu appended before
  // Each listed child's second field is its kind.
  EXPECT_EQ(items_after[0][1], "Submenu");
}

TEST(MenuModel, AnInsertionKeepsTheRulesAllOrNone) {
  casement::detail::MenuModel model;
  using casement::detail::MenuNode;
  using casement::detail::NodeKind;
  auto node = [](NodeKind kind, std::vector<casement::MenuId> children = {}) {
    MenuNode n;
    n.kind = kind;
    n.children = std::move(children);
    return n;
  };
  // Ids come out in order of addition: item 1, sub 2, menu 3, as the expected texts use them.
  const auto item = model.add(node(NodeKind::Normal)).value();
  const auto sub = model.add(node(NodeKind::Submenu, {item})).value();
  const auto menu = model.add(node(NodeKind::Menu, {sub})).value();
  struct Case {
    std::string what;
    casement::MenuId into;
    std::vector<casement::MenuId> items;
    std::string text;  // empty: taken
  };
  // The one accepted case comes last because it changes `menu`; every earlier case runs against
  // the tree as built above.
  const std::vector<Case> cases = {
      {"a menu",
       sub,
       {menu},
       "resource 3 is a Menu, which cannot be put into another menu; use a Submenu"},
      {"into itself", sub, {sub}, "cannot put menu 2 into itself"},
      {"into its own child", item, {sub}, "menu 1 is not a menu"},
      {"twice", menu, {item, item}, "menu item 1 is already in menu 3"},
      {"already there", sub, {item}, "menu item 1 is already in menu 2"},
      {"unknown", sub, {77}, "menu item 77 not found"},
      {"an item at the end", menu, {item}, ""},
  };
  for (const auto& c : cases) {
    // Kept to show that a refused insertion leaves the target's children exactly as they were.
    const auto before = model.find(c.into)->children;
    // Position 99 lies past every child list here; the accepted case shows such a position appends
    // at the end.
    auto put = model.insert(c.into, 99, c.items);
    if (c.text.empty()) {
      EXPECT_TRUE(put.ok()) << c.what << ": " << put.error().message;
      EXPECT_EQ(model.find(c.into)->children.back(), c.items.back()) << c.what;
      continue;
    }
    ASSERT_FALSE(put.ok()) << c.what;
    EXPECT_EQ(put.error().message, c.text) << c.what;
    EXPECT_EQ(model.find(c.into)->children, before) << c.what;
  }
}

}  // namespace
