// The window group: queries of a window's real state, and the maximise toggle.
#include <array>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "core/app_core.hpp"

namespace casement::commands {
namespace {

// The window a call names with `label`, or the caller's own window.
Result<detail::WindowRecord*> target_window(Invocation& call) {
  auto label = optional_string(call.args, "label");
  if (!label) return label.take_error();
  if (!*label) return &call.caller;
  detail::WindowRecord* w = call.app.window_by_label(**label);
  if (!w) return Error{"window not found: " + **label};
  return w;
}

Result<platform::WindowState> state_of(Invocation& call) {
  auto w = target_window(call);
  if (!w) return w.take_error();
  return call.app.platform().window_state((*w)->id);
}

nlohmann::json size_json(platform::PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

Result<Answer> inner_size(Invocation& call) {
  auto s = state_of(call);
  if (!s) return s.take_error();
  return Answer(size_json(s->inner_size));
}

Result<Answer> toggle_maximize(Invocation& call) {
  auto w = target_window(call);
  if (!w) return w.take_error();
  auto done = call.app.platform().toggle_maximize((*w)->id);
  if (!done) return done.take_error();
  return Answer(nullptr);
}

constexpr std::array<Command, 2> kCommands{{
    {"inner_size", inner_size},
    {"internal_toggle_maximize", toggle_maximize},
}};

}  // namespace

std::span<const Command> window_commands() { return kCommands; }

}  // namespace casement::commands
