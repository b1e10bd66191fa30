"""Find in page: Ctrl+F opens the shell's find bar over the page, which counts the matches
regardless of case and moves through them with Enter, Shift+Enter, F3, Shift+F3, Ctrl+G
and Ctrl+Shift+G, wrapping around; Escape closes it, clears the search and gives the page
its keys back; the page keeps its size throughout; a page that takes Ctrl+F itself keeps
it; a pop-up has a find bar of its own."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "find-bar.png")

# Three matches of "apple" in three cases, each in an element of its own, and a word that
# only looks like one ("applet" is a fourth match, as a browser's find counts it). The page
# reports where its selection is whenever it changes, and its size.
BODY = """
<h1>Shortlist</h1>
<p>First <b id="m1">Apple</b> Ltd, then <b id="m2">apple</b> farms, and <b id="m3">APPLE</b> stores.</p>
<p>Nothing else here but <b id="m4">applets</b>.</p>
<script>
let last = "";
function where() {
  const s = getSelection();
  const node = s.anchorNode && (s.anchorNode.nodeType === 1 ? s.anchorNode : s.anchorNode.parentElement);
  return {text: s.toString(), id: node ? node.id : null};
}
setInterval(() => {
  const now = JSON.stringify(where());
  if (now !== last) { last = now; report("selection", where()); }
}, 50);
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier", {width: innerWidth, height: innerHeight});
  if (e.key === "F4") report("selection-now", where());
});
addEventListener("resize", () => report("resized", {width: innerWidth, height: innerHeight}));
</script>
"""

KEEPER = """
<p>A page with a search of its own: apple.</p>
<script>
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier");
  if (e.ctrlKey && e.key === "f") { e.preventDefault(); report("kept"); }
});
</script>
"""

# The find bars the program shows: each one's field, whether it is on screen, what it
# holds and the count beside it.
READER = r"""
def states(acc):
    s = acc.get_state_set()
    return {"showing": s.contains(Atspi.StateType.SHOWING), "focused": s.contains(Atspi.StateType.FOCUSED)}

def text(acc):
    t = acc.get_text_iface()
    return t.get_text(0, t.get_character_count()) if t else acc.get_name()

bars = []
for app in program_apps():
    for window in children(app):
        entries = [e for e in find(window, ("entry", "text")) if e.get_name() == "Find in page"]
        counts = [c for c in find(window, ("label",)) if c.get_name() == "Matches"]
        for entry, count in zip(entries, counts):
            bars.append(dict(window=window.get_name(), text=text(entry), count=text(count),
                             **states(entry)))
print(json.dumps(bars))
"""


class Find(GuiTest):
    def start(self, body):
        self.program = self.launch(page(body))
        self.window = self.open_window(self.program)
        return self.keys_reach_page(self.program)

    def bars(self):
        return self.display.accessibility(READER)

    def bar(self, test, what, window=harness.TITLE):
        def probe():
            found = [b for b in self.bars() if b["window"] == window]
            return found[0] if found and test(found[0]) else None
        return wait_for(what, probe)

    def selected(self, expected):
        return self.server.report("selection", where=self.program.running,
                                  match=lambda r: r["id"] == expected)

    def test_the_bar_finds_counts_and_moves_through_the_matches(self):
        size = self.start(BODY)
        self.assertFalse(self.bar(lambda b: True, "the closed find bar")["showing"])
        self.display.key("ctrl+f")
        self.bar(lambda b: b["showing"] and b["focused"], "the find bar, focused")
        self.display.x("xdotool", "type", "--delay", "30", "APPLE")
        self.bar(lambda b: b["count"] == "4 matches", "the count of 4 matches")
        # The first match is found as the text is typed; each key moves on from there,
        # around the end and back.
        first = self.selected("m1")
        self.assertEqual(first["text"].lower(), "apple")
        os.makedirs(harness.ARTIFACTS, exist_ok=True)
        x, y, width, height = self.display.geometry(self.window)
        self.display.screenshot(ARTIFACT, crop=(x, y, width, 300))
        for keys, expected in (("Return", "m2"), ("Return", "m3"), ("Return", "m4"), ("Return", "m1"),
                               ("shift+Return", "m4"), ("shift+Return", "m3"), ("F3", "m4"),
                               ("shift+F3", "m3"), ("ctrl+g", "m4"), ("ctrl+shift+g", "m3")):
            with self.subTest(keys=keys):
                self.display.key(keys)
                self.assertEqual(self.selected(expected)["text"].lower(), "apple")
        # A text that is not there.
        self.display.key("ctrl+a")
        self.display.x("xdotool", "type", "--delay", "30", "pear")
        self.bar(lambda b: b["count"] == "No matches", "No matches")

        # Escape closes it; the page has its keys again, and the same size as before.
        self.display.key("Escape")
        self.bar(lambda b: not b["showing"], "the find bar to close")
        self.display.key("F2")
        after = self.server.report("barrier", where=self.program.running)
        self.assertEqual((after["width"], after["height"]), (size["width"], size["height"]))
        with self.assertRaises(harness.Timeout):
            self.server.report("resized", timeout=0.5)

        # Opened again, it still holds its text, found again and selected for typing over.
        self.display.key("ctrl+f")
        self.bar(lambda b: b["showing"] and b["text"] == "pear" and b["count"] == "No matches",
                 "the find bar again, with its text")
        self.display.x("xdotool", "type", "--delay", "30", "stores")
        self.bar(lambda b: b["text"] == "stores" and b["count"] == "1 match", "1 match")
        self.display.key("Escape")
        self.bar(lambda b: not b["showing"], "the find bar to close")
        # F3 with the bar closed opens it with the text it kept and finds on.
        self.display.key("F3")
        self.bar(lambda b: b["showing"] and b["text"] == "stores", "F3 to open the find bar")
        self.display.key("Escape")
        self.keys_reach_page(self.program)
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_a_page_that_takes_ctrl_f_keeps_it(self):
        self.start(KEEPER)
        self.display.key("ctrl+f")
        self.server.report("kept", where=self.program.running)
        self.display.key("F2")
        self.server.report("barrier", where=self.program.running)
        self.assertEqual([b for b in self.bars() if b["showing"]], [])
        # F3 is no key of the page's: it opens the bar.
        self.display.key("F3")
        self.bar(lambda b: b["showing"], "the find bar after F3")

    def test_a_pop_up_finds_in_its_own_page(self):
        self.server.files["/pop"] = page("<p>Only the pop-up says kiwi, kiwi.</p>")
        self.start(BODY + '<script>document.addEventListener("keydown", (e) => { if (e.key === "o") window.open("/pop", "_blank", "width=500,height=400"); });</script>')
        self.display.key("o")
        popup = self.display.window("Test page")
        self.display.x("xdotool", "windowactivate", "--sync", str(popup), check=False)
        self.display.key("ctrl+f")
        self.bar(lambda b: b["showing"], "the pop-up's find bar", window="Test page")
        self.display.x("xdotool", "type", "--delay", "30", "kiwi")
        self.bar(lambda b: b["count"] == "2 matches", "2 matches in the pop-up", window="Test page")
        # The shell's window has its own bar, still closed.
        self.assertFalse([b for b in self.bars() if b["window"] == harness.TITLE][0]["showing"])


if __name__ == "__main__":
    harness.main()
