"""Files dragged onto the page from another program, as from a file manager: a GTK drag
source of the test's own (drag_source.py) offers them as text/uri-list, and xdotool drags
them under Xvfb. The page gets them in dataTransfer.files (names, sizes, contents); a drop
beside its drop zone leaves the page as it was; a drag of text or links stays the engine's;
a drop never puts a file in the place of the CRM, in the main window as in a pop-up."""

import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")

# A drop zone on the left, a form field and a text area on the right, a file field below.
DROP_PAGE = page(
    """
<style>body{margin:0} #zone{position:absolute;left:0;top:0;width:500px;height:400px;background:#cdf}
#field{position:absolute;left:800px;top:40px;width:300px}
#notes{position:absolute;left:800px;top:400px;width:400px;height:200px}
#picker{position:absolute;left:0;top:500px;width:500px;height:120px}</style>
<div id="zone">Drop the CV here</div>
<input id="field" value="Jane Doe, senior recruiter">
<textarea id="notes"></textarea>
<input type="file" id="picker" multiple>
<script>
const zone = document.getElementById("zone");
zone.addEventListener("dragenter", (e) => report("dragenter", {types: [...e.dataTransfer.types]}));
zone.addEventListener("dragover", (e) => {
  if (e.dataTransfer.types.includes("Files")) e.preventDefault();
});
zone.addEventListener("drop", async (e) => {
  e.preventDefault();
  const files = [];
  for (const f of e.dataTransfer.files) {
    const bytes = new Uint8Array(await f.arrayBuffer());
    files.push({name: f.name, size: f.size, type: f.type, bytes: [...bytes]});
  }
  report("drop", {types: [...e.dataTransfer.types], files, trusted: e.isTrusted});
});
document.getElementById("picker").addEventListener("change", (e) =>
  report("picked", {files: [...e.target.files].map((f) => [f.name, f.size])}));
document.getElementById("notes").addEventListener("input", (e) => report("notes", {value: e.target.value}));
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier", {url: location.href, field: document.getElementById("field").value,
                                         notes: document.getElementById("notes").value, zone: !!zone.isConnected});
});
document.getElementById("field").focus();
report("loaded", {url: location.href});
</script>
"""
)


