/*
 * ResourceTable keeps each resource a page made under its web view's name and then its id,
 * together with the document that made it. Every owner-scoped call goes through find, so an id is
 * visible only when both the web view and the document match. The table's public methods take
 * mutex_ and find does not, so find runs only inside them. EventBus keeps listeners in a plain
 * vector with no lock of its own. Both classes drop entries by web view (forget) or by document
 * (forget_document).
 */
#include "core/resources.hpp"

#include <algorithm>

namespace casement::detail {

// No lock is taken here because every caller already holds mutex_; the returned pointer is only
// valid while that lock is held.
const ResourceTable::Held* ResourceTable::find(const PageOwner& owner, std::uint32_t rid) const {
  auto w = by_webview_.find(owner.webview);
  if (w == by_webview_.end()) return nullptr;
  auto r = w->second.find(rid);
  // Another document's id reads as unknown, as another web view's does.
  if (r == w->second.end() || r->second.document != owner.document) return nullptr;
  return &r->second;
}

std::uint32_t ResourceTable::add(const PageOwner& owner, Resource resource) {
  std::lock_guard lock(mutex_);
  // Ids come from one counter starting at 1 that is shared by all web views, not kept per web
  // view. operator[] creates the web view's map on its first add.
  std::uint32_t rid = next_rid_++;
  by_webview_[owner.webview].emplace(rid, Held{owner.document, std::move(resource)});
  return rid;
}

std::optional<Resource> ResourceTable::get(const PageOwner& owner, std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  const Held* held = find(owner, rid);
  if (!held) return std::nullopt;
  return held->resource;
}

bool ResourceTable::replace(const PageOwner& owner, std::uint32_t rid, Resource resource) {
  std::lock_guard lock(mutex_);
  // find is const so that get can use it. The table is not const here, so writing through the
  // result changes the held entry.
  Held* held = const_cast<Held*>(find(owner, rid));
  if (!held) return false;
  held->resource = std::move(resource);
  return true;
}

std::optional<Resource> ResourceTable::close(const PageOwner& owner, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // find does the ownership check, so the two lookups after it find the entry. The resource is
  // moved out before the erase so the caller receives it, and a web view left with no entries
  // loses its map.
  if (!find(owner, rid)) return std::nullopt;
  auto w = by_webview_.find(owner.webview);
  auto r = w->second.find(rid);
  Resource taken = std::move(r->second.resource);
  w->second.erase(r);
  if (w->second.empty()) by_webview_.erase(w);
  return taken;
}

std::optional<std::uint32_t> ResourceTable::rid_of_menu(const PageOwner& owner, MenuId id) const {
  std::lock_guard lock(mutex_);
  auto w = by_webview_.find(owner.webview);
  if (w == by_webview_.end()) return std::nullopt;
  // The map iterates by ascending id, so if this document holds the same menu under several ids,
  // the smallest id is returned.
  for (const auto& [rid, held] : w->second) {
    if (held.document != owner.document) continue;
    if (const auto* m = std::get_if<MenuResource>(&held.resource); m && m->id == id) return rid;
  }
  return std::nullopt;
}

// Unlike rid_of_menu, no owner is given: every web view and every document is scanned.
bool ResourceTable::holds_menu(MenuId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [webview, held] : by_webview_)
    for (const auto& [rid, entry] : held)
      if (const auto* m = std::get_if<MenuResource>(&entry.resource); m && m->id == id) return true;
  return false;
}

std::vector<Resource> ResourceTable::forget(const std::string& webview) {
  std::lock_guard lock(mutex_);
  std::vector<Resource> released;
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return released;
  for (auto& [rid, held] : w->second) released.push_back(std::move(held.resource));
  by_webview_.erase(w);
  return released;
}

// A document's entries are found by scanning every web view. erase returns the next iterator, so
// the loop skips nothing. Web views left empty are erased too.
std::vector<Resource> ResourceTable::forget_document(const platform::DocumentId& document) {
  std::lock_guard lock(mutex_);
  std::vector<Resource> released;
  for (auto w = by_webview_.begin(); w != by_webview_.end();) {
    for (auto r = w->second.begin(); r != w->second.end();) {
      if (r->second.document == document) {
        released.push_back(std::move(r->second.resource));
        r = w->second.erase(r);
      } else {
        ++r;
      }
    }
    w = w->second.empty() ? by_webview_.erase(w) : std::next(w);
  }
  return released;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [webview, held] : by_webview_) n += held.size();
  return n;
}

std::uint32_t EventBus::listen(Listener listener) {
  // Any event_id the caller set is overwritten; ids start at 1.
  listener.event_id = next_id_++;
  std::uint32_t id = listener.event_id;
  listeners_.push_back(std::move(listener));
  return id;
}

bool EventBus::unlisten(const PageOwner& owner, const std::string& event, std::uint32_t event_id) {
  auto before = listeners_.size();
  // All four fields must match, so a document cannot remove another document's listener even with
  // the same event and id. The return value says whether anything was removed.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.webview == owner.webview && l.document == owner.document && l.event == event &&
           l.event_id == event_id;
  });
  return listeners_.size() != before;
}

std::vector<Listener> EventBus::listeners(const std::string& event) const {
  // Copies are returned, so the caller can go on using them while listen or forget change
  // listeners_.
  std::vector<Listener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

void EventBus::forget(const std::string& webview) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

void EventBus::forget_document(const platform::DocumentId& document) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.document == document; });
}

}  // namespace casement::detail
