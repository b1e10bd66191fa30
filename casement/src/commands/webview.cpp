// The webview group: the web views that exist, their bounds, and the inspector.
#include <array>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/windows.hpp"

namespace casement::commands {
namespace {

// Holds only the window service; pick binds it to the core's.
struct WebviewServices {
  detail::WindowService& windows;
};

// Walks every window record and lists only those whose has_webview is set, pairing each window's
// label with its webview's; with none, the answer is an empty array.
Result<Answer> get_all_webviews(WebviewServices& views, const Call&) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& w : views.windows.all())
    if (w.has_webview) list.push_back({{"windowLabel", w.label}, {"label", w.webview_label}});
  return Answer(std::move(list));
}

Result<Answer> webview_position(WebviewServices& views, const Call& call) {
  // target_webview picks the webview from the call; its error, and any error from webview_state,
  // goes back unchanged.
  auto w = target_webview(views.windows, call);
  if (!w) return w.take_error();
  auto s = views.windows.webview_state(**w);
  if (!s) return s.take_error();
  return Answer(nlohmann::json{{"x", s->position.x}, {"y", s->position.y}});
}

Result<Answer> webview_size(WebviewServices& views, const Call& call) {
  auto w = target_webview(views.windows, call);
  if (!w) return w.take_error();
  auto s = views.windows.webview_state(**w);
  if (!s) return s.take_error();
  return Answer(nlohmann::json{{"width", s->size.width}, {"height", s->size.height}});
}

// The inspector belongs to development builds (or where a window's settings allow it);
// elsewhere the toggle answers and does nothing.
Result<Answer> toggle_devtools(WebviewServices& views, const Call& call) {
  // Whether the inspector is allowed is decided inside the window service, not here.
  auto w = target_webview(views.windows, call);
  if (!w) return w.take_error();
  auto done = views.windows.toggle_devtools(**w);
  if (!done) return done.take_error();
  return Answer(nullptr);
}

// Pages call the toggle by its internal_ prefixed name, which differs from the handler's name.
constexpr std::array<Command<WebviewServices>, 4> kCommands{{
    {"get_all_webviews", get_all_webviews},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
    {"internal_toggle_devtools", toggle_devtools},
}};

WebviewServices pick(const detail::Services& offer) { return {offer.windows}; }

}  // namespace

GroupDefinition webview_group() { return define_group("webview", kCommands, pick); }

}  // namespace casement::commands
