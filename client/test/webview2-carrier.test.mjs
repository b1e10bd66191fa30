// The Windows carrier (casement/js/webview2_carrier.js) under the real bridge script, composed
// exactly as the WebView2 host composes them, in a vm context whose window.chrome.webview is a
// fake of the engine's with a host behind it that does what the real one does
// (casement/src/win32/webview_bridge.cpp): it answers a document's first hello with the
// document's token and, for a document the test calls local, the run's key XOR the nonce it
// got; it takes a local document's calls by their key and any other's by its token; the
// custom scheme's hello/ address answers frames without a message channel.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
import { test } from "node:test";
import vm from "node:vm";

import { BRIDGE_SOURCE, DEFAULT_CONFIG, KEY, SCHEME_CARRIER_SOURCE, callScript, settle, wrapBridge } from "./harness.mjs";

const source = (name) => readFileSync(new URL(`../../casement/js/${name}`, import.meta.url), "utf8");
const CARRIER_SOURCE = source("webview2_carrier.js");
const BASE64_SOURCE = source("base64.js");
const BRIDGE_ADDRESS = "http://ipc.localhost/";
const HELLO_ADDRESS = BRIDGE_ADDRESS + "hello/";
const UNNAMED = /the shell hands the key for its custom scheme only to documents of its own origin/;
const UNREACHABLE = /cannot be reached from this frame: this WebView2 runtime does not filter/;

// casement/src/win32/webview_bridge.cpp, bridge_script(): the same in every document, no key.
function hostScript({ everyFrame = true } = {}) {
  const fallback =
    "function (keyOf) { return " +
    callScript("config", SCHEME_CARRIER_SOURCE, "{bridgeAddress: config.ipcBase, invokeKey: keyOf}") +
    "; }";
  const carrier = callScript(
    "config, makeFallback, base64",
    CARRIER_SOURCE,
    "{ipcBase: config.ipcBase, everyFrame: config.everyFrame}, " + fallback + ", " +
      callScript("", BASE64_SOURCE, ""),
  );
  // nlohmann::json dumps an object's keys in sorted order.
  const config = JSON.stringify({ everyFrame, ipcBase: BRIDGE_ADDRESS });
  return callScript("config", wrapBridge(DEFAULT_CONFIG, carrier), config) + ";";
}

// padded_key(): the key XOR the nonce, byte by byte, in base64; null for a short nonce.
function paddedKey(nonce) {
  const key = Buffer.from(KEY, "latin1");
  if (nonce.length < key.length) return null;
  return Buffer.from(key.map((byte, at) => byte ^ nonce[at])).toString("base64");
}

// transport::base64_decode: strict standard base64 with padding, or null.
function decodeBase64(text) {
  if (typeof text !== "string" || !/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text))
    return null;
  return Buffer.from(text, "base64");
}

// The run's core behind the host, for tests that let the host answer calls: a call with
// another key is dropped, a call from other than the shell's origin is refused, the rest
// answered.
function coreHandle({ call, caller, localCaller }) {
  if (call.key !== KEY) return undefined;
  if (!localCaller)
    return { kind: "rejected", body: `Command ${call.cmd} not allowed on origin ${caller}` };
  return { kind: "json", body: "0.1.1" };
}

/**
 * A document with the bridge injected. `place` is "top", "frame" (a frame of the top
 * document) or "nested" (a frame in a frame: the engine gives the host no channel to it);
 * `origin` is the document's (self.origin, "null" when sandboxed); `webview` false leaves
 * window.chrome out. `local` is whether the host counts the document's address as the
 * shell's own. The host answers the hello in a later task, unless `greet` is false (then
 * `doc.greet()` sends the answer); `helloAnswer(real)`, when given, gives what the host's
 * answer message becomes instead. With `handle`, the host answers calls by it (see
 * coreHandle); otherwise the test answers them with `doc.answer`.
 */
