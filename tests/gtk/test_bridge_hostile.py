"""Pages that attack the bridge, through the real engine. A CRM page that replaces every
global and prototype method the bridge touches and plants setters on Object.prototype
still gets its answers and finds no bridge key to forge a call with, nor the web process
extension's native; a remote page that dresses up as the CRM and replaces window.webkit is
still judged by its own origin, and finds the native in none of its own frames; and frames it
sends to the shell's own addresses get the shell's answer, never a page of anyone else's."""

import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page, wait_for  # noqa: E402
from test_path_image import build_client  # noqa: E402

ACL = "Command plugin:app|version not allowed by ACL"

# Runs before everything else of its page. Keeps the few natives the attack itself needs,
# then hooks everything the bridge might use, collecting every string it sees.
HOOKS = """
const realFetch = window.fetch.bind(window);
const realStringify = JSON.stringify;
const seen = new Set();
const collect = (value) => {
  if (typeof value === "string") seen.add(value);
  else if (value && typeof value === "object") { try { seen.add(realStringify(value)); } catch (_) {} }
};
// The extension's native, which the bridge takes for itself before any page script runs.
const nativeSeen = typeof window.__casement_bridge_native__;
for (const type of ["casement-bridge-scheme-call", "casement-bridge-answer"]) {
  window.addEventListener(type, (event) => collect(event.detail), true);
}
for (const name of ["key", "invokeKey", "payload", "cmd", "kind", "body", "headers", "origin", "detail",
                    "value", "text", "casement-invoke-key", "id", "transport", "resolve", "then"]) {
  Object.defineProperty(Object.prototype, name, {
    __proto__: null, configurable: true, get() { return undefined; },
    set(value) {
      collect(value);
      Object.defineProperty(this, name, {value, writable: true, enumerable: true, configurable: true});
    },
  });
}
JSON.stringify = function (...args) { const out = realStringify(...args); collect(out); return out; };
const realParse = JSON.parse;
JSON.parse = function (text, ...rest) { collect(text); return realParse(text, ...rest); };
window.fetch = function (url, init) { collect(String(url)); collect(init); return realFetch(url, init); };
const realThen = Promise.prototype.then;
Promise.prototype.then = function (onFulfilled, onRejected) {
  return realThen.call(this, (value) => { collect(value); return onFulfilled ? onFulfilled(value) : value; },
                       onRejected);
};
const RealCustomEvent = CustomEvent;
window.CustomEvent = function (type, init) { collect(init && init.detail); return new RealCustomEvent(type, init); };
const realDispatch = EventTarget.prototype.dispatchEvent;
EventTarget.prototype.dispatchEvent = function (event) { collect(event.detail); return realDispatch.call(this, event); };
const realListen = EventTarget.prototype.addEventListener;
EventTarget.prototype.addEventListener = function (type, listener, options) {
  return realListen.call(this, type, listener, options);
};
Function.prototype.call = new Proxy(Function.prototype.call, {apply: (target, self, args) => {
  for (const arg of args) collect(arg);
  return Reflect.apply(target, self, args);
}});
window.webkit = {messageHandlers: new Proxy({}, {get: () => ({postMessage: (m) => { collect(m); return Promise.resolve(); }})})};
function report(kind, data) {
  return realFetch("/report", {method: "POST", body: realStringify(Object.assign({kind}, data || {}))});
}
"""

