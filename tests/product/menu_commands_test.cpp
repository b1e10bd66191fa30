// The menu group through the core's transport handler, on the real core with the headless
// backend: what a page builds shows in the native menus at once, the installation rule
// holds, chosen items reach the page that made them, and nothing crosses web views.
#include "core/menu_model.hpp"
#include "two_pages.hpp"

namespace {

using casement::platform::NativeItemKind;
using casement::platform::NativeMenuItem;

using two_pages::json;
using two_pages::Reply;

// Prefixes every command with "plugin:menu|" and calls as the page in `window` ("main" by
// default). `call` returns the raw Reply; `ok` returns the JSON result.
class MenuCommands : public two_pages::TwoPages {
 protected:
  Reply call(const std::string& command, const json& args, const std::string& window = "main") {
    return TwoPages::call("plugin:menu|" + command, args, window);
  }
  json ok(const std::string& command, const json& args, const std::string& window = "main") {
    return TwoPages::ok("plugin:menu|" + command, args, window);
  }

  // The window's native menu as one line: `text(off)[x]<Accel>#icon{children}`, `---` for
  // a separator, `none` without a menu.
  std::string shown(const std::string& label) {
    // Returns "none" when the window has no native menu.
    const auto& menu = native(label).menu;
    return menu ? describe(menu->items) : "none";
  }

  // Renders items recursively. For example, an enabled, checked check item "Wrap" without
  // accelerator becomes "Wrap[x]", and a submenu becomes "Text{child,child}". An icon shows only
  // its width, so a 2x2 icon gives "#2".
  static std::string describe(const std::vector<NativeMenuItem>& items) {
    std::string out;
    for (const auto& item : items) {
      // A comma goes before every item but the first.
      if (!out.empty()) out += ",";
      if (item.kind == NativeItemKind::Separator) {
        out += "---";
        // A separator shows nothing but "---".
        continue;
      }
      out += item.text;
      if (!item.enabled) out += "(off)";
      if (item.kind == NativeItemKind::Check) out += item.checked ? "[x]" : "[ ]";
      if (item.accelerator)
        out += "<" + casement::detail::accelerator_text(*item.accelerator) + ">";
      if (item.icon) out += "#" + std::to_string(item.icon->width);
      if (item.kind == NativeItemKind::Submenu) out += "{" + describe(item.children) + "}";
    }
    return out;
  }

