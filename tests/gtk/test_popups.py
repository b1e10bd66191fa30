"""Windows that pages open: a sign-in pop-up on another origin that is sent back to the CRM,
posts to its opener and closes itself; links to a new window; pop-ups opened from
pop-ups; none of them a window of the shell's (not in the window queries, no bridge, no
say in when the program ends)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page, wait_for  # noqa: E402

ARTIFACT = os.path.join(harness.ARTIFACTS, "popup-sign-in.png")
REFUSED = "Command plugin:app|version not allowed by ACL"

# A bridge call and what became of it.
TRY_BRIDGE = """
function tryBridge() {
  return window.__CASEMENT_INTERNALS__.invoke("plugin:app|version")
    .then((v) => ({answer: v}), (e) => ({refused: String(e)}));
}
"""


def main_page(provider):
    return page(
        f"""
<button id="sso" style="display:block;width:400px;height:150px">Sign in</button>
<a href="/profile" target="_blank" style="display:block;width:400px;height:150px">Candidate profile</a>
<script>
const bridge = window.__CASEMENT_INTERNALS__;
document.getElementById("sso").addEventListener("click", () => {{
  const popup = window.open("{provider}/sso", "sso", "width=500,height=600");
  report("opened", {{got: popup !== null}});
}});
window.addEventListener("message", async (m) => {{
  if (m.data.step === "arrived") {{
    const [windows, webviews] = await Promise.all([bridge.invoke("plugin:window|get_all_windows"),
                                                   bridge.invoke("plugin:webview|get_all_webviews")]);
    report("listed", {{windows, webviews}});
  }} else {{
    report("message", {{data: m.data, origin: m.origin}});
  }}
}});
report("loaded", {{metadata: bridge.metadata}});
</script>
"""
    )


# The identity provider's page, on another origin: it is sent on at once, and its
# provider answers with a redirect back to the CRM.
SSO = page(
    f"""
<h1>Identity provider</h1>
<script>
{TRY_BRIDGE}
tryBridge().then((bridge) => report("sso", {{opener: window.opener !== null, origin: location.origin, bridge}}))
  .then(() => {{ location.href = "/authorize"; }});
</script>
""",
    head="<title>Identity provider</title>",
)

# Back on the CRM's origin, still in the pop-up: the bridge says no, the opener hears
# the result, and the page closes its own window once the test has looked at it.
CALLBACK = page(
    f"""
<h1>Signed in</h1>
<script>
{TRY_BRIDGE}
async function waitFor(path) {{
  for (;;) {{
    const r = await fetch(path, {{cache: "no-store"}});
    if (r.ok) return;
    await new Promise((done) => setTimeout(done, 100));
  }}
}}
(async () => {{
  const code = new URLSearchParams(location.search).get("code");
  const bridge = await tryBridge();
  await report("callback", {{opener: window.opener !== null, code, bridge, size: [innerWidth, innerHeight],
                            metadata: window.__CASEMENT_INTERNALS__.metadata}});
  window.opener.postMessage({{step: "arrived"}}, "http://localhost:3000");
  await waitFor("/proceed");
  window.opener.postMessage({{code}}, "http://localhost:3000");
  window.close();
}})();
</script>
""",
    head="<script>document.title = 'Signed in';</script>",
)

PROFILE = page(
    """
