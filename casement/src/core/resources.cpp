#include "core/resources.hpp"

#include <algorithm>

namespace casement::detail {

std::uint32_t ResourceTable::add(const std::string& webview, Resource resource) {
  std::lock_guard lock(mutex_);
  std::uint32_t rid = next_rid_++;
  by_webview_[webview].emplace(rid, std::move(resource));
  return rid;
}

std::optional<Resource> ResourceTable::get(const std::string& webview, std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return std::nullopt;
  auto r = w->second.find(rid);
  if (r == w->second.end()) return std::nullopt;
  return r->second;
}

bool ResourceTable::replace(const std::string& webview, std::uint32_t rid, Resource resource) {
  std::lock_guard lock(mutex_);
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return false;
  auto r = w->second.find(rid);
  if (r == w->second.end()) return false;
  r->second = std::move(resource);
  return true;
}

std::optional<Resource> ResourceTable::close(const std::string& webview, std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return std::nullopt;
  auto r = w->second.find(rid);
  if (r == w->second.end()) return std::nullopt;
  Resource taken = std::move(r->second);
  w->second.erase(r);
  return taken;
}

std::optional<std::uint32_t> ResourceTable::rid_of_menu(const std::string& webview,
                                                        MenuId id) const {
  std::lock_guard lock(mutex_);
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return std::nullopt;
  for (const auto& [rid, resource] : w->second) {
    if (const auto* m = std::get_if<MenuResource>(&resource); m && m->id == id) return rid;
  }
  return std::nullopt;
}

std::vector<Resource> ResourceTable::forget(const std::string& webview) {
  std::lock_guard lock(mutex_);
  std::vector<Resource> released;
  auto w = by_webview_.find(webview);
  if (w == by_webview_.end()) return released;
  for (auto& [rid, resource] : w->second) released.push_back(std::move(resource));
  by_webview_.erase(w);
  return released;
}

std::uint32_t EventBus::listen(Listener listener) {
  listener.event_id = next_id_++;
  std::uint32_t id = listener.event_id;
  listeners_.push_back(std::move(listener));
  return id;
}

bool EventBus::unlisten(const std::string& webview, const std::string& event,
                        std::uint32_t event_id) {
  auto before = listeners_.size();
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.webview == webview && l.event == event && l.event_id == event_id;
  });
  return listeners_.size() != before;
}

std::vector<Listener> EventBus::listeners(const std::string& event) const {
  std::vector<Listener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

void EventBus::forget(const std::string& webview) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

}  // namespace casement::detail