  // The native id of the item shown at `path` (indexes from the bar down).
  casement::MenuId native_item(const std::string& label, std::vector<std::size_t> path) {
    // `path` must hold at least one index. For example, {0, 1} is the second child of the first
    // bar entry. at() throws on an index past the end.
    const std::vector<NativeMenuItem>* items = &native(label).menu->items;
    const NativeMenuItem* item = nullptr;
    for (std::size_t i : path) {
      item = &items->at(i);
      items = &item->children;
    }
    return item->id;
  }
};

// The menu windows show before any page sets one, as the installation and bridge tests see it.
const std::string kEditMenu =
    "Edit{Undo<Ctrl+Z>,Redo<Ctrl+Y>,---,Cu&t<Ctrl+X>,&Copy<Ctrl+C>,"
    "&Paste<Ctrl+V>,Select &All<Ctrl+A>}";

// One "&File" submenu holding Open (CmdOrCtrl+O, shown on this backend as Ctrl+O), a checked
// "Wrap" check item, a separator and the predefined Quit.
json file_menu_options() {
  return {{"items",
           {{{"text", "&File"},
             {"items",
              {{{"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+O"}},
               {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
               {{"item", "Separator"}},
               {{"item", "Quit"}}}}}}}};
}

TEST_F(MenuCommands, APageMenuShowsAtOnceAndFollowsEveryChange) {
  std::vector<std::string> seen;
  run([&] {
    json menu = ok("new", {{"kind", "Menu"}, {"options", file_menu_options()}});
    ASSERT_TRUE(menu.is_array());
    // `new` answers with an array whose first element is the resource id.
    std::uint32_t rid = menu[0];
    EXPECT_EQ(ok("set_as_window_menu", {{"rid", rid}}), nullptr);
    seen.push_back(shown("main"));

    // `items` returns one tuple per child: [rid, kind, id], as `removed` in
    // ChildrenAreAddedFoundAndRemovedInPlace shows.
    json file = ok("items", {{"rid", rid}, {"kind", "Menu"}})[0];
    json entries = ok("items", {{"rid", file[0]}, {"kind", "Submenu"}});
    std::uint32_t open = entries[0][0], wrap = entries[1][0];
    struct Change {
      std::string command;
      json args;
    };
    // Each change is followed by a snapshot, so expected[k+1] is the menu after changes[k].
    const std::vector<Change> changes = {
        {"set_text", {{"rid", open}, {"kind", "MenuItem"}, {"text", "&Open..."}}},
        {"set_enabled", {{"rid", open}, {"kind", "MenuItem"}, {"enabled", false}}},
        {"set_checked", {{"rid", wrap}, {"kind", "Check"}, {"checked", false}}},
        {"set_accelerator", {{"rid", wrap}, {"kind", "Check"}, {"accelerator", "Shift+F5"}}},
        {"set_accelerator", {{"rid", open}, {"kind", "MenuItem"}, {"accelerator", nullptr}}},
        {"set_text", {{"rid", file[0]}, {"kind", "Submenu"}, {"text", "&Document"}}},
        {"set_enabled", {{"rid", open}, {"kind", "MenuItem"}, {"enabled", true}}},
    };
    for (const auto& c : changes) {
      ok(c.command, c.args);
      seen.push_back(shown("main"));
    }
    // The state reads back as it was set.
    EXPECT_EQ(ok("text", {{"rid", open}, {"kind", "MenuItem"}}), "&Open...");
    EXPECT_EQ(ok("is_enabled", {{"rid", open}, {"kind", "MenuItem"}}), true);
    EXPECT_EQ(ok("is_checked", {{"rid", wrap}, {"kind", "Check"}}), false);
    // The other window still shows the application menu.
    seen.push_back(shown("other"));
  });
  // The first line is the menu just after installation; the last is the "other" window, which kept
  // the application menu.
  const std::vector<std::string> expected = {
      "&File{&Open<Ctrl+O>,Wrap[x],---,&Quit<Ctrl+Q>}",
      "&File{&Open...<Ctrl+O>,Wrap[x],---,&Quit<Ctrl+Q>}",
      "&File{&Open...(off)<Ctrl+O>,Wrap[x],---,&Quit<Ctrl+Q>}",
      "&File{&Open...(off)<Ctrl+O>,Wrap[ ],---,&Quit<Ctrl+Q>}",
      "&File{&Open...(off)<Ctrl+O>,Wrap[ ]<Shift+F5>,---,&Quit<Ctrl+Q>}",
      "&File{&Open...(off),Wrap[ ]<Shift+F5>,---,&Quit<Ctrl+Q>}",
      "&Document{&Open...(off),Wrap[ ]<Shift+F5>,---,&Quit<Ctrl+Q>}",
      "&Document{&Open...,Wrap[ ]<Shift+F5>,---,&Quit<Ctrl+Q>}",
      kEditMenu,
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(MenuCommands, TheAppMenuFollowsTheInstallationRule) {
  std::string main_before, other_before, main_after, other_after, other_changed;
  std::vector<std::string> edit_kinds;
  json own, app, previous, second_previous, window_previous;
  run([&] {
    main_before = shown("main");
    other_before = shown("other");
    // "main" gets a window menu of its own before the app menu is replaced.
    own = ok("new", {{"kind", "Menu"},
                     {"options", {{"items", {{{"text", "Own"}, {"items", json::array()}}}}}}});
    ok("set_as_window_menu", {{"rid", own[0]}});
    app = ok(
        "new",
        {{"kind", "Menu"},
         {"options",
          {{"id", "app"},
           {"items", {{{"id", "tools"}, {"text", "Tools"}, {"items", {{{"text", "Sync"}}}}}}}}}});
    // set_as_app_menu returns the menu it replaced, here the Edit menu that both windows showed at
    // first.
    previous = ok("set_as_app_menu", {{"rid", app[0]}});
    main_after = shown("main");
    other_after = shown("other");
    // The replaced Edit menu comes back to the page, which can look inside it.
    json edit = ok("items", {{"rid", previous[0]}, {"kind", "Menu"}});
    // Tuple element 1 is the kind; all seven Edit children, separator included, are Predefined.
    for (const json& t : ok("items", {{"rid", edit[0][0]}, {"kind", "Submenu"}}))
      edit_kinds.push_back(t[1]);
    // A change to the new app menu shows in the windows that carry it.
    json tools = ok("get", {{"rid", app[0]}, {"kind", "Menu"}, {"id", "tools"}});
    ok("set_text", {{"rid", tools[0]}, {"kind", "Submenu"}, {"text", "&Tools"}});
    other_changed = shown("other");
    // Putting the previous menu back returns `app`, and installing `app` on "main" returns the
    // menu "main" had, `own`.
    second_previous = ok("set_as_app_menu", {{"rid", previous[0]}});
    window_previous = ok("set_as_window_menu", {{"rid", app[0]}, {"window", "main"}});
  });
  EXPECT_EQ(main_before, kEditMenu);
  EXPECT_EQ(other_before, kEditMenu);
  // `main` has a menu of its own and keeps it; `other` carried the app menu and changes.
  EXPECT_EQ(main_after, "Own{}");
  EXPECT_EQ(other_after, "Tools{Sync}");
  EXPECT_EQ(other_changed, "&Tools{Sync}");
  ASSERT_TRUE(previous.is_array());
  ASSERT_EQ(previous.size(), 2u);
  EXPECT_EQ(edit_kinds, std::vector<std::string>(7, "Predefined"));
  EXPECT_EQ(second_previous, app);
  EXPECT_EQ(window_previous, own);
}

TEST_F(MenuCommands, AChosenPageItemReachesOnlyThePageThatMadeIt) {
  std::vector<std::pair<std::uint32_t, json>> main_got, other_got;
  std::string after_check;
  json solo;
  run([&] {
    // One channel for the menu and the items made with it, one for an item of its own.
    json menu = ok("new", {{"kind", "Menu"},
                           {"handler", 40},
                           {"options",
                            {{"items",
                              {{{"text", "Go"},
                                {"items",
                                 {{{"id", "a"}, {"text", "A"}},
                                  {{"id", "b"}, {"text", "B"}},
                                  {{"id", "c"}, {"text", "C"}, {"checked", false}}}}}}}}}});
    // The solo item has channel 41 and no id of its own, so its message is the generated id in
    // solo[1].
    solo = ok("new", {{"kind", "MenuItem"}, {"handler", 41}, {"options", {{"text", "Solo"}}}});
    json go = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})[0];
    // Appending Solo makes the Go submenu A, B, C, Solo, which the paths below index.
    ok("append", {{"rid", go[0]}, {"kind", "Submenu"}, {"items", {solo[0]}}});
    ok("set_as_app_menu", {{"rid", menu[0]}});
    // Whichever window shows the menu, the page that made it hears the choice.
    core_->on_menu_item_chosen(id_of("main"), native_item("main", {0, 1}));
    core_->on_menu_item_chosen(id_of("other"), native_item("other", {0, 0}));
    core_->on_menu_item_chosen(id_of("main"), native_item("main", {0, 3}));
    core_->on_menu_item_chosen(id_of("other"), native_item("other", {0, 2}));
    after_check = shown("main");

    // The other page's item, on the other page's channel with the same number, shown in
    // the main window.
    json theirs = ok("new",
                     {{"kind", "MenuItem"},
                      {"handler", 40},
                      {"options", {{"id", "theirs"}, {"text", "Theirs"}}}},
                     "other");
    json bar =
        ok("new",
           {{"kind", "Menu"}, {"options", {{"items", {{{"text", "T"}, {"items", {theirs[0]}}}}}}}},
           "other");
    // The other page installs its bar on the "main" window. A choice made there reaches the other
    // page, not main.
    ok("set_as_window_menu", {{"rid", bar[0]}, {"window", "main"}}, "other");
    core_->on_menu_item_chosen(id_of("main"), native_item("main", {0, 0}));
    main_got = deliveries("main");
    other_got = deliveries("other");
  });
  ASSERT_TRUE(solo.is_array());
  const std::vector<std::pair<std::uint32_t, json>> main_expected = {
      {40, {{"index", 0}, {"message", "b"}}},
      {40, {{"index", 1}, {"message", "a"}}},
      {41, {{"index", 0}, {"message", solo[1]}}},
      {40, {{"index", 2}, {"message", "c"}}},
  };
  EXPECT_EQ(main_got, main_expected);
  EXPECT_EQ(
      other_got,
      (std::vector<std::pair<std::uint32_t, json>>{{40, {{"index", 0}, {"message", "theirs"}}}}));
  // A chosen check item changes its mark.
  EXPECT_EQ(after_check, "Go{A,B,C[x],Solo}");
  EXPECT_NE(solo[1], "");
}

TEST_F(MenuCommands, APageReachesOnlyItsOwnResources) {
  std::vector<std::string> refusals;
  std::string before, after;
  run([&] {
    json menu =
        ok("new",
           {{"kind", "Menu"},
            {"options", {{"items", {{{"id", "s"}, {"text", "S"}, {"items", json::array()}}}}}}});
    json item = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "Mine"}}}});
    json sub = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})[0];
    ok("set_as_window_menu", {{"rid", menu[0]}});
    before = shown("main");
    // A menu the other page owns, used below to try to take in main's item.
    json foreign = ok("new", {{"kind", "Menu"}}, "other");
    struct Attempt {
      std::string command;
      json args;
      json rid;  // the id the refusal names
    };
    // Every rid here belongs to main. From the other page each is refused as if it did not exist,
    // and the text names the rid that is out of reach.
    const std::vector<Attempt> attempts = {
        {"set_text", {{"rid", item[0]}, {"kind", "MenuItem"}, {"text", "Theirs"}}, item[0]},
        {"append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", json::array()}}, sub[0]},
        {"items", {{"rid", menu[0]}, {"kind", "Menu"}}, menu[0]},
        {"set_as_app_menu", {{"rid", menu[0]}}, menu[0]},
        {"set_enabled", {{"rid", item[0]}, {"kind", "MenuItem"}, {"enabled", false}}, item[0]},
        // Its own menu cannot take in another page's item either.
        {"append", {{"rid", foreign[0]}, {"kind", "Menu"}, {"items", {item[0]}}}, item[0]},
    };
    for (const auto& a : attempts) {
      Reply r = call(a.command, a.args, "other");
      EXPECT_EQ(r.status, 400) << a.command;
      EXPECT_EQ(r.text, "resource id " + a.rid.dump() + " not found") << a.command;
      refusals.push_back(r.text);
    }
    after = shown("main");
  });
  // All six refusals ran, and main's installed menu is unchanged.
  EXPECT_EQ(refusals.size(), 6u);
  EXPECT_EQ(before, "S{}");
  EXPECT_EQ(after, before);
}

