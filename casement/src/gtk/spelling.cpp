// Spell checking: the user's languages that have a dictionary (enchant, the engine's own
// checker), and the engine's spelling items in the context menu.
#include "gtk/spelling.hpp"

#include <enchant.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "gtk/gobject_ptr.hpp"

namespace casement::gtk {
namespace {

constexpr const char* kFallback = "en_US";

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string tag_of(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '-', '_');
  return tag;
}

std::string language_of(std::string_view tag) { return std::string(tag.substr(0, tag.find('_'))); }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The installed dictionary for a bare language: a region the user's names mention, else
// the language's own country (de_DE, fr_FR), else en_US for English, else the first.
std::string region_for(const std::string& language, const std::vector<std::string>& tags,
                       const std::vector<std::string>& installed) {
  std::vector<std::string> of_language;
  for (const std::string& d : installed)
    if (language_of(d) == language && d.size() > language.size()) of_language.push_back(d);
  if (of_language.empty()) return {};
  std::sort(of_language.begin(), of_language.end());
  auto has = [&](const std::string& d) {
    return std::find(of_language.begin(), of_language.end(), d) != of_language.end();
  };
  for (const std::string& t : tags)
    if (language_of(t) == language && t != language && has(t)) return t;
  if (std::string own = language + "_" + upper(language); has(own)) return own;
  if (language == "en" && has(kFallback)) return kFallback;
  return of_language.front();
}

void add_installed(const char* tag, const char*, const char*, const char*, void* out) {
  if (tag) static_cast<std::vector<std::string>*>(out)->emplace_back(tag);
}

// The engine's spelling items, named as users know them from other programs.
struct SpellingName {
  WebKitContextMenuAction action;
  const char* label;
};
constexpr SpellingName kSpellingNames[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignore"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Add to Dictionary"},
};

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  shielded([&] {
    const guint count = webkit_context_menu_get_n_items(menu);
    for (guint i = 0; i < count; ++i) {
      WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
      const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
      for (const SpellingName& name : kSpellingNames) {
        if (action != name.action) continue;
        // The same engine action under another label, in the same place, and as able to be
        // chosen as the engine made it (it needs the word selected).
        WebKitContextMenuItem* renamed =
            webkit_context_menu_item_new_from_stock_action_with_label(action, name.label);
        GAction* was = webkit_context_menu_item_get_gaction(item);
        GAction* is = webkit_context_menu_item_get_gaction(renamed);
        if (!G_IS_SIMPLE_ACTION(is)) {
          g_object_ref_sink(renamed);
          g_object_unref(renamed);
          break;
        }
        g_simple_action_set_enabled(G_SIMPLE_ACTION(is), !was || g_action_get_enabled(was));
        webkit_context_menu_insert(menu, renamed, static_cast<gint>(i));
        webkit_context_menu_remove(menu, item);
        break;
      }
    }
  });
  return FALSE;  // the engine shows its menu
}

// WebKitGTK offers a misspelled word's suggestions on a right click, which puts the caret
// in the word, but ignores and adds to the dictionary only a selected word, and selects
// none. So a script of ours, in a world of its own, selects the word around the caret when
// an editable field's context menu is asked for, before the engine makes the menu (after
// the page's own listeners would be too late for it).
constexpr const char* kSpellingWorld = "casement-spelling";
constexpr const char* kSelectWordScript = R"JS(
(() => {
  const letter = /[\p{L}\p{M}\p{N}'\u2019]/u;
  const around = (text, at) => {
    let start = at, end = at;
    while (start > 0 && letter.test(text[start - 1])) start--;
    while (end < text.length && letter.test(text[end])) end++;
    while (start < end && !/[\p{L}\p{N}]/u.test(text[start])) start++;
    while (end > start && !/[\p{L}\p{N}]/u.test(text[end - 1])) end--;
    return [start, end];
  };
  addEventListener("contextmenu", (event) => {
    if (!event.isTrusted) return;
    const field = event.target;
    if (field instanceof HTMLTextAreaElement ||
        (field instanceof HTMLInputElement && (field.type === "text" || field.type === "search"))) {
      if (field.selectionStart !== field.selectionEnd || field.readOnly || field.disabled) return;
      const [start, end] = around(field.value, field.selectionStart);
      if (start < end) field.setSelectionRange(start, end);
      return;
    }
    const selection = getSelection();
    const node = selection.anchorNode;
    if (!selection.isCollapsed || !node || node.nodeType !== Node.TEXT_NODE ||
        !node.parentElement || !node.parentElement.isContentEditable) return;
    const [start, end] = around(node.data, selection.anchorOffset);
    if (start < end) selection.setBaseAndExtent(node, start, node, end);
  }, true);
})();
)JS";

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string>& names,
                                            const std::vector<std::string>& installed) {
  std::vector<std::string> tags;
  for (const std::string& name : names)
    if (std::string tag = tag_of(name); !tag.empty()) tags.push_back(tag);
  auto is_installed = [&](const std::string& tag) {
    return std::find(installed.begin(), installed.end(), tag) != installed.end();
  };
  std::vector<std::string> chosen;
  auto language_chosen = [&](const std::string& tag) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const std::string& c) { return language_of(c) == language_of(tag); });
  };
  for (const std::string& tag : tags) {
    std::string dictionary = is_installed(tag) ? tag
                             : tag.find('_') == std::string::npos
                                 ? region_for(tag, tags, installed)
                                 : std::string();
    // One dictionary for each language: the user's first choice of it.
    if (!dictionary.empty() && !language_chosen(dictionary)) chosen.push_back(dictionary);
  }
  if (chosen.empty()) chosen.emplace_back(kFallback);
  return chosen;
}

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  std::vector<std::string> installed;
  if (EnchantBroker* broker = enchant_broker_init()) {
    enchant_broker_list_dicts(broker, add_installed, &installed);
    enchant_broker_free(broker);
  }
  const std::vector<std::string> languages = spelling_languages(names, installed);
  std::vector<const gchar*> list;
  for (const std::string& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

void watch_spelling_menus(WebKitWebView* view) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kSelectWordScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kSpellingWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace casement::gtk