class DragTest(GuiTest):
    def setUp(self):
        super().setUp()
        self.sources = []
        self.folder = self.new_home()

    def tearDown(self):
        for s in self.sources:
            if s.poll() is None:
                s.terminate()
                s.wait(10)
            s.stdout.close()
        super().tearDown()

    def file(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def source(self, *items):
        """A drag source window at the screen's top left offering `items`."""
        title = f"Drag source {len(self.sources)}"
        process = subprocess.Popen(["/usr/bin/python3", SOURCE, title, *items], env=dict(self.display.env, NO_AT_BRIDGE="1"),
                                   stdout=subprocess.PIPE, text=True)
        self.sources.append(process)
        process.lines = queue.Queue()
        threading.Thread(target=lambda: [process.lines.put(line.strip()) for line in process.stdout],
                         daemon=True).start()
        self.assertEqual(self.line(process, "the drag source to be ready"), "ready")
        window = self.display.window(title)
        self.display.x("xdotool", "windowmove", "--sync", str(window), "20", "20")
        wait_for("the drag source to move", lambda: self.display.geometry(window)[:2] != (0, 0) and
                 self.display.geometry(window)[0] < 100)
        return process, window

    def line(self, process, what, timeout=20):
        try:
            return process.lines.get(timeout=timeout)
        except queue.Empty:
            raise harness.Timeout(f"timed out after {timeout} s waiting for {what}")

    def drag(self, source, to):
        """Presses on the source's button, moves in steps to `to` (screen coordinates) and
        lets go; returns what the source heard the drop did ("copy", "none" ...)."""
        process, window = source
        x, y, width, height = self.display.geometry(window)
        start = (x + width // 2, y + height // 2)
        self.display.x("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
        steps = 12
        for i in range(1, steps + 1):
            px = start[0] + (to[0] - start[0]) * i // steps
            py = start[1] + (to[1] - start[1]) * i // steps
            self.display.x("xdotool", "mousemove", "--sync", str(px), str(py))
            time.sleep(0.04)
        for dx in (1, 2, 3):  # a few motions over the target, as a hand makes
            self.display.x("xdotool", "mousemove", "--sync", str(to[0] + dx), str(to[1]))
            time.sleep(0.08)
        time.sleep(0.3)
        self.display.x("xdotool", "mouseup", "1")
        line = self.line(process, "the drag to end")
        self.assertTrue(line.startswith("end "), line)
        # Gone before the next drag, so that the next press finds the next source.
        process.terminate()
        process.wait(10)
        wait_for("the drag source's window to close", lambda: not self.display.exists(window))
        return line.split()[1]

    def start(self):
        program = self.launch(DROP_PAGE)
        self.server.report("loaded", where=program.running)
        window = self.open_window(program)
        x, y, width, height = self.display.geometry(window)
        # The page's top left corner: the menu bar is above it.
        origin = (x, y + height - 900)
        return program, window, origin

    def state(self, program, window):
        return self.keys_reach_page(program, window)


class FileDrops(DragTest):
    def test_files_dropped_on_the_zone_reach_the_page(self):
        program, window, origin = self.start()
        binary = bytes(range(256)) * 40 + b"\x00end"
        cv = self.file("Lebenslauf Jörg Müller.pdf", b"%PDF-1.4\n" + binary)
        letter = self.file("letter.txt", "Dear hiring team,\nÇa va.\n".encode())
        empty = self.file("empty.txt", b"")
        source = self.source(cv, letter, empty)
        self.assertEqual(self.drag(source, (origin[0] + 250, origin[1] + 200)), "copy")
        dropped = self.server.report("drop", where=program.running)
        self.assertEqual(dropped["types"], ["Files"])
        got = {f["name"]: f for f in dropped["files"]}
        self.assertEqual(sorted(got), sorted(["Lebenslauf Jörg Müller.pdf", "letter.txt", "empty.txt"]))
        for path in (cv, letter, empty):
            with open(path, "rb") as f:
                data = f.read()
            entry = got[os.path.basename(path)]
            self.assertEqual(entry["size"], len(data), path)
            self.assertEqual(bytes(entry["bytes"]), data, path)
        self.assertEqual(got["letter.txt"]["type"], "text/plain")
        self.assertEqual(got["Lebenslauf Jörg Müller.pdf"]["type"], "application/pdf")
        # The page knew files were coming as soon as the drag came over the zone.
        self.assertEqual(self.server.report("dragenter", where=program.running)["types"], ["Files"])
        # The files are where they were: the drop was a copy.
        self.assertTrue(os.path.exists(cv) and os.path.exists(letter))

    def test_a_drop_beside_the_zone_leaves_the_page_as_it_was(self):
        program, window, origin = self.start()
        before = self.state(program, window)
        cv = self.file("cv.pdf", b"%PDF-1.4 a CV")
        # Files alone, and a file with a web address beside it: that drag is not only files,
        # so the engine has it, and would load the file in the page's place.
        for items in ((cv,), (cv, "https://example.invalid/jobs")):
            with self.subTest(items=len(items)):
                for spot in ((1000, 250), (300, 700)):
                    done = self.drag(self.source(*items), (origin[0] + spot[0], origin[1] + spot[1]))
                    # Files alone: nobody took them. The engine says it took its drag, whose
                    # load of the file was then refused.
                    if len(items) == 1:
                        self.assertEqual(done, "none")
                    after = self.state(program, window)
                    self.assertEqual((after["url"], after["field"], after["notes"], after["zone"]),
                                     (before["url"], before["field"], before["notes"], True))
        self.assertTrue(program.running())

    def test_a_file_field_takes_files_dropped_on_it(self):
        program, window, origin = self.start()
        one = self.file("one.txt", b"1")
        two = self.file("two.txt", b"22")
        self.assertEqual(self.drag(self.source(one, two), (origin[0] + 250, origin[1] + 560)), "copy")
        self.assertEqual(self.server.report("picked", where=program.running)["files"], [["one.txt", 1], ["two.txt", 2]])

    def test_text_and_links_stay_the_engines(self):
        # A web address dragged into the text area is written there, as the engine does it.
        program, window, origin = self.start()
        self.drag(self.source("https://example.invalid/candidates/42"), (origin[0] + 900, origin[1] + 500))
        notes = self.server.report("notes", where=program.running)
        self.assertIn("https://example.invalid/candidates/42", notes["value"])


POPUP_OPENER = page(
    """
<button id="open" style="width:400px;height:300px">Open the upload window</button>
<script>
document.getElementById("open").addEventListener("click", () => {
  window.open("/upload", "upload", "left=700,top=300,width=700,height=500");
});
report("loaded");
</script>
"""
)

UPLOAD = page(
    """
<div id="zone" style="width:300px;height:200px;background:#cdf">Drop here</div>
<script>
const zone = document.getElementById("zone");
zone.addEventListener("dragover", (e) => e.preventDefault());
zone.addEventListener("drop", (e) => { e.preventDefault();
  report("popup-drop", {names: [...e.dataTransfer.files].map((f) => f.name)}); });
document.addEventListener("keydown", (e) => { if (e.key === "F2") report("popup-barrier", {url: location.href}); });
report("popup-loaded", {url: location.href});
</script>
"""
)


class PopupDrops(DragTest):
    def test_a_popup_takes_files_and_keeps_its_page(self):
        self.server.files["/upload"] = UPLOAD
        program = self.launch(POPUP_OPENER)
        self.server.report("loaded", where=program.running)
        window = self.open_window(program)
        x, y, width, height = self.display.geometry(window)
        self.display.click(x + 100, y + height - 900 + 100)
        loaded = self.server.report("popup-loaded", where=program.running)
        popup = self.display.window("Test page")
        px, py, pw, ph = self.display.geometry(popup)
        cv = self.file("cv.pdf", b"%PDF")
        self.assertEqual(self.drag(self.source(cv), (px + 100, py + 100)), "copy")
        self.assertEqual(self.server.report("popup-drop", where=program.running)["names"], ["cv.pdf"])
        self.assertEqual(self.drag(self.source(cv), (px + 500, py + 400)), "none")
        self.drag(self.source(cv, "https://example.invalid/"), (px + 500, py + 400))
        self.display.x("xdotool", "windowactivate", "--sync", str(popup), check=False)

        def barrier():
            self.display.key("F2")
            return self.server.report("popup-barrier", timeout=2, where=program.running)
        self.assertEqual(wait_for("keys to reach the pop-up", barrier)["url"], loaded["url"])


if __name__ == "__main__":
    harness.main()
