"""Links to other programs through the real engine: a link, a script's location, a link to
a new window, window.open and a link in a cross-origin frame, each to mailto:, keep the
page and its unsaved text, open no window, and ask in the shell's dialog, which names the
desktop's program and the page's origin; Open starts the program registered for the test
with the address, Cancel starts nothing. "Always allow" is kept across a restart (and
covers what the user starts, not what a page starts by itself); a scheme without a program
says so; javascript:, file:, data: and the shell's own schemes never reach a program, even
one registered for them."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from asking import answer, questions, wait_none, wait_question  # noqa: E402
from harness import GuiTest, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "link-dialog.png")
ORIGIN = "http://localhost:3000"
PROGRAM = "Record Mail"
# Every scheme the recorder is the desktop's program for: the mail and phone links it
# should get, and what it must never be handed.
SCHEMES = ("mailto", "tel", "javascript", "file", "data", "ipc", "casement", "about", "blob")

PAGE = page(
    """
<input id="note" size="40">
<a id="mail" href="mailto:ada@example.com?subject=click">Email</a>
<a id="blank" href="mailto:ada@example.com?subject=blank" target="_blank">Email in a new window</a>
<a id="phone" href="tel:+441234567890">Call</a>
<a id="nothing" href="veskora-nothing:call/42">Nothing</a>
<a id="js" href="javascript:report('javascript-ran')">Script</a>
<a id="file" href="file:///etc/hostname">File</a>
<a id="file-blank" href="file:///etc/hostname" target="_blank">File in a new window</a>
<iframe id="frame" src="http://127.0.0.1:3000/frame"></iframe>
<script>
const id = Math.random();
const actions = {
  "1": () => document.getElementById("mail").click(),
  "2": () => { location.href = "mailto:ada@example.com?subject=location"; },
  "3": () => document.getElementById("blank").click(),
  "4": () => document.getElementById("frame").contentWindow.postMessage("go", "*"),
  "5": () => report("opened", {got: window.open("mailto:ada@example.com?subject=open") === null}),
  "6": () => document.getElementById("nothing").click(),
  "7": () => {
    document.getElementById("js").click();
    document.getElementById("file").click();
    document.getElementById("file-blank").click();
    window.open("file:///etc/hostname");
  },
  "i": () => { location.href = "ipc://localhost/x"; },
  "8": () => { location.href = "data:text/html,<title>data</title>"; },
  "9": () => { location.href = "casement://localhost/"; },
  "0": () => document.getElementById("phone").click(),
};
document.addEventListener("keydown", (e) => {
  if (e.key === "F2") report("barrier", {});
  if (e.key === "F4") report("state", {id, value: document.getElementById("note").value, href: location.href});
  if (e.ctrlKey && actions[e.key]) { e.preventDefault(); actions[e.key](); }
});
addEventListener("pageshow", () => { document.getElementById("note").focus(); report("loaded", {id}); });
</script>
"""
)

FRAME = """<!doctype html><a id="f" href="mailto:ada@example.com?subject=frame">Email</a>
<script>addEventListener("message", () => document.getElementById("f").click());</script>"""

# A page that, once loaded, goes to a mailto: address on its own, with nobody's click.
BY_ITSELF = page("""<script>addEventListener("load", () => {
  report("loaded", {});
  setTimeout(() => { location.href = "mailto:ada@example.com?subject=by-itself"; }, 300);
});</script>""")


def is_link_dialog(q):
    return q["window"] != "frame" and any(t.startswith("Open ") or t.startswith("No program") for t in q["texts"])


class Links(GuiTest):
    def setUp(self):
        super().setUp()
        self.server.files["/frame"] = FRAME
        self.home = self.new_home()
        self.record = os.path.join(self.home, "handed.txt")
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "record-mail.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=" + PROGRAM + "\n"
                    "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in SCHEMES) + "\n"
                    f"Exec=/bin/sh -c 'printf \"%%s\\\\n\" \"$1\" >> {self.record}' sh %u\n")
        os.makedirs(os.path.join(self.home, "config"))
        with open(os.path.join(self.home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=record-mail.desktop\n"
                                                        for s in SCHEMES))

    def start(self, body=PAGE):
        self.program = self.launch(body, home=self.home)
        loaded = self.server.report("loaded", where=self.program.running)
        self.window = self.open_window(self.program)
        if body is PAGE:
            self.keys_reach_page(self.program, self.window)
        return loaded

    def handed(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def state(self):
        self.display.key("F4")
        return self.server.report("state", where=self.program.running)

    def windows(self):
        return self.display.x("xdotool", "search", "--onlyvisible", "--class", "veskora-crm", check=False).split()

    def dialog(self):
        return wait_question(self.display, is_link_dialog, "the link dialog")

    def test_every_kind_of_link_asks_keeps_the_page_and_opens_the_program_only_on_open(self):
        loaded = self.start()
        self.display.x("xdotool", "type", "--delay", "20", "unsaved note")
        wait_for("the typed text", lambda: self.state()["value"] == "unsaved note")

        kinds = [("1", "click"), ("2", "location"), ("3", "blank"), ("4", "frame"), ("5", "open")]
        for number, subject in kinds:
            self.display.key(f"ctrl+{number}")
            dialog = self.dialog()
            address = f"mailto:ada@example.com?subject={subject}"
            self.assertEqual(dialog["texts"][:2], [f"Open {PROGRAM}?",
                                                   f"{ORIGIN} wants to open this link with {PROGRAM}:\n{address}"],
                             subject)
            self.assertEqual(dialog["buttons"], ["Cancel", "Open"], subject)
            self.assertEqual(dialog["checks"], {f"Always allow {ORIGIN} to open mailto links": False}, subject)
            if subject == "click":
                x, y, width, height = self.display.geometry(self.window)
                self.display.screenshot(ARTIFACT, crop=(x + width // 2 - 330, y + height // 2 - 200, 660, 400))
                # Cancel starts nothing.
                answer(self.display, is_link_dialog, "Cancel")
                wait_none(self.display, is_link_dialog)
                time.sleep(1)
                self.assertEqual(self.handed(), [])
            else:
                answer(self.display, is_link_dialog, "Open")
                wait_for(f"the program to get the {subject} address", lambda: address in self.handed())
                wait_none(self.display, is_link_dialog)
            # The page stays, with its text, and no window came of it.
            state = self.state()
            self.assertEqual((state["id"], state["value"], state["href"]),
                             (loaded["id"], "unsaved note", "http://localhost:3000/"), subject)
            self.assertEqual(len(self.windows()), 1, subject)
        self.assertEqual(self.server.report("opened")["got"], True, "window.open gives the page no window")
        self.assertEqual(self.handed(), [f"mailto:ada@example.com?subject={s}" for _, s in kinds[1:]])

        # Another scheme, another question: tel: links.
        self.display.key("ctrl+0")
        dialog = self.dialog()
        self.assertEqual(dialog["checks"], {f"Always allow {ORIGIN} to open tel links": False})
        answer(self.display, is_link_dialog, "Open")
        wait_for("the phone number to be handed on", lambda: "tel:+441234567890" in self.handed())
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_always_allow_is_kept_across_a_restart_for_what_the_user_starts(self):
        self.start()
        self.display.key("ctrl+1")
        self.dialog()
        answer(self.display, is_link_dialog, f"Always allow {ORIGIN} to open mailto links")
        wait_for("the box to be checked", lambda: all(self.dialog()["checks"].values()))
        answer(self.display, is_link_dialog, "Open")
        wait_for("the address to be handed on", lambda: len(self.handed()) == 1)
        self.assertEqual(self.close_window(self.program, self.window), 0)

        self.start()
        for number in ("1", "2", "3"):
            self.display.key(f"ctrl+{number}")
        wait_for("the three addresses to go to the program at once",
                 lambda: len(self.handed()) == 4, timeout=20)
        self.assertEqual(questions(self.display), [])
        # Kept for mailto: only: a tel: link is asked about.
        self.display.key("ctrl+0")
        self.assertEqual(self.dialog()["checks"], {f"Always allow {ORIGIN} to open tel links": False})
        answer(self.display, is_link_dialog, "Cancel")
        self.assertEqual(self.close_window(self.program, self.window), 0)

        # A page going to an address on its own, with no click, is asked about even so.
        self.start(BY_ITSELF)
        dialog = self.dialog()
        self.assertIn("mailto:ada@example.com?subject=by-itself", dialog["texts"][1])
        answer(self.display, is_link_dialog, "Cancel")
        self.assertEqual(len(self.handed()), 4)
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_no_program_says_so_and_the_engines_own_addresses_never_reach_a_program(self):
        loaded = self.start()
        self.display.key("ctrl+6")
        dialog = self.dialog()
        self.assertEqual(dialog["texts"][:2], [
            "No program can open veskora-nothing links",
            f"{ORIGIN} wants to open this link, but no program on this computer is set up to open "
            "veskora-nothing links:\nveskora-nothing:call/42"])
        self.assertEqual(dialog["buttons"], ["Close"])
        self.assertEqual(dialog["checks"], {})
        answer(self.display, is_link_dialog, "Close")
        wait_none(self.display, is_link_dialog)

        # javascript: runs in the page as the engine runs it; file:, ipc:, data:, casement:
        # are the engine's to refuse or show; none goes to the program registered for it.
        self.display.key("ctrl+7")
        self.server.report("javascript-ran")
        time.sleep(2)
        self.assertEqual(questions(self.display), [])
        self.assertEqual(self.handed(), [])
        self.assertEqual(len(self.windows()), 1, "a file: address opened a window")
        for key in ("ctrl+8", "ctrl+9", "ctrl+i"):
            self.display.key(key)
            time.sleep(2)
            self.assertEqual(questions(self.display), [], key)
            self.assertEqual(self.handed(), [], key)
            # The engine shows (or refuses) these itself; where it showed one, back to the page.
            self.display.key("F4")
            try:
                self.server.report("state", timeout=2)
            except harness.Timeout:
                self.display.key("alt+Left")
                self.server.report("loaded", where=self.program.running)
            self.keys_reach_page(self.program, self.window)
        self.assertEqual(self.close_window(self.program, self.window), 0)


if __name__ == "__main__":
    harness.main()
