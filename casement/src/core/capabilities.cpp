/*
 * Turns the window configurations into lines naming each setting a created window asks for that
 * the running backend does not honour. A fixed table of rules pairs each backend setting with its
 * configuration key, a test of whether a window asks for an effect, and an optional text for what
 * happens instead. ignored_settings walks the windows in configuration order and, for each, the
 * rules in table order, keeping a line whenever the test holds and the setting is not in
 * `honoured`. Several keys share the OtherSystems setting, so one setting left unhonoured can
 * yield several lines for one window.
 */
#include "core/capabilities.hpp"

#include <algorithm>
#include <array>

namespace casement::detail {
namespace {

using platform::WindowSetting;

// When a setting asks for an effect: a value other than the shell's default, except for
// `dragDropEnabled`, whose default (a drop handler of the shell's own) is itself an effect.
struct SettingRule {
  // The value looked up in `honoured`. More than one rule may carry the same value (OtherSystems
  // does), so honouring it silences every one of those keys at once.
  WindowSetting setting;
  const char* key;  // as the configuration names it
  // A plain function pointer, which the captureless lambdas in kRules convert to, so the table can
  // stay constexpr. The test is negated for `shadow`, `allowLinkPreview` and
  // `generalAutofillEnabled`, because turning those off is what departs from the default.
  bool (*asks)(const WindowConfig&);
  // What a backend that does not honour it does instead, when that is not to ignore it.
  const char* instead = nullptr;
};

// Table order is the order of the lines within one window. `preventOverflow` and `devtools` count
// only when set and true (value_or(false)), while optional settings such as `theme` count whenever
// present, whatever their value. For example, a window with both fullscreen and transparent on a
// backend that honours only Transparent yields a single line, the one for `fullscreen`.
constexpr std::array kRules{
    SettingRule{WindowSetting::Fullscreen, "fullscreen",
                [](const WindowConfig& c) { return c.fullscreen; }},
    SettingRule{WindowSetting::AlwaysOnBottom, "alwaysOnBottom",
                [](const WindowConfig& c) { return c.always_on_bottom; }},
    SettingRule{WindowSetting::VisibleOnAllWorkspaces, "visibleOnAllWorkspaces",
                [](const WindowConfig& c) { return c.visible_on_all_workspaces; }},
    SettingRule{WindowSetting::Transparent, "transparent",
                [](const WindowConfig& c) { return c.transparent; }},
    SettingRule{WindowSetting::ContentProtected, "contentProtected",
                [](const WindowConfig& c) { return c.content_protected; }},
    SettingRule{WindowSetting::Shadow, "shadow", [](const WindowConfig& c) { return !c.shadow; }},
    SettingRule{WindowSetting::Theme, "theme",
                [](const WindowConfig& c) { return c.theme.has_value(); }},
    SettingRule{WindowSetting::BackgroundColor, "backgroundColor",
                [](const WindowConfig& c) { return c.background_color.has_value(); }},
    SettingRule{WindowSetting::WindowEffects, "windowEffects",
                [](const WindowConfig& c) { return c.window_effects.has_value(); }},
    SettingRule{WindowSetting::TitleBarStyle, "titleBarStyle",
                [](const WindowConfig& c) { return c.title_bar_style != TitleBarStyle::Visible; }},
    SettingRule{WindowSetting::HiddenTitle, "hiddenTitle",
                [](const WindowConfig& c) { return c.hidden_title; }},
    SettingRule{WindowSetting::PreventOverflow, "preventOverflow",
                [](const WindowConfig& c) { return c.prevent_overflow.value_or(false); }},
    SettingRule{WindowSetting::WindowClassname, "windowClassname",
                [](const WindowConfig& c) { return c.window_classname.has_value(); }},
    SettingRule{WindowSetting::Parent, "parent",
                [](const WindowConfig& c) { return c.parent.has_value(); }},
    SettingRule{WindowSetting::DragDropEnabled, "dragDropEnabled",
                [](const WindowConfig& c) { return c.drag_drop_enabled; }},
    SettingRule{WindowSetting::UserAgent, "userAgent",
                [](const WindowConfig& c) { return c.user_agent.has_value(); }},
    SettingRule{WindowSetting::ProxyUrl, "proxyUrl",
                [](const WindowConfig& c) { return c.proxy_url.has_value(); }},
    SettingRule{WindowSetting::AdditionalBrowserArgs, "additionalBrowserArgs",
                [](const WindowConfig& c) { return c.additional_browser_args.has_value(); }},
    SettingRule{WindowSetting::BrowserExtensionsEnabled, "browserExtensionsEnabled",
                [](const WindowConfig& c) { return c.browser_extensions_enabled; }},
    SettingRule{WindowSetting::UseHttpsScheme, "useHttpsScheme",
                [](const WindowConfig& c) { return c.use_https_scheme; }},
    SettingRule{WindowSetting::BackgroundThrottling, "backgroundThrottling",
                [](const WindowConfig& c) { return c.background_throttling.has_value(); }},
    SettingRule{WindowSetting::DataDirectory, "dataDirectory",
                [](const WindowConfig& c) { return c.data_directory.has_value(); }},
    SettingRule{WindowSetting::DataStoreIdentifier, "dataStoreIdentifier",
                [](const WindowConfig& c) { return c.data_store_identifier.has_value(); }},
    SettingRule{
        WindowSetting::ScrollBarStyle, "scrollBarStyle",
        [](const WindowConfig& c) { return c.scroll_bar_style != ScrollBarStyle::Default; }},
    SettingRule{WindowSetting::AllowLinkPreview, "allowLinkPreview",
                [](const WindowConfig& c) { return !c.allow_link_preview; }},
    SettingRule{WindowSetting::GeneralAutofillEnabled, "generalAutofillEnabled",
                [](const WindowConfig& c) { return !c.general_autofill_enabled; }},
    SettingRule{WindowSetting::LimitNavigationsToAppBoundDomains,
                "limitNavigationsToAppBoundDomains",
                [](const WindowConfig& c) { return c.limit_navigations_to_app_bound_domains; }},
    SettingRule{WindowSetting::Incognito, "incognito",
                [](const WindowConfig& c) { return c.incognito; },
                "cannot be carried out on this platform: the web view is not made, rather than "
                "made with data that outlives the run"},
    SettingRule{WindowSetting::DevtoolsClose, "devtools",
                [](const WindowConfig& c) { return c.devtools.value_or(false); },
                "is carried out in part on this platform: the developer tools open, and only "
                "their own window closes them"},
    SettingRule{WindowSetting::OtherSystems, "noRedirectionBitmap",
                [](const WindowConfig& c) { return c.no_redirection_bitmap; }},
    SettingRule{WindowSetting::OtherSystems, "acceptFirstMouse",
                [](const WindowConfig& c) { return c.accept_first_mouse; }},
    SettingRule{WindowSetting::OtherSystems, "disableInputAccessoryView",
                [](const WindowConfig& c) { return c.disable_input_accessory_view; }},
    SettingRule{WindowSetting::OtherSystems, "trafficLightPosition",
                [](const WindowConfig& c) { return c.traffic_light_position_x.has_value(); }},
    SettingRule{WindowSetting::OtherSystems, "tabbingIdentifier",
                [](const WindowConfig& c) { return c.tabbing_identifier.has_value(); }},
    SettingRule{WindowSetting::OtherSystems, "activityName",
                [](const WindowConfig& c) { return c.activity_name.has_value(); }},
    SettingRule{WindowSetting::OtherSystems, "createdByActivityName",
                [](const WindowConfig& c) { return c.created_by_activity_name.has_value(); }},
    SettingRule{WindowSetting::OtherSystems, "requestedBySceneIdentifier",
                [](const WindowConfig& c) { return c.requested_by_scene_identifier.has_value(); }},
};

}  // namespace

// For example, take window `main` (created, fullscreen) and window `aux` (not created, fullscreen)
// with `honoured` empty. The result is one line: "the setting `fullscreen` of window `main` has no
// effect on this platform and is ignored".
std::vector<std::string> ignored_settings(const std::vector<WindowConfig>& windows,
                                          std::span<const platform::WindowSetting> honoured) {
  std::vector<std::string> lines;
  for (const WindowConfig& window : windows) {
    // A window that is not created raises no line, whatever it asks for.
    if (!window.create) continue;
    // `honoured` is searched linearly for each rule, so the cost grows with the number of windows
    // times the number of rules times the size of `honoured`.
    for (const SettingRule& rule : kRules) {
      if (!rule.asks(window) ||
          std::find(honoured.begin(), honoured.end(), rule.setting) != honoured.end())
        continue;
      // A rule's `instead` text replaces the generic ending. For `incognito`, the line reads "...
      // of window `main` cannot be carried out on this platform: ...".
      lines.push_back("the setting `" + std::string(rule.key) + "` of window `" + window.label +
                      "` " +
                      (rule.instead ? rule.instead : "has no effect on this platform and is ignored"));
    }
  }
  // The result is empty when every asked-for setting is honoured, or when no window is created.
  return lines;
}

}  // namespace casement::detail
