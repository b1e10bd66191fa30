"""Spell checking in the page's editable fields, in the user's language: a misspelled word's
context menu offers the dictionary's suggestions, "Ignore" and "Add to Dictionary" beside
the engine's editing items; a suggestion replaces the word; a word added to the dictionary
is no longer marked, in this run and the next; a locale without a dictionary falls back to
English."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

# A rich-text field and a plain text area; the page reports where a word of either is (in
# page coordinates), where the page is on the screen, and what the fields hold.
BODY = """
<div id="note" contenteditable="true" style="position:absolute; left:40px; top:60px; width:700px;
     font: 20px sans-serif; padding: 4px; border: 1px solid #888">We will recieve the candidate tomorrow</div>
<textarea id="plain" style="position:absolute; left:40px; top:160px; width:700px; height:60px;
     font: 20px monospace; padding: 4px">Our Veskoran recruiters</textarea>
<script>
function wordAt(id, word) {
  const field = document.getElementById(id);
  if (field.tagName === "TEXTAREA") {
    // A monospace field: the word's column times the width of one character.
    const canvas = document.createElement("canvas").getContext("2d");
    canvas.font = getComputedStyle(field).font;
    const column = field.value.indexOf(word);
    const r = field.getBoundingClientRect();
    const w = canvas.measureText("x").width;
    const style = getComputedStyle(field);
    const left = r.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
    return {x: left + (column + word.length / 2) * w, y: r.top + parseFloat(style.paddingTop) + 12};
  }
  const text = field.firstChild;
  const range = document.createRange();
  const at = text.data.indexOf(word);
  range.setStart(text, at);
  range.setEnd(text, at + word.length);
  const r = range.getBoundingClientRect();
  return {x: r.left + r.width / 2, y: r.top + r.height / 2};
}
function values() {
  return {note: document.getElementById("note").textContent, plain: document.getElementById("plain").value};
}
let reported = false;
document.addEventListener("mousemove", (e) => {
  if (!reported) { reported = true; report("pointer", {dx: e.screenX - e.clientX, dy: e.screenY - e.clientY}); }
});
document.addEventListener("input", () => report("input", values()));
document.addEventListener("keydown", (e) => { if (e.key === "F2") report("barrier"); });
window.addEventListener("load", () => {
  document.getElementById("note").focus();
  report("places", {recieve: wordAt("note", "recieve"), veskoran: wordAt("plain", "Veskoran"),
                    candidate: wordAt("note", "candidate")});
});
</script>
"""

# The context menu on screen: its items' names, in order, and whether each can be chosen.
MENU = r"""
items = []
for app in program_apps():
    for window in children(app):
        # The menu bar's own menus are not the context menu.
        for menu in find(window, ("menu bar", "menu", "popup menu")):
            if menu.get_role_name() == "menu bar" or not menu.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            for item in children(menu):
                if item.get_role_name() in ("menu item", "check menu item") and item.get_name():
                    items.append([item.get_name(), item.get_state_set().contains(Atspi.StateType.SENSITIVE)])
print(json.dumps(items))
"""

# Chooses the context menu's item of the given name, as a click would.
CHOOSE = r"""
chosen = False
for app in program_apps():
    for window in children(app):
        for menu in find(window, ("menu bar", "menu", "popup menu")):
            if menu.get_role_name() == "menu bar":
                continue
            for item in children(menu):
                if not chosen and item.get_name() == sys.argv[1]:
                    item.get_action_iface().do_action(0)
                    chosen = True