function makeDocument({
  place = "top",
  origin = "https://app.veskora.com",
  webview = true,
  everyFrame = true,
  topOrigin,
  local = true,
  greet = true,
  helloAnswer,
  handle,
  helloStatus = 200,
} = {}) {
  const doc = { posted: [], fetched: [], listeners: [], helloAnswers: [] };
  const host = { token: randomBytes(16).toString("hex"), greeted: false, local: false };
  const fromFrame = place !== "top";
  let pageParse = JSON.parse;

  // WebviewBridge::on_hello
  function onHello(message) {
    if (host.greeted) return;
    const nonce = typeof message.hello === "string" ? decodeBase64(message.hello) : null;
    if (nonce === null) return;
    host.greeted = true;
    host.opaque = message.opaque === true;
    host.claimsFrame = message.frame === true;
    const doubtful = host.opaque || host.claimsFrame !== fromFrame;
    const key = !doubtful && local ? paddedKey(nonce) : null;
    host.local = key !== null;
    const real = { hello: { document: host.token, key } };
    const sent = helloAnswer ? helloAnswer(real) : real;
    doc.helloAnswers.push(sent);
    const deliver = () => doc.answer(sent);
    if (greet) setImmediate(deliver);
    else doc.greet = deliver;
  }

  // WebviewBridge::on_web_message
  function onMessage(text) {
    if (typeof text !== "string") return;
    if (text.length <= 1024 && text.includes('"hello"')) {
      let message;
      try {
        message = JSON.parse(text);
      } catch {}
      if (message !== null && typeof message === "object" && "hello" in message) return onHello(message);
    }
    if (!host.greeted || !handle) return;
    const call = JSON.parse(text);
    if (!Number.isInteger(call.id) || call.id < 0) return;
    if (host.local && typeof call.key !== "string") return;
    if (call.document !== host.token) return;
    const vouched = host.local ? call : { ...call, key: KEY };
    const doubtful = host.opaque || host.claimsFrame !== fromFrame || call.opaque === true || call.frame !== fromFrame;
    const caller = doubtful ? "null" : origin;
    const answer = handle({ call: vouched, caller, localCaller: local && caller !== "null" });
    if (answer !== undefined) setImmediate(() => doc.answer({ id: call.id, ...answer }));
  }

  const engine = {
    postMessage(message) {
      if (doc.postThrows) throw new Error(doc.postThrows);
      doc.posted.push(message);
      onMessage(message);
    },
    addEventListener(type, listener) {
      doc.listeners.push({ type, listener });
    },
  };
  const context = vm.createContext({
    document: { addEventListener() {} },
    console: { log() {}, warn() {}, debug() {}, error() {} },
    crypto: globalThis.crypto,
    Crypto: globalThis.Crypto,
    fetch: async (url, init) => {
      const request = new Request(url, init);
      const body = await request.text();
      doc.fetched.push({ url: request.url, method: request.method, headers: request.headers, body });
      if (request.url === HELLO_ADDRESS) {
        // WebviewBridge::hello_response; the engine sets Origin from the document.
        let message;
        try {
          message = JSON.parse(body);
        } catch {}
        if (helloStatus !== 200 || request.method !== "POST" || typeof message?.hello !== "string")
          return new Response("the bridge's hello is malformed", { status: 400 });
        const nonce = decodeBase64(message.hello);
        const key = nonce && message.opaque !== true && origin !== "null" && local ? paddedKey(nonce) : null;
        host.schemeToken = randomBytes(16).toString("hex");
        const real = { hello: { document: host.schemeToken, key } };
        const sent = helloAnswer ? helloAnswer(real) : real;
        doc.helloAnswers.push(sent);
        return new Response(typeof sent === "string" ? sent : JSON.stringify(sent), {
          status: 200,
          headers: { "Content-Type": "application/json" },
        });
      }
      // A call whose key is not the run's is dropped: the request fails.
      if (request.headers.get("casement-invoke-key") !== KEY) throw new TypeError("Failed to fetch");
      return new Response(JSON.stringify("0.1.1"), {
        status: 200,
        headers: { "Content-Type": "application/json" },
      });
    },
    Response,
    Headers,
    btoa,
    atob,
    origin,
  });
  vm.runInContext("globalThis.window = globalThis; globalThis.self = globalThis;", context);
  pageParse = vm.runInContext("JSON.parse", context);
  const window = vm.runInContext("window", context);
  // Another document's window: its origin can be read only when it is this one's.
  const outer = {
    get origin() {
      if (topOrigin !== origin) throw new Error("SecurityError: a cross-origin frame");
      return topOrigin;
    },
  };
  window.top = place === "top" ? window : outer;
  window.parent = place === "nested" ? {} : window.top;
  if (webview) window.chrome = { webview: engine };
  doc.host = host;
  // The host posts a message to this document (PostWebMessageAsJson): the engine parses it in
  // the document's realm, with its own JSON, whatever page scripts did to theirs.
  doc.answer = (value) => {
    const data = pageParse(JSON.stringify(value));
    for (const { type, listener } of [...doc.listeners]) if (type === "message") listener({ data });
  };
  vm.runInContext(hostScript({ everyFrame }), context);
  doc.window = window;
  doc.evaluate = (code) => vm.runInContext(code, context);
  doc.invoke = (...args) => window.__CASEMENT_INTERNALS__.invoke(...args);
  doc.sent = (i = doc.posted.length - 1) => JSON.parse(doc.posted[i]);
  // The messages after the hello.
  doc.calls = () => doc.posted.slice(1).map((text) => JSON.parse(text));
  return doc;
}

