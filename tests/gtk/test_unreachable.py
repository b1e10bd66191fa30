"""The CRM's server down when the program starts: the window shows the shell's page, which
says in plain words that the CRM cannot be reached and why, with a Try again link; the
page is tried again on the back-off schedule (2, 4, 8 ... s), at once and afresh when the
user asks; once the server is up the CRM appears by itself, and the tries stop. The
window's title stays."""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page, wait_for  # noqa: E402

CRM = page("""<h1>Candidates</h1><script>report("loaded", {url: location.href});</script>""")

# The page's texts and links as the accessibility tree has them.
READ_PAGE = r"""
texts = []
def walk(acc, depth=0):
    if depth > 40:
        return
    name = acc.get_name() or ""
    role = acc.get_role_name()
    if role in ("heading", "link", "paragraph", "label", "static", "text") and name:
        texts.append([role, name])
    try:
        text = acc.get_text_iface()
    except Exception:
        text = None
    if text is not None and role in ("paragraph", "heading", "section"):
        content = Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))
        if content.strip():
            texts.append([role, content.strip()])
    for child in children(acc):
        walk(child, depth + 1)
for app in program_apps():
    walk(app)
print(json.dumps(texts))
"""


class DroppingListener:
    """Holds the CRM's port and closes every connection at once, noting when each came."""

    def __init__(self, port=3000):
        self.times = []
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", port))
        self.socket.listen(16)
        self.open = True
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while self.open:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.times.append(time.monotonic())
            connection.close()

    def attempts(self):
        """Connections apart in time: the engine may open two at once for one load."""
        found = []
        for t in self.times:
            if not found or t - found[-1] > 0.4:
                found.append(t)
        return found

    def close(self):
        self.open = False
        # Wakes the accepting thread, so that the port is free at once.
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()


class Unreachable(GuiTest):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.Display(*cls.screen).start()
        cls.server = PageServer()  # started by the test, late

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()

    def read_page(self):
        return self.display.accessibility(READ_PAGE)

    def shell_page_shown(self):
        texts = [t for _, t in self.read_page()]
        return texts if any("cannot be reached" in t for t in texts) else None

    def test_down_at_start_then_up(self):
        listener = DroppingListener()
        try:
            program = self.launch(CRM)
            window = self.open_window(program)
            texts = wait_for("the shell's page for an unreachable CRM", self.shell_page_shown, 30)
            joined = "\n".join(texts)
            self.assertIn(f"{harness.TITLE} cannot be reached", joined)
            self.assertIn("closed before the page arrived", joined)
            self.assertIn("Try again", joined)
            self.assertIn("http://localhost:3000/", joined)
            self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, "_NET_WM_NAME"))
            x, y, width, height = self.display.geometry(window)
            shot = os.path.join(harness.ARTIFACTS, "unreachable.png")

            def painted():
                # The page's text on its light ground: dark pixels below the menu bar.
                self.display.screenshot(shot, (x, y + height - 900, width, 900))
                return float(self.display.x("convert", shot, "-colorspace", "gray", "-format", "%[fx:minima]",
                                            "info:").strip()) < 0.5
            wait_for("the shell's page on screen", painted, 10)

            # The schedule's first steps: 2 s, then 4 s.
            wait_for("three tries", lambda: len(listener.attempts()) >= 3, 15)
            first, second, third = listener.attempts()[:3]
            self.assertAlmostEqual(second - first, 2.0, delta=0.8)
            self.assertAlmostEqual(third - second, 4.0, delta=0.8)

            # Try again, as the user: a try at once, and the schedule from its start (2 s
            # after it, not the 8 s that was due).
            self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
            time.sleep(0.5)
            clicked = time.monotonic()
            self.display.key("Tab", "Return")
            wait_for("the user's try", lambda: any(t > clicked for t in listener.attempts()), 5)
            user_try = next(t for t in listener.attempts() if t > clicked)
            self.assertLess(user_try - clicked, 1.5)
            wait_for("the try after the user's", lambda: any(t > user_try + 0.5 for t in listener.attempts()), 6)
            after = next(t for t in listener.attempts() if t > user_try + 0.5)
            self.assertAlmostEqual(after - user_try, 2.0, delta=0.8)
        finally:
            listener.close()

        # The server comes up: the CRM appears by itself at the next try (4 s after the last).
        up = time.monotonic()
        self.server.start()
        self.assertLess(time.monotonic() - up, 1, "the port was not free for the server")
        loaded = self.server.report("loaded", timeout=12, where=program.running)
        self.assertEqual(loaded["url"], "http://localhost:3000/")
        self.assertLess(time.monotonic() - up, 5.5)
        self.assertIn(f'= "{harness.TITLE}"', self.display.prop(window, "_NET_WM_NAME"))
        # And the tries stop: no load of the page after it came (the next would be due in 8 s).
        time.sleep(9)
        self.assertEqual([path for path, _ in self.server.requests if path == "/"], ["/"])
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
