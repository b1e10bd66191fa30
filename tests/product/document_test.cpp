// What the shell sends back belongs to the document that asked for it, as the backend names
// documents: a window that navigated, another window and a document that ended get nothing
// of it, and channel data waits under ids nobody can guess.
#include "two_pages.hpp"

namespace {

using two_pages::json;

const std::string kFetch = "plugin:__CASEMENT_CHAN__|fetch";
const std::string kRefused = "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL";

class DocumentChannels : public two_pages::TwoPages {
 protected:
  // A menu of one item whose id is `item_id`, shown in main, made by main's document; each
  // choice sends that id on channel 40.
  void make_item(const std::string& item_id) {
    json item = ok("plugin:menu|new", {{"kind", "MenuItem"},
                                       {"handler", 40},
                                       {"options", {{"id", item_id}, {"text", "Big"}}}});
    json bar = ok("plugin:menu|new",
                  {{"kind", "Menu"}, {"options", {{"items", {{{"text", "M"}, {"items", {item[0]}}}}}}}});
    ok("plugin:menu|set_as_window_menu", {{"rid", bar[0]}});
  }
  void choose() {
    core_->on_menu_item_chosen(id_of("main"), native("main").menu->items.at(0).children.at(0).id);
  }
  // The channel-data id of the last delivery to main.
  std::string last_fetch_id() {
    auto got = deliveries("main");
    if (got.empty() || !got.back().second.contains("fetch")) return {};
    return got.back().second["fetch"].get<std::string>();
  }
};

TEST_F(DocumentChannels, OnlyTheDocumentThatMadeTheChannelFetchesItsDataOnce) {
  const std::string big(20 * 1024, 'x');
  std::vector<std::string> ids;
  std::vector<two_pages::Reply> fetches;
  run([&] {
    make_item(big);
    choose();
    ids.push_back(last_fetch_id());
    const json args = {{"id", ids[0]}};
    // The window shows another document now; then another window tries.
    shown_document_["main"] = "main-document-2";
    fetches.push_back(call(kFetch, args));
    fetches.push_back(call(kFetch, args, "other"));
    // Its own document, once.
    shown_document_["main"] = "main-document-1";
    fetches.push_back(call(kFetch, args));
    fetches.push_back(call(kFetch, args));
    // Data of a document that ended goes with it.
    choose();
    ids.push_back(last_fetch_id());
    core_->on_document_ended(document_of("main"));
    fetches.push_back(call(kFetch, {{"id", ids[1]}}));
  });
  ASSERT_EQ(ids.size(), 2u);
  for (const auto& id : ids) EXPECT_EQ(id.size(), 25u) << id;
  EXPECT_NE(ids[0], ids[1]);
  ASSERT_EQ(fetches.size(), 5u);
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(fetches[i].status, 400) << i;
    EXPECT_EQ(fetches[i].text, kRefused) << i;
  }
  EXPECT_EQ(fetches[2].status, 200) << fetches[2].text;
  EXPECT_EQ(fetches[2].value, big);
}

TEST_F(DocumentChannels, WhatADocumentLeavesUnfetchedIsBounded) {
  const std::string big(9 * 1024, 'y');
  std::vector<std::string> ids;
  two_pages::Reply oldest, newest;
  run([&] {
    make_item(big);
    for (int i = 0; i < 300; ++i) {
      choose();
      ids.push_back(last_fetch_id());
    }
    oldest = call(kFetch, {{"id", ids.front()}});
    newest = call(kFetch, {{"id", ids.back()}});
  });
  EXPECT_EQ(oldest.text, kRefused);
  EXPECT_EQ(newest.status, 200) << newest.text;
}

TEST_F(DocumentChannels, EventsGoToTheDocumentThatListensAndToNoOther) {
  std::vector<casement::memory::WindowRecord::Delivery> got;
  run([&] {
    ok("plugin:event|listen", {{"event", "crm:saved"}, {"handler", 7}});
    // The window navigates; its new document emits and listens under the same handler.
    shown_document_["main"] = "main-document-2";
    ok("plugin:event|listen", {{"event", "crm:saved"}, {"handler", 7}});
    ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", 1}});
    // The first document is gone for the backend: nothing more reaches it.
    memory_->gone_documents.insert({"main-document-1"});
    ok("plugin:event|emit", {{"event", "crm:saved"}, {"payload", 2}});
    got = native("main").deliveries;
  });
  std::vector<std::pair<std::string, json>> seen;
  for (const auto& d : got) seen.emplace_back(d.document.token, json::parse(d.payload)["payload"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, json>>{{"main-document-1", 1},
                                                             {"main-document-2", 1},
                                                             {"main-document-2", 2}}));
}

}  // namespace
