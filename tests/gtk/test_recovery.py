"""The page's web process killed from outside, as a crash or the system's memory killer would
end it: once, the page comes back and answers bridge calls again; twice in a short time, the
shell's notice covers the page instead of a loop, says what happened and offers Reload, the
program runs on; Reload brings the page back, the notice goes, and closing the window ends the
program with 0."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "page-notice-after-two-ends.png")

PAGE = page(
    """
<h1>Candidates</h1>
<script>
const seq = Number(sessionStorage.getItem("seq") || 0) + 1;
sessionStorage.setItem("seq", String(seq));
window.__CASEMENT_INTERNALS__.invoke("plugin:app|version")
  .then((version) => report("loaded", {seq, version}), (e) => report("loaded", {seq, refused: String(e)}));
document.addEventListener("keydown", (e) => { if (e.key === "F2") report("barrier"); });
</script>
"""
)

# Runs under the test display's session bus and prints the text of the documents the
# program shows, as the accessibility tree has it.
READER = r"""
def text_of(acc, out, depth=0):
    if depth > 20:
        return
    iface = acc.get_text_iface()
    if iface is not None:
        # A child's text stands in its parent's as one object replacement character.
        out.append(iface.get_text(0, iface.get_character_count()).replace("\ufffc", " "))
    for child in children(acc):
        text_of(child, out, depth + 1)

found = []
for app in program_apps():
    for document in find(app, ("document web",)):
        out = []
        text_of(document, out)
        found.append(" ".join(t.strip() for t in out if t.strip()))
print(json.dumps(found))
"""

# The shell's notices over a page whose process ended, as [{name, description, texts,
# buttons: {name: [x, y, width, height] on the screen}}].
NOTICES = r"""
def alerts(acc, depth=0):
    # The dead page's own nodes answer with errors: they are passed over.
    try:
        role = acc.get_role_name()
        kids = [] if role == "alert" or depth > 30 else list(children(acc))
    except Exception:
        return
    if role == "alert":
        yield acc
    for child in kids:
        yield from alerts(child, depth + 1)

def visible(acc):
    states = acc.get_state_set()
    return states.contains(Atspi.StateType.VISIBLE) and states.contains(Atspi.StateType.SHOWING)

def collect(acc, out, depth=0):
    if depth > 12 or not visible(acc):
        return
    role = acc.get_role_name()
    if role == "label":
        out["texts"].append(acc.get_name())
    elif role == "push button":
        e = acc.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        out["buttons"][acc.get_name()] = [e.x, e.y, e.width, e.height]
    for child in children(acc):
        collect(child, out, depth + 1)

found = []
for app in program_apps():
    for acc in alerts(app):
        if visible(acc):
            out = {"name": acc.get_name(), "description": acc.get_description(), "texts": [], "buttons": {}}
            for child in children(acc):
                collect(child, out)
            found.append(out)
print(json.dumps(found))
"""

HEADING = "This page stopped working"
TEXT = ("It stopped working twice in a short time, so it was not loaded again. "
        "Reload loads it once more.")


class Recovery(GuiTest):
    def web_processes(self, program):
        """The engine's web processes the program started, from the process tree."""
        out = subprocess.run(["pgrep", "-P", str(program.process.pid)], capture_output=True, text=True).stdout
        found = []
        for pid in out.split():
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip().startswith("WebKitWebProces"):
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def kill_page(self, program):
        pids = wait_for("the page's web process", lambda: self.web_processes(program))
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        wait_for("the killed web process to be gone", lambda: not set(pids) & set(self.web_processes(program)))

    def documents(self):
        return self.display.accessibility(READER)

    def notices(self):
        return self.display.accessibility(NOTICES)

    def test_a_killed_page_comes_back_once_and_then_the_notice_offers_reload(self):
        program = self.launch(PAGE)
        first = self.server.report("loaded", where=program.running)
        self.assertEqual((first["seq"], first.get("version")), (1, "0.1.1"))
        window = self.open_window(program)

        self.kill_page(program)
        back = self.server.report("loaded", where=program.running)
        self.assertEqual((back["seq"], back.get("version")), (2, "0.1.1"))
        self.assertEqual(self.notices(), [], "no notice after the first end")

        # Killed again at once: no third load, the shell's notice instead.
        self.kill_page(program)
        notice = wait_for("the notice", lambda: self.notices())[0]
        self.assertEqual((notice["name"], notice["description"]), (HEADING, TEXT))
        self.assertEqual(notice["texts"], [HEADING, TEXT])
        self.assertEqual(sorted(notice["buttons"]), ["Reload"])
        with self.assertRaises(harness.Timeout):
            self.server.report("loaded", timeout=2)
        self.assertTrue(program.running())
        x, y, width, height = self.display.geometry(window)
        self.display.screenshot(ARTIFACT, crop=(x, y, width, height))
        # It covers the page: the button lies inside the window.
        bx, by, bw, bh = notice["buttons"]["Reload"]
        self.assertTrue(x <= bx and bx + bw <= x + width and y <= by and by + bh <= y + height)

        # A click on Reload loads the page once more, and the notice goes.
        self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.display.click(bx + bw // 2, by + bh // 2)
        again = self.server.report("loaded", where=program.running)
        self.assertEqual((again["seq"], again.get("version")), (3, "0.1.1"))
        wait_for("the notice to go", lambda: not self.notices())
        self.assertTrue(any("Candidates" in d for d in self.documents()))
        self.assertEqual(self.close_window(program, window), 0)

    def test_f5_on_the_notice_loads_the_page_too(self):
        program = self.launch(PAGE)
        self.server.report("loaded", where=program.running)
        window = self.open_window(program)
        self.kill_page(program)
        self.server.report("loaded", where=program.running)
        self.kill_page(program)
        wait_for("the notice", lambda: self.notices())
        self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.display.key("F5")
        again = self.server.report("loaded", where=program.running)
        self.assertEqual(again["seq"], 3)
        wait_for("the notice to go", lambda: not self.notices())
        self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
