"""The bridge through the real engine, on both of its transports: calls from the CRM's page
answered, the content size reported as the window manager has it, and every call judged by
the origin the engine gives the calling frame's document: pages at other paths, hosts,
ports, subdomains and schemes, frames of every kind, key variants, and a forged key."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page, wait_for  # noqa: E402

PROBE = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bridge_probe.js"), encoding="utf-8").read()
TRANSPORTS = ("message", "custom-scheme")
ACL = "Command {} not allowed by ACL"

# Every kind of key the grant check and dispatch tell apart, with what a CRM page gets and
# what a page of any other origin gets.
CALLS = (
    ("plugin:app|version", {}, "0.1.1", ACL),
    ("plugin:window|inner_size", {"label": "main"}, "size", ACL),
    ("plugin:window|set_title", {"label": "main", "title": "x"}, ACL, ACL),
    ("plugin:APP|version", {}, ACL, ACL),
    ("plugin:app|version ", {}, ACL, ACL),
    ("plugin:app|version|x", {}, ACL, ACL),
    ("plugin:tray|new", {}, "!plugin tray not found", ACL),
    ("version", {}, "!Command version not found", ACL),
    # Exempt from the grant, and refused as it refuses: nobody fetches data not their own.
    ("plugin:__CASEMENT_CHAN__|fetch", {"id": 4242}, ACL, ACL),
)
CALL_LIST = json.dumps([[cmd, args] for cmd, args, _, _ in CALLS])


def probe(kind, calls=None, **data):
    """The probe's script element; `data` becomes its other data- attributes."""
    attributes = {"kind": kind, "calls": calls or json.dumps([["plugin:app|version", {}]]), **data}
    text = " ".join(f"data-{name}='{value}'" for name, value in attributes.items())
    return f"<script src='/probe.js' {text}></script>"


def expected(local, size=None):
    """What the probe reports for CALLS on each transport, from a local or remote page."""
    outcomes = []
    for cmd, _, mine, theirs in CALLS:
        want = mine if local else theirs
        if want == ACL:
            outcomes.append({"refused": ACL.format(cmd)})
        elif want == "size":
            outcomes.append({"answer": size})
        elif want.startswith("!"):
            outcomes.append({"refused": want[1:]})
        else:
            outcomes.append({"answer": want})
    return {transport: outcomes for transport in TRANSPORTS}


VERSION = {transport: [{"answer": "0.1.1"}] for transport in TRANSPORTS}
REFUSED = {transport: [{"refused": ACL.format("plugin:app|version")}] for transport in TRANSPORTS}


def top_page(other):
    srcdoc = "&lt;script src=&quot;/probe.js&quot; data-kind=&quot;srcdoc frame&quot;&gt;&lt;/script&gt;"
    data_frame = ("data:text/html,<script src='http://localhost:3000/probe.js' data-kind='data frame' "
                  "data-report='http://localhost:3000/report'></script>")
    return page(
        f"""
<iframe src="/frame?same"></iframe>
<iframe src="http://127.0.0.1:{other}/frame?cross"></iframe>
<iframe sandbox="allow-scripts" src="/frame?sandboxed"></iframe>
<iframe srcdoc="{srcdoc}"></iframe>
<iframe src="{data_frame}"></iframe>
<iframe src="/navigating-frame"></iframe>
<script>
// The bridge key is the host's to check: a page's own request with a forged one goes
// unanswered.
fetch("ipc://localhost/plugin%3Aapp%7Cversion", {{method: "POST", body: "{{}}",
      headers: {{"Content-Type": "application/json", "Casement-Invoke-Key": "00000000000000000000"}}}})
  .then((r) => report("forged", {{status: r.status}}), (e) => report("forged", {{failed: String(e)}}));
</script>
{probe("top", CALL_LIST, wait="/go", next="/deep/path/page.html?x=1#frag")}
<script>report("screen", {{inner: [innerWidth, innerHeight], ratio: devicePixelRatio}});</script>
"""
    )


