"""The main window as the window manager and the page see it: title, content size,
centring, size limits, flags, icon, focus, maximise, and the ways it is closed."""

import os
import re
import socketserver
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

WINDOW_PAGE = page(
    """
<header data-casement-drag-region style="height:60px;background:#ccd">drag region</header>
<input id="field" autofocus>
<script>
const bridge = window.__CASEMENT_INTERNALS__;
async function sizes(kind) {
  const size = await bridge.invoke("plugin:window|inner_size");
  report(kind, {inner: [innerWidth, innerHeight], ratio: devicePixelRatio, bridge: size,
                focus: document.hasFocus(), title: document.title});
}
window.addEventListener("load", () => {
  document.getElementById("field").focus();
  document.title = "A title the page chose";
  sizes("loaded");
});
window.addEventListener("resize", () => sizes("resized"));
document.getElementById("field").addEventListener("input", (e) => report("typed", {value: e.target.value}));
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") sizes("barrier");
  if (e.key === "F3") bridge.invoke("plugin:window|is_maximized").then((value) => report("maximized", {value}));
});
</script>
"""
)


class WindowAtScale1(GuiTest):
    screen = (1920, 1200)
    scale = 1

    def start(self):
        program = self.launch(WINDOW_PAGE)
        loaded = self.server.report("loaded", where=program.running)
        window = self.open_window(program)
        return program, window, loaded

    def wait_maximized(self, program, value):
        def asked():
            self.display.key("F3")
            return self.server.report("maximized", where=program.running)["value"] == value
        wait_for(f"the window to report maximized = {value}", asked)

    def settled_geometry(self, window, predicate, what):
        return wait_for(what, lambda: (lambda g: g if predicate(g) else None)(self.display.geometry(window)))

    def test_content_area_size_position_and_limits(self):
        s = self.scale
        program, window, loaded = self.start()
        x, y, width, height = self.display.geometry(window)
        menu_bar = height - 900 * s

        # The content size is the web view's; the menu bar sits above it in the client area.
        self.assertEqual(width, 1440 * s)
        self.assertGreater(menu_bar, 0)
        self.assertLess(menu_bar, 60 * s)
        self.assertEqual(loaded["inner"], [1440, 900])
        self.assertEqual(loaded["ratio"], s)
        self.assertEqual(loaded["bridge"], {"width": 1440 * s, "height": 900 * s})

        # Centred: the client area in the middle of the screen (openbox has no panels).
        screen_w, screen_h = self.screen
        self.assertLessEqual(abs(x - (screen_w - width) // 2), 1, (x, width))
        self.assertLessEqual(abs(y - (screen_h - height) // 2), 1, (y, height))

        hints = self.display.normal_hints(window)
        self.assertEqual(hints.get("min"), (1100 * s, 700 * s + menu_bar))
        self.assertNotIn("max", hints)

        # Made smaller by the frame, it stops at the minimum content size...
        self.display.x("xdotool", "windowsize", str(window), str(600 * s), str(400 * s))
        self.settled_geometry(window, lambda g: g[2:] == (1100 * s, 700 * s + menu_bar),
                              "the window to stop at its minimum size")
        small = self.server.report("resized", where=program.running, match=lambda r: r["inner"] == [1100, 700])
        self.assertEqual(small["bridge"], {"width": 1100 * s, "height": 700 * s})

        # ...and grows without an upper limit.
        self.display.x("xdotool", "windowsize", str(window), str(1700 * s), str(1000 * s))
        self.settled_geometry(window, lambda g: g[2:] == (1700 * s, 1000 * s),
                              "the window to take the bigger size")

    def test_title_stays_when_the_page_changes_its_document_title(self):
        program, window, loaded = self.start()
        self.assertEqual(loaded["title"], "A title the page chose")
        # A key round trip through the page: whatever the title change caused has happened.
        self.display.key("F2")
        self.server.report("barrier", where=program.running)
        for name in ("WM_NAME", "_NET_WM_NAME"):
            self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, name), name)

    def test_flags_icon_and_focus(self):
        program, window, loaded = self.start()
        self.assertTrue(loaded["focus"], "the page did not have the focus when it loaded")
        # The web view has the keyboard focus without any click.
        self.display.x("xdotool", "type", "--delay", "20", "abc")
        self.server.report("typed", where=program.running, match=lambda r: r["value"] == "abc")
        self.assertEqual(int(self.display.x("xdotool", "getactivewindow").strip()), window)

        state = self.display.prop(window, "_NET_WM_STATE")
        for absent in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_FULLSCREEN",
                       "_NET_WM_STATE_MAXIMIZED_HORZ"):
            self.assertNotIn(absent, state)
        actions = self.display.prop(window, "_NET_WM_ALLOWED_ACTIONS")
        for present in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE",
                        "_NET_WM_ACTION_RESIZE"):
            self.assertIn(present, actions)
        left, right, top, bottom = self.display.frame_extents(window)
        self.assertGreater(top, 0, "the window has no title bar")

        # The default window icon, a square image made from the application's artwork.
        icon = re.search(r"Icon \((\d+) x (\d+)\)", self.display.prop(window, "_NET_WM_ICON"))
        self.assertIsNotNone(icon, "the window has no icon")
        self.assertEqual(icon.group(1), icon.group(2))
        self.assertGreaterEqual(int(icon.group(1)), 32)

    def test_drag_region_double_click_maximises_and_restores(self):
        s = self.scale
        program, window, loaded = self.start()
        x, y, width, height = self.display.geometry(window)
        menu_bar = height - 900 * s
        target = (x + 200 * s, y + menu_bar + 20 * s)
        self.display.x("xdotool", "mousemove", "--sync", str(target[0]), str(target[1]), "click",
                       "--repeat", "2", "--delay", "80", "1")
        wait_for("the window to be maximised",
                 lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.display.prop(window, "_NET_WM_STATE"))
        x, y, width, height = self.settled_geometry(window, lambda g: g[2] == self.screen[0],
                                                    "the maximised window to fill the screen's width")
        self.server.report("resized", where=program.running, match=lambda r: r["inner"][0] == width // s)
        # The toggle goes by the window's state as the toolkit knows it, which follows the
        # window manager's a moment later than the X server's geometry.
        self.wait_maximized(program, True)
        # Elsewhere in the region: at the same spot so soon after, the page would count
        # the clicks on as a triple click.
        self.display.x("xdotool", "mousemove", "--sync", str(x + 400 * s), str(y + menu_bar + 20 * s),
                       "click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window to be restored",
                 lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in self.display.prop(window, "_NET_WM_STATE"))
        self.settled_geometry(window, lambda g: g[2:] == (1440 * s, 900 * s + menu_bar),
                              "the window to come back to its size")


class WindowAtScale2(WindowAtScale1):
    screen = (3840, 2400)
    scale = 2


class Closing(GuiTest):
    def close_button(self, window):
        x, y, width, height = self.display.geometry(window)
        left, right, top, bottom = self.display.frame_extents(window)
        # openbox's default title bar layout ends with the close button.
        self.display.click(x + width + right - top // 2 - 2, y - top // 2)

    def alt_f4(self, window):
        self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.display.key("alt+F4")

    def test_closing_the_window_ends_the_program_cleanly(self):
        for name, close in (("close button", self.close_button), ("Alt+F4", self.alt_f4)):
            with self.subTest(name):
                program = self.launch(WINDOW_PAGE)
                self.server.report("loaded", where=program.running)
                window = self.open_window(program)
                close(window)
                self.assertEqual(program.wait(30), 0)
                self.assertEqual(program.stderr(), "")
                wait_for("the engine processes to end", lambda: not program.leftover_processes())
                self.assertEqual(self.display.windows_named(harness.TITLE), [])


class ClosingServer(harness.PageServer):
    """Holds the content address and drops every connection without an answer."""

    def handler(self):
        class Drop(socketserver.BaseRequestHandler):
            def handle(self):
                pass

        return Drop


class FailedNavigation(GuiTest):
    """The content address answers nothing: the shell shows its own page for it."""

    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display(*cls.screen).start()
        try:
            cls.server = ClosingServer().start()
        except BaseException:
            cls.display.stop()
            raise

    def setUp(self):
        self.homes, self.programs = [], []

    def test_window_stays_open_on_a_failed_navigation(self):
        program = self.launch()
        window = self.open_window(program)
        x, y, width, height = self.display.geometry(window)
        shot = os.path.join(self.homes[0], "error.png")

        def error_page_shown():
            # The shell's page draws text on a light ground; a blank web view has no dark pixels.
            self.display.screenshot(shot, crop=(x, y + height - 900, width, 300))
            return float(self.display.x("convert", shot, "-colorspace", "gray", "-format", "%[fx:minima]",
                                        "info:").strip()) < 0.5

        try:
            wait_for("the shell's page for an unreachable CRM", error_page_shown)
        except harness.Timeout:
            self.display.screenshot(os.path.join(harness.ARTIFACTS, "failed-navigation.png"))
            raise
        self.assertTrue(program.running())
        self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, "_NET_WM_NAME"))
        self.assertEqual(self.close_window(program, window), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    harness.main()
