"""The Edit menu acting on a text field of the page: every entry chosen from the menu bar,
typed combinations acting once, and a screenshot of the open menu."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

MENU_PAGE = page(
    """
<input id="field" value="alpha beta" style="width:400px">
<script>
const field = document.getElementById("field");
const counts = {copy: 0, cut: 0, paste: 0, ctrlKeys: {}};
function state(kind) {
  report(kind, {value: field.value, selected: field.value.slice(field.selectionStart, field.selectionEnd),
                counts, focused: document.activeElement === field, zoom: [innerWidth, devicePixelRatio]});
}
for (const name of ["copy", "cut", "paste"]) document.addEventListener(name, () => { counts[name]++; });
document.addEventListener("keydown", (e) => {
  if (e.ctrlKey && e.key.length === 1) {
    const k = e.key.toLowerCase();
    counts.ctrlKeys[k] = (counts.ctrlKeys[k] || 0) + 1;
  }
  if (e.key === "F2") state("barrier");
});
window.addEventListener("load", () => { field.focus(); field.setSelectionRange(0, 5); state("loaded"); });
</script>
"""
)

ARTIFACT = os.path.join(harness.ARTIFACTS, "window-menu.png")


class EditMenu(GuiTest):
    def setUp(self):
        super().setUp()
        self.program = self.launch(MENU_PAGE)
        self.server.report("loaded", where=self.program.running)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program)

    def page_state(self):
        """The field after everything sent before has been handled: F2 goes through the
        same key path, after any key the menu sent."""
        self.display.key("F2")
        return self.server.report("barrier", where=self.program.running)

    def state_where(self, what, test):
        """The field's state once `test` holds: what the menu sends and the engine's own
        second pass over a key may come after a key typed later, so the test asks until
        the page shows the outcome, then once more so that a repeat would show too."""
        found = wait_for(what, lambda: (lambda st: st if test(st) else None)(self.page_state()))
        again = self.page_state()
        self.assertEqual((again["value"], again["counts"]), (found["value"], found["counts"]),
                         f"the page changed again after {what}")
        return again

    def choose(self, *keys):
        """Opens Edit from the menu bar with F10 and picks an entry with the menu's own
        keyboard navigation (Down enters the drop-down, then a mnemonic or arrows)."""
        self.display.key("F10")
        self.display.key("Down")
        self.display.key(*keys)

    def wait_drop_down(self):
        # The drop-down is a window of the program's own beside the main window.
        wait_for("the drop-down to open", lambda: len(self.display.x(
            "xdotool", "search", "--onlyvisible", "--class", "veskora-crm", check=False).split()) > 1)

    def ctrl_counts(self, state):
        return {k: v for k, v in state["counts"]["ctrlKeys"].items()}

    def test_each_entry_acts_on_the_focused_field(self):
        # Copy (mnemonic C) copies the selection, and the page sees one copy.
        self.choose("c")
        wait_for("the selection on the clipboard", lambda: self.display.clipboard() == "alpha")
        state = self.state_where("the copy", lambda st: st["counts"]["copy"] >= 1)
        self.assertEqual(state["counts"]["copy"], 1)
        self.assertEqual(self.ctrl_counts(state), {"c": 1})

        # Select All (mnemonic A) selects the whole field.
        self.choose("a")
        self.state_where("the whole field selected", lambda st: st["selected"] == "alpha beta")

        # Paste (mnemonic P) replaces the selection with the clipboard's text.
        self.display.set_clipboard("pasted text")
        self.choose("p")
        state = self.state_where("the paste", lambda st: st["value"] == "pasted text")
        self.assertEqual(state["counts"]["paste"], 1)

        # Cut (mnemonic T) takes the selection out onto the clipboard.
        self.choose("a")
        self.state_where("the whole field selected", lambda st: st["selected"] == "pasted text")
        self.choose("t")
        state = self.state_where("the cut", lambda st: st["value"] == "")
        self.assertEqual(state["counts"]["cut"], 1)
        wait_for("the cut text on the clipboard", lambda: self.display.clipboard() == "pasted text")

        # Undo (first entry, no mnemonic) brings it back; Redo (second) takes it out again.
        self.choose("Return")
        self.state_where("the undo", lambda st: st["value"] == "pasted text")
        self.choose("Down", "Return")
        state = self.state_where("the redo", lambda st: st["value"] == "")
        self.assertEqual(self.ctrl_counts(state), {"c": 1, "a": 2, "v": 1, "x": 1, "z": 1, "y": 1})

    def test_the_menu_opens_with_the_mouse(self):
        x, y, width, height = self.display.geometry(self.window)
        menu_bar = height - 900
        self.display.click(x + 15, y + menu_bar // 2)
        self.wait_drop_down()
        self.display.key("Down", "a")
        self.state_where("the whole field selected", lambda st: st["selected"] == "alpha beta")

    def test_typed_combinations_act_once(self):
        self.display.key("ctrl+c")
        wait_for("the selection on the clipboard", lambda: self.display.clipboard() == "alpha")
        state = self.state_where("the copy", lambda st: st["counts"]["copy"] >= 1)
        self.assertEqual(state["counts"]["copy"], 1)
        self.assertEqual(self.ctrl_counts(state), {"c": 1})

        # With nothing selected the page leaves Ctrl+C unhandled: it comes back to the
        # window, whose Copy accelerator must not send it again.
        self.display.key("End")
        self.display.key("ctrl+c")
        state = self.state_where("the second Ctrl+C", lambda st: st["counts"]["ctrlKeys"].get("c") == 2)
        self.assertEqual(self.ctrl_counts(state), {"c": 2})
        self.assertEqual(self.display.clipboard(), "alpha")

        self.display.key("ctrl+a")
        self.state_where("the whole field selected", lambda st: st["selected"] == "alpha beta")
        self.display.key("ctrl+x")
        state = self.state_where("the cut", lambda st: st["value"] == "")
        self.assertEqual(state["counts"]["cut"], 1)
        self.display.key("ctrl+z")
        self.state_where("the undo", lambda st: st["value"] == "alpha beta")
        self.display.key("ctrl+y")
        state = self.state_where("the redo", lambda st: st["value"] == "")
        self.assertEqual(self.ctrl_counts(state), {"c": 2, "a": 1, "x": 1, "z": 1, "y": 1})

    def test_zoom_keys_change_nothing(self):
        before = self.page_state()["zoom"]
        self.assertEqual(before, [1440, 1])
        x, y, width, height = self.display.geometry(self.window)
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+KP_Add", "ctrl+0"):
            self.display.key(keys)
        self.display.x("xdotool", "keydown", "ctrl", "click", "--repeat", "3", "4", "click", "5",
                       "keyup", "ctrl")
        self.assertEqual(self.page_state()["zoom"], before)

    def test_screenshot_with_the_edit_menu_open(self):
        x, y, width, height = self.display.geometry(self.window)
        left, right, top, bottom = self.display.frame_extents(self.window)
        crop = (x - left, y - top, width + left + right, height + top + bottom)
        probe = os.path.join(self.homes[0], "probe.png")

        def page_painted():
            # The page's white (its field is near the top left) has replaced GTK's grey.
            self.display.screenshot(probe, crop=(x + 450, y + height - 300, 1, 1))
            return self.display.x("convert", probe, "-format", "%[hex:p{0,0}]", "info:").strip() == "FFFFFF"

        wait_for("the page to be painted", page_painted)
        self.display.key("F10")
        self.display.key("Down")
        self.wait_drop_down()
        self.display.screenshot(ARTIFACT, crop=crop)
        self.display.key("Escape", "Escape")
        self.assertTrue(os.path.getsize(ARTIFACT) > 0)


if __name__ == "__main__":
    harness.main()