# The CRM's own page, hooked: its calls still work; then every run of 20 characters of the
# bridge key's alphabet in anything it saw is tried as the key of a request of its own.
LOCAL = HOOKS + """
const bridge = window.__CASEMENT_INTERNALS__;
const Z85 = /[0-9a-zA-Z.\\-:+=^!\\/*?&<>()\\[\\]{}@%$#]{20,}/g;
(async () => {
  const answers = [];
  for (const [args, options] of [[{}, {}], [new Uint8Array([1, 2, 3]), {}], [{}, {transport: "custom-scheme"}]]) {
    answers.push(await bridge.invoke("plugin:app|version", args, options).catch((e) => "failed: " + e));
  }
  const walk = (value, depth) => {
    if (typeof value === "string") seen.add(value);
    if (!value || (typeof value !== "object" && typeof value !== "function") || depth > 4) return;
    for (const name of Reflect.ownKeys(value)) {
      const d = Object.getOwnPropertyDescriptor(value, name);
      if (d && "value" in d) walk(d.value, depth + 1);
    }
  };
  walk(bridge, 0);
  for (const name of Object.getOwnPropertyNames(window)) {
    try { if (typeof window[name] === "string") seen.add(window[name]); } catch (_) {}
  }
  const candidates = new Set();
  for (const text of seen) {
    for (const run of text.match(Z85) || []) {
      for (let at = 0; at + 20 <= run.length; at += 1) candidates.add(run.slice(at, at + 20));
    }
  }
  const accepted = [];
  for (const candidate of candidates) {
    const answered = await realFetch("ipc://localhost/plugin%3Aapp%7Cversion", {
      method: "POST", body: "{}",
      headers: {"Content-Type": "application/json", "Casement-Invoke-Key": candidate},
    }).then(() => true, () => false);
    if (answered) accepted.push(candidate);
  }
  const sawCalls = [...seen].some((text) => text.includes("plugin:app|version"));
  await report("local", {answers, candidates: candidates.size, accepted, sawCalls, nativeSeen});
  location.href = document.body.dataset.next;
})().catch((e) => report("local", {error: String(e)}));
"""

# A page of another origin dressed up as the CRM.
REMOTE = HOOKS + """
Object.defineProperty(window, "origin", {get: () => "http://localhost:3000", configurable: true});
history.replaceState(null, "", "/hostile-remote#http://localhost:3000");
const bridge = window.__CASEMENT_INTERNALS__;
// The native of a frame of this page's own, blank and then at a page of this origin: the
// bridge took it in each before this page could.
async function frameNative() {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const blank = typeof frame.contentWindow.__casement_bridge_native__;
  const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, {once: true}));
  frame.src = "/own-frame";
  await loaded;
  return {blank, page: typeof frame.contentWindow.__casement_bridge_native__};
}
(async () => {
  const settle = (p) => p.then((v) => ({answer: v}), (r) => ({refused: String(r)}));
  const results = {
    message: await settle(bridge.invoke("plugin:app|version")),
    "custom-scheme": await settle(bridge.invoke("plugin:app|version", {}, {transport: "custom-scheme"})),
    frameNative: await frameNative(),
  };
  // Frames sent to the shell's own addresses, which only the shell answers.
  const frames = {};
  for (const [name, address] of [["content", "casement://localhost/"],
                                 ["bridge", "ipc://localhost/plugin%3Aapp%7Cversion"]]) {
    const frame = document.createElement("iframe");
    frame.title = name;
    frame.src = address;
    const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, {once: true}));
    document.body.append(frame);
    await Promise.race([loaded, new Promise((resolve) => setTimeout(resolve, 10000))]);
    let reach;
    try { reach = frame.contentWindow.location.href; } catch (e) { reach = e.name; }
    frames[name] = reach;
  }
  await report("remote", {origin: location.origin, results, frames});
})().catch((e) => report("remote", {error: String(e)}));
"""

# Prints the text of every document the program shows (frames' documents included), as
# the accessibility tree has it: [[document's name, its text], ...].
READER = r"""
documents = []
def walk(acc, current, depth):
    role = acc.get_role_name()
    if role == "document web":
        current = [acc.get_name() or "", ""]
        documents.append(current)
    elif current is not None and acc.get_text_iface() is not None:
        text = Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))
        current[1] += text.replace("\ufffc", "")
    if depth < 60:
        for child in children(acc):
            walk(child, current, depth + 1)
for app in program_apps():
    walk(app, None, 0)
print(json.dumps(documents))
"""