// A document once its carrier has the host's answer.
async function greeted(options) {
  const doc = makeDocument(options);
  await settle();
  await settle();
  return doc;
}

test("a local document's call is one web message carrying the key and its token, answered by the host's message", async () => {
  const doc = await greeted();
  const cases = [
    { answer: { kind: "json", body: { width: 1440 } }, want: { width: 1440 } },
    { answer: { kind: "rejected", body: "Command x not allowed by ACL" }, rejects: "Command x not allowed by ACL" },
  ];
  for (const c of cases) {
    const call = doc.invoke("plugin:window|inner_size", { label: "main" });
    assert.equal(typeof doc.posted.at(-1), "string", "the message is posted as a string");
    const sent = doc.sent();
    assert.deepEqual(
      { ...sent, id: 0 },
      {
        id: 0,
        cmd: "plugin:window|inner_size",
        document: doc.host.token,
        key: KEY,
        kind: "json",
        payload: '{"label":"main"}',
        opaque: false,
        frame: false,
      },
    );
    doc.answer({ id: sent.id, ...c.answer });
    if (c.rejects) await assert.rejects(call, (reason) => reason === c.rejects);
    else assert.deepEqual(JSON.parse(JSON.stringify(await call)), c.want);
  }
  assert.equal(doc.fetched.length, 0, "nothing went through the custom scheme");

  // Asked for, the custom scheme carries the key and the token in its headers.
  assert.equal(await doc.invoke("plugin:app|version", {}, { transport: "custom-scheme" }), "0.1.1");
  const [request] = doc.fetched;
  assert.equal(request.url, BRIDGE_ADDRESS + "plugin%3Aapp%7Cversion");
  assert.equal(request.headers.get("casement-invoke-key"), KEY);
  assert.equal(request.headers.get("casement-document"), doc.host.token);
});

test("bytes go as base64 both ways", async () => {
  const doc = await greeted();
  const bytes = new Uint8Array(70000).map((_, i) => (i * 7) & 255);
  const call = doc.invoke("plugin:image|from_bytes", bytes.buffer);
  const sent = doc.sent();
  assert.equal(sent.kind, "bytes");
  assert.deepEqual(new Uint8Array(Buffer.from(sent.payload, "base64")), bytes);
  doc.answer({ id: sent.id, kind: "bytes", body: Buffer.from([1, 2, 255]).toString("base64") });
  assert.deepEqual([...new Uint8Array(await call)], [1, 2, 255]);
});

test("the hello is the document's first message, sent before any page script, and carries no key", async () => {
  const doc = makeDocument({ greet: false });
  // A page script's call, made at once, waits behind it.
  const call = doc.invoke("plugin:app|version");
  assert.equal(doc.posted.length, 1, "only the hello went before the host's answer");
  const hello = doc.sent(0);
  assert.deepEqual(Object.keys(hello).sort(), ["frame", "hello", "opaque"]);
  assert.deepEqual([hello.opaque, hello.frame], [false, false]);
  const nonce = decodeBase64(hello.hello);
  assert.equal(nonce.length, 32, "a nonce of 32 bytes");
  assert.ok(!doc.posted[0].includes(KEY));
  // Each document draws its own nonce.
  assert.notEqual(makeDocument({ greet: false }).sent(0).hello, hello.hello);
  doc.greet();
  const sent = doc.sent();
  assert.equal(sent.key, KEY);
  doc.answer({ id: sent.id, kind: "json", body: "0.1.1" });
  assert.equal(await call, "0.1.1");
});

