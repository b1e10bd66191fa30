// What may happen to a window is decided once, in the core, for every backend: a window the
// user could not maximize is maximized neither by the page nor by a menu item, and an edit
// item's keystroke travels in the menu the backend is given; the engine's own settings travel
// to the backend as they are configured.
#include <vector>

#include "casement/app.hpp"
#include "casement/menu.hpp"
#include "core/diagnostics.hpp"
#include "small_core.hpp"

namespace {

using casement::PredefinedKind;
using casement::platform::NativeMenuItem;
using small_core::json;

// The fixture adds nothing to SmallCore; each test makes its own core with start or start_with.
class WindowPolicy : public small_core::SmallCore {};

// Granted in every row's context, so the page's call is answered even where it changes nothing.
constexpr const char* kToggle = "plugin:window|internal_toggle_maximize";

TEST_F(WindowPolicy, MaximizeOnlyWhereTheUserCouldMaximize) {
  // `toggles`: whether the page's toggle leaves the window maximized; only a resizable,
  // maximizable window does.
  struct Row {
    bool resizable, maximizable, toggles;
  };
  for (Row row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false},
                  Row{false, false, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "resizable " << row.resizable << ", maximizable " << row.maximizable);
    auto context = small_app::context({kToggle});
    context.config.windows[0].resizable = row.resizable;
    context.config.windows[0].maximizable = row.maximizable;
    // Filled in by the setup step, which runs when the core starts, and read inside the loop to
    // choose the item.
    casement::MenuId maximize = 0;
    start_with(std::move(context), [&](casement::App& app) -> casement::Result<void> {
      auto item = casement::make_predefined_item(app, PredefinedKind::Maximize);
      if (!item) return item.take_error();
      maximize = item->id;
      auto window = casement::make_submenu(app, "&Window", true, {*item});
      if (!window) return window.take_error();
      auto menu = casement::make_menu(app, {*window});
      if (!menu) return menu.take_error();
      auto set = app.set_app_menu(*menu);
      if (!set) return set.take_error();
      return {};
    });
    std::vector<bool> seen;
    run([&] {
      // A reference, so `maximized` is read fresh after each step.
      auto& [id, window] = *memory_->windows().begin();
      // ok demands a Json answer in every row: where maximizing is not allowed the call is still
      // accepted, and the window simply stays as it was.
      ok(kToggle, json::object());
      seen.push_back(window.maximized);
      // After the page's toggle: in the first row the Maximize item toggles the window back,
      // elsewhere it does nothing, so the second reading is false in every row.
      core_->on_menu_item_chosen(id, maximize);
      seen.push_back(window.maximized);
    });
    EXPECT_EQ(seen, (std::vector<bool>{row.toggles, false}));
  }
}

TEST_F(WindowPolicy, EditItemsCarryTheirKeystrokeInTheMenu) {
  start({}, [](casement::App& app) -> casement::Result<void> {
    std::vector<casement::MenuHandle> items;
    for (auto kind : {PredefinedKind::Undo, PredefinedKind::Redo, PredefinedKind::Cut,
                      PredefinedKind::Copy, PredefinedKind::Paste, PredefinedKind::SelectAll,
                      PredefinedKind::Maximize, PredefinedKind::Quit}) {
      auto item = casement::make_predefined_item(app, kind);
      if (!item) return item.take_error();
      items.push_back(*item);
    }
    auto edit = casement::make_submenu(app, "&Edit", true, items);
    if (!edit) return edit.take_error();
    auto menu = casement::make_menu(app, {*edit});
    if (!menu) return menu.take_error();
    auto set = app.set_app_menu(*menu);
    if (!set) return set.take_error();
    return {};
  });
  std::string keys;
  run([&] {
    const auto& menu = memory_->windows().begin()->second.menu;
    ASSERT_TRUE(menu.has_value());
    ASSERT_EQ(menu->items.size(), 1u);
    for (const NativeMenuItem& item : menu->items[0].children)
      keys += item.keystroke ? item.keystroke : '-';
  });
  // The six edit items carry Z, Y, X, C, V and A; Maximize and Quit carry none.
  EXPECT_EQ(keys, "ZYXCVA--");
}

TEST_F(WindowPolicy, ASettingTheBackendIgnoresIsSaidOnceAtStart) {
  using casement::platform::WindowSetting;
  auto context = small_app::context();
  casement::WindowConfig& main = context.config.windows[0];
  main.drag_drop_enabled = false;
  main.fullscreen = true;                                                       // honoured
  main.proxy_url = casement::Url::parse("http://proxy.example:3128/").value();  // not
  main.data_directory = "/srv/crm";                                             // not
  main.incognito = true;                                                        // not
  main.devtools = true;                                                         // not
  // A copy keeps every ignored setting, but with create false its window is never made, and no
  // line for `later` appears.
  casement::WindowConfig other = main;
  other.label = "later";
  other.create = false;  // never made, never said
  context.config.windows.push_back(other);

  std::vector<std::string> lines;
  // The sink captures the local `lines`, so it is cleared again once the run is over.
  casement::diagnostics::set_sink([&](const std::string& line) { lines.push_back(line); });
  start_with(std::move(context));
  // Set after the core is made but before run, where the settings are judged: the backend honours
  // fullscreen only.
  memory_->honoured = std::vector{WindowSetting::Fullscreen};
  run([] {});
  casement::diagnostics::set_sink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "the setting `proxyUrl` of window `main` has no effect on this platform "
                       "and is ignored",
                       "the setting `dataDirectory` of window `main` has no effect on this "
                       "platform and is ignored",
                       "the setting `incognito` of window `main` cannot be carried out on this "
                       "platform: the web view is not made, rather than made with data that "
                       "outlives the run",
                       "the setting `devtools` of window `main` is carried out in part on this "
                       "platform: the developer tools open, and only their own window closes them",
                   }));
}

// The engine's own settings reach the backend as configured: the backend that has an engine
// for them makes them into its arguments.
TEST_F(WindowPolicy, EngineSettingsReachTheBackendAsConfigured) {
  struct Row {
    const char* proxy;
    const char* additional;
  };
  // Neither setting, the proxy alone, arguments alone, and a proxy with empty arguments; the last
  // shows an empty string travels as a value, not as none.
  for (Row row : {Row{nullptr, nullptr}, Row{"http://proxy.example:3128/", nullptr},
                  Row{nullptr, "--lang=de"}, Row{"http://proxy.example:3128/", ""}}) {
    SCOPED_TRACE(testing::Message()
                 << "proxy " << (row.proxy ? row.proxy : "none") << ", arguments "
                 << (row.additional ? row.additional : "none"));
    auto context = small_app::context();
    casement::WindowConfig& main = context.config.windows[0];
    if (row.proxy) main.proxy_url = casement::Url::parse(row.proxy).value();
    if (row.additional) main.additional_browser_args = row.additional;
    start_with(std::move(context));
    casement::platform::WebviewSpec described;
    // Copied inside the loop, before run closes the window the spec belongs to.
    run([&] { described = memory_->windows().begin()->second.webview; });
    EXPECT_EQ(described.proxy_url,
              row.proxy ? std::optional<std::string>(row.proxy) : std::nullopt);
    EXPECT_EQ(described.additional_browser_args,
              row.additional ? std::optional<std::string>(row.additional) : std::nullopt);
  }
}

}  // namespace
