// What a page makes through the bridge is its document's: a document that ended (navigated
// away, reloaded) leaves no listener, item channel, image or menu behind, and its ids read as
// unknown to the next one; a document back from the engine's page cache (the same document,
// never reported ended) has what it had; the menu set as the window's menu stays with the
// window; and the cost of an emit stays that of the live listeners, however many documents
// came before.
#include <chrono>

#include "core/app_core.hpp"
#include "two_pages.hpp"

namespace {

using two_pages::json;

class PageState : public two_pages::TwoPages {
 protected:
  // The window shows a new document; the backend says the old one ended.
  void navigate(const std::string& window) {
    auto old = document_of(window);
    shown_document_[window] = old.token + "+";
    memory_->gone_documents.insert(old);
    core_->on_document_ended(old);
  }
  // What a page leaves open when it goes: a listener, an app listener, an image and a menu
  // with an item that has a channel.
  struct Left {
    std::uint32_t image = 0, item = 0, menu = 0, listener = 0;
  };
  Left leave_things_open(const std::string& event = "crm:saved") {
    Left left;
    left.listener = ok("plugin:event|listen", {{"event", event}, {"handler", 7}}).get<std::uint32_t>();
    ok("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 9}});
    left.image = ok("plugin:image|new", {{"rgba", json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}})
                     .get<std::uint32_t>();
    left.item = ok("plugin:menu|new", {{"kind", "MenuItem"}, {"handler", 40}, {"options", {{"text", "I"}}}})[0];
    left.menu = ok("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {left.item}}}}})[0];
    return left;
  }
  std::size_t held() {
    return core_->resources().size();
  }
};

TEST_F(PageState, ADocumentThatEndedLeavesNothingAndItsIdsAreUnknown) {
  Left left;
  std::size_t held_before = 0, held_after = 0;
  std::vector<two_pages::Reply> after;
  std::vector<std::pair<std::uint32_t, json>> emitted_to_new;
  run([&] {
    held_before = held();
    left = leave_things_open();
    navigate("main");
    held_after = held();
    after.push_back(call("plugin:image|size", {{"rid", left.image}}));
    after.push_back(call("plugin:menu|items", {{"rid", left.menu}, {"kind", "Menu"}}));
    after.push_back(call("plugin:resources|close", {{"rid", left.item}}));
    after.push_back(call("plugin:event|unlisten", {{"event", "crm:saved"}, {"eventId", left.listener}}));
    after.push_back(call("plugin:app|remove_listener", {{"event", "back-button"}, {"channelId", 9}}));
    // The new document registers the same channel again: no "already listens".
    after.push_back(call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 9}}));
    ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", 1}});
    emitted_to_new = deliveries("main");
  });
  EXPECT_EQ(held_after, held_before);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0].text, "image " + std::to_string(left.image) + " not found");
  EXPECT_EQ(after[1].text, "resource id " + std::to_string(left.menu) + " not found");
  EXPECT_EQ(after[2].text, "resource " + std::to_string(left.item) + " not found");
  EXPECT_EQ(after[3].text, "no listener " + std::to_string(left.listener) +
                               " for \"crm:saved\" in this web view");
  EXPECT_EQ(after[4].text, "no listener for \"back-button\" on channel 9 is registered by this web view");
  EXPECT_EQ(after[5].status, 200) << after[5].text;
  EXPECT_TRUE(emitted_to_new.empty()) << "the old document's listener is gone with it";
}

// The engine's page cache keeps a document while another is shown and may bring it back;
// it is the same document (the backend mints no new one) and has not ended, so what it made
// is there when it is shown again. While it is away, what is sent to it is dropped.
TEST_F(PageState, ADocumentBackFromThePageCacheHasWhatItHad) {
  Left left;
  two_pages::Reply size;
  std::vector<casement::memory::WindowRecord::Delivery> got;
  run([&] {
    left = leave_things_open();
    const auto first = document_of("main");
    shown_document_["main"] = "main-document-2";
    memory_->gone_documents.insert(first);  // not shown: the backend drops deliveries
    ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", "away"}});
    // Back: the same document again.
    memory_->gone_documents.erase(first);
    shown_document_["main"] = first.token;
    size = call("plugin:image|size", {{"rid", left.image}});
    ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", "back"}});
    got = native("main").deliveries;
  });
  EXPECT_EQ(size.status, 200) << size.text;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].document.token, "main-document-1");
  EXPECT_EQ(json::parse(got[0].payload)["payload"], "back");
}