<button id="more" style="display:block;width:400px;height:150px">Open notes</button>
<script>
document.getElementById("more").addEventListener("click", () => window.open("/notes", "_blank", "width=420,height=320"));
report("profile");
</script>
""",
    head="<script>document.title = 'Candidate profile';</script>",
)

NOTES = page("<p>Notes</p><script>report('notes', {opener: window.opener !== null})</script>",
             head="<script>document.title = 'Candidate notes';</script>")


def redirect_to(location):
    def handle(request):
        request.send_response(302)
        request.send_header("Location", location)
        request.send_header("Content-Length", "0")
        request.end_headers()
    return handle


class Popups(GuiTest):
    def setUp(self):
        super().setUp()
        self.provider = PageServer(0).start()
        self.addCleanup(self.provider.stop)
        self.provider.files["/sso"] = SSO
        self.provider.handlers["/authorize"] = redirect_to("http://localhost:3000/callback?code=c0de-42")
        self.server.files.update({"/callback": CALLBACK, "/profile": PROFILE, "/notes": NOTES})
        self.program = self.launch(main_page(f"http://127.0.0.1:{self.provider.port}"))
        self.main_metadata = self.server.report("loaded", where=self.program.running)["metadata"]
        self.window = self.open_window(self.program)
        x, y, width, height = self.display.geometry(self.window)
        self.page_origin = (x, y + height - 900)  # the web view's top left corner

    def gone(self, title):
        wait_for(f"the window {title!r} to close", lambda: not self.display.windows_named(title))

    def test_a_sign_in_pop_up_goes_to_another_origin_comes_back_and_closes_itself(self):
        x, y = self.page_origin
        self.display.click(x + 100, y + 60)
        self.assertEqual(self.server.report("opened", where=self.program.running)["got"], True)

        sso = self.provider.report("sso", where=self.program.running)
        self.assertEqual(sso["opener"], True)
        self.assertEqual(sso["bridge"], {"refused": REFUSED})
        callback = self.server.report("callback", where=self.program.running)
        self.assertEqual(callback["opener"], True)
        self.assertEqual(callback["code"], "c0de-42")
        # On the CRM's own origin, and still refused: a pop-up is no window of the shell's.
        self.assertEqual(callback["bridge"], {"refused": REFUSED})
        self.assertEqual(callback["size"], [500, 600])
        # And its page side says so: it claims no window, where the opener's says "main"
        # (the pop-up's pages run with its opener's scripts, but not with its labels).
        self.assertEqual(callback["metadata"], {"currentWindow": {"label": None},
                                                "currentWebview": {"windowLabel": None, "label": None}})
        self.assertEqual(self.main_metadata, {"currentWindow": {"label": "main"},
                                              "currentWebview": {"windowLabel": "main", "label": "main"}})

        listed = self.server.report("listed", where=self.program.running)
        self.assertEqual(listed["windows"], ["main"])
        self.assertEqual(listed["webviews"], [{"windowLabel": "main", "label": "main"}])

        popup = self.display.window("Signed in")
        self.assertEqual(self.display.geometry(popup)[2:], (500, 600))
        # A plain window: the shell's menu bar is not in it.
        self.assertEqual(self.display.windows_named(harness.TITLE), [self.window])
        left, right, top, bottom = self.display.frame_extents(popup)
        px, py, pw, ph = self.display.geometry(popup)
        probe = os.path.join(self.homes[0], "probe.png")

        def heading_painted():
            self.display.screenshot(probe, crop=(px, py, 200, 80))
            return float(self.display.x("convert", probe, "-format", "%[fx:mean]", "info:")) < 0.98

        wait_for("the pop-up's page to be painted", heading_painted)
        self.display.screenshot(ARTIFACT, crop=(px - left, py - top, pw + left + right, ph + top + bottom))

        self.server.files["/proceed"] = "go"
        message = self.server.report("message", where=self.program.running)
        self.assertEqual(message["data"], {"code": "c0de-42"})
        self.assertEqual(message["origin"], "http://localhost:3000")
        self.gone("Signed in")
        self.assertTrue(self.program.running())
        self.assertEqual(self.close_window(self.program, self.window), 0)

    def test_new_window_links_and_pop_ups_of_pop_ups_open_and_close_apart_from_the_program(self):
        x, y = self.page_origin
        self.display.click(x + 100, y + 220)
        self.server.report("profile", where=self.program.running)
        profile = self.display.window("Candidate profile")
        # Without a size of its own it takes its opener's.
        self.assertEqual(self.display.geometry(profile)[2:], self.display.geometry(self.window)[2:])

        px, py, pw, ph = self.display.geometry(profile)
        self.display.click(px + 100, py + 60)
        self.assertEqual(self.server.report("notes", where=self.program.running)["opener"], True)
        notes = self.display.window("Candidate notes")
        self.assertEqual(self.display.geometry(notes)[2:], (420, 320))

        # The user closes the first pop-up: the program and the other pop-up go on.
        self.display.x("xdotool", "windowactivate", "--sync", str(profile), check=False)
        self.display.key("alt+F4")
        self.gone("Candidate profile")
        self.assertTrue(self.program.running())
        self.assertEqual(self.display.windows_named("Candidate notes"), [notes])

        # Closing the shell's window ends the program with 0 while a pop-up is open.
        self.assertEqual(self.close_window(self.program, self.window), 0)
        self.assertEqual(self.display.windows_named("Candidate notes"), [])


if __name__ == "__main__":
    harness.main()