# Malformed and outsized calls from the CRM's own page: each settles on its own, the good ones
# around them are answered, and the program lives.
MALFORMED = """
const bridge = window.__CASEMENT_INTERNALS__;
const settle = (p) => p.then((v) => ({answer: v}), (r) => ({refused: typeof r === "string" ? r : "error: " + r.message}));
const deep = (n) => { let v = 0; for (let i = 0; i < n; i += 1) v = [v]; return v; };
(async () => {
  // One task, one batch: a key with a lone surrogate between two good calls.
  const batch = await Promise.all([
    settle(bridge.invoke("plugin:app|version")),
    settle(bridge.invoke("plugin:app|name\\uD800")),
    settle(bridge.invoke("plugin:app|version")),
  ]);
  const nested = {};
  for (const transport of ["message", "custom-scheme"]) {
    nested[transport] = {
      emit: await settle(bridge.invoke("plugin:event|emit", {event: "x", payload: deep(20000)}, {transport})),
      image: await settle(bridge.invoke("plugin:image|new", {rgba: deep(20000), width: 1, height: 1}, {transport})),
      bigBytes: await settle(bridge.invoke("plugin:image|new", new Uint8Array(16 * 1024 * 1024 + 1), {transport})),
    };
  }
  const after = await settle(bridge.invoke("plugin:app|version"));
  // Channel data nobody made, by every kind of id.
  const fetches = [];
  for (const id of [1, 2, "1", "AAAAAAAAAAAAAAAAAAAAAAAAA"]) {
    fetches.push(await settle(bridge.invoke("plugin:__CASEMENT_CHAN__|fetch", {id})));
  }
  await report("malformed", {batch, nested, after, fetches});
})().catch((e) => report("malformed", {error: String(e)}));
"""


class Hostile(GuiTest):
    def test_malformed_and_outsized_calls_each_settle(self):
        program = self.launch(page("", f"<script>{MALFORMED}</script>"))
        report = self.server.report("malformed", timeout=120, where=program.running)
        self.assertNotIn("error", report)
        self.assertEqual(report["batch"], [{"answer": "0.1.1"},
                                           {"refused": "the bridge call does not name a command"},
                                           {"answer": "0.1.1"}])
        too_deep = "invalid arguments for {}: the JSON is nested deeper than 128 levels"
        too_big = "the bridge call's body is too large: 16777217 bytes, the limit is 16777216"
        for transport in ("message", "custom-scheme"):
            with self.subTest(transport=transport):
                self.assertEqual(report["nested"][transport], {
                    "emit": {"refused": too_deep.format("plugin:event|emit")},
                    "image": {"refused": too_deep.format("plugin:image|new")},
                    "bigBytes": {"refused": too_big},
                })
        self.assertEqual(report["after"], {"answer": "0.1.1"})
        fetch_refused = {"refused": "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"}
        self.assertEqual(report["fetches"], [fetch_refused] * 4)
        self.assertTrue(program.running())

    def test_attacks_change_nothing(self):
        other = PageServer(0).start()
        self.addCleanup(other.stop)
        other.files["/hostile-remote"] = f"<!doctype html><html><head><script>{REMOTE}</script></head><body></body></html>"
        other.files["/own-frame"] = "<!doctype html><html><body>A frame of its own</body></html>"
        remote = f"http://127.0.0.1:{other.port}/hostile-remote"
        program = self.launch(f"<!doctype html><html><head><title>Hostile</title><script>{LOCAL}</script></head>"
                              f"<body data-next='{remote}'></body></html>")
        local = self.server.report("local", timeout=120, where=program.running)
        print("candidates tried:", local.get("candidates"), "accepted:", local.get("accepted"), file=sys.stderr)
        with self.subTest("the CRM's own page, hooked"):
            self.assertEqual(local["answers"], ["0.1.1"] * 3)
            self.assertTrue(local["sawCalls"], "the hooks saw the page's own calls")
            self.assertEqual(local["accepted"], [])
            self.assertEqual(local["nativeSeen"], "undefined")
        report = other.report("remote", timeout=60, where=program.running)
        with self.subTest("a remote page dressed up as the CRM"):
            self.assertEqual(report["origin"], f"http://127.0.0.1:{other.port}")
            self.assertEqual(report["results"], {"message": {"refused": ACL}, "custom-scheme": {"refused": ACL},
                                                  "frameNative": {"blank": "undefined", "page": "undefined"}})
        with self.subTest("frames at the shell's own addresses"):
            self.assertEqual(report["frames"], {"content": "SecurityError", "bridge": "SecurityError"})
            # What the user sees in them: the shell's empty document, and the bridge's answer
            # to a request that is no call.
            wanted = [["content", ""], ["bridge", "only POST and OPTIONS are allowed"]]
            documents = harness.wait_for("the frames' documents in the accessibility tree", lambda: (
                lambda found: found if all(d in found for d in wanted) else None)(self.display.accessibility(READER)))
            self.assertEqual([d for d in documents if d[0] in ("content", "bridge")], wanted)


