"""Pages that attack the bridge, through the real engine. A CRM page that replaces every
global and prototype method the bridge touches and plants setters on Object.prototype
still gets its answers and finds no bridge key to forge a call with, nor the web process
extension's native; a remote page that dresses up as the CRM and replaces window.webkit is
still judged by its own origin, and finds the native in none of its own frames; and frames it
sends to the shell's own addresses get the shell's answer, never a page of anyone else's."""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import GuiTest, PageServer, page  # noqa: E402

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


if __name__ == "__main__":
    harness.main()
