// The image and resources groups through the core's transport handler: images a page
// makes and reads back, the ids only its own web view reaches, and what closing an id
// does to the menu model.
#include "bridge_fixture.hpp"

namespace {

using casement::detail::ImageResource;
using casement::detail::MenuNode;
using casement::detail::MenuResource;
using casement::detail::NodeKind;
using nlohmann::json;

// Fixture that puts resources straight into the core's resource table, without going through the
// transport, so that tests can hold ids owned by a chosen web view or pointing at menu nodes.
class ImageResources : public bridge_fixture::CoreTest {
 protected:
  // Holds a 1x1 image made of the four bytes 1, 2, 3, 4, owned by `webview`, and returns its
  // resource id.
  std::uint32_t hold_image(const std::string& webview) {
    return core_->resources().add({webview, {}}, ImageResource{casement::Icon{{1, 2, 3, 4}, 1, 1}});
  }
  // Adds a node with text "x" and the given children to the menu model and returns the id taken
  // from the result with value().
  casement::MenuId add_node(NodeKind kind, std::vector<casement::MenuId> children = {}) {
    MenuNode node;
    node.kind = kind;
    node.text = "x";
    node.children = std::move(children);
    return core_->menus().model().add(std::move(node)).value();
  }
  // Holds `id` as a menu resource owned by main, so that main's plugin:resources|close can release
  // it.
  std::uint32_t hold_menu(casement::MenuId id) {
    return core_->resources().add({"main", {}}, MenuResource{id});
  }
};

// An image made from 8 bytes at 2x1 reads back the same bytes and size. Closing it answers null,
// and afterwards both image|size and resources|close report the id as not found.
TEST_F(ImageResources, RoundTripThenClosed) {
  const json pixels = json::array({0, 1, 2, 3, 255, 254, 253, 128});
  bridge_fixture::Answer made, rgba, size, closed, size_after, closed_again;
  inside_loop([&] {
    made = call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 1}});
    ASSERT_EQ(made.status, 200) << made.body;
    json rid = {{"rid", made.json()}};
    rgba = call("plugin:image|rgba", rid);
    size = call("plugin:image|size", rid);
    closed = call("plugin:resources|close", rid);
    size_after = call("plugin:image|size", rid);
    closed_again = call("plugin:resources|close", rid);
  });
  ASSERT_TRUE(made.json().is_number_unsigned());
  // The body of the image|new reply is the id as text, used to build the expected "not found"
  // messages.
  const std::string rid = made.body;
  EXPECT_EQ(rgba.json(), pixels);
  EXPECT_EQ(size.json(), json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(closed.status, 200);
  EXPECT_EQ(closed.body, "null");
  EXPECT_EQ(size_after.status, 400);
  EXPECT_EQ(size_after.body, "image " + rid + " not found");
  EXPECT_EQ(closed_again.status, 400);
  EXPECT_EQ(closed_again.body, "resource " + rid + " not found");
}

