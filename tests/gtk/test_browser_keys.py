"""The browser's keys in the shell's window: reload, back, forward and print, each only when
the page leaves the key alone; and what the page had before them still working: script
dialogs, the file picker and the Clipboard API."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

# Every page reports when it is shown, how it came to be shown, and a running count that
# survives reloads, so that the test sees each new showing.
SHOWN = """
<script>
window.addEventListener("pageshow", (e) => {
  const seq = Number(sessionStorage.getItem("seq") || 0) + 1;
  sessionStorage.setItem("seq", String(seq));
  const entry = performance.getEntriesByType("navigation")[0];
  report("shown", {page: document.body.dataset.page, seq, persisted: e.persisted, type: entry && entry.type});
});
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier");
  if (e.key === "n") location.href = document.body.dataset.next;
  if (e.key === "w") window.print();
});
</script>
"""

# Takes the browser's keys itself.
KEEPER = """
<script>
document.addEventListener("keydown", (e) => {
  const combo = (e.ctrlKey ? "ctrl+" : "") + (e.altKey ? "alt+" : "") + e.key;
  if (["F5", "ctrl+r", "alt+ArrowLeft", "ctrl+p"].includes(combo)) {
    e.preventDefault();
    report("kept", {combo});
  }
});
</script>
"""

DIALOGS = page(
    """