print(json.dumps(chosen))
"""


class Spelling(GuiTest):
    def start(self, home=None, extra_env=None):
        self.program = self.launch(page(BODY), home=home, extra_env=extra_env)
        self.window = self.open_window(self.program)
        self.places = self.server.report("places", where=self.program.running)
        self.keys_reach_page(self.program)
        x, y, width, height = self.display.geometry(self.window)
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 40))
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 2 + 5), str(y + height - 35))
        moved = self.server.report("pointer", where=self.program.running)
        self.offset = moved["dx"], moved["dy"]

    def menu(self):
        return [name for name, _ in self.display.accessibility(MENU)]

    def spot(self, word):
        spot = self.places[word]
        return int(self.offset[0] + spot["x"]), int(self.offset[1] + spot["y"])

    def menu_on(self, word, ready=lambda items: True):
        """Opens the context menu on `word` and returns the names of the items that can be
        chosen (every item's name is kept in every_item). The menu is opened again until
        `ready` says it is as it should be: the engine's checker may still be loading its
        dictionary when the page is first shown."""
        def opened():
            # Without --sync, which waits for a move that never comes when the pointer is there
            # already.
            x, y = self.spot(word)
            self.display.x("xdotool", "mousemove", str(x), str(y), "click", "3")
            items = wait_for(f"the context menu on {word!r}", lambda: self.display.accessibility(MENU))
            enabled = [name for name, sensitive in items if sensitive]
            self.every_item = [name for name, _ in items]
            if ready(enabled):
                return enabled
            self.close_menu()
        return wait_for(f"the context menu on {word!r} as expected", opened)

    def close_menu(self):
        self.display.key("Escape")
        wait_for("the context menu to close", lambda: not self.menu())

    def choose(self, name):
        self.assertTrue(self.display.accessibility(CHOOSE, name), f"no item {name!r} in the menu")

    def test_suggestions_replace_a_misspelled_word(self):
        self.start()
        items = self.menu_on("recieve", lambda items: "Add to Dictionary" in items)
        self.assertIn("receive", items)
        suggestions = items[: items.index("Ignore")] if "Ignore" in items else items
        self.assertIn("receive", suggestions)
        for name in ("Ignore", "Add to Dictionary"):
            self.assertIn(name, items)
        # The engine's own names for them are gone, its editing items are still there.
        self.assertNotIn("Learn Spelling", items)
        self.assertNotIn("Ignore Spelling", items)
        self.assertTrue({"Cut", "Copy", "Paste"} <= set(self.every_item), self.every_item)
        self.display.screenshot(os.path.join(harness.ARTIFACTS, "spelling-menu.png"))
        self.choose("receive")
        typed = self.server.report("input", where=self.program.running)
        self.assertEqual(typed, {"kind": "input", "note": "We will receive the candidate tomorrow",
                                 "plain": "Our Veskoran recruiters"})
        # A word that is spelled right has no suggestions and nothing to add.
        items = self.menu_on("candidate")
        self.assertNotIn("Add to Dictionary", items)
        self.assertNotIn("Ignore", items)
        self.close_menu()

    def test_a_word_added_to_the_dictionary_stays_added(self):
        home = self.new_home()
        self.start(home=home)
        # In a text area that has not had the focus yet.
        items = self.menu_on("veskoran", lambda items: "Add to Dictionary" in items)
        self.choose("Add to Dictionary")
        wait_for("the menu to close", lambda: not self.menu())
        # The user's own dictionary is in the private home's configuration folder.
        personal = os.path.join(home, "config", "enchant")

        def words():
            found = []
            for name in os.listdir(personal) if os.path.isdir(personal) else ():
                with open(os.path.join(personal, name), encoding="utf-8") as f:
                    found += f.read().split()
            return found
        wait_for("the word in the user's dictionary", lambda: "Veskoran" in words())
        self.menu_on("veskoran")
        # A word of the dictionary: nothing to suggest, ignore or add.
        self.assertNotIn("Add to Dictionary", self.every_item)
        self.assertNotIn("Ignore", self.every_item)
        self.close_menu()
        self.programs[-1].stop()
        self.start(home=home)
        self.menu_on("veskoran")
        self.assertNotIn("Add to Dictionary", self.every_item)
        self.assertNotIn("Ignore", self.every_item)
        self.close_menu()

    def test_a_locale_without_a_dictionary_checks_in_english(self):
        env = {"LANG": "fr_FR.UTF-8", "LANGUAGE": "fr_FR:fr", "LC_ALL": "", "LC_MESSAGES": ""}
        self.start(extra_env=env)
        self.assertIn("receive", self.menu_on("recieve", lambda items: "receive" in items))
        self.close_menu()


if __name__ == "__main__":
    harness.main()