test("calls made before the host's answer wait for it and then go in order", async () => {
  const doc = makeDocument({ greet: false });
  const calls = [
    doc.invoke("plugin:app|name"),
    doc.invoke("plugin:image|from_bytes", new Uint8Array([9, 8]).buffer),
    doc.invoke("plugin:app|version", {}, { transport: "custom-scheme" }),
    doc.invoke("plugin:window|inner_size", { label: "main" }),
  ];
  await settle();
  assert.deepEqual([doc.posted.length, doc.fetched.length], [1, 0], "nothing but the hello before the answer");
  doc.greet();
  const sent = doc.calls();
  assert.deepEqual(
    sent.map((m) => [m.cmd, m.key, m.document]),
    [
      ["plugin:app|name", KEY, doc.host.token],
      ["plugin:image|from_bytes", KEY, doc.host.token],
      ["plugin:window|inner_size", KEY, doc.host.token],
    ],
  );
  assert.ok(sent[0].id < sent[1].id && sent[1].id < sent[2].id, "ids in the order of the calls");
  for (const m of sent) doc.answer({ id: m.id, kind: "json", body: m.cmd });
  assert.deepEqual(await Promise.all(calls), ["plugin:app|name", "plugin:image|from_bytes", "0.1.1", "plugin:window|inner_size"]);
  assert.equal(doc.fetched.length, 1, "the custom-scheme call went too");
  assert.equal(doc.fetched[0].headers.get("casement-document"), doc.host.token);
});

test("a document the host gives no key sends its calls with its token alone, never by the custom scheme", async () => {
  const rows = [
    { local: false },
    { local: false, place: "frame", origin: "https://partner.example" },
    // The host counts what says it is sandboxed as remote, whatever its address.
    { local: true, origin: "null" },
    { local: true, place: "frame", origin: "null" },
  ];
  for (const row of rows) {
    const doc = await greeted({ ...row, handle: coreHandle });
    assert.equal(doc.helloAnswers[0].hello.key, null, JSON.stringify(row));
    const plain = doc.invoke("plugin:app|version");
    const asked = doc.invoke("plugin:app|version", {}, { transport: "custom-scheme" });
    for (const call of [plain, asked])
      await assert.rejects(call, /not allowed on origin/, JSON.stringify(row));
    const sent = doc.calls();
    assert.equal(sent.length, 2, "the call that asked for the custom scheme went as a message");
    for (const m of sent) {
      assert.equal("key" in m, false, "no key in the message");
      assert.equal(m.document, doc.host.token);
    }
    assert.equal(doc.fetched.length, 0, "nothing through the custom scheme");
    assert.ok(!doc.posted.some((text) => text.includes(KEY)));
  }
});

test("a page script that reads the host's hello answer cannot rebuild the key from it", async () => {
  const doc = makeDocument({ greet: false });
  doc.evaluate(`
    globalThis.heard = [];
    window.chrome.webview.addEventListener("message", (event) => heard.push(JSON.stringify(event.data)));
  `);
  doc.greet();
  const [heard] = doc.evaluate("heard");
  const answer = JSON.parse(heard).hello;
  assert.equal(answer.document, doc.host.token);
  assert.equal(typeof answer.key, "string");
  const padded = Buffer.from(answer.key, "base64");
  assert.notEqual(padded.toString("latin1"), KEY, "the answer's key field is not the key");
  assert.ok(!heard.includes(KEY) && !heard.includes(Buffer.from(KEY).toString("base64")));
  // Two documents' answers differ: each is padded with its own document's nonce.
  const other = makeDocument({ greet: false });
  assert.notEqual(other.helloAnswers[0].hello.key, answer.key);
  // The carrier itself rebuilt it.
  doc.invoke("plugin:app|version");
  assert.equal(doc.sent().key, KEY);
});

test("a second hello answer is ignored", async () => {
  const doc = await greeted();
  // One that would make the carrier's key all zero bytes XOR a nonce it does not know, and
  // another document's token.
  doc.answer({ hello: { document: "forged", key: Buffer.alloc(32).toString("base64") } });
  doc.answer({ hello: { document: "forged", key: null } });
  doc.invoke("plugin:app|version");
  const sent = doc.sent();
  assert.deepEqual([sent.key, sent.document], [KEY, doc.host.token]);
  doc.answer({ id: sent.id, kind: "json", body: 1 });
});

test("the carrier says what it saw of its document in its hello and its calls", async () => {
  const rows = [
    { place: "top", origin: "https://app.veskora.com", opaque: false, frame: false },
    { place: "frame", origin: "https://app.veskora.com", opaque: false, frame: true },
    { place: "frame", origin: "null", opaque: true, frame: true },
    { place: "top", origin: "null", opaque: true, frame: false },
  ];
  for (const row of rows) {
    const doc = await greeted(row);
    const hello = doc.sent(0);
    assert.deepEqual([hello.opaque, hello.frame], [row.opaque, row.frame], JSON.stringify(row));
    doc.invoke("plugin:app|version");
    const { opaque, frame } = doc.sent();
    assert.deepEqual({ opaque, frame }, { opaque: row.opaque, frame: row.frame }, JSON.stringify(row));
  }
});

