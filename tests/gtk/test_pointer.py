"""The pointer over a page: the mouse's back and forward buttons (8 and 9) move the history of
the window they are pressed in, a pop-up's as well, and never reach the page as presses;
a link's address shows at the bottom left while the pointer is on the link, goes when it
leaves, and lets clicks through to the page beneath."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "link-address.png")

# Every page reports when it is shown, with a count that survives navigations; where the
# pointer is (screen and page coordinates, so that the test can aim at an element), and
# every press the page receives.
SHOWN = """
<script>
window.addEventListener("pageshow", () => {
  const seq = Number(sessionStorage.getItem("seq") || 0) + 1;
  sessionStorage.setItem("seq", String(seq));
  report("shown", {page: document.body.dataset.page, seq});
});
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier");
  if (e.key === "n") location.href = document.body.dataset.next;
  if (e.key === "o") window.open("/pa", "_blank", "width=600,height=500");
});
document.addEventListener("mousedown", (e) => report("pressed", {button: e.button}));
let reported = false;
document.addEventListener("mousemove", (e) => {
  if (!reported) {
    reported = true;
    report("pointer", {dx: e.screenX - e.clientX, dy: e.screenY - e.clientY});
  }
});
function rect(id) {
  const r = document.getElementById(id).getBoundingClientRect();
  return {x: r.left + r.width / 2, y: r.top + r.height / 2};
}
</script>
"""

LINKS = """
<p style="position:absolute; left:300px; top:200px">Candidate:
  <a id="profile" href="/candidates/42?tab=notes&amp;view=full">Jane Doe</a></p>
<a id="corner" href="/corner" style="position:fixed; left:2px; bottom:2px">bottom link</a>
<p id="empty" style="position:absolute; left:300px; top:400px">Nothing here.</p>
<a id="huge" style="position:absolute; left:300px; top:500px">a very long address</a>
<script>
document.getElementById("huge").href = "data:text/plain," + "x".repeat(3000000);
window.addEventListener("load", () => report("places", {profile: rect("profile"), corner: rect("corner"),
                                                        empty: rect("empty"), huge: rect("huge")}));
</script>
"""

# The link address label: on screen or not, and what it says.
READER = r"""
found = []
for app in program_apps():
    for window in children(app):
        for label in find(window, ("label",)):
            t = label.get_text_iface()
            if t is not None and label.get_name() == "Link address":
                s = label.get_state_set()
                found.append({"window": window.get_name(), "text": t.get_text(0, t.get_character_count()),
                              "showing": s.contains(Atspi.StateType.SHOWING)})
print(json.dumps(found))
"""


def body(name, following="/"):
    return page(SHOWN).replace("<body>", f"<body data-page='{name}' data-next='{following}'>")


class Pointer(GuiTest):
    def start(self, first):
        self.program = self.launch(first)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program)

    def shown(self, name):
        return self.server.report("shown", where=self.program.running, match=lambda r: r["page"] == name)

    def offset(self, window):
        """Where the page's top left corner is on the screen, from the page's own mouse event."""
        x, y, width, height = self.display.geometry(window)
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2))
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 2 + 5), str(y + height // 2 + 5))
        moved = self.server.report("pointer", where=self.program.running)
        return moved["dx"], moved["dy"]

    def press(self, button, window):
        x, y, width, height = self.display.geometry(window)
        # Without --sync, which waits for a move that never comes when the pointer is there
        # already; the server takes the move and the click in this order all the same.
        self.display.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", str(button))

    def test_back_and_forward_buttons_move_the_history_and_never_reach_the_page(self):
        self.server.files["/b"] = body("b")
        self.start(body("a", "/b"))
        self.shown("a")
        self.display.key("n")
        self.shown("b")
        self.server.clear()
        for button, expected in ((8, "a"), (9, "b"), (8, "a")):
            with self.subTest(button=button):
                self.press(button, self.window)
                self.assertEqual(self.shown(expected)["page"], expected)
        self.display.key("F2")
        reports = []
        self.server.report("barrier", where=self.program.running)
        while not self.server.reports.empty():
            reports.append(self.server.reports.get_nowait())
        # The engine would have passed them on as presses of the main button.
        self.assertEqual([r for r in reports if r["kind"] == "pressed"], [])
        # A real main-button press still reaches the page.
        self.press(1, self.window)
        self.assertEqual(self.server.report("pressed", where=self.program.running)["button"], 0)

    def test_the_buttons_move_the_pop_up_they_are_pressed_in(self):
        self.server.files["/b"] = body("b")
        self.server.files["/pa"] = body("pa", "/pb")
        self.server.files["/pb"] = body("pb")
        self.start(body("a", "/b"))
        self.display.key("n")
        self.shown("b")
        self.display.key("o")
        self.shown("pa")
        popup = self.display.window("Test page")
        self.display.x("xdotool", "windowactivate", "--sync", str(popup), check=False)
        self.keys_reach_page(self.program)
        self.display.key("n")
        self.shown("pb")
        self.server.clear()
        self.press(8, popup)
        self.assertEqual(self.server.report("shown", where=self.program.running)["page"], "pa")
        self.press(9, popup)
        self.assertEqual(self.server.report("shown", where=self.program.running)["page"], "pb")
        # The main window stayed where it was.
        with self.assertRaises(harness.Timeout):
            self.server.report("shown", timeout=2, match=lambda r: r["page"] in ("a", "b"))

    def labels(self):
        return [label for label in self.display.accessibility(READER) if label["window"] == harness.TITLE]

    def label(self, test, what):
        return wait_for(what, lambda: next((lb for lb in self.labels() if test(lb)), None))

    def test_a_link_shows_its_address_while_the_pointer_is_on_it(self):
        self.server.files["/corner"] = body("corner")
        self.start(page(LINKS + SHOWN).replace("<body>", "<body data-page='links'>"))
        places = self.server.report("places", where=self.program.running)
        dx, dy = self.offset(self.window)

        def move_to(name):
            spot = places[name]
            self.display.x("xdotool", "mousemove", "--sync", str(int(dx + spot["x"])), str(int(dy + spot["y"])))

        self.assertFalse(self.label(lambda lb: True, "the link address label")["showing"])
        move_to("profile")
        shown = self.label(lambda lb: lb["showing"], "the link's address")
        self.assertEqual(shown["text"], "http://localhost:3000/candidates/42?tab=notes&view=full")
        x, y, width, height = self.display.geometry(self.window)
        self.display.screenshot(ARTIFACT, crop=(x, y + height - 120, 700, 120))
        move_to("empty")
        self.label(lambda lb: not lb["showing"], "the address to go off the link")
        # An address of megabytes shows its beginning.
        move_to("huge")
        long = self.label(lambda lb: lb["showing"] and lb["text"].startswith("data:"), "the long address")
        self.assertEqual(len(long["text"]), 2001)
        self.assertTrue(long["text"].endswith("x\u2026"))
        move_to("profile")
        self.label(lambda lb: lb["showing"], "the address again")
        # Out of the window altogether.
        self.display.x("xdotool", "mousemove", "--sync", str(x + width + 50), str(y + height // 2))
        self.label(lambda lb: not lb["showing"], "the address to go when the pointer leaves")

        # The label over the bottom left corner lets the click through to the link beneath.
        move_to("corner")
        self.label(lambda lb: lb["showing"] and lb["text"].endswith("/corner"), "the corner link's address")
        self.display.x("xdotool", "click", "1")
        self.shown("corner")
        self.label(lambda lb: not lb["showing"], "the address to go with its page")


if __name__ == "__main__":
    harness.main()