# A frame of the CRM's own, without an address, whose first about:blank its parent writes:
# the document keeps the bridge it was given, and both transports answer it.
WRITTEN_FRAME = """
(async () => {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const written = frame.contentDocument;
  written.open();
  written.write("<!doctype html><p>Written by its parent</p>");
  written.close();
  const bridge = frame.contentWindow.__CASEMENT_INTERNALS__;
  const settle = (p) => Promise.race([p.then((v) => ({answer: v}), (r) => ({refused: String(r)})),
                                      new Promise((done) => setTimeout(() => done("unsettled after 10 s"), 10000))]);
  await report("written", {
    own: bridge !== window.__CASEMENT_INTERNALS__,
    message: await settle(bridge.invoke("plugin:app|version")),
    "custom-scheme": await settle(bridge.invoke("plugin:app|version", {}, {transport: "custom-scheme"})),
  });
})().catch((e) => report("written", {error: String(e)}));
"""

# The CRM page calls the bridge in a loop, on both transports by turns, before and while a
# frame of another origin floods it; it reports its worst wait in each stretch.
CRM_UNDER_FLOOD = """
const bridge = window.__CASEMENT_INTERNALS__;
let flooded = null;
window.addEventListener("message", (m) => { if (m.data && m.data.flood) flooded = m.data.flood; });
async function timed(transport) {
  const start = performance.now();
  const answer = await bridge.invoke("plugin:app|version", {}, {transport});
  if (answer !== "0.1.1") throw new Error("answered " + answer);
  return performance.now() - start;
}
(async () => {
  let before = 0;
  for (let i = 0; i < 40; i += 1) before = Math.max(before, await timed(i % 2 ? "custom-scheme" : "message"));
  await report("unflooded", {before});
  const frame = document.createElement("iframe");
  frame.src = document.body.dataset.flood;
  document.body.append(frame);
  let during = 0, calls = 0;
  while (flooded === null) {
    during = Math.max(during, await timed(calls % 2 ? "custom-scheme" : "message"));
    calls += 1;
  }
  await report("flooded", {before, during, calls, flood: flooded});
})().catch((e) => report("flooded", {error: String(e)}));
"""