test("a frame without a message channel says hello by POST to hello/ and uses the custom scheme only with a key", async () => {
  for (const row of [{ place: "nested" }, { webview: false }]) {
    const doc = await greeted(row);
    assert.equal(doc.posted.length, 0);
    const [hello] = doc.fetched;
    assert.deepEqual([hello.url, hello.method], [HELLO_ADDRESS, "POST"], JSON.stringify(row));
    assert.equal(hello.headers.get("content-type"), "text/plain", "a simple request: no preflight");
    assert.equal(hello.headers.get("casement-invoke-key"), null);
    const body = JSON.parse(hello.body);
    assert.deepEqual(Object.keys(body).sort(), ["hello", "opaque"]);
    assert.equal(decodeBase64(body.hello).length, 32);
    assert.ok(!hello.body.includes(KEY));
    assert.equal(await doc.invoke("plugin:app|version"), "0.1.1", JSON.stringify(row));
    const call = doc.fetched[1];
    assert.equal(call.url, BRIDGE_ADDRESS + "plugin%3Aapp%7Cversion");
    assert.equal(call.headers.get("casement-invoke-key"), KEY);
    assert.equal(call.headers.get("casement-document"), doc.host.schemeToken);
  }
  // A remote one is given no key, and its calls fail here, unsent.
  for (const row of [
    { place: "nested", local: false, origin: "https://partner.example", topOrigin: "https://partner.example" },
    { place: "nested", origin: "null", topOrigin: "null", everyFrame: true },
  ]) {
    const doc = await greeted(row);
    assert.equal(doc.fetched.length, 1, "the hello went");
    await assert.rejects(doc.invoke("plugin:app|version"), UNNAMED, JSON.stringify(row));
    assert.equal(doc.fetched.length, 1, "no call went");
    assert.equal(JSON.parse(doc.fetched[0].body).opaque, row.origin === "null");
  }
});

test("without the every-frame filter, a frame of another origin than the top's neither says hello nor calls", async () => {
  const foreign = await greeted({ place: "nested", everyFrame: false, topOrigin: "https://partner.example" });
  await assert.rejects(foreign.invoke("plugin:app|version"), UNREACHABLE);
  assert.deepEqual([foreign.posted.length, foreign.fetched.length], [0, 0], "nothing sent");
  const sameOrigin = await greeted({ place: "nested", everyFrame: false, topOrigin: "https://app.veskora.com" });
  assert.equal(await sameOrigin.invoke("plugin:app|version"), "0.1.1");
  assert.deepEqual(sameOrigin.fetched.map((r) => r.url), [HELLO_ADDRESS, BRIDGE_ADDRESS + "plugin%3Aapp%7Cversion"]);
  const sandboxed = await greeted({ place: "nested", everyFrame: false, origin: "null", topOrigin: "null" });
  await assert.rejects(sandboxed.invoke("plugin:app|version"), UNREACHABLE);
  assert.equal(sandboxed.fetched.length, 0);
  const top = await greeted({ everyFrame: false });
  await top.invoke("plugin:app|version", {}, { transport: "custom-scheme" });
  assert.equal(top.fetched.length, 1, "the top document always may");
  // A frame of another origin holding the key sends a call that asks for the custom scheme
  // as a message instead of letting its request go to the network.
  const frame = await greeted({ place: "frame", everyFrame: false, topOrigin: "https://partner.example" });
  await assert.rejects(frame.invoke("plugin:app|version", {}, { transport: "custom-scheme" }), UNREACHABLE);
  assert.deepEqual([frame.calls().length, frame.fetched.length], [0, 0]);
});