// The menu a page set as its window's menu is the window's: it stays on the window when the
// document that made it ends; its item channel went with the document, so choosing the item
// sends nothing to anyone. A new document's item channel counts its messages from 0.
TEST_F(PageState, TheWindowsMenuStaysAndItemChannelsAreTheirDocuments) {
  std::optional<casement::platform::NativeMenu> shown_after;
  std::size_t delivered_after_end = 0;
  std::vector<casement::memory::WindowRecord::Delivery> got;
  run([&] {
    for (int page = 0; page < 2; ++page) {
      json item = ok("plugin:menu|new",
                     {{"kind", "MenuItem"}, {"handler", 40}, {"options", {{"id", "it"}, {"text", "I"}}}});
      json bar = ok("plugin:menu|new",
                    {{"kind", "Menu"}, {"options", {{"items", {{{"text", "M"}, {"items", {item[0]}}}}}}}});
      ok("plugin:menu|set_as_window_menu", {{"rid", bar[0]}});
      const auto chosen = native("main").menu->items.at(0).children.at(0).id;
      core_->on_menu_item_chosen(id_of("main"), chosen);
      core_->on_menu_item_chosen(id_of("main"), chosen);
      navigate("main");
      shown_after = native("main").menu;
      const std::size_t before = native("main").deliveries.size();
      core_->on_menu_item_chosen(id_of("main"), chosen);
      delivered_after_end = native("main").deliveries.size() - before;
    }
    got = native("main").deliveries;
  });
  ASSERT_TRUE(shown_after.has_value()) << "the window keeps its menu";
  EXPECT_EQ(shown_after->items.at(0).text, "M");
  EXPECT_EQ(delivered_after_end, 0u);
  ASSERT_EQ(got.size(), 4u);
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& d : got) seen.emplace_back(d.document.token, json::parse(d.payload)["index"].get<int>());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"main-document-1", 0}, {"main-document-1", 1}, {"main-document-1+", 0}, {"main-document-1+", 1}}));
}

// A document that ended takes only what was its own: another window's page and the new
// document keep theirs; a menu node another page was answered (and holds) stays.
TEST_F(PageState, ADocumentsEndTakesOnlyItsOwn) {
  Left mine;
  std::uint32_t theirs = 0;
  two_pages::Reply theirs_after, previous_menu;
  run([&] {
    theirs = ok("plugin:image|new", {{"rgba", json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}},
                "other")
                 .get<std::uint32_t>();
    mine = leave_things_open();
    ok("plugin:menu|set_as_window_menu", {{"rid", mine.menu}});
    // The window's next document sets a menu of its own and is answered the previous one,
    // which it then holds by an id of its own.
    shown_document_["main"] = "main-document-2";
    json other_menu = ok("plugin:menu|new", {{"kind", "Menu"}});
    json answered = ok("plugin:menu|set_as_window_menu", {{"rid", other_menu[0]}});
    core_->on_document_ended({"main-document-1"});
    theirs_after = call("plugin:image|size", {{"rid", theirs}}, "other");
    previous_menu = call("plugin:menu|items", {{"rid", answered[0]}, {"kind", "Menu"}});
  });
  EXPECT_EQ(theirs_after.status, 200) << theirs_after.text;
  EXPECT_EQ(previous_menu.status, 200) << previous_menu.text;
  EXPECT_EQ(previous_menu.value.size(), 1u);
}

// A page that navigates thousands of times and leaves a listener open each time: every emit
// reaches one listener, the live one, so its cost stays that of the first.
TEST_F(PageState, ManyNavigationsLeaveTheTablesAsTheyWere) {
  std::size_t held_first = 0, held_last = 0;
  std::size_t delivered_last = 0;
  run([&] {
    for (int i = 0; i < 2000; ++i) {
      leave_things_open();
      if (i == 0) held_first = held();
      const std::size_t before = native("main").deliveries.size();
      ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", i}});
      delivered_last = native("main").deliveries.size() - before;
      if (i == 1999) held_last = held();
      navigate("main");
    }
  });
  EXPECT_EQ(held_last, held_first);
  EXPECT_EQ(delivered_last, 1u);
}

}  // namespace
