#pragma once
// Resources a page made through the bridge (images, menus and menu items), named by ids
// and owned by the web view that made them: a page reaches only its own, and a web
// view's resources go when it goes.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "casement/context.hpp"
#include "casement/menu.hpp"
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
  std::uint32_t add(const std::string& webview, Resource resource);
  // A copy: the table's lock is not held while the caller works with it.
  std::optional<Resource> get(const std::string& webview, std::uint32_t rid) const;
  bool replace(const std::string& webview, std::uint32_t rid, Resource resource);
  std::optional<Resource> close(const std::string& webview, std::uint32_t rid);
  // The id under which `webview` holds the menu node `id`, if it does.
  std::optional<std::uint32_t> rid_of_menu(const std::string& webview, MenuId id) const;
  // Everything `webview` held; the table forgets it.
  std::vector<Resource> forget(const std::string& webview);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::string, std::map<std::uint32_t, Resource>> by_webview_;
};

// Page listeners of named events, per web view.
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
  bool unlisten(const std::string& webview, const std::string& event, std::uint32_t event_id);
  std::vector<Listener> listeners(const std::string& event) const;
  void forget(const std::string& webview);

 private:
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace casement::detail
