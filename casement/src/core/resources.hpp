#pragma once
// Resources a page made through the bridge (images, menus and menu items), named by ids
// and owned by the document that made them (core/owner.hpp): a document reaches only its
// own, and its resources go when it ends or its web view goes.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "casement/context.hpp"
#include "casement/menu.hpp"
#include "core/owner.hpp"
#include "platform.hpp"

namespace casement::detail {

struct ImageResource {
  Icon image;
};
struct MenuResource {
  MenuId id;
};
using Resource = std::variant<ImageResource, MenuResource>;

class ResourceTable {
 public:
  std::uint32_t add(const PageOwner& owner, Resource resource);
  // A copy: the table's lock is not held while the caller works with it.
  std::optional<Resource> get(const PageOwner& owner, std::uint32_t rid) const;
  bool replace(const PageOwner& owner, std::uint32_t rid, Resource resource);
  std::optional<Resource> close(const PageOwner& owner, std::uint32_t rid);
  // The id under which `owner` holds the menu node `id`, if it does.
  std::optional<std::uint32_t> rid_of_menu(const PageOwner& owner, MenuId id) const;
  // Whether any page holds the menu node `id` by an id.
  bool holds_menu(MenuId id) const;
  // Everything the web view's documents held, or one document held; the table forgets it.
  std::vector<Resource> forget(const std::string& webview);
  std::vector<Resource> forget_document(const platform::DocumentId& document);
  // How many resources are held in all.
  std::size_t size() const;

 private:
  struct Held {
    platform::DocumentId document;
    Resource resource;
  };
  // Under the web view, then the id; a held entry says its document.
  const Held* find(const PageOwner& owner, std::uint32_t rid) const;

  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::string, std::map<std::uint32_t, Held>> by_webview_;
};

// Page listeners of named events, per document.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow } kind = Kind::Any;
  std::string label;
};

struct Listener {
  std::uint32_t event_id = 0;
  std::string event;
  std::string webview;  // the listening web view
  std::string window;
  std::uint32_t handler = 0;  // the page callback that receives the events
  EventTarget target;
  platform::DocumentId document;  // the document that listens: only it hears the events
};

class EventBus {
 public:
  std::uint32_t listen(Listener listener);
  bool unlisten(const PageOwner& owner, const std::string& event, std::uint32_t event_id);
  std::vector<Listener> listeners(const std::string& event) const;
  void forget(const std::string& webview);
  void forget_document(const platform::DocumentId& document);
  std::size_t size() const { return listeners_.size(); }

 private:
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace casement::detail
