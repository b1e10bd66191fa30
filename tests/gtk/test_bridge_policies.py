"""CRM pages served the way hosted applications are: under a strict Content-Security-Policy,
under Trusted Types, cross-origin isolated, and under a pass-through service worker. Every
granted call is answered on the bridge's message transport, large payloads included (a
1024 x 1024 image there and back, 4 MiB of raw bytes, a channel payload of 16 MiB), and the
custom-scheme transport is reported as the engine lets it run."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest  # noqa: E402
from test_bridge import PROBE, TRANSPORTS, probe  # noqa: E402
from test_path_image import build_client  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = open(os.path.join(HERE, "bridge_binary.js"), encoding="utf-8").read()

STRICT = "default-src 'self'; script-src 'self'; connect-src 'self'"
POLICIES = {
    "strict": {"Content-Security-Policy": STRICT},
    "trusted types": {"Content-Security-Policy": STRICT + "; require-trusted-types-for 'script'"},
    "cross-origin isolated": {"Cross-Origin-Opener-Policy": "same-origin",
                              "Cross-Origin-Embedder-Policy": "require-corp"},
    "service worker": {"Content-Security-Policy": STRICT + "; worker-src 'self'"},
}

# Passes every request on to the network as it is, as many sites' workers do.
WORKER = """
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
self.addEventListener("fetch", (event) => event.respondWith(fetch(event.request)));
"""

# The page's own request to the bridge's custom address, from the page's world: the policy
# decides it.
CONTROL = """
fetch("ipc://localhost/plugin%3Aapp%7Cversion", {method: "POST", body: "{}"})
  .then(() => report("control", {fetched: true}), (e) => report("control", {fetched: false, error: String(e)}));
