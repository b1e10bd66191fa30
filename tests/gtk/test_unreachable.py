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
        """Connections apart in time: the engine may open two for one load (a connection
        made ahead of the request, then another when that one is closed), which on a busy
        machine come some tenths of a second apart; tries are 2 s apart at the least."""
        found = []
        for t in self.times:
            if not found or t - found[-1] > 1.0:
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
            # Past the last try's connections, so that the user's is told from them.
            time.sleep(max(0.5, listener.attempts()[-1] + 1.2 - time.monotonic()))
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

    def test_refused(self):
        # Nothing listens on the CRM's port, and the network monitor reports no network (the
        # test's namespace has no default route): the page says the server refused, which is
        # what happened, not that the computer is offline.
        self.server.stop()  # another test of the class may have left it up
        program = self.launch(CRM)
        window = self.open_window(program)
        joined = "\n".join(wait_for("the shell's page for a refused connection", self.shell_page_shown, 30))
        self.assertIn(f"{harness.TITLE} cannot be reached", joined)
        self.assertIn("The server at localhost refused the connection.", joined)
        self.assertNotIn("not connected", joined)
        self.assertIn("Connection refused", joined)  # the engine's words, in the small print
        x, y, width, height = self.display.geometry(window)
        shot = os.path.join(harness.ARTIFACTS, "unreachable-refused.png")

        def painted():
            self.display.screenshot(shot, (x, y, width, height))
            return float(self.display.x("convert", shot, "-crop", f"{width}x{height - 60}+0+60", "-colorspace",
                                        "gray", "-format", "%[fx:minima]", "info:").strip()) < 0.5
        wait_for("the shell's page on screen", painted, 10)
        self.assertTrue(program.running())

    def test_through_a_proxy(self):
        # The system's proxy settings (here the environment's, which the engine follows too)
        # send the CRM's loads through a proxy that cannot be reached: the page names the
        # proxy, a name that does not resolve and a refusal alike, not the CRM's server.
        self.server.stop()
        cases = [
            # (proxy, what the page says, in lower case)
            ("http://proxy.invalid:3128", "the name of the proxy server proxy.invalid could not be"),
            ("http://127.0.0.1:3999", "the proxy server 127.0.0.1, through which this computer reaches localhost, "
                                      "refused the connection."),
        ]
        for proxy, says in cases:
            with self.subTest(proxy=proxy):
                program = self.launch(CRM, extra_env={"http_proxy": proxy},
                                      remove=("no_proxy", "NO_PROXY", "HTTP_PROXY", "all_proxy", "ALL_PROXY"))
                try:
                    self.open_window(program)
                    joined = "\n".join(wait_for("the shell's page for an unreachable proxy",
                                                self.shell_page_shown, 30))
                    self.assertIn(says, joined.lower())
                    self.assertIn("Proxy server: " + proxy.split("//")[1].split(":")[0], joined)
                    self.assertNotIn("The server at localhost", joined)
                finally:
                    # The next case's page is read from a display with this window gone.
                    program.stop()
                    wait_for("the window to go", lambda: not self.display.windows_named(harness.TITLE), 10)


if __name__ == "__main__":
    harness.main()