// Every malformed image|new call is refused with its exact message, and none of them uses up a
// resource id.
TEST_F(ImageResources, NewRefusesWhatIsNotAnImage) {
  const std::string width =
      "invalid argument `width`: expected a whole number of pixels from 1 "
      "to 4294967295";
  const std::string height =
      "invalid argument `height`: expected a whole number of pixels from "
      "1 to 4294967295";
  const json four = json::array({1, 2, 3, 4});
  struct Case {
    json args;
    std::string refusal;
  };
  // Width and height must be whole numbers from 1 to 4294967295, so strings and fractions are
  // refused. rgba must be an array of integers from 0 to 255 with exactly width × height × 4
  // entries; for example, 2x2 needs 16. The count is not wrapped to 32 bits: 65536 × 65536 × 4 is
  // reported as 17179869184, and the largest dimensions are refused as too large.
  const std::vector<Case> cases = {
      {{{"rgba", four}, {"width", 0}, {"height", 1}}, width},
      {{{"rgba", four}, {"width", 4294967296}, {"height", 1}}, width},
      {{{"rgba", four}, {"width", 1.5}, {"height", 1}}, width},
      {{{"rgba", four}, {"width", "1"}, {"height", 1}}, width},
      {{{"rgba", four}, {"width", 1}, {"height", -1}}, height},
      {{{"rgba", four}, {"width", 1}}, "missing required argument `height`"},
      {{{"width", 1}, {"height", 1}}, "missing required argument `rgba`"},
      {{{"rgba", "AQIDBA=="}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba`: expected an array of byte values (0 to 255)"},
      {{{"rgba", json::array({1, 2, 3})}, {"width", 1}, {"height", 1}},
       "expected 4 bytes of RGBA for 1x1, got 3"},
      {{{"rgba", four}, {"width", 2}, {"height", 2}}, "expected 16 bytes of RGBA for 2x2, got 4"},
      // 65536 x 65536 x 4 wraps to 0 in 32 bits; it must not pass for an empty image.
      {{{"rgba", json::array()}, {"width", 65536}, {"height", 65536}},
       "expected 17179869184 bytes of RGBA for 65536x65536, got 0"},
      {{{"rgba", json::array()}, {"width", 4294967295u}, {"height", 4294967295u}},
       "an image of 4294967295x4294967295 pixels is too large"},
      {{{"rgba", json::array({1, 2, 256, 4})}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba`: expected byte values from 0 to 255, found 256 at index 2"},
      {{{"rgba", json::array({1, -1, 3, 4})}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba`: expected byte values from 0 to 255, found -1 at index 1"},
      {{{"rgba", json::array({1, 2, 3, 0.5})}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba`: expected byte values from 0 to 255, found 0.5 at index 3"},
      {{{"rgba", json::array({"1", 2, 3, 4})}, {"width", 1}, {"height", 1}},
       "invalid argument `rgba`: expected byte values from 0 to 255, found \"1\" at index 0"},
  };
  std::vector<bridge_fixture::Answer> answers;
  std::size_t held_after = 0;
  inside_loop([&] {
    for (const auto& c : cases) answers.push_back(call("plugin:image|new", c.args));
    // Nothing a refused call did is kept: the next id is the first one handed out.
    held_after = hold_image("main");
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i].status, 400) << cases[i].args.dump();
    EXPECT_EQ(answers[i].body, cases[i].refusal) << cases[i].args.dump();
  }
  // 1 is the first id handed out, so none of the refused calls took an id.
  EXPECT_EQ(held_after, 1u);
}

// Ids held by another web view, and ids that hold a menu rather than an image, get the same "not
// found" answers as unknown ids, and closing them leaves them held. rid must be a non-negative
// whole number given as a number.
TEST_F(ImageResources, OnlyTheCallersOwnImagesAreReached) {
  std::uint32_t foreign = 0, menu = 0;
  std::vector<bridge_fixture::Answer> a;
  bool foreign_kept = false, menu_kept = false;
  inside_loop([&] {
    foreign = hold_image("other");
    menu = hold_menu(add_node(NodeKind::Menu));
    a.push_back(call("plugin:image|size", {{"rid", foreign}}));
    a.push_back(call("plugin:image|rgba", {{"rid", foreign}}));
    a.push_back(call("plugin:resources|close", {{"rid", foreign}}));
    // main, the caller, holds this id, but it is a menu, so the image group does not find it.
    a.push_back(call("plugin:image|size", {{"rid", menu}}));
    a.push_back(call("plugin:image|size", {{"rid", 999}}));
    a.push_back(call("plugin:image|size", {{"rid", "1"}}));
    a.push_back(call("plugin:resources|close", json::object()));
    a.push_back(call("plugin:resources|close", {{"rid", -1}}));
    foreign_kept = core_->resources().get({"other", {}}, foreign).has_value();
    menu_kept = core_->resources().get({"main", {}}, menu).has_value();
  });
  const std::vector<std::string> expected = {
      "image " + std::to_string(foreign) + " not found",
      "image " + std::to_string(foreign) + " not found",
      "resource " + std::to_string(foreign) + " not found",
      "image " + std::to_string(menu) + " not found",
      "image 999 not found",
      "invalid argument `rid`: expected a resource id (a whole number)",
      "missing required argument `rid`",
      "invalid argument `rid`: expected a resource id (a whole number)",
  };
  ASSERT_EQ(a.size(), expected.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].status, 400) << i;
    EXPECT_EQ(a[i].body, expected[i]) << i;
  }
  EXPECT_TRUE(foreign_kept);
  EXPECT_TRUE(menu_kept);
}

// Both decoding commands are refused with a fixed message that points callers to image|new with
// raw RGBA.
TEST_F(ImageResources, DecodingIsRefusedWithoutReadingAnything) {
  std::vector<bridge_fixture::Answer> a;
  inside_loop([&] {
    a.push_back(call("plugin:image|from_bytes", {{"bytes", json::array({137, 80, 78, 71})}}));
    a.push_back(call("plugin:image|from_path", {{"path", "/etc/passwd"}}));
  });
  EXPECT_EQ(a[0].status, 400);
  EXPECT_EQ(a[0].body,
            "decoding images from bytes needs image-format support (PNG, ICO) that this build of "
            "casement does not have; pass raw RGBA pixels to plugin:image|new instead");
  EXPECT_EQ(a[1].status, 400);
  EXPECT_EQ(a[1].body,
            "decoding images from a file needs image-format support (PNG, ICO) that this build of "
            "casement does not have; pass raw RGBA pixels to plugin:image|new instead");
}

// Closing a held menu id removes its node only when no window shows it, no held id still names it,
// and no remaining menu contains it. Removing a menu also removes the children that nothing else
// keeps.
TEST_F(ImageResources, ClosingAMenuIdDropsTheNodeOnlyWhenNothingUsesIt) {
  casement::MenuId inner = 0, menu = 0, loose = 0, shown = 0, held_item = 0, other_menu = 0;
  casement::MenuId gone_item = 0, gone_menu = 0;
  struct Step {
    std::string what;
    bool inner, menu, loose, shown, held_item, other_menu;
  };
  std::vector<Step> seen;
  // Records, under a step description, whether the model still finds each of the six nodes.
  auto look = [&](std::string what) {
    auto& m = core_->menus().model();
    seen.push_back({std::move(what), m.find(inner) != nullptr, m.find(menu) != nullptr,
                    m.find(loose) != nullptr, m.find(shown) != nullptr,
                    m.find(held_item) != nullptr, m.find(other_menu) != nullptr});
  };
  auto close = [&](std::uint32_t rid) {
    auto a = call("plugin:resources|close", {{"rid", rid}});
    EXPECT_EQ(a.status, 200) << a.body;
  };
  inside_loop([&] {
    inner = add_node(NodeKind::Normal);
    menu = add_node(NodeKind::Menu, {inner});
    loose = add_node(NodeKind::Menu);
    shown = add_node(NodeKind::Menu);
    held_item = add_node(NodeKind::Normal);
    other_menu = add_node(NodeKind::Menu, {held_item});
    // Every node is held by main before anything is closed; shown is then made main's window menu,
    // and that call's result is discarded.
    const std::uint32_t r_inner = hold_menu(inner), r_menu = hold_menu(menu),
                        r_loose = hold_menu(loose), r_shown = hold_menu(shown),
                        r_held_item = hold_menu(held_item), r_other = hold_menu(other_menu);
    (void)core_->menus().set_window_menu(*core_->windows().by_label("main"), shown);
    // What the web view still holds when its window goes.
    gone_item = add_node(NodeKind::Normal);
    // gone_item and gone_menu are held but never closed, so only the window closing can remove
    // them.
    gone_menu = add_node(NodeKind::Menu, {gone_item});
    hold_menu(gone_item);
    hold_menu(gone_menu);

    // inner stays because menu contains it; loose goes; shown stays because the window shows it;
    // closing menu takes inner with it; other_menu goes but held_item stays because it is still
    // held; closing held_item finally removes it.
    close(r_inner);
    look("an item inside a menu stays");
    close(r_loose);
    look("a menu nothing uses goes");
    close(r_shown);
    look("a menu a window shows stays");
    close(r_menu);
    look("a menu goes with the items only it held");
    close(r_other);
    look("an item the page still holds outlives its menu");
    close(r_held_item);
    look("and goes when it is closed");
  });
  const std::vector<Step> expected = {
      {"an item inside a menu stays", true, true, true, true, true, true},
      {"a menu nothing uses goes", true, true, false, true, true, true},
      {"a menu a window shows stays", true, true, false, true, true, true},
      {"a menu goes with the items only it held", false, false, false, true, true, true},
      {"an item the page still holds outlives its menu", false, false, false, true, true, false},
      {"and goes when it is closed", false, false, false, true, false, false},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Labels each step's failures with that step's description.
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(seen[i].inner, expected[i].inner);
    EXPECT_EQ(seen[i].menu, expected[i].menu);
    EXPECT_EQ(seen[i].loose, expected[i].loose);
    EXPECT_EQ(seen[i].shown, expected[i].shown);
    EXPECT_EQ(seen[i].held_item, expected[i].held_item);
    EXPECT_EQ(seen[i].other_menu, expected[i].other_menu);
  }
  // The window closed at the end of the loop: its web view's menus went with it, the
  // item inside the menu too, whichever was released first.
  EXPECT_EQ(core_->menus().model().find(gone_item), nullptr);
  // Neither id was closed, yet both nodes are gone.
  EXPECT_EQ(core_->menus().model().find(gone_menu), nullptr);
}

}  // namespace
