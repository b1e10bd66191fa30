"""Permission prompts through the real engine: the location, what is on the clipboard and
notifications, each asked in the shell's prompt over the page, which names the origin and
what it asks; Allow and Block give the page what a browser gives, both are kept across a
restart and not asked again; a request from a cross-origin frame the page delegated the
feature to names the page (the engine reports no origin of its own with a request), and one
from a frame it did not delegate to is refused by the engine without a prompt; a closed
prompt, or one whose page went, refuses that request and keeps nothing. Camera and
microphone answers kept in the profile are what the Permissions API reads."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from asking import answer, questions, wait_none, wait_question  # noqa: E402
from harness import GuiTest, IDENTIFIER, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "permission-prompt.png")
ORIGIN = "http://localhost:3000"

ASK = """
async function ask(kind) {
  try {
    if (kind === "geolocation") {
      await new Promise((ok, no) => navigator.geolocation.getCurrentPosition(ok, no, {timeout: 5000}));
      return "position";
    }
    if (kind === "clipboard") return "text:" + await navigator.clipboard.readText();
    if (kind === "notifications") return await Notification.requestPermission();
  } catch (e) {
    // The geolocation errors: 1 is PERMISSION_DENIED; 2 and 3 come only once it was allowed.
    return e.code !== undefined && kind === "geolocation" ? "code:" + e.code : e.name;
  }
}
async function query(name) {
  try { return (await navigator.permissions.query({name})).state; } catch (e) { return e.name; }
}
"""

PAGE = page(
    """
<iframe id="delegated" src="http://127.0.0.1:3000/frame?delegated" allow="geolocation"></iframe>
<iframe id="plain" src="http://127.0.0.1:3000/frame?plain"></iframe>
<script>""" + ASK + """
const kinds = {"1": "geolocation", "2": "clipboard", "3": "notifications"};
document.addEventListener("keydown", async (e) => {
  if (e.key === "F2") report("barrier", {});
  if (e.ctrlKey && kinds[e.key]) {
    e.preventDefault();
    report("answer", {what: kinds[e.key], got: await ask(kinds[e.key])});
  }
  if (e.ctrlKey && (e.key === "7" || e.key === "8")) {
    e.preventDefault();
    document.getElementById(e.key === "7" ? "delegated" : "plain").contentWindow.postMessage("geolocation", "*");
  }
});
addEventListener("load", async () => report("loaded", {
  notification: Notification.permission,
  queries: {geolocation: await query("geolocation"), camera: await query("camera"),
            microphone: await query("microphone"), notifications: await query("notifications")}}));
