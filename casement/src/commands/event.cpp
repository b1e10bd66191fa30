// The event group: pages listen for named events and emit them, to every listener or to
// the listeners of one window or web view. A listener belongs to the document that made
// it; where it sits (its window and web view labels) is what the engine reported for the
// call, never what the page wrote.
#include <array>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/listeners.hpp"
#include "core/pages.hpp"
#include "core/resources.hpp"
#include "core/windows.hpp"

namespace casement::commands {
namespace {

// events holds the listeners, windows is used to check that a listener's window and web view still
// exist at delivery, and pages carries the message to the document.
struct EventServices {
  detail::EventBus& events;
  const detail::WindowService& windows;
  detail::PageChannels& pages;
};

using detail::EventTarget;
using detail::Listener;
using nlohmann::json;
using TargetKind = EventTarget::Kind;

// Maps a kind name as pages send it to the enum value; labelled says whether that kind needs a
// label.
struct TargetName {
  TargetKind kind;
  std::string_view name;
  bool labelled;
};

constexpr std::array<TargetName, 6> kTargets{{
    {TargetKind::Any, "Any", false},
    {TargetKind::AnyLabel, "AnyLabel", true},
    {TargetKind::App, "App", false},
    {TargetKind::Window, "Window", true},
    {TargetKind::Webview, "Webview", true},
    {TargetKind::WebviewWindow, "WebviewWindow", true},
}};

// Errors from the inner readers get the prefix "invalid argument `target`: " so the page sees
// which field failed. Kind names match exactly and case-sensitively, and a label given with an
// unlabelled kind is dropped. E.g. {"kind":"Window"} is refused with "an event target of kind
// Window needs a label".
Result<EventTarget> parse_target(const json& value) {
  if (!value.is_object()) return bad_argument("target", "an object {kind, label?}");
  auto kind = required_string(value, "kind");
  if (!kind) return invalid_argument("invalid argument `target`: " + kind.error().message);
  auto label = optional_string(value, "label");
  if (!label) return invalid_argument("invalid argument `target`: " + label.error().message);
  for (const auto& t : kTargets) {
    if (t.name != *kind) continue;
    EventTarget target{t.kind, {}};
    if (t.labelled) {
      if (!*label || (*label)->empty())
        return invalid_argument("an event target of kind " + std::string(t.name) +
                                " needs a label");
      target.label = std::move(**label);
    }
    return target;
  }
  return invalid_argument("unknown event target kind \"" + kind->substr(0, 64) +
                          "\": expected Any, AnyLabel, App, Window, Webview or WebviewWindow");
}

// The name is answered only after validate_event_name accepts it.
Result<std::string> event_arg(const json& args) {
  auto event = required_string(args, "event");
  if (!event) return event.take_error();
  if (auto valid = detail::validate_event_name(*event); !valid) return valid.take_error();
  return event;
}

// Where the listener sits fits the labelled address.
bool in_place(const Listener& l, const EventTarget& address) {
  switch (address.kind) {
    case TargetKind::Window:
      return l.window == address.label;
    case TargetKind::Webview:
      return l.webview == address.label;
    default:
      return l.window == address.label || l.webview == address.label;
  }
}

// A web view window is both a window and a web view; AnyLabel is any labelled kind.
bool kinds_meet(TargetKind a, TargetKind b) {
  return a == b || a == TargetKind::AnyLabel || b == TargetKind::AnyLabel ||
         a == TargetKind::WebviewWindow || b == TargetKind::WebviewWindow;
}

// Whether an emission addressed to `address` (none: every listener) reaches `l`.
bool reaches(const Listener& l, const std::optional<EventTarget>& address) {
  if (!address || address->kind == TargetKind::Any) return true;
  if (l.target.kind == TargetKind::Any)
    return address->kind == TargetKind::App || in_place(l, *address);
  if (address->kind == TargetKind::App) return l.target.kind == TargetKind::App;
  if (l.target.kind == TargetKind::App) return false;
  return in_place(l, *address) && l.target.label == address->label &&
         kinds_meet(l.target.kind, address->kind);
}

// A listener is served only while its window exists, has a web view and that web view still has
// the recorded label. A listener whose web view is gone or renamed is skipped, not removed.
void deliver(EventServices& bus, const std::string& event,
             const std::optional<EventTarget>& address, const json& payload) {
  for (const Listener& l : bus.events.listeners(event)) {
    if (!reaches(l, address)) continue;
    const detail::WindowRecord* w = bus.windows.by_label(l.window);
    if (!w || !w->has_webview || w->webview_label != l.webview) continue;
    // The page gets the event name, the listener's id and the payload, sent to that document under
    // its handler.
    bus.pages.deliver(w->id, l.document, l.handler,
                      {{"event", event}, {"id", l.event_id}, {"payload", payload}});
  }
}

// Callers reach this only after event_arg, which has already refused non-object args. A missing
// payload is sent as null, and the value is copied for each emission.
json payload_arg(const json& args) {
  auto it = args.find("payload");
  return it == args.end() ? json(nullptr) : *it;
}

Result<Answer> listen(EventServices& bus, const Call& call) {
  auto event = event_arg(call.args);
  if (!event) return event.take_error();
  EventTarget target;
  if (const json* given = field(call.args, "target")) {
    auto parsed = parse_target(*given);
    if (!parsed) return parsed.take_error();
    target = std::move(*parsed);
  }
  auto handler = required_u32(call.args, "handler");
  if (!handler) return handler.take_error();
  Listener listener;
  listener.event = std::move(*event);
  listener.webview = call.caller.webview_label;
  listener.window = call.caller.label;
  listener.handler = *handler;
  listener.target = std::move(target);
  listener.document = call.document;
  return Answer(bus.events.listen(std::move(listener)));
}

// The lookup uses call.owner() with the event name and id; a miss is answered with kind NotFound.
Result<Answer> unlisten(EventServices& bus, const Call& call) {
  auto event = event_arg(call.args);
  if (!event) return event.take_error();
  auto id = required_u32(call.args, "eventId");
  if (!id) return id.take_error();
  if (!bus.events.unlisten(call.owner(), *event, *id))
    return not_found("no listener " + std::to_string(*id) + " for \"" + *event +
                     "\" in this web view");
  return Answer(nullptr);
}

// There is no address, so every listener of the event is tried; the answer is null whether or not
// any was reached.
Result<Answer> emit(EventServices& bus, const Call& call) {
  auto event = event_arg(call.args);
  if (!event) return event.take_error();
  deliver(bus, *event, std::nullopt, payload_arg(call.args));
  return Answer(nullptr);
}

// Unlike listen, a target is required here, and a null target is refused as missing.
Result<Answer> emit_to(EventServices& bus, const Call& call) {
  auto event = event_arg(call.args);
  if (!event) return event.take_error();
  auto given = required(call.args, "target");
  if (!given) return given.take_error();
  auto target = parse_target(**given);
  if (!target) return target.take_error();
  deliver(bus, *event, *target, payload_arg(call.args));
  return Answer(nullptr);
}

// These names are what pages call within the "event" group.
constexpr std::array<Command<EventServices>, 4> kCommands{{
    {"listen", listen},
    {"unlisten", unlisten},
    {"emit", emit},
    {"emit_to", emit_to},
}};

// The web view labels a listener recorded are checked against windows at each delivery.
EventServices pick(const detail::Services& offer) {
  return {offer.events, offer.windows, offer.pages};
}

}  // namespace

// Registers the table under the group name "event".
GroupDefinition event_group() { return define_group("event", kCommands, pick); }

}  // namespace casement::commands