TEST_F(MenuCommands, ChildrenAreAddedFoundAndRemovedInPlace) {
  std::vector<std::vector<std::string>> orders;
  json out_of_range, removed, found, nested, missing;
  run([&] {
    json menu = ok("new", {{"kind", "Menu"}});
    std::map<std::string, std::uint32_t> rid;
    // Each item gets the same string as id and text.
    for (const char* id : {"x", "y", "z"})
      rid[id] = ok("new", {{"kind", "MenuItem"}, {"options", {{"id", id}, {"text", id}}}})[0];
    auto order = [&] {
      std::vector<std::string> ids;
      // Tuple element 2 is the item's id.
      for (const json& t : ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})) ids.push_back(t[2]);
      orders.push_back(ids);
    };
    // append x gives [x], prepend y gives [y, x], and inserting z at position 1 gives [y, z, x].
    ok("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {rid["x"]}}});
    ok("prepend", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {rid["y"]}}});
    ok("insert", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {rid["z"]}}, {"position", 1}});
    order();
    // Position 3 is past the last of three children, so remove_at returns null instead of an
    // error.
    out_of_range = ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 3}});
    // Removing position 0 returns y's tuple and leaves [z, x].
    removed = ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 0}});
    order();
    ok("remove", {{"rid", menu[0]}, {"kind", "Menu"}, {"item", {rid["x"], "MenuItem"}}});
    order();
    json sub = ok(
        "new", {{"kind", "Submenu"},
                {"options",
                 {{"id", "deep"}, {"text", "Deep"}, {"items", {{{"id", "w"}, {"text", "W"}}}}}}});
    ok("append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {sub[0]}}});
    order();
    // `get` searches nested submenus too, finding w inside "deep", and returns null for x, which
    // is no longer in the menu.
    found = ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "z"}});
    nested = ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "w"}});
    missing = ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "x"}});
    ok("set_as_window_menu", {{"rid", menu[0]}});
    orders.push_back({shown("main")});
    ASSERT_TRUE(removed.is_array());
    EXPECT_EQ(removed, json::array({rid["y"], "MenuItem", "y"}));
    EXPECT_EQ(found, json::array({rid["z"], "MenuItem", "z"}));
  });
  const std::vector<std::vector<std::string>> expected = {
      {"y", "z", "x"}, {"z", "x"}, {"z"}, {"z", "deep"}, {"z,Deep{W}"}};
  EXPECT_EQ(orders, expected);
  EXPECT_EQ(out_of_range, nullptr);
  ASSERT_TRUE(nested.is_array());
  EXPECT_EQ(nested[1], "MenuItem");
  EXPECT_EQ(nested[2], "w");
  EXPECT_EQ(missing, nullptr);
}