class Bridge(GuiTest):
    def setUp(self):
        super().setUp()
        self.other = PageServer(0).start()
        self.addCleanup(self.other.stop)
        for server in (self.server, self.other):
            server.files["/probe.js"] = PROBE
            server.files["/frame"] = page(probe("frame"))
        self.server.files["/navigating-frame"] = page(
            probe("navigating frame", next=f"http://127.0.0.1:{self.other.port}/frame?after"))
        self.opened = False
        self.frame_reports = {}
        self.server.handlers["/go"] = self.gate

    def gate(self, request):
        wait_for("the test to let the page go on", lambda: self.opened, timeout=60)
        request.send_response(204)
        request.send_header("Content-Length", "0")
        request.end_headers()

    def frame_report(self, program, server, href_part):
        """The report of the frame whose address holds `href_part`. Frames report in any
        order: the reports of the others that come first are kept for their turn."""
        kept = self.frame_reports.setdefault(server.port, [])
        for report in kept:
            if href_part in report["href"]:
                kept.remove(report)
                return report

        def match(report):
            if href_part in report["href"]:
                return True
            kept.append(report)
            return False

        return server.report("frame", where=program.running, match=match)

    def test_every_call_is_judged_by_the_origin_of_its_document(self):
        other = f"http://127.0.0.1:{self.other.port}"
        # The top page goes on through pages at other addresses, each calling, each going
        # on to the next: the CRM's own at another path, another host, another port, a
        # subdomain, and the CRM's own again.
        chain = (
            (self.server, "/deep/path/page.html", "http://127.0.0.1:3000/other-host"),
            (self.server, "/other-host", f"http://localhost:{self.other.port}/other-port"),
            (self.other, "/other-port", "http://sub.localhost:3000/subdomain"),
            (self.server, "/subdomain", "http://localhost:3000/back"),
            (self.server, "/back", None),
        )
        for server, path, next_page in chain:
            extra = {"next": next_page} if next_page else {}
            server.files[path] = page(probe("chain", CALL_LIST, **extra))

        program = self.launch(top_page(self.other.port))
        screen = self.server.report("screen", where=program.running)
        top = self.server.report("top", where=program.running)
        window = self.open_window(program)
        x, y, width, height = self.display.geometry(window)
        # The web view's area: the window's client width, and its height less the menu bar.
        size = {"width": width, "height": 900}
        self.assertEqual(size, {"width": screen["inner"][0] * screen["ratio"],
                                "height": screen["inner"][1] * screen["ratio"]})
        self.assertGreater(height, 900)
        with self.subTest("the CRM's page"):
            self.assertEqual(top["origin"], "http://localhost:3000")
            self.assertEqual(top["results"], expected(True, size))

        frames = (
            ("same-origin frame", self.server, "?same", "http://localhost:3000", VERSION),
            ("cross-origin frame", self.other, "?cross", other, REFUSED),
            ("sandboxed frame at the CRM's address", self.server, "?sandboxed", "null", REFUSED),
        )
        for name, server, where, origin, results in frames:
            with self.subTest(name):
                report = self.frame_report(program, server, where)
                self.assertEqual((report["origin"], report["results"]), (origin, results))
        for name, origin, results in (("srcdoc frame", "http://localhost:3000", VERSION),
                                      ("data frame", "null", REFUSED)):
            with self.subTest(name):
                report = self.server.report(name, where=program.running)
                self.assertEqual((report["origin"], report["results"]), (origin, results))
        with self.subTest("a frame that navigates after its first call"):
            first = self.server.report("navigating frame", where=program.running)
            self.assertEqual((first["origin"], first["results"]), ("http://localhost:3000", VERSION))
            after = self.frame_report(program, self.other, "?after")
            self.assertEqual((after["origin"], after["results"]), (other, REFUSED))
        with self.subTest("a forged bridge key gets no answer"):
            forged = self.server.report("forged", where=program.running)
            self.assertIn("failed", forged)
            wait_for("the note of the dropped call",
                     lambda: "dropped a bridge call whose invoke key does not match" in program.stderr())

        self.opened = True
        pages = (
            ("the CRM's page at another path", self.server, "http://localhost:3000", True),
            ("another host", self.server, "http://127.0.0.1:3000", False),
            ("another port", self.other, f"http://localhost:{self.other.port}", False),
            ("a subdomain", self.server, "http://sub.localhost:3000", False),
            ("the CRM's page navigated to again", self.server, "http://localhost:3000", True),
        )
        seen = []
        for name, server, origin, local in pages:
            with self.subTest(name):
                report = server.report("chain", timeout=60, where=program.running,
                                       match=lambda r: r["href"] not in seen)
                seen.append(report["href"])
                self.assertEqual(report["origin"], origin)
                self.assertEqual(report["results"], expected(local, size))
        self.assertEqual(seen[0], "http://localhost:3000/deep/path/page.html?x=1#frag")
        self.assertEqual(seen[-1], "http://localhost:3000/back")


# Calls the host each time it is shown, a showing from the engine's page cache included,
# and goes on to /elsewhere, which comes back.
CACHED = page(
    """
<script>
window.addEventListener("pageshow", async (e) => {
  const shown = Number(sessionStorage.getItem("shown") || 0) + 1;
  sessionStorage.setItem("shown", String(shown));
  const answers = {};
  for (const transport of ["message", "custom-scheme"]) {
    answers[transport] = await window.__CASEMENT_INTERNALS__.invoke("plugin:app|version", {}, {transport})
      .catch((e) => "failed: " + (e && e.message ? e.message : e));
  }
  await report("cached", {shown, persisted: e.persisted, answers});
  if (shown === 1) location.href = "/elsewhere";
});
</script>
"""
)


class PageCache(GuiTest):
    def test_a_page_back_from_the_page_cache_still_calls_the_host(self):
        self.server.files["/elsewhere"] = page("<script>report('elsewhere').then(() => history.back());</script>")
        program = self.launch(CACHED)
        answers = {"message": "0.1.1", "custom-scheme": "0.1.1"}
        first = self.server.report("cached", where=program.running)
        self.assertEqual((first["shown"], first["answers"]), (1, answers))
        self.server.report("elsewhere", where=program.running)
        back = self.server.report("cached", where=program.running)
        # Whether the engine kept the page is its own affair; both ways, the bridge answers.
        self.assertEqual((back["shown"], back["answers"]), (2, answers), back)


if __name__ == "__main__":
    harness.main()
