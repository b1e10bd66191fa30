"""The bridge through the real engine: calls from the CRM's page answered, the content
size reported as the window manager has it, and the caller's origin taken from the
engine, frame by frame."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page  # noqa: E402

# Tries to pass for the CRM's own origin: fetch keeps its own Origin header whatever the
# page asks for.
FRAME = page(
    """
<script>
window.__CASEMENT_INTERNALS__.invoke("plugin:app|version", {}, {headers: {origin: "http://localhost:3000"}})
  .then((v) => report("frame", {origin: location.origin, answer: v}),
        (e) => report("frame", {origin: location.origin, refused: String(e)}));
</script>
"""
)


def top_page(other_port):
    sandboxed = ("<script>window.__CASEMENT_INTERNALS__.invoke(&quot;plugin:app|version&quot;).then("
                 "(v) =&gt; parent.postMessage({answer: v}, &quot;*&quot;),"
                 "(e) =&gt; parent.postMessage({refused: String(e)}, &quot;*&quot;))</script>")
    return page(
        f"""
<iframe src="/frame"></iframe>
<iframe src="http://127.0.0.1:{other_port}/frame"></iframe>
<iframe sandbox="allow-scripts" srcdoc="{sandboxed}"></iframe>
<script>
const bridge = window.__CASEMENT_INTERNALS__;
window.addEventListener("message", (m) => report("sandboxed", m.data));
Promise.all([bridge.invoke("plugin:app|version"), bridge.invoke("plugin:window|inner_size"),
             bridge.invoke("plugin:app|name")])
  .then(([version, size, name]) => report("top", {{version, size, name, inner: [innerWidth, innerHeight],
                                                  ratio: devicePixelRatio}}),
        (e) => report("top", {{refused: String(e)}}));
</script>
"""
    )


class Bridge(GuiTest):
    def setUp(self):
        super().setUp()
        self.other = PageServer(0).start()
        self.addCleanup(self.other.stop)

    def test_calls_are_answered_and_judged_by_the_engines_origin(self):
        self.server.files["/frame"] = FRAME
        self.other.files["/frame"] = FRAME
        program = self.launch(top_page(self.other.port))
        top = self.server.report("top", where=program.running)
        window = self.open_window(program)

        self.assertEqual(top["version"], "0.1.1")
        self.assertEqual(top["name"], harness.TITLE)
        x, y, width, height = self.display.geometry(window)
        # The web view's area: the window's client width, and its height less the menu bar.
        self.assertEqual(top["size"], {"width": width, "height": 900})
        self.assertEqual(top["size"], {"width": top["inner"][0] * top["ratio"],
                                       "height": top["inner"][1] * top["ratio"]})
        self.assertGreater(height, top["size"]["height"])

        cases = (
            ("same-origin frame", self.server, {"origin": "http://localhost:3000", "answer": "0.1.1"}),
            ("cross-origin frame", self.other,
             {"origin": f"http://127.0.0.1:{self.other.port}",
              "refused": "Command plugin:app|version not allowed by ACL"}),
        )
        for name, server, expected in cases:
            with self.subTest(name):
                report = server.report("frame", where=program.running)
                report.pop("kind")
                self.assertEqual(report, expected)
        with self.subTest("sandboxed frame (opaque origin)"):
            report = self.server.report("sandboxed", where=program.running)
            self.assertEqual(report, {"kind": "sandboxed",
                                      "refused": "Command plugin:app|version not allowed by ACL"})


if __name__ == "__main__":
    harness.main()
