/*
 * Validates the names pages give events and keeps two registries keyed by page owner. AppListeners
 * is a vector searched linearly, with one entry per owner, event and channel. MenuHandlers maps
 * each menu item to the page channel that hears it and keeps a message counter per owner and
 * channel. Each registry can drop everything of one web view or of one document.
 */
#include "core/listeners.hpp"

#include <algorithm>

namespace casement::detail {

namespace {

bool event_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

// Page text in a rejection, cut short and without control characters.
std::string shown(std::string_view name) {
  std::string out;
  // Keeps at most 64 bytes and turns each byte below 0x20 into '?'; a 70-byte name shows its first
  // 64 bytes, then "...".
  for (char c : name.substr(0, 64)) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (name.size() > 64) out += "...";
  return out;
}

}  // namespace

Result<void> validate_event_name(std::string_view name) {
  if (name.empty())
    return invalid_argument("invalid event name \"\": an event name must not be empty");
  // Empty is tested first because all_of holds on an empty range.
  if (!std::all_of(name.begin(), name.end(), event_name_char))
    return invalid_argument("invalid event name \"" + shown(name) +
                            "\": only ASCII letters, digits, '-', '/', ':' and '_' are allowed");
  return {};
}

// A duplicate needs the same owner, event and channel; one channel may listen for several events,
// and several owners may listen for one event.
Result<void> AppListeners::add(const PageOwner& owner, const std::string& event,
                               std::uint32_t channel) {
  for (const auto& l : listeners_) {
    if (l.owner == owner && l.event == event && l.channel == channel)
      return Error{"channel " + std::to_string(channel) + " already listens for \"" + event + "\""};
  }
  listeners_.push_back(AppListener{owner, event, channel});
  return {};
}

Result<void> AppListeners::remove(const PageOwner& owner, const std::string& event,
                                  std::uint32_t channel) {
  // Since add refuses duplicates, erasing the first match removes the only one.
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const AppListener& l) {
    return l.owner == owner && l.event == event && l.channel == channel;
  });
  if (it == listeners_.end())
    return not_found("no listener for \"" + event + "\" on channel " + std::to_string(channel) +
                     " is registered by this web view");
  listeners_.erase(it);
  return {};
}

std::vector<AppListener> AppListeners::listeners(const std::string& event) const {
  std::vector<AppListener> out;
  // Answers copies across all owners, in registration order.
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

void AppListeners::forget(const std::string& webview) {
  std::erase_if(listeners_, [&](const AppListener& l) { return l.owner.webview == webview; });
}

void AppListeners::forget_document(const platform::DocumentId& document) {
  std::erase_if(listeners_, [&](const AppListener& l) { return l.owner.document == document; });
}

// Replaces any handler the item already had.
void MenuHandlers::set(MenuId item, MenuHandler handler) { handlers_[item] = std::move(handler); }

std::optional<MenuHandler> MenuHandlers::find(MenuId item) const {
  auto it = handlers_.find(item);
  if (it == handlers_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t MenuHandlers::next_index(const MenuHandler& handler) {
  // Post-increment: the first message of an owner's channel gets 0, the next gets 1. operator[]
  // starts an unseen key at 0, and items sharing a channel share one count.
  return next_index_[{PageOwner{handler.webview, handler.document}, handler.channel}]++;
}

void MenuHandlers::forget(const std::string& webview) {
  std::erase_if(handlers_, [&](const auto& entry) { return entry.second.webview == webview; });
  // The counters go too, so the web view's channels number again from 0 if they are registered
  // later.
  std::erase_if(next_index_, [&](const auto& entry) { return entry.first.first.webview == webview; });
}

void MenuHandlers::forget_document(const platform::DocumentId& document) {
  std::erase_if(handlers_, [&](const auto& entry) { return entry.second.document == document; });
  std::erase_if(next_index_,
                [&](const auto& entry) { return entry.first.first.document == document; });
}

}  // namespace casement::detail