TEST_F(MenuCommands, BadCallsAreRefusedWithClearTextsAndChangeNothing) {
  std::string before, after;
  std::vector<std::string> before_items, after_items;
  run([&] {
    json menu = ok(
        "new", {{"kind", "Menu"},
                {"options",
                 {{"items",
                   {{{"id", "s"},
                     {"text", "S"},
                     {"items", {{{"id", "s2"}, {"text", "S2"}, {"items", json::array()}}}}}}}}}});
    // m is the bar, s its submenu and s2 the submenu inside s. Each refused case below must leave
    // m as "S{S2{}}".
    const std::uint32_t m = menu[0];
    const std::uint32_t s = ok("get", {{"rid", m}, {"kind", "Menu"}, {"id", "s"}})[0];
    const std::uint32_t s2 = ok("get", {{"rid", m}, {"kind", "Menu"}, {"id", "s2"}})[0];
    const std::uint32_t i = ok("new", {{"kind", "MenuItem"}, {"options", {{"text", "I"}}}})[0];
    const std::uint32_t c = ok("new", {{"kind", "Check"}, {"options", {{"text", "C"}}}})[0];
    const std::uint32_t p = ok("new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}})[0];
    const std::uint32_t icon = ok("new", {{"kind", "Icon"}, {"options", {{"text", "Pic"}}}})[0];
    // The image is added straight into the resource table as main's, so main can name it, but it
    // is no menu item.
    const std::uint32_t img = core_->resources().add(
        {"main", document_of("main")},
        casement::detail::ImageResource{casement::Icon{std::vector<std::uint8_t>(4), 1, 1}});
    ok("set_as_window_menu", {{"rid", m}});
    before = shown("main");
    for (const json& t : ok("items", {{"rid", m}, {"kind", "Menu"}}))
      before_items.push_back(t.dump());
    // Formats a rid the way the refusal texts print it.
    auto r = [](std::uint32_t rid) { return std::to_string(rid); };
    struct Case {
      std::string command;
      json args;
      std::string text;
    };
    // Putting s into s2 counts as putting s into itself, because s2 sits inside s. Insert allows
    // positions 0 to the child count, so m with its one child allows 0 to 1. Listing the same item
    // twice in `new` is refused even after a valid predefined entry.
    const std::vector<Case> cases = {
        {"new",
         {{"kind", "Bogus"}},
         "unknown menu item kind \"Bogus\": expected Menu, Submenu, MenuItem, Check, Icon or "
         "Predefined"},
        {"new", {{"kind", "Predefined"}}, "a Predefined item needs the option `item`"},
        {"new",
         {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
         "unknown predefined menu item \"Teleport\": expected Separator, Copy, Cut, Paste, "
         "SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, Hide, HideOthers, ShowAll, "
         "CloseWindow, Quit, About or Services"},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Banana"}}}},
         "invalid accelerator \"Ctrl+Banana\": unknown key \"Banana\""},
        {"new",
         {{"kind", "MenuItem"}, {"options", {{"checked", true}}}},
         "a MenuItem takes no option `checked`"},
        {"new",
         {{"kind", "Menu"}, {"options", {{"items", {m}}}}},
         "resource " + r(m) + " is a Menu, which cannot be put into another menu; use a Submenu"},
        {"new",
         {{"kind", "Submenu"}, {"options", {{"items", {{{"item", "Cut"}}, i, i}}}}},
         "menu item " + r(i) + " is listed twice"},
        {"append",
         {{"rid", s}, {"kind", "Submenu"}, {"items", {s}}},
         "cannot put menu " + r(s) + " into itself"},
        {"append",
         {{"rid", s2}, {"kind", "Submenu"}, {"items", {s}}},
         "cannot put menu " + r(s) + " into itself"},
        {"append",
         {{"rid", m}, {"kind", "Menu"}, {"items", {s}}},
         "menu item " + r(s) + " is already in menu " + r(m)},
        {"append",
         {{"rid", i}, {"kind", "MenuItem"}, {"items", json::array()}},
         "a MenuItem holds no items"},
        {"append",
         {{"rid", m}, {"kind", "Submenu"}, {"items", json::array()}},
         "resource " + r(m) + " is a Menu, not a Submenu"},
        {"insert",
         {{"rid", m}, {"kind", "Menu"}, {"items", {i}}, {"position", 9}},
         "position 9 is out of range: expected 0 to 1"},
        {"remove",
         {{"rid", m}, {"kind", "Menu"}, {"item", {i, "MenuItem"}}},
         "menu item " + r(i) + " is not in menu " + r(m)},
        {"remove",
         {{"rid", m}, {"kind", "Menu"}, {"item", {s, "MenuItem"}}},
         "resource " + r(s) + " is a Submenu, not a MenuItem"},
        {"set_checked",
         {{"rid", i}, {"kind", "MenuItem"}, {"checked", true}},
         "a MenuItem has no check mark"},
        {"set_checked",
         {{"rid", c}, {"kind", "Check"}, {"checked", "yes"}},
         "invalid argument `checked`: expected true or false"},
        {"set_enabled",
         {{"rid", p}, {"kind", "Predefined"}, {"enabled", false}},
         "a Predefined cannot be enabled or disabled"},
        {"set_text", {{"rid", m}, {"kind", "Menu"}, {"text", "M"}}, "a Menu has no text"},
        {"set_accelerator",
         {{"rid", c}, {"kind", "Check"}, {"accelerator", "Hyper+X"}},
         "invalid accelerator \"Hyper+X\": unknown modifier \"Hyper\""},
        {"set_accelerator",
         {{"rid", c}, {"kind", "Check"}},
         "missing required argument `accelerator`"},
        {"set_icon", {{"rid", i}, {"kind", "MenuItem"}, {"icon", img}}, "a MenuItem has no icon"},
        {"set_icon",
         {{"rid", icon}, {"kind", "Icon"}, {"icon", m}},
         "resource " + r(m) + " is not an image"},
        {"text",
         {{"rid", img}, {"kind", "MenuItem"}},
         "resource " + r(img) + " is not a menu or menu item"},
        {"text", {{"rid", 99999}, {"kind", "MenuItem"}}, "resource id 99999 not found"},
        {"text",
         {{"rid", -1}, {"kind", "MenuItem"}},
         "invalid argument `rid`: expected a non-negative whole number"},
        {"popup", {{"rid", i}, {"kind", "MenuItem"}}, "a MenuItem cannot pop up"},
        {"set_as_app_menu", {{"rid", s}}, "resource " + r(s) + " is a Submenu, not a Menu"},
        {"set_as_window_menu", {{"rid", m}, {"window", "nowhere"}}, "window not found: nowhere"},
        {"set_as_help_menu_for_nsapp",
         {{"rid", m}},
         "resource " + r(m) + " is a Menu, not a Submenu"},
    };
    for (const auto& c : cases) {
      Reply reply = call(c.command, c.args);
      EXPECT_EQ(reply.status, 400) << c.command << " " << c.args.dump();
      EXPECT_EQ(reply.text, c.text) << c.command << " " << c.args.dump();
    }
    after = shown("main");
    for (const json& t : ok("items", {{"rid", m}, {"kind", "Menu"}}))
      after_items.push_back(t.dump());
  });
  EXPECT_EQ(before, "S{S2{}}");
  // Nothing any refusal touched shows in the native menu or in m's children.
  EXPECT_EQ(after, before);
  EXPECT_EQ(after_items, before_items);
}

TEST_F(MenuCommands, NestingIsBounded) {
  int refused_at = 0;
  std::string text;
  run([&] {
    json parent = ok("new", {{"kind", "Menu"}});
    std::string kind = "Menu";
    // Stops at the first refusal or after 20 levels; each accepted submenu becomes the next
    // parent.
    for (int level = 1; level <= 20 && !refused_at; ++level) {
      json sub = ok("new", {{"kind", "Submenu"}, {"options", {{"text", "L"}}}});
      // At level L the appended submenu would sit at depth L + 1, counting the menu as depth 1.
      // Level 15 makes depth 16 and is accepted; level 16 would make depth 17 and is refused.
      Reply r = call("append", {{"rid", parent[0]}, {"kind", kind}, {"items", {sub[0]}}});
      if (r.status != 200) {
        refused_at = level;
        text = r.text;
      }
      parent = sub;
      kind = "Submenu";
    }
  });
  // The menu itself is the first level.
  EXPECT_EQ(refused_at, 16);
  EXPECT_EQ(text, "menus nest at most 16 levels deep");
}

TEST_F(MenuCommands, IconsComeFromThePagesOwnImages) {
  std::vector<std::string> seen;
  std::string foreign;
  run([&] {
    // A 2x2 image owned by main and a 1x1 image owned by the other page, added straight into the
    // resource table.
    const std::uint32_t img = core_->resources().add(
        {"main", document_of("main")},
        casement::detail::ImageResource{casement::Icon{std::vector<std::uint8_t>(16), 2, 2}});
    const std::uint32_t theirs = core_->resources().add(
        {"other", document_of("other")},
        casement::detail::ImageResource{casement::Icon{std::vector<std::uint8_t>(4), 1, 1}});
    json item = ok("new", {{"kind", "Icon"}, {"options", {{"text", "Pic"}, {"icon", img}}}});
    json menu = ok("new", {{"kind", "Menu"}, {"options", {{"items", {item[0]}}}}});
    ok("set_as_window_menu", {{"rid", menu[0]}});
    seen.push_back(shown("main"));
    // A null icon removes the image, so the item shows as plain "Pic".
    ok("set_icon", {{"rid", item[0]}, {"kind", "Icon"}, {"icon", nullptr}});
    seen.push_back(shown("main"));
    // The other page's image cannot be named by main and is reported as not found.
    foreign = call("set_icon", {{"rid", item[0]}, {"kind", "Icon"}, {"icon", theirs}}).text;
    EXPECT_EQ(foreign, "resource id " + std::to_string(theirs) + " not found");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"Pic#2", "Pic"}));
}