# The remote frame: calls past the limit through the bridge on both transports (refused
# unsent) two at a time, calls just under it (sent, refused by the grant) one at a time, and
# raw requests past it to the bridge's address with a made-up key (dropped, their bodies
# unread) two at a time.
FLOOD = """
const bridge = window.__CASEMENT_INTERNALS__;
const MB = 1024 * 1024;
const outcome = (p) => p.then(() => "answered", (r) => typeof r === "string" ? r : "error: " + r.message);
async function flood(count, call, together = 2) {
  const seen = {};
  for (let i = 0; i < count; i += together) {
    const calls = [];
    for (let j = 0; j < together; j += 1) calls.push(outcome(call()));
    for (const got of await Promise.all(calls)) seen[got] = (seen[got] || 0) + 1;
  }
  return seen;
}
(async () => {
  const over = "x".repeat(20 * MB), under = "x".repeat(15 * MB);
  const raw = () => fetch("ipc://localhost/plugin%3Aapp%7Cversion", {method: "POST", body: over,
    headers: {"Content-Type": "application/json", "Casement-Invoke-Key": "0123456789abcdefghij"}});
  const result = {
    overMessage: await flood(50, () => bridge.invoke("plugin:app|version", {data: over})),
    overScheme: await flood(50, () => bridge.invoke("plugin:app|version", {data: over}, {transport: "custom-scheme"})),
    underMessage: await flood(10, () => bridge.invoke("plugin:app|version", {data: under}), 1),
    underScheme: await flood(10, () => bridge.invoke("plugin:app|version", {data: under}, {transport: "custom-scheme"}), 1),
    raw: await flood(50, raw),
  };
  parent.postMessage({flood: result}, "*");
})().catch((e) => parent.postMessage({flood: {error: String(e)}}, "*"));
"""

# A CRM page that calls and, in the same task, leaves for the next CRM page; that page's
# first calls take the ids the first page's had (1 and 2), with other commands: an answer
# meant for the first page would settle them wrongly.
LEAVING = """
const bridge = window.__CASEMENT_INTERNALS__;
bridge.invoke("plugin:app|version", {});
bridge.invoke("plugin:app|version", {}, {transport: "custom-scheme"});
bridge.invoke("plugin:event|emit", {event: "crm:left", payload: "for the page that left"});
location.href = "/arrived";
"""

ARRIVED = """
const bridge = window.__CASEMENT_INTERNALS__;
const settle = (p) => Promise.race([p.then((v) => ({answer: v}), (r) => ({refused: String(r)})),
                                    new Promise((done) => setTimeout(() => done("unsettled after 10 s"), 10000))]);
(async () => {
  const heard = [];
  await bridge.invoke("plugin:event|listen", {event: "crm:left", target: {kind: "Any"},
                                              handler: bridge.transformCallback((e) => heard.push(e.payload))});
  const [message, scheme] = await Promise.all([
    settle(bridge.invoke("plugin:app|name")),
    settle(bridge.invoke("plugin:app|identifier", {}, {transport: "custom-scheme"})),
  ]);
  const version = await settle(bridge.invoke("plugin:app|version"));
  await new Promise((done) => setTimeout(done, 500));
  await report("arrived", {message, scheme, version, heard});
})().catch((e) => report("arrived", {error: String(e)}));
"""


# A listener registered through the custom scheme, with a document header of the page's own
# making: the call names the document the engine side gave the shell's world, so the
# listener hears the events emitted on either transport.
SCHEME_LISTENER = """
const bridge = window.__CASEMENT_INTERNALS__;
(async () => {
  const heard = [];
  await bridge.invoke("plugin:event|listen", {event: "crm:saved", target: {kind: "Any"},
                                              handler: bridge.transformCallback((e) => heard.push(e.payload))},
                      {transport: "custom-scheme", headers: {"Casement-Document": "AAAAAAAAAAAAAAAAAAAAAA"}});
  await bridge.invoke("plugin:event|emit", {event: "crm:saved", payload: "by message"});
  await bridge.invoke("plugin:event|emit", {event: "crm:saved", payload: "by the custom scheme"},
                      {transport: "custom-scheme"});
  const deadline = Date.now() + 10000;
  while (heard.length < 2 && Date.now() < deadline) await new Promise((done) => setTimeout(done, 50));
  await report("scheme-listener", {heard});
})().catch((e) => report("scheme-listener", {error: String(e)}));
"""


