"""The page's web process killed from outside, as a crash or the system's memory killer would
end it: once, the page comes back and answers bridge calls again; twice in a short time,
the engine's error page stays instead of a loop, the program runs on, F5 brings the page
back, and closing the window ends the program with 0."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "page-error-after-two-ends.png")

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

    def test_a_killed_page_comes_back_once_and_then_leaves_the_error_page(self):
        program = self.launch(PAGE)
        first = self.server.report("loaded", where=program.running)
        self.assertEqual((first["seq"], first.get("version")), (1, "0.1.1"))
        window = self.open_window(program)

        self.kill_page(program)
        back = self.server.report("loaded", where=program.running)
        self.assertEqual((back["seq"], back.get("version")), (2, "0.1.1"))

        # Killed again at once: no third load, the engine's error page instead.
        self.kill_page(program)
        shown = wait_for("the error page", lambda: [d for d in self.documents() if "twice in a short time" in d])
        self.assertIn("This page stopped working twice in a short time, so it was not loaded again.", shown[0])
        self.assertNotIn("Candidates", shown[0])
        with self.assertRaises(harness.Timeout):
            self.server.report("loaded", timeout=2)
        self.assertTrue(program.running())
        x, y, width, height = self.display.geometry(window)
        self.display.screenshot(ARTIFACT, crop=(x, y, width, height))

        # F5 loads the page once more.
        self.display.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        self.display.key("F5")
        again = self.server.report("loaded", where=program.running)
        self.assertEqual((again["seq"], again.get("version")), (3, "0.1.1"))
        self.assertEqual(self.close_window(program, window), 0)


if __name__ == "__main__":
    harness.main()