TEST_F(MenuCommands, TheDefaultMenuAndItsWindowItems) {
  std::string menu;
  bool maximized = false, main_open_after_close = true, other_open_after_close = false;
  std::size_t windows_after_quit = 1;
  run([&] {
    // Builds the default menu of File, Edit and Window, shown in the expected text below.
    json made = ok("create_default", json::object());
    ok("set_as_window_menu", {{"rid", made[0]}});
    menu = shown("main");
    // {2, 1} is Window > Maximize.
    core_->on_menu_item_chosen(id_of("main"), native_item("main", {2, 1}));
    maximized = native("main").maximized;
    // {0, 0} is File > Close Window; it closes only "main", and id_of then gives 0 for it.
    core_->on_menu_item_chosen(id_of("main"), native_item("main", {0, 0}));
    main_open_after_close = id_of("main") != 0;
    other_open_after_close = id_of("other") != 0;
    // "main" is closed, so the other page builds and installs its own default menu.
    json theirs = ok("create_default", json::object(), "other");
    ok("set_as_window_menu", {{"rid", theirs[0]}}, "other");
    // {0, 2} is File > Quit (Close Window, separator, Quit). Afterwards neither the platform nor
    // the core may hold any window.
    core_->on_menu_item_chosen(id_of("other"), native_item("other", {0, 2}));
    windows_after_quit = memory_->windows().size() + core_->windows().all().size();
  });
  EXPECT_EQ(menu,
            "&File{C&lose Window,---,&Quit<Ctrl+Q>},"
            "&Edit{Undo<Ctrl+Z>,Redo<Ctrl+Y>,---,Cu&t<Ctrl+X>,&Copy<Ctrl+C>,&Paste<Ctrl+V>,---,"
            "Select &All<Ctrl+A>},"
            "&Window{&Minimize,Ma&ximize,---,C&lose Window}");
  EXPECT_TRUE(maximized);
  EXPECT_FALSE(main_open_after_close);
  EXPECT_TRUE(other_open_after_close);
  EXPECT_EQ(windows_after_quit, 0u);
}

}  // namespace
