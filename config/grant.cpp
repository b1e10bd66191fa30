// The permission grant of the main window, and the permission catalogues of the
// command groups it is made from. Tables in the order the product defines them.
#include <algorithm>
#include <array>
#include <string_view>

#include "veskora_config.hpp"

namespace veskora {
namespace {

// One command group: `commands` supplies the allow and deny permissions of its catalogue, and
// `granted` supplies both that catalogue's default set and the main window's grant. A name in
// `granted` that is missing from `commands` would put an allow- name in the default set that the
// catalogue never defines.
struct GroupTable {
  std::string_view group;
  std::vector<std::string_view> commands;  // every command of the group
  // Order matters only for the order of the catalogue's default set; `permission_grant` stores
  // keys in a map.
  std::vector<std::string_view> granted;   // its default set, by command name
};

// Built once, on the first call, as a function-local static, so the string_views always point at
// literals that outlive every caller. Both public functions read this one table, which keeps
// catalogues and grant in step.
const std::vector<GroupTable>& groups() {
  static const std::vector<GroupTable> table{
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}},
      {"window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
        "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
        "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
        "set_always_on_top", "set_background_color", "set_closable", "set_content_protected",
        "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
        "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
        "set_maximizable", "set_min_size", "set_minimizable", "set_position",
        "set_progress_bar", "set_resizable", "set_shadow", "set_size", "set_size_constraints",
        "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
        "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
        "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
        "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
        "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
        "webview_position", "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"app",
       {"app_hide", "app_show", "bundle_type", "casement_version", "default_window_icon", "exit",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "version"},
       {"version", "name", "casement_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"}},
      {"image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"resources", {"close"}, {"close"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
        "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
        "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
        "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
        "set_show_menu_on_left_click"}},
  };
  return table;
}

// Swaps each underscore for a hyphen and leaves every other character as it is, e.g. "is_absolute"
// becomes "is-absolute" and "set_as_app_menu" becomes "set-as-app-menu".
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The command's key, e.g. "plugin:window|set_title". The catalogue's allow and deny lists and the
// grant's map all use this same spelling, so a command is matched only if both sides build it
// here.
std::string key_of(std::string_view group, std::string_view command) {
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

}  // namespace

// Each command gets two permissions: "allow-<kebab>" with the key in its first list, and
// "deny-<kebab>" with the key in its second. The "path" group, for example, has 8 commands, so its
// catalogue holds 16 permissions and an 8-name default set.
std::vector<casement::PermissionCatalogue> permission_catalogues() {
  std::vector<casement::PermissionCatalogue> catalogues;
  // The "core" catalogue has no permissions of its own. Its default set only points at each
  // group's default, e.g. "core:path:default", one entry per table row in table order.
  casement::PermissionCatalogue core{"core", {}, {}};
  for (const GroupTable& g : groups()) {
    casement::PermissionCatalogue c{std::string(g.group), {}, {}};
    for (std::string_view command : g.commands) {
      c.permissions.push_back({"allow-" + kebab(command), {key_of(g.group, command)}, {}});
      c.permissions.push_back({"deny-" + kebab(command), {}, {key_of(g.group, command)}});
    }
    for (std::string_view command : g.granted) c.default_set.push_back("allow-" + kebab(command));
    core.default_set.push_back("core:" + std::string(g.group) + ":default");
    catalogues.push_back(std::move(c));
  }
  // Core is put in front only after the loop, because the loop fills its default set. The result
  // is core first, then one catalogue per group in table order.
  catalogues.insert(catalogues.begin(), std::move(core));
  return catalogues;
}

// Built straight from the `granted` lists, not by resolving the catalogues. Each granted key maps
// to exactly one entry, and assignment with `=` makes a repeated name overwrite its earlier entry
// instead of adding a second one.
casement::Grant permission_grant() {
  casement::Grant grant;
  // One shared entry for every key: a local origin and the label "main", with the other two fields
  // left empty and unset.
  const casement::GrantEntry main_only{casement::LocalOrigin{}, {"main"}, {}, std::nullopt};
  for (const GroupTable& g : groups())
    for (std::string_view command : g.granted) grant.allowed[key_of(g.group, command)] = {main_only};
  grant.has_app_manifest = false;
  return grant;
}

}  // namespace veskora
