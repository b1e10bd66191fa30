"""An element of the page in full screen (a video's player): it fills the monitor, with no
menu bar and no window frame; Escape or the page's exitFullscreen() gives the window back as
it was, normal or maximised (size, position, state, menu bar)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

# F6 puts the player in full screen, F7 takes it out; the page reports every change.
PLAYER_PAGE = page(
    """
<style>body{margin:0;background:#fff} #player{width:640px;height:360px;background:#c00020;position:relative}
#player:fullscreen{width:100%;height:100%} video,canvas{width:100%;height:100%;display:block}</style>
<div id="player"><video id="video" autoplay muted playsinline></video></div>
<canvas id="film" width="320" height="180" style="display:none"></canvas>
<script>
const player = document.getElementById("player");
const film = document.getElementById("film");
const g = film.getContext("2d");
let frame = 0;
setInterval(() => {  // a moving picture for the video to show
  g.fillStyle = "#c00020"; g.fillRect(0, 0, 320, 180);
  g.fillStyle = "#ffffff"; g.fillRect((frame * 4) % 320, 60, 40, 60);
  g.font = "20px sans-serif"; g.fillText("Interview recording", 10, 30); frame++;
}, 40);
try { document.getElementById("video").srcObject = film.captureStream(25); } catch (e) {}
function state(kind) {
  report(kind, {element: document.fullscreenElement ? document.fullscreenElement.id : null,
                inner: [innerWidth, innerHeight], screen: [screen.width, screen.height]});
}
document.addEventListener("fullscreenchange", () => state("change"));
document.addEventListener("fullscreenerror", () => report("fullscreen-error"));
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") state("barrier");
  if (e.key === "F6") player.requestFullscreen();
  if (e.key === "F7") document.exitFullscreen();
});
window.addEventListener("load", () => state("loaded"));
</script>
"""
)


class Fullscreen(GuiTest):
    def window_state(self, window):
        wm_state = self.display.prop(window, "_NET_WM_STATE")
        return {"geometry": self.display.geometry(window),
                "maximized": "_NET_WM_STATE_MAXIMIZED_VERT" in wm_state,
                "fullscreen": "_NET_WM_STATE_FULLSCREEN" in wm_state,
                "frame": self.display.frame_extents(window)}

    def maximise(self, window):
        x, y, width, height = self.display.geometry(window)
        top = self.display.frame_extents(window)[2]
        # openbox maximises a window whose title bar is double-clicked.
        self.display.x("xdotool", "mousemove", "--sync", str(x + width // 3), str(y - top // 2),
                       "click", "--repeat", "2", "--delay", "80", "1")
        wait_for("the window to be maximised", lambda: self.window_state(window)["maximized"])
        wait_for("the maximised window to fill the screen's width",
                 lambda: self.display.geometry(window)[2] == self.screen[0])

    def settled(self, window, want, what):
        return wait_for(what, lambda: self.window_state(window) == want or None, 10)

    def test_full_screen_and_back(self):
        for maximised in (False, True):
            for leave_by in ("Escape", "F7"):
                with self.subTest(maximised=maximised, leave_by=leave_by):
                    self.run_case(maximised, leave_by)

    def run_case(self, maximised, leave_by):
        program = self.launch(PLAYER_PAGE)
        try:
            self.full_screen_and_back(program, maximised, leave_by)
        finally:
            program.stop()

    def full_screen_and_back(self, program, maximised, leave_by):
        self.server.report("loaded", where=program.running)
        window = self.open_window(program)
        if maximised:
            self.maximise(window)
        before_page = self.keys_reach_page(program, window)
        before = self.window_state(window)
        menu_bar = before["geometry"][3] - before_page["inner"][1]
        self.assertGreater(menu_bar, 0, "the window has no menu bar to begin with")
        self.assertFalse(before["fullscreen"])

        self.display.key("F6")
        change = self.server.report("change", where=program.running)
        self.assertEqual(change["element"], "player")
        screen = [self.screen[0], self.screen[1]]
        # The whole monitor, the player alone in it: no menu bar above, no frame around.
        wait_for("the window to fill the monitor",
                 lambda: self.display.geometry(window) == (0, 0, *screen), 10)
        inside = self.keys_reach_page(program, window)
        self.assertEqual(inside["element"], "player")
        self.assertEqual(inside["inner"], screen)
        now = self.window_state(window)
        self.assertTrue(now["fullscreen"])
        self.assertEqual(now["frame"], (0, 0, 0, 0))
        shot = os.path.join(harness.ARTIFACTS, f"fullscreen-{int(maximised)}-{leave_by}.png")

        def player_everywhere():
            # The screen's corners are the player's (its red shows above and below the
            # video), not the menu bar's or the page's.
            self.display.screenshot(shot)
            corners = []
            for x, y in ((3, 3), (screen[0] - 4, 3), (3, screen[1] - 4), (screen[0] - 4, screen[1] - 4)):
                pixel = self.display.x("convert", shot, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                                       f"%[fx:int(255*p{{{x},{y}}}.g)]", "info:")
                corners.append(tuple(int(v) for v in pixel.split(",")))
            return all(r > 150 and g < 80 for r, g in corners) or None
        wait_for("the player to fill the screen's picture", player_everywhere, 10)

        self.display.key(leave_by)
        change = self.server.report("change", where=program.running)
        self.assertIsNone(change["element"])
        self.settled(window, before, "the window to come back as it was")
        after_page = self.keys_reach_page(program, window)
        self.assertEqual(after_page["inner"], before_page["inner"])
        self.assertEqual(self.display.geometry(window)[3] - after_page["inner"][1], menu_bar)


if __name__ == "__main__":
    harness.main()