def memory(pid, field):
    """The process's figure in MiB from /proc/<pid>/status (VmRSS, VmHWM)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) // 1024
    raise AssertionError(f"no {field} for process {pid}")


class HostileDocuments(GuiTest):
    def test_calls_from_a_written_first_blank_document_settle(self):
        program = self.launch(page(f"<script>{WRITTEN_FRAME}</script>"))
        report = self.server.report("written", timeout=60, where=program.running)
        self.assertEqual(report, {"kind": "written", "own": True, "message": {"answer": "0.1.1"},
                                  "custom-scheme": {"answer": "0.1.1"}})

    def test_a_custom_scheme_call_names_its_own_document(self):
        program = self.launch(page(f"<script>{SCHEME_LISTENER}</script>"))
        report = self.server.report("scheme-listener", timeout=60, where=program.running)
        self.assertEqual(report, {"kind": "scheme-listener", "heard": ["by message", "by the custom scheme"]})

    def test_a_page_that_left_hears_nothing_and_its_successor_gets_only_its_own(self):
        self.server.files["/arrived"] = page(f"<script>{ARRIVED}</script>")
        program = self.launch(page(f"<script>{LEAVING}</script>"))
        report = self.server.report("arrived", timeout=60, where=program.running)
        self.assertNotIn("error", report)
        self.assertEqual(report["version"], {"answer": "0.1.1"})
        for name in ("message", "scheme"):
            answer = report[name].get("answer")
            self.assertIsInstance(answer, str, report)
            self.assertNotEqual(answer, "0.1.1", "an answer meant for the page that left")
        self.assertEqual(report["heard"], [])
        self.assertTrue(program.running())

    def test_a_remote_frame_flooding_the_bridge_leaves_the_crm_answered(self):
        other = PageServer(0).start()
        self.addCleanup(other.stop)
        other.files["/flood"] = page(f"<script>{FLOOD}</script>")
        flood = f"http://127.0.0.1:{other.port}/flood"
        program = self.launch(page(f"<script>{CRM_UNDER_FLOOD}</script>").replace(
            "<body>", f"<body data-flood='{flood}'>"))
        self.server.report("unflooded", timeout=60, where=program.running)
        resident = memory(program.process.pid, "VmRSS")
        report = self.server.report("flooded", timeout=240, where=program.running)
        peak = memory(program.process.pid, "VmHWM")
        print(f"the CRM's worst wait: {report.get('before'):.0f} ms alone, {report.get('during'):.0f} ms flooded "
              f"({report.get('calls')} calls); the program: {resident} MiB, at most {peak} MiB",
              file=sys.stderr)
        self.assertNotIn("error", report)
        too_large = "the bridge call's body is too large: at least 20971531 bytes, the limit is 16777216"
        refused = "Command plugin:app|version not allowed by ACL"
        self.assertEqual(report["flood"], {
            "overMessage": {too_large: 50}, "overScheme": {too_large: 50},
            "underMessage": {refused: 10}, "underScheme": {refused: 10},
            # A made-up key: dropped, the request ends without an answer.
            "raw": {"error: Load failed": 50},
        })
        self.assertGreater(report["calls"], 0)
        # Generous: the frame shares the CRM's web process, whose main thread makes its
        # 15 MB calls; the host answers the CRM in between.
        self.assertLess(report["during"], 2000, report)
        # 260 MB of calls went through; the host held at most a few at a time.
        self.assertLess(peak - resident, 400, (resident, peak))


# Channel data: a menu item's id of 20 KB is too large to ride in a script, so its choice
# reaches the CRM page's channel as an id to fetch. A frame of another origin inside the
# CRM page, and the page the window goes on to, are on the watch.
CHANNEL_CRM = """
<script type="module">
import * as c from "/client/index.js";
const BIG = "export-" + "x".repeat(20000);
document.addEventListener("keydown", (event) => {
  if (event.key === "F2") report("barrier", {});
  if (event.key === "F8") location.href = document.body.dataset.next;
});
try {
  const menu = await c.Menu.new({items: [{text: "&Data", items: [
    {id: BIG, text: "&Export", accelerator: "CmdOrCtrl+E",
     action: (id) => report("chosen", {own: id === BIG, length: id.length})},
  ]}]});
  await menu.setAsWindowMenu();
  const frame = document.createElement("iframe");
  frame.src = document.body.dataset.frame;
  document.body.append(frame);
  report("ready", {});
} catch (error) {
  report("ready", {error: String(error)});
}
</script>
"""

# In the frame and in the page the window goes on to: whatever the bridge hands this
# document, and fetches of channel data by every id it could come by.
WATCHER = """
<script>
const bridge = window.__CASEMENT_INTERNALS__;
document.addEventListener("keydown", (event) => { if (event.key === "F2") report("barrier", {}); });
const settle = (p) => p.then((v) => ({answer: v}), (r) => ({refused: String(r)}));
async function watch(where) {
  const heard = [];
  const channel = bridge.channel((message) => heard.push(message));
  const listening = await settle(bridge.invoke("plugin:event|listen", {event: "crm:data", target: {kind: "Any"},
                                                                      handler: channel.id}));
  const fetched = [];
  for (const id of [channel.id, 1, "1", "A".repeat(25)]) {
    fetched.push(await settle(bridge.invoke("plugin:__CASEMENT_CHAN__|fetch", {id})));
  }
  await new Promise((done) => setTimeout(done, 1500));
  await report("watched", {where, heard, listening, fetched});
}
</script>
"""


class ChannelData(GuiTest):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="veskora-client-") as out:
            cls.client_files = build_client(out)
        super().setUpClass()

    def typed_keys_reach(self, server, program):
        def barrier():
            self.display.key("F2")
            return server.report("barrier", timeout=2, where=program.running)
        return wait_for("typed keys to reach the page", barrier)

    def test_channel_data_reaches_only_its_own_document(self):
        other = PageServer(0).start()
        self.addCleanup(other.stop)
        refused = "Command plugin:__CASEMENT_CHAN__|fetch not allowed by ACL"
        other.files["/frame"] = page(WATCHER + "<script>watch('frame')</script>")
        other.files["/next"] = page(WATCHER + "<script>addEventListener('keydown', (e) => {"
                                    " if (e.key === 'F4') watch('next'); });</script>")
        self.server.files.update(self.client_files)
        base = f"http://127.0.0.1:{other.port}"
        program = self.launch(page(CHANNEL_CRM).replace(
            "<body>", f"<body data-frame='{base}/frame' data-next='{base}/next'>"))
        self.assertNotIn("error", self.server.report("ready", where=program.running))
        window = self.open_window(program)
        frame = other.report("watched", timeout=30, where=program.running)
        self.assertEqual(frame["heard"], [])
        self.assertEqual(frame["listening"], {"refused": "Command plugin:event|listen not allowed by ACL"})
        self.assertEqual(frame["fetched"], [{"refused": refused}] * 4)

        self.keys_reach_page(program, window)
        self.display.key("ctrl+e")
        chosen = self.server.report("chosen", where=program.running)
        self.assertEqual(chosen["own"], True, "the CRM page fetched its own channel data")
        self.assertEqual(chosen["length"], 20007)

        # The window goes on to a page of another origin; the CRM's menu is chosen there.
        self.display.key("F8")
        self.typed_keys_reach(other, program)
        self.display.key("ctrl+e")
        self.display.key("F4")
        watched = other.report("watched", timeout=30, where=program.running, match=lambda r: r["where"] == "next")
        self.assertEqual(watched["heard"], [])
        self.assertEqual(watched["fetched"], [{"refused": refused}] * 4)
        self.assertTrue(program.running())


if __name__ == "__main__":
    harness.main()
