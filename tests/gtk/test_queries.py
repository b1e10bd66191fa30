"""Every window, webview and app query from a CRM page, through the real bridge, against
what the X server, the window manager and the display report."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page  # noqa: E402

QUERIES = page(
    """
<script>
const bridge = window.__CASEMENT_INTERNALS__;
const keys = [
  "plugin:window|get_all_windows", "plugin:window|scale_factor", "plugin:window|inner_position",
  "plugin:window|outer_position", "plugin:window|inner_size", "plugin:window|outer_size",
  "plugin:window|is_fullscreen", "plugin:window|is_minimized", "plugin:window|is_maximized",
  "plugin:window|is_focused", "plugin:window|is_decorated", "plugin:window|is_resizable",
  "plugin:window|is_maximizable", "plugin:window|is_minimizable", "plugin:window|is_closable",
  "plugin:window|is_visible", "plugin:window|is_enabled", "plugin:window|title",
  "plugin:window|current_monitor", "plugin:window|primary_monitor",
  "plugin:window|available_monitors", "plugin:window|cursor_position", "plugin:window|theme",
  "plugin:window|is_always_on_top", "plugin:window|activity_name", "plugin:window|scene_identifier",
  "plugin:webview|get_all_webviews", "plugin:webview|webview_position", "plugin:webview|webview_size",
  "plugin:webview|internal_toggle_devtools", "plugin:app|name", "plugin:app|version",
  "plugin:app|identifier", "plugin:app|bundle_type", "plugin:app|casement_version",
  "plugin:app|supports_multiple_windows",
];
async function ask(key, args) {
  try { return {answer: await bridge.invoke(key, args || {})}; }
  catch (e) { return {refused: String(e)}; }
}
async function all(kind) {
  const out = {};
  for (const key of keys) out[key] = await ask(key);
  out["plugin:window|monitor_from_point"] = await ask("plugin:window|monitor_from_point", {x: 10, y: 10});
  out["outside"] = await ask("plugin:window|monitor_from_point", {x: -5000, y: -5000});
  out["other window"] = await ask("plugin:window|inner_size", {label: "nowhere"});
  await report(kind, {answers: out});
}
async function waitFor(path) {
  for (;;) {
    const r = await fetch(path, {cache: "no-store"});
    if (r.ok) return;
    await new Promise((done) => setTimeout(done, 100));
  }
}
(async () => {
  await waitFor("/first");
  await all("first");
  await bridge.invoke("plugin:window|internal_toggle_maximize");
  await waitFor("/second");
  await all("second");
})();
</script>
"""
)


class Queries(GuiTest):
    def test_every_query_answers_from_the_real_window_and_display(self):
        program = self.launch(QUERIES)
        window = self.open_window(program)
        x, y, width, height = self.display.geometry(window)
        left, right, top, bottom = self.display.frame_extents(window)
        self.display.x("xdotool", "mousemove", str(x + 300), str(y + 200))
        self.server.files["/first"] = "go"
        a = {k: v for k, v in self.server.report("first", where=program.running)["answers"].items()}

        def answer(key):
            self.assertIn("answer", a[key], f"{key}: {a[key]}")
            return a[key]["answer"]

        content = answer("plugin:window|inner_size")
        offset = answer("plugin:webview|webview_position")
        self.assertEqual(content, {"width": 1440, "height": 900})
        self.assertEqual(answer("plugin:webview|webview_size"), content)
        # The client area holds the menu bar above the web view.
        self.assertEqual(offset["x"], 0)
        self.assertEqual(offset["y"], height - content["height"])
        self.assertEqual(answer("plugin:window|inner_position"), {"x": x, "y": y + offset["y"]})
        self.assertEqual(answer("plugin:window|outer_position"), {"x": x - left, "y": y - top})
        self.assertEqual(answer("plugin:window|outer_size"),
                         {"width": width + left + right, "height": height + top + bottom})
        self.assertEqual(answer("plugin:window|cursor_position"), {"x": x + 300, "y": y + 200})
        self.assertEqual(answer("plugin:window|scale_factor"), 1)
        self.assertEqual(answer("plugin:window|title"), harness.TITLE)
        self.assertEqual(answer("plugin:window|get_all_windows"), ["main"])
        self.assertEqual(answer("plugin:webview|get_all_webviews"), [{"windowLabel": "main", "label": "main"}])
        for key, expected in (("is_fullscreen", False), ("is_minimized", False), ("is_maximized", False),
                              ("is_decorated", True), ("is_resizable", True), ("is_maximizable", True),
                              ("is_minimizable", True), ("is_closable", True), ("is_visible", True),
                              ("is_enabled", True), ("is_always_on_top", False)):
            with self.subTest(key):
                self.assertEqual(answer("plugin:window|" + key), expected)
        self.assertIn(answer("plugin:window|is_focused"), (True, False))
        self.assertIn(answer("plugin:window|theme"), ("light", "dark"))

        screen = {"width": self.screen[0], "height": self.screen[1]}
        monitors = answer("plugin:window|available_monitors")
        self.assertEqual(len(monitors), 1)
        monitor = monitors[0]
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["size"], screen)
        self.assertEqual(monitor["scaleFactor"], 1)
        self.assertTrue(monitor["name"])
        self.assertEqual(answer("plugin:window|primary_monitor"), monitor)
        self.assertEqual(answer("plugin:window|current_monitor"), monitor)
        self.assertEqual(answer("plugin:window|monitor_from_point"), monitor)
        self.assertIsNone(answer("outside"))
        self.assertEqual(a["other window"], {"refused": "window not found: nowhere"})
        for key in ("activity_name", "scene_identifier"):
            self.assertEqual(a["plugin:window|" + key],
                             {"refused": f"{key} is not supported on this platform: it exists only on "
                                         "mobile systems"})

        self.assertEqual(answer("plugin:app|name"), "Veskora CRM")
        self.assertEqual(answer("plugin:app|version"), "0.1.1")
        self.assertEqual(answer("plugin:app|identifier"), "com.veskora.desk.crm")
        self.assertIsNone(answer("plugin:app|bundle_type"))
        self.assertTrue(answer("plugin:app|casement_version"))
        self.assertIs(answer("plugin:app|supports_multiple_windows"), True)
        self.assertIsNone(answer("plugin:webview|internal_toggle_devtools"))

        # After the page's maximise toggle the answers follow the window manager.
        harness.wait_for("the window to be maximised",
                         lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.display.prop(window, "_NET_WM_STATE"))
        self.server.files["/second"] = "go"
        b = self.server.report("second", where=program.running)["answers"]
        self.assertEqual(b["plugin:window|is_maximized"], {"answer": True})
        x2, y2, width2, height2 = self.display.geometry(window)
        self.assertEqual(b["plugin:window|inner_size"]["answer"],
                         {"width": width2, "height": height2 - offset["y"]})
        self.assertGreater(width2, width)


if __name__ == "__main__":
    harness.main()