test("a malformed hello answer leaves the document keyless, and its calls settle rather than hang", async () => {
  const withToken = [
    (real) => ({ hello: { document: real.hello.document, key: 42 } }),
    (real) => ({ hello: { document: real.hello.document, key: "%%% not base64" } }),
    (real) => ({ hello: { document: real.hello.document } }),
  ];
  for (const helloAnswer of withToken) {
    const doc = await greeted({ local: false, helloAnswer, handle: coreHandle });
    await assert.rejects(doc.invoke("plugin:app|version"), /not allowed on origin/, helloAnswer.toString());
    await assert.rejects(doc.invoke("plugin:app|version", {}, { transport: "custom-scheme" }), /not allowed on origin/);
    assert.equal(doc.fetched.length, 0);
    for (const m of doc.calls()) assert.equal("key" in m, false);
  }
  // An answer that names no document: the host takes no call of it, so none waits for one.
  for (const helloAnswer of [() => ({ hello: null }), () => ({ hello: "text" }), () => ({ hello: { key: 5 } })]) {
    const doc = await greeted({ local: false, helloAnswer, handle: coreHandle });
    await assert.rejects(doc.invoke("plugin:app|version"), /the shell did not name it in its answer to the bridge.s hello/, helloAnswer.toString());
  }
  // A frame without a channel whose hello the host refuses or answers with nothing it reads.
  for (const options of [{ helloStatus: 400 }, { helloAnswer: () => "not json" }, { helloAnswer: () => ({}) }]) {
    const doc = await greeted({ place: "nested", ...options });
    await assert.rejects(doc.invoke("plugin:app|version"), UNNAMED, JSON.stringify(options));
    assert.equal(doc.fetched.length, 1, "only the hello went");
  }
});

test("answers for other calls, malformed ones and dropped calls leave a call as it is", async () => {
  const doc = await greeted();
  let settled = false;
  const call = doc.invoke("plugin:app|version").then(
    () => (settled = true),
    () => (settled = true),
  );
  const { id } = doc.sent();
  for (const noise of [null, "text", { id: id + 1, kind: "json", body: 1 }, { kind: "json" }, { hello: { document: "x", key: null } }])
    doc.answer(noise);
  await settle();
  assert.equal(settled, false, "a dropped call never settles");
  doc.answer({ id, kind: "json", body: "0.1.1" });
  await call;
  assert.equal(settled, true);

  const odd = doc.invoke("plugin:app|version");
  doc.answer({ id: doc.sent().id, kind: "surprise", body: 1 });
  await assert.rejects(odd, /bridge transport failed for plugin:app\|version/);
  doc.postThrows = "the message is too large";
  await assert.rejects(doc.invoke("plugin:app|version"), /the message is too large/);
});

test("a page that replaces what the carrier uses reaches neither the key nor the calls", async () => {
  const doc = makeDocument({ greet: false });
  // Page scripts run after the carrier and before the host's answer arrives.
  doc.evaluate(`
    globalThis.seen = [];
    const record = (what) => (...args) => { seen.push(what + ":" + JSON.stringify(args)); };
    window.chrome.webview.postMessage = record("postMessage");
    window.chrome = { webview: { postMessage: record("chrome"), addEventListener: record("listen") } };
    const stringify = JSON.stringify;
    JSON.stringify = (...args) => { seen.push("stringify:" + stringify(args)); return stringify(...args); };
    for (const name of ["key", "payload", "id", "cmd", "kind", "opaque", "frame", "document", "hello"])
      Object.defineProperty(Object.prototype, name, {
        set(v) { seen.push("set " + name + ":" + v); }, get() { seen.push("get " + name); },
        configurable: true,
      });
    globalThis.Promise = function () { seen.push("Promise"); };
    window.top = {};
    Uint8Array.prototype.toBase64 = function () { seen.push("toBase64"); return ""; };
    String.fromCharCode = (...codes) => { seen.push("fromCharCode:" + codes); return ""; };
  `);
  const call = doc.invoke("plugin:app|version");
  doc.greet();
  const sent = doc.sent();
  assert.equal(sent.key, KEY, "the call went out through the engine's own postMessage");
  assert.equal(sent.frame, false, "the frame flag comes from before page scripts ran");
  doc.answer({ id: sent.id, kind: "json", body: "0.1.1" });
  assert.equal(await call, "0.1.1");
  const seen = doc.evaluate("seen");
  assert.equal(seen.filter((s) => s.includes(KEY)).length, 0, `the page saw the key: ${seen}`);
  assert.equal(
    seen.filter((s) => s.startsWith("postMessage") || s.startsWith("chrome") || s.startsWith("fromCharCode")).length,
    0,
    "no call went through the page's replacements",
  );
});

test("the host's script is the same in every document and holds no key", () => {
  const script = hostScript();
  assert.ok(script.endsWith(`})(${JSON.stringify({ everyFrame: true, ipcBase: BRIDGE_ADDRESS })});`));
  assert.ok(!script.includes(KEY), "the key is not in the script");
  assert.ok(!BRIDGE_SOURCE.includes("invokeKey"), "the bridge script itself never names the key");
});
