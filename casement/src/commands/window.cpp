// The window group: queries answered from the windowing system's real state, and the
// maximise toggle. Positions and sizes are physical pixels.
#include <array>
#include <cmath>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/windows.hpp"

namespace casement::commands {
namespace {

struct WindowServices {
  detail::WindowService& windows;
};

// Shared by state_query and theme: resolves the call's target window, then reads that window's
// state; an error from either step is returned as is.
Result<platform::WindowState> state_of(WindowServices& app, const Call& call) {
  auto w = target_window(app.windows, call);
  if (!w) return w.take_error();
  return app.windows.state(**w);
}

nlohmann::json size_json(platform::PhysicalSize s) {
  return {{"width", s.width}, {"height", s.height}};
}

nlohmann::json position_json(platform::PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

// An absent monitor becomes JSON null; otherwise the monitor's bounds and work area are each split
// into a position and size object, with the scale factor alongside.
nlohmann::json monitor_json(const std::optional<platform::Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"size", size_json(m->size)},
          {"workArea",
           {{"position", position_json(m->work_area_position)},
            {"size", size_json(m->work_area_size)}}},
          {"scaleFactor", m->scale_factor}};
}

// One query of the window's state, as a table row.
template <auto Field>
Result<Answer> state_query(WindowServices& app, const Call& call) {
  // Field is a pointer to a member of WindowState, named by each table row.
  auto s = state_of(app, call);
  if (!s) return s.take_error();
  const auto& value = (*s).*Field;
  // The member's type, resolved at compile time, picks the answer's shape: sizes become width and
  // height objects, positions x and y objects, and anything else (a bool, the title, the scale
  // factor) is passed to Answer as it is.
  if constexpr (std::is_same_v<std::decay_t<decltype(value)>, platform::PhysicalSize>)
    return Answer(size_json(value));
  else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, platform::PhysicalPosition>)
    return Answer(position_json(value));
  else
    return Answer(value);
}

Result<Answer> theme(WindowServices& app, const Call& call) {
  auto s = state_of(app, call);
  if (!s) return s.take_error();
  // Any theme other than Dark is answered as "light".
  return Answer(s->theme == platform::WindowTheme::Dark ? "dark" : "light");
}

Result<Answer> get_all_windows(WindowServices& app, const Call&) {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& w : app.windows.all()) labels.push_back(w.label);
  return Answer(std::move(labels));
}

Result<Answer> current_monitor(WindowServices& app, const Call& call) {
  auto w = target_window(app.windows, call);
  if (!w) return w.take_error();
  return Answer(monitor_json(app.windows.monitor_of(**w)));
}

Result<Answer> primary_monitor(WindowServices& app, const Call&) {
  return Answer(monitor_json(app.windows.primary_monitor()));
}

Result<Answer> available_monitors(WindowServices& app, const Call&) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& m : app.windows.monitors()) list.push_back(monitor_json(m));
  return Answer(std::move(list));
}

// Needs an object whose x and y are both numbers; x and y are read as doubles, so fractional
// coordinates are accepted.
Result<Answer> monitor_from_point(WindowServices& app, const Call& call) {
  const auto& args = call.args;
  if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
      !args["y"].is_number())
    return invalid_argument("invalid arguments: expected numbers `x` and `y` (physical pixels)");
  double x = args["x"].get<double>();
  double y = args["y"].get<double>();
  // Monitors are tried in the order monitors() gives them and the first one containing the point
  // wins; a point outside every monitor answers null.
  for (const auto& m : app.windows.monitors()) {
    // Each rectangle is half-open: left and top edges are inside, right and bottom edges are not.
    // Example: a 1920x1080 monitor at (0, 0) holds (1919.5, 0) but not (1920, 0). Width and height
    // are converted to double so the sum is computed in the point's type.
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
        y < m.position.y + double(m.size.height))
      return Answer(monitor_json(m));
  }
  return Answer(nullptr);
}

Result<Answer> cursor_position(WindowServices& app, const Call&) {
  auto p = app.windows.cursor_position();
  if (!p) return p.take_error();
  return Answer(position_json(*p));
}

Result<Answer> toggle_maximize(WindowServices& app, const Call& call) {
  auto w = target_window(app.windows, call);
  if (!w) return w.take_error();
  auto done = app.windows.toggle_maximize(**w);
  if (!done) return done.take_error();
  return Answer(nullptr);
}

// A const char pointer template parameter needs an array with static storage, hence the two named
// constants below; every instantiation answers unsupported.
template <const char* Name>
Result<Answer> mobile_only(WindowServices&, const Call&) {
  return unsupported(std::string(Name) +
                     " is not supported on this platform: it exists only on mobile systems");
}
constexpr char kActivityName[] = "activity_name";
constexpr char kSceneIdentifier[] = "scene_identifier";

using S = platform::WindowState;
// Maps each page-facing command name to its handler; most are state_query over one WindowState
// member.
constexpr std::array<Command<WindowServices>, 28> kCommands{{
    {"get_all_windows", get_all_windows},
    {"scale_factor", state_query<&S::scale_factor>},
    {"inner_position", state_query<&S::inner_position>},
    {"outer_position", state_query<&S::outer_position>},
    {"inner_size", state_query<&S::inner_size>},
    {"outer_size", state_query<&S::outer_size>},
    {"is_fullscreen", state_query<&S::fullscreen>},
    {"is_minimized", state_query<&S::minimized>},
    {"is_maximized", state_query<&S::maximized>},
    {"is_focused", state_query<&S::focused>},
    {"is_decorated", state_query<&S::decorated>},
    {"is_resizable", state_query<&S::resizable>},
    {"is_maximizable", state_query<&S::maximizable>},
    {"is_minimizable", state_query<&S::minimizable>},
    {"is_closable", state_query<&S::closable>},
    {"is_visible", state_query<&S::visible>},
    {"is_enabled", state_query<&S::enabled>},
    {"title", state_query<&S::title>},
    {"current_monitor", current_monitor},
    {"primary_monitor", primary_monitor},
    {"monitor_from_point", monitor_from_point},
    {"available_monitors", available_monitors},
    {"cursor_position", cursor_position},
    {"theme", theme},
    {"is_always_on_top", state_query<&S::always_on_top>},
    {"activity_name", mobile_only<kActivityName>},
    {"scene_identifier", mobile_only<kSceneIdentifier>},
    {"internal_toggle_maximize", toggle_maximize},
}};

WindowServices pick(const detail::Services& offer) { return {offer.windows}; }

}  // namespace

GroupDefinition window_group() { return define_group("window", kCommands, pick); }

}  // namespace casement::commands
