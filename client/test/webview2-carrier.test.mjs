// The Windows carrier (casement/js/webview2_carrier.js) under the real bridge script, composed
// exactly as the WebView2 host composes them, in a vm context whose window.chrome.webview is a
// fake of the engine's: postMessage records what the page side sends the host, and the test
// posts the host's answers as the engine's "message" events.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

import { BRIDGE_SOURCE, DEFAULT_CONFIG, KEY, SCHEME_CARRIER_SOURCE, callScript, settle, wrapBridge } from "./harness.mjs";

const source = (name) => readFileSync(new URL(`../../casement/js/${name}`, import.meta.url), "utf8");
const CARRIER_SOURCE = source("webview2_carrier.js");
const BASE64_SOURCE = source("base64.js");
const BRIDGE_ADDRESS = "http://ipc.localhost/";

// casement/src/win32/webview_bridge.cpp, bridge_script().
function hostScript({ everyFrame = true } = {}) {
  const fallback = callScript(
    "config",
    SCHEME_CARRIER_SOURCE,
    "{bridgeAddress: config.ipcBase, invokeKey: config.invokeKey}",
  );
  const carrier = callScript(
    "config, fallback, base64",
    CARRIER_SOURCE,
    "{invokeKey: config.invokeKey, everyFrame: config.everyFrame}, " + fallback + ", " +
      callScript("", BASE64_SOURCE, ""),
  );
  const config = JSON.stringify({ invokeKey: KEY, ipcBase: BRIDGE_ADDRESS, everyFrame });
  return callScript("config", wrapBridge(DEFAULT_CONFIG, carrier), config) + ";";
}

/**
 * A document with the bridge injected. `place` is "top", "frame" (a frame of the top
 * document) or "nested" (a frame in a frame); `origin` is the document's (self.origin,
 * "null" when sandboxed); `webview` false leaves window.chrome out.
 */
function makeDocument({
  place = "top",
  origin = "https://app.veskora.com",
  webview = true,
  everyFrame = true,
  topOrigin,
} = {}) {
  const doc = { posted: [], fetched: [], listeners: [] };
  const engine = {
    postMessage(message) {
      if (doc.postThrows) throw new Error(doc.postThrows);
      doc.posted.push(message);
    },
    addEventListener(type, listener) {
      doc.listeners.push({ type, listener });
    },
  };
  const context = vm.createContext({
    document: { addEventListener() {} },
    console: { log() {}, warn() {}, debug() {}, error() {} },
    crypto: globalThis.crypto,
    fetch: async (url, init) => {
      const request = new Request(url, init);
      doc.fetched.push({ url: request.url, headers: request.headers });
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
  vm.runInContext(hostScript({ everyFrame }), context);
  doc.window = window;
  doc.evaluate = (code) => vm.runInContext(code, context);
  doc.invoke = (...args) => window.__CASEMENT_INTERNALS__.invoke(...args);
  // The host posts an answer to this document (PostWebMessageAsJson): the engine parses it.
  doc.answer = (value) => {
    for (const { type, listener } of doc.listeners)
      if (type === "message") listener({ data: JSON.parse(JSON.stringify(value)) });
  };
  doc.sent = (i = doc.posted.length - 1) => JSON.parse(doc.posted[i]);
  return doc;
}

test("a call is one web message carrying the key, answered by the host's message", async () => {
  const doc = makeDocument();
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
        key: KEY,
        kind: "json",
        payload: '{"label":"main"}',
        opaque: false,
        frame: false,
      },
    );
    doc.answer({ id: sent.id, ...c.answer });
    if (c.rejects) await assert.rejects(call, (reason) => reason === c.rejects);
    else assert.deepEqual(await call, c.want);
  }
  assert.equal(doc.fetched.length, 0, "nothing went through the custom scheme");
});

test("bytes go as base64 both ways", async () => {
  const doc = makeDocument();
  const bytes = new Uint8Array(70000).map((_, i) => (i * 7) & 255);
  const call = doc.invoke("plugin:image|from_bytes", bytes.buffer);
  const sent = doc.sent();
  assert.equal(sent.kind, "bytes");
  assert.deepEqual(new Uint8Array(Buffer.from(sent.payload, "base64")), bytes);
  doc.answer({ id: sent.id, kind: "bytes", body: Buffer.from([1, 2, 255]).toString("base64") });
  assert.deepEqual([...new Uint8Array(await call)], [1, 2, 255]);
});

