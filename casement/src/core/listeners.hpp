#pragma once
// Registrations a page makes besides its event listeners: channels that hear application
// events, and the channels that hear the page's own menu items being chosen. Both belong
// to the document that made them (core/owner.hpp) and go with it or its web view.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "casement/menu.hpp"
#include "casement/result.hpp"
#include "core/owner.hpp"
#include "platform.hpp"

namespace casement::detail {

// Event names are non-empty and use only ASCII letters, digits, `-`, `/`, `:` and `_`.
Result<void> validate_event_name(std::string_view name);

struct AppListener {
  PageOwner owner;
  std::string event;
  std::uint32_t channel = 0;
};

// Channels registered for application events, per document, in registration order.
class AppListeners {
 public:
  // A channel is registered once per event; a repeated registration is refused.
  Result<void> add(const PageOwner& owner, const std::string& event, std::uint32_t channel);
  Result<void> remove(const PageOwner& owner, const std::string& event, std::uint32_t channel);
  std::vector<AppListener> listeners(const std::string& event) const;
  void forget(const std::string& webview);
  void forget_document(const platform::DocumentId& document);
  std::size_t size() const { return listeners_.size(); }

 private:
  std::vector<AppListener> listeners_;
};

struct MenuHandler {
  std::string webview;  // the web view that made the item
  std::uint32_t channel = 0;
  platform::DocumentId document;  // the document that made the item: only it hears it
};

class MenuHandlers {
 public:
  void set(MenuId item, MenuHandler handler);
  std::optional<MenuHandler> find(MenuId item) const;
  // Messages of one document's channel are numbered from 0, in the order they are sent.
  std::uint64_t next_index(const MenuHandler& handler);
  void forget(const std::string& webview);
  void forget_document(const platform::DocumentId& document);
  std::size_t size() const { return handlers_.size(); }

 private:
  std::map<MenuId, MenuHandler> handlers_;
  std::map<std::pair<PageOwner, std::uint32_t>, std::uint64_t> next_index_;
};

}  // namespace casement::detail
