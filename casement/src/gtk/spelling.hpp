#pragma once
// Spell checking in every editable field of every page, in the languages of the user's
// locale that have a dictionary installed, with the engine's suggestions, "Ignore" and
// "Add to Dictionary" in the context menu of a misspelled word.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace casement::gtk {

// The languages to check, from the user's language names in order of preference (as
// g_get_language_names gives them: "de_DE.UTF-8", "de_DE", "de", "C", ...) and the
// dictionaries installed ("de_DE", "en_US", ...): each name without its codeset and
// modifier, when a dictionary of it is installed; a bare language ("de") when one of its
// regions is, preferring the region the user's names mention; no language twice. "en_US"
// when none of them has a dictionary.
std::vector<std::string> spelling_languages(const std::vector<std::string>& names,
                                            const std::vector<std::string>& installed);

// Turns spell checking on for a profile, in the user's languages.
void enable_spell_checking(WebKitWebContext* context);

// The context menu of a misspelled word keeps the engine's spelling items, named as users
// know them: "Ignore" and "Add to Dictionary"; the word under the pointer is selected for
// them.
void watch_spelling_menus(WebKitWebView* view);

}  // namespace casement::gtk