test("the carrier says what it saw of its document; a frame in a frame uses the custom scheme", async () => {
  const rows = [
    { place: "top", origin: "https://app.veskora.com", opaque: false, frame: false },
    { place: "frame", origin: "https://app.veskora.com", opaque: false, frame: true },
    { place: "frame", origin: "null", opaque: true, frame: true },
    { place: "top", origin: "null", opaque: true, frame: false },
  ];
  for (const row of rows) {
    const doc = makeDocument(row);
    doc.invoke("plugin:app|version");
    const { opaque, frame } = doc.sent();
    assert.deepEqual({ opaque, frame }, { opaque: row.opaque, frame: row.frame }, JSON.stringify(row));
  }
  for (const row of [{ place: "nested" }, { webview: false }]) {
    const doc = makeDocument(row);
    assert.equal(await doc.invoke("plugin:app|version"), "0.1.1", JSON.stringify(row));
    assert.equal(doc.posted.length, 0);
    assert.equal(doc.fetched[0].url, BRIDGE_ADDRESS + "plugin%3Aapp%7Cversion");
    assert.equal(doc.fetched[0].headers.get("casement-invoke-key"), KEY);
  }
  const asked = makeDocument();
  await asked.invoke("plugin:app|version", {}, { transport: "custom-scheme" });
  assert.deepEqual([asked.posted.length, asked.fetched.length], [0, 1], "the custom scheme on request");
});

test("without the every-frame filter, a frame of another origin than the top's fails its custom-scheme calls unsent", async () => {
  const foreign = makeDocument({ place: "nested", everyFrame: false, topOrigin: "https://partner.example" });
  await assert.rejects(foreign.invoke("plugin:app|version"), /cannot be reached from this frame/);
  assert.deepEqual([foreign.posted.length, foreign.fetched.length], [0, 0], "nothing sent");
  const sameOrigin = makeDocument({ place: "nested", everyFrame: false, topOrigin: "https://app.veskora.com" });
  assert.equal(await sameOrigin.invoke("plugin:app|version"), "0.1.1");
  assert.equal(sameOrigin.fetched.length, 1, "a frame of the top's origin still calls");
  const sandboxed = makeDocument({ place: "nested", everyFrame: false, origin: "null", topOrigin: "null" });
  await assert.rejects(sandboxed.invoke("plugin:app|version"), /cannot be reached/);
  const top = makeDocument({ everyFrame: false });
  await top.invoke("plugin:app|version", {}, { transport: "custom-scheme" });
  assert.equal(top.fetched.length, 1, "the top document always may");
});

test("answers for other calls, malformed ones and dropped calls leave a call as it is", async () => {
  const doc = makeDocument();
  let settled = false;
  const call = doc.invoke("plugin:app|version").then(
    () => (settled = true),
    () => (settled = true),
  );
  const { id } = doc.sent();
  for (const noise of [null, "text", { id: id + 1, kind: "json", body: 1 }, { kind: "json" }])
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
  const doc = makeDocument();
  doc.evaluate(`
    globalThis.seen = [];
    const record = (what) => (...args) => { seen.push(what + ":" + JSON.stringify(args)); };
    window.chrome.webview.postMessage = record("postMessage");
    window.chrome = { webview: { postMessage: record("chrome"), addEventListener: record("listen") } };
    const stringify = JSON.stringify;
    JSON.stringify = (...args) => { seen.push("stringify:" + stringify(args)); return stringify(...args); };
    for (const name of ["key", "payload", "id", "cmd", "kind", "opaque", "frame"])
      Object.defineProperty(Object.prototype, name, {
        set(v) { seen.push("set " + name + ":" + v); }, get() { seen.push("get " + name); },
        configurable: true,
      });
    globalThis.Promise = function () { seen.push("Promise"); };
    window.top = {};
  `);
  const call = doc.invoke("plugin:app|version");
  const sent = doc.sent();
  assert.equal(sent.key, KEY, "the call went out through the engine's own postMessage");
  assert.equal(sent.frame, false, "the frame flag comes from before page scripts ran");
  doc.answer({ id: sent.id, kind: "json", body: "0.1.1" });
  assert.equal(await call, "0.1.1");
  const seen = doc.evaluate("seen");
  assert.equal(seen.filter((s) => s.includes(KEY)).length, 0, `the page saw the key: ${seen}`);
  assert.equal(
    seen.filter((s) => s.startsWith("postMessage") || s.startsWith("chrome")).length,
    0,
    "no call went through the page's replacements",
  );
});

test("the host's script ends in the carriers' settings, where only the carriers read the key", () => {
  const script = hostScript();
  assert.ok(script.endsWith(`})(${JSON.stringify({ invokeKey: KEY, ipcBase: BRIDGE_ADDRESS, everyFrame: true })});`));
  assert.equal(script.split(KEY).length - 1, 1, "the key is written once");
  assert.ok(!BRIDGE_SOURCE.includes("invokeKey"), "the bridge script itself never names the key");
});