"""

# A menu item whose id is a string of 16 MiB less 512 bytes, chosen by its accelerator: its
# choice reaches the page on the item's channel, and so large a payload waits on the host's
# side until the page fetches it.
CHANNEL = """
import * as c from "/client/index.js";
const size = 16 * 1024 * 1024 - 512;
// One letter of two bytes in UTF-8 first, then plain ones: 16 MiB less 512 bytes of text.
const id = "\\u00e9" + "0123456789abcdef".repeat(size / 16).slice(0, size - 2);
if (!(window.pageEvents && window.pageEvents.has("binary-done"))) {
  await new Promise((resolve) => window.addEventListener("binary-done", resolve, {once: true}));
}
try {
  const menu = await c.Menu.new({items: [{text: "&Data", items: [
    {id, text: "&Fetch", accelerator: "CmdOrCtrl+G",
     action: (got) => report("channel", {length: got.length, same: got === id})},
  ]}]});
  await menu.setAsWindowMenu();
  report("channel-ready", {});
} catch (error) {
  report("channel-ready", {error: String(error)});
}
document.addEventListener("keydown", (event) => { if (event.key === "F2") report("barrier", {}); });
"""

# External, so that the strict policy lets it run.
REPORT = """
function report(kind, data) {
  return fetch("/report", {method: "POST", body: JSON.stringify(Object.assign({kind}, data || {}))});
}
"""


# Registers the worker and reloads the page once; a page its worker controls gets a
# "controlled" event.
REGISTER = """
if (navigator.serviceWorker.controller) {
  setTimeout(() => {
    (window.pageEvents = window.pageEvents || new Set()).add("controlled");
    window.dispatchEvent(new Event("controlled"));
  });
} else {
  navigator.serviceWorker.register("/sw.js").then(() => navigator.serviceWorker.ready)
    .then(() => location.reload(), (e) => report("calls", {error: String(e)}));
}
"""


def policy_page(worker=False, strict=False):
    # One after the other: the probe's calls, the large payloads, the channel. The image and
    # the limit are the same under every policy: the strict page has them.
    calls = '[["plugin:app|version", {}], ["plugin:window|inner_size", {"label": "main"}]]'
    body = probe("calls", calls, **({"after": "controlled"} if worker else {}))
    body += ("<script src='/binary.js' data-after='probe-done'"
             + (" data-image='yes' data-limit='yes'" if strict else "") + "></script>")
    if worker:
        body += "<script src='/register.js'></script>"
    if strict:
        body += "<script type='module' src='/channel.js'></script>"
    return ("<!doctype html><html><head><meta charset='utf-8'><title>Policy page</title>"
            "<script src='/report.js'></script><script src='/control.js'></script></head><body>"
            f"<p>A CRM page under its own policy</p>{body}</body></html>")


class Policies(GuiTest):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="veskora-client-") as out:
            cls.client_files = build_client(out)
        super().setUpClass()

    def serve(self, policy, **options):
        headers = POLICIES[policy]
        self.server.files.update(self.client_files)
        scripts = {"/probe.js": PROBE, "/binary.js": BINARY, "/sw.js": WORKER, "/register.js": REGISTER,
                   "/report.js": REPORT, "/control.js": CONTROL, "/channel.js": CHANNEL}
        self.server.files.update(scripts)
        self.server.headers = {path: headers for path in ["/", *scripts]}
        self.server.headers.update({path: headers for path in self.client_files})
        self.server.page = policy_page(**options)

    def check_calls(self, program, policy):
        calls = self.server.report("calls", timeout=60, where=program.running)
        for transport in TRANSPORTS:
            with self.subTest(policy=policy, transport=transport):
                version, size = calls["results"][transport]
                self.assertEqual(version, {"answer": "0.1.1"})
                self.assertEqual(sorted(size.get("answer", {})), ["height", "width"], size)
        binary = self.server.report("binary", timeout=120, where=program.running)
        for transport in TRANSPORTS:
            with self.subTest(policy=policy, transport=transport, payload="binary"):
                result = binary["results"][transport]
                self.assertEqual(result["raw"], {"answer": "0.1.1"})
                if "image" in result:
                    self.assertEqual(result["image"]["answer"]["same"], True, result["image"])
                if "tooLarge" in result:
                    self.assertEqual(result["tooLarge"], {"refused": "the bridge call's body is too large: "
                                                          "16777217 bytes, the limit is 16777216"})
        return binary

    def test_a_strict_policy_blocks_the_page_but_not_the_bridge(self):
        self.serve("strict", strict=True)
        program = self.launch()
        control = self.server.report("control", where=program.running)
        # The policy is in force: the page itself may not connect to the bridge's address.
        self.assertEqual(control["fetched"], False)
        binary = self.check_calls(program, "strict")
        self.assertEqual(sorted(binary["results"]["message"]), ["image", "raw", "tooLarge"])
        ready = self.server.report("channel-ready", timeout=60, where=program.running)
        self.assertNotIn("error", ready)
        window = self.open_window(program)
        self.keys_reach_page(program, window)
        self.display.key("ctrl+g")
        channel = self.server.report("channel", timeout=90, where=program.running)
        self.assertEqual(channel, {"kind": "channel", "length": 16 * 1024 * 1024 - 513, "same": True})

    def test_trusted_types(self):
        self.serve("trusted types")
        program = self.launch()
        self.assertEqual(self.server.report("control", where=program.running)["fetched"], False)
        self.check_calls(program, "trusted types")

    def test_cross_origin_isolated(self):
        self.serve("cross-origin isolated")
        program = self.launch()
        binary = self.check_calls(program, "cross-origin isolated")
        # The engine's own word on whether the page is isolated, for the record.
        print(f"crossOriginIsolated: {binary['crossOriginIsolated']}", file=sys.stderr)

    def test_a_pass_through_service_worker(self):
        self.serve("service worker", worker=True)
        program = self.launch()
        binary = self.check_calls(program, "service worker")
        self.assertTrue(binary["controlled"], "the page is controlled by its service worker")


if __name__ == "__main__":
    harness.main()
