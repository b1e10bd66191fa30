// The webview group: the web views that exist, their bounds, and the inspector.
#include <array>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

Result<detail::WindowRecord*> target_webview(Invocation& call) {
  auto label = optional_string(call.args, "label");
  if (!label) return label.take_error();
  if (!*label) return &call.caller;
  for (const auto& w : call.app.windows())
    if (w.webview_label == **label) return call.app.window_by_label(w.label);
  return Error{"webview not found: " + **label};
}

Result<Answer> get_all_webviews(Invocation& call) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& w : call.app.windows())
    if (w.has_webview) list.push_back({{"windowLabel", w.label}, {"label", w.webview_label}});
  return Answer(std::move(list));
}

Result<Answer> webview_position(Invocation& call) {
  auto w = target_webview(call);
  if (!w) return w.take_error();
  auto s = call.app.platform().webview_state((*w)->id);
  if (!s) return s.take_error();
  return Answer(nlohmann::json{{"x", s->position.x}, {"y", s->position.y}});
}

Result<Answer> webview_size(Invocation& call) {
  auto w = target_webview(call);
  if (!w) return w.take_error();
  auto s = call.app.platform().webview_state((*w)->id);
  if (!s) return s.take_error();
  return Answer(nlohmann::json{{"width", s->size.width}, {"height", s->size.height}});
}

// The inspector belongs to development builds; a release build answers and does nothing.
Result<Answer> toggle_devtools(Invocation& call) {
  auto w = target_webview(call);
  if (!w) return w.take_error();
  bool enabled = call.app.context().config.build.development;
  for (const auto& config : call.app.context().config.windows)
    if (config.label == (*w)->label && config.devtools) enabled = *config.devtools;
  if (!enabled) return Answer(nullptr);
  auto done = call.app.platform().toggle_devtools((*w)->id);
  if (!done) return done.take_error();
  return Answer(nullptr);
}

constexpr std::array<Command, 4> kCommands{{
    {"get_all_webviews", get_all_webviews},
    {"webview_position", webview_position},
    {"webview_size", webview_size},
    {"internal_toggle_devtools", toggle_devtools},
}};

}  // namespace

std::span<const Command> webview_commands() { return kCommands; }

}  // namespace casement::commands