<input id="file" type="file">
<script>
const file = document.getElementById("file");
file.addEventListener("change", async () => {
  report("picked", {name: file.files[0].name, text: await file.files[0].text()});
});
document.addEventListener("keydown", async (e) => {
  if (e.key === "F2") report("barrier");
  if (e.key === "a") { alert("Saved"); report("alerted"); }
  if (e.key === "c") report("confirmed", {answer: confirm("Archive this candidate?")});
  if (e.key === "p") report("prompted", {answer: prompt("Name of the list", "Shortlist")});
  if (e.key === "f") file.click();
  if (e.key === "k") {
    navigator.clipboard.writeText("copied by the page").then(() => report("written"),
                                                                (err) => report("written", {error: String(err)}));
  }
});
report("loaded");
</script>
"""
)


class BrowserKeys(GuiTest):
    def start(self, body):
        self.program = self.launch(body)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program)

    def shown(self, after):
        return self.server.report("shown", where=self.program.running, match=lambda r: r["seq"] > after)

    def print_dialogs(self):
        return self.display.windows_named("Print")

    def close_print_dialog(self):
        dialog = wait_for("the print dialog", self.print_dialogs)
        self.assertEqual(len(dialog), 1)
        transient = self.display.prop(dialog[0], "WM_TRANSIENT_FOR")
        self.assertIn(hex(self.window), transient)
        self.display.x("xdotool", "windowactivate", "--sync", str(dialog[0]), check=False)
        self.display.key("Escape")
        wait_for("the print dialog to close", lambda: not self.print_dialogs())

    def test_reload_back_forward_and_print_by_their_keys(self):
        self.server.files["/b"] = page(SHOWN, head="").replace("<body>", "<body data-page='b' data-next='/'>")
        self.start(page(SHOWN).replace("<body>", "<body data-page='a' data-next='/b'>"))
        last = self.shown(0)
        self.assertEqual(last["page"], "a")
        self.display.key("n")
        last = self.shown(last["seq"])
        self.assertEqual(last["page"], "b")

        cases = (
            ("alt+Left", "a", "back_forward"),
            ("alt+Right", "b", "back_forward"),
            ("F5", "b", "reload"),
            ("ctrl+r", "b", "reload"),
            ("shift+F5", "b", "reload"),
            ("ctrl+shift+r", "b", "reload"),
            ("XF86Back", "a", "back_forward"),
            ("XF86Forward", "b", "back_forward"),
            ("XF86Reload", "b", "reload"),
        )
        for keys, expected, how in cases:
            with self.subTest(keys):
                self.display.key(keys)
                last = self.shown(last["seq"])
                self.assertEqual(last["page"], expected)
                # A page back from the engine's page cache is shown again, not loaded.
                self.assertTrue(last["persisted"] or last["type"] == how, last)

        self.display.key("ctrl+p")
        self.close_print_dialog()
        # The same dialog as the page's own window.print().
        self.display.key("w")
        self.close_print_dialog()
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_back_and_forward_in_a_pop_up_move_the_pop_up(self):
        # The main window has a page to go back to, so that a key sent to the wrong view shows.
        opener = SHOWN + '<script>document.addEventListener("keydown", (e) => { if (e.key === "o") window.open("/pa", "_blank", "width=420,height=320"); });</script>'
        self.server.files["/b"] = page(opener).replace("<body>", "<body data-page='b'>")
        for name, following in (("pa", "/pb"), ("pb", "/pc"), ("pc", "/")):
            self.server.files["/" + name] = page(SHOWN).replace(
                "<body>", f"<body data-page='{name}' data-next='{following}'>")
        self.start(page(SHOWN).replace("<body>", "<body data-page='a' data-next='/b'>"))
        self.display.key("n")
        last = self.shown(self.shown(0)["seq"])
        self.assertEqual(last["page"], "b")
        self.display.key("o")
        self.assertEqual(self.server.report("shown", where=self.program.running,
                                            match=lambda r: r["page"] == "pa")["page"], "pa")
        self.keys_reach_page(self.program)
        for keys, expected in (("n", "pb"), ("n", "pc"), ("alt+Left", "pb"), ("alt+Left", "pa"),
                               ("alt+Right", "pb")):
            with self.subTest(keys=keys, expected=expected):
                self.display.key(keys)
                shown = self.server.report("shown", where=self.program.running)
                self.assertEqual(shown["page"], expected)
        # Nothing else moved: neither the main window nor the pop-up a second time.
        self.display.key("F2")
        self.server.report("barrier", where=self.program.running)
        with self.assertRaises(harness.Timeout):
            self.server.report("shown", timeout=2)

    def test_a_page_that_takes_the_keys_itself_keeps_them(self):
        # With a page to go back to, so that Alt+Left would show if it acted.
        self.server.files["/keeper"] = page(SHOWN + KEEPER).replace("<body>", "<body data-page='keeper'>")
        self.start(page(SHOWN).replace("<body>", "<body data-page='a' data-next='/keeper'>"))
        self.display.key("n")
        last = self.shown(self.shown(0)["seq"])
        self.assertEqual(last["page"], "keeper")
        for keys, combo in (("F5", "F5"), ("ctrl+r", "ctrl+r"), ("alt+Left", "alt+ArrowLeft"), ("ctrl+p", "ctrl+p")):
            with self.subTest(keys):
                self.display.key(keys)
                self.assertEqual(self.server.report("kept", where=self.program.running)["combo"], combo)
        self.display.key("F2")
        self.server.report("barrier", where=self.program.running)
        with self.assertRaises(harness.Timeout):
            self.server.report("shown", timeout=2)
        self.assertEqual(self.print_dialogs(), [])

    def dialog_shown(self, shown=True):
        """Waits until the engine's script dialog, drawn over the page with the page dimmed
        behind it, is on screen (or gone)."""
        x, y, width, height = self.display.geometry(self.window)
        probe = os.path.join(self.homes[0], "probe.png")

        def corner_is(white):
            self.display.screenshot(probe, crop=(x + 5, y + height - 5, 1, 1))
            return (self.display.x("convert", probe, "-format", "%[hex:p{0,0}]", "info:").strip() == "FFFFFF") == white
        wait_for("the script dialog" if shown else "the script dialog to go", lambda: corner_is(not shown))

    def test_script_dialogs_the_file_picker_and_the_clipboard_still_work(self):
        self.start(DIALOGS)
        self.display.key("a")
        self.dialog_shown()
        self.display.screenshot("/tmp/h3exp/alert.png")
        self.display.key("Return")
        self.server.report("alerted", where=self.program.running)
        self.dialog_shown(False)

        self.display.key("c")
        self.dialog_shown()
        self.display.key("Return")
        self.assertEqual(self.server.report("confirmed", where=self.program.running)["answer"], True)
        self.dialog_shown(False)

        self.display.key("p")
        self.dialog_shown()
        self.display.x("xdotool", "type", "--delay", "20", "Finalists")
        self.display.key("Return")
        self.assertEqual(self.server.report("prompted", where=self.program.running)["answer"], "Finalists")
        self.dialog_shown(False)

        upload = os.path.join(self.homes[0], "cv.txt")
        with open(upload, "w") as f:
            f.write("Curriculum vitae")
        self.display.key("f")
        chooser = wait_for("the file chooser", lambda: self.display.windows_named("Select File"))
        self.display.x("xdotool", "windowactivate", "--sync", str(chooser[0]), check=False)
        self.display.key("ctrl+l")
        self.display.x("xdotool", "type", "--delay", "20", upload)

        def chosen():
            # The location entry's completion may take the first Return for itself.
            self.display.key("Return")
            return self.server.report("picked", timeout=2, where=self.program.running)
        picked = wait_for("the chosen file to reach the page", chosen)
        self.assertEqual(picked, {"kind": "picked", "name": "cv.txt", "text": "Curriculum vitae"})

        self.keys_reach_page(self.program, self.window)
        self.display.key("k")
        self.assertEqual(self.server.report("written", where=self.program.running), {"kind": "written"})
        wait_for("the page's text on the clipboard", lambda: self.display.clipboard() == "copied by the page")
        self.assertEqual(self.close_window(self.program, self.window), 0)


if __name__ == "__main__":
    harness.main()