</script>
"""
)

FRAME = "<!doctype html><script>" + ASK + """
addEventListener("message", async (e) => {
  fetch("/report", {method: "POST", body: JSON.stringify({kind: "frame-answer", frame: location.search,
                                                         got: await ask(e.data)})});
});
</script>"""


def is_prompt(q):
    return q["role"] == "alert" and q["name"].startswith("Permission request: ")


class Permissions(GuiTest):
    def setUp(self):
        super().setUp()
        self.server.files["/frame"] = FRAME
        self.home = self.new_home()
        self.choices = os.path.join(self.home, "data", IDENTIFIER, "site-choices.json")

    def start(self):
        self.program = self.launch(PAGE, home=self.home)
        loaded = self.server.report("loaded", where=self.program.running)
        self.window = self.open_window(self.program)
        self.keys_reach_page(self.program, self.window)
        return loaded

    def reload(self):
        self.display.key("F5")
        self.server.report("loaded", where=self.program.running)
        self.keys_reach_page(self.program, self.window)

    def prompt(self):
        return wait_question(self.display, is_prompt, "the permission prompt")

    def ask(self, key):
        self.display.key(f"ctrl+{key}")
        return lambda: self.server.report("answer", where=self.program.running)["got"]

    def frame_ask(self, key):
        self.display.key(f"ctrl+{key}")
        return lambda: self.server.report("frame-answer", where=self.program.running)["got"]

    def asked_at_once(self, key):
        got = self.ask(key)()
        self.assertEqual([q for q in questions(self.display) if is_prompt(q)], [], f"asked again for {key}")
        return got

    def test_each_kind_is_asked_over_the_page_and_the_answers_are_kept_across_a_restart(self):
        self.display.set_clipboard("candidate notes")
        loaded = self.start()
        self.assertEqual(loaded["notification"], "default")
        self.assertEqual(loaded["queries"]["geolocation"], "prompt")

        cases = [("1", "Know your location", "Allow", "code:2"),
                 ("2", "See text and images copied to the clipboard", "Block", "NotAllowedError"),
                 ("3", "Show notifications", "Allow", "granted")]
        for key, what, choice, got in cases:
            result = self.ask(key)
            prompt = self.prompt()
            self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", what])
            self.assertEqual(prompt["buttons"], ["Allow", "Block", "Close"])
            self.assertEqual(prompt["description"], f"{ORIGIN} wants to {what[0].lower()}{what[1:]}")
            if key == "1":
                x, y, width, height = self.display.geometry(self.window)
                self.display.screenshot(ARTIFACT, crop=(x + width // 2 - 300, y, 600, 120))
            answer(self.display, is_prompt, choice)
            # Without a location service the engine reports the position unavailable once it
            # may look; refused, it reports PERMISSION_DENIED.
            self.assertEqual(result(), got, what)
            wait_none(self.display, is_prompt)

        # Asked again: answered at once, as kept.
        for key, _, _, got in cases:
            self.assertEqual(self.asked_at_once(key), got)
        with open(self.choices) as f:
            kept = json.load(f)["permissions"][ORIGIN]
        self.assertEqual(kept, {"geolocation": "allow", "clipboard-read": "block", "notifications": "allow"})
        self.assertEqual(self.close_window(self.program, self.window), 0)

        # After a restart, too; and the page reads the kept notification answer at once.
        loaded = self.start()
        self.assertEqual(loaded["notification"], "granted")
        self.assertEqual(loaded["queries"]["geolocation"], "granted")
        self.assertEqual(loaded["queries"]["notifications"], "granted")
        for key, _, _, got in cases:
            self.assertEqual(self.asked_at_once(key), got)
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_frames_closed_prompts_and_a_page_that_goes(self):
        self.start()
        # A frame the page delegated the location to: the page is named, and answers for it.
        result = self.frame_ask("7")
        prompt = self.prompt()
        self.assertEqual(prompt["texts"], [f"{ORIGIN} wants to", "Know your location"])
        # Closed: refused this time, and nothing kept.
        answer(self.display, is_prompt, "Close")
        self.assertEqual(result(), "code:1")
        self.assertFalse(os.path.exists(self.choices) and
                         json.load(open(self.choices))["permissions"], "a closed prompt kept an answer")
        # So the next page's request is asked again (the engine holds a refusal for the rest of
        # the document's life itself); this time the page goes while it is asked.
        self.reload()
        result = self.frame_ask("7")
        self.prompt()
        self.reload()
        wait_none(self.display, is_prompt, "the prompt of the page that went to go")
        self.assertFalse(os.path.exists(self.choices) and
                         json.load(open(self.choices))["permissions"], "a prompt that went kept an answer")

        # A frame the page did not delegate it to is refused by the engine, unasked.
        result = self.frame_ask("8")
        self.assertEqual(result(), "code:1")
        self.assertEqual([q for q in questions(self.display) if is_prompt(q)], [])

        # Blocked for the page: its frames' requests are refused at once as well.
        result = self.ask("1")
        self.prompt()
        answer(self.display, is_prompt, "Block")
        self.assertEqual(result(), "code:1")
        result = self.frame_ask("7")
        self.assertEqual(result(), "code:1")
        self.assertEqual([q for q in questions(self.display) if is_prompt(q)], [])
        self.assertEqual(self.close_window(self.program, self.window), 0)

        self.start()
        self.assertEqual(self.asked_at_once("1"), "code:1")
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_kept_camera_and_microphone_answers_are_what_the_page_reads(self):
        os.makedirs(os.path.dirname(self.choices))
        with open(self.choices, "w") as f:
            json.dump({"version": 1, "permissions": {ORIGIN: {"camera": "allow", "microphone": "block"},
                                                      "http://127.0.0.1:3000": {"geolocation": "allow"}},
                       "schemes": {}}, f)
        loaded = self.start()
        # The engine tells a page "prompt" for what is blocked: it never lets it tell a refusal
        # from a question still open.
        self.assertEqual(loaded["queries"], {"geolocation": "prompt", "camera": "granted",
                                             "microphone": "prompt", "notifications": "prompt"})
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_an_unreadable_file_is_kept_aside_and_every_site_is_asked_again(self):
        os.makedirs(os.path.dirname(self.choices))
        with open(self.choices, "w") as f:
            f.write("{not json")
        loaded = self.start()
        self.assertEqual(loaded["queries"]["geolocation"], "prompt")
        with open(self.choices + ".unreadable") as f:
            self.assertEqual(f.read(), "{not json")
        result = self.ask("1")
        self.prompt()
        answer(self.display, is_prompt, "Allow")
        self.assertEqual(result(), "code:2")
        self.assertIn("could not be read", self.program.stderr())
        self.assertEqual(self.close_window(self.program, self.window), 0)


if __name__ == "__main__":
    harness.main()
