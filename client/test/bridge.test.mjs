import assert from "node:assert/strict";
import { test } from "node:test";

import ts from "typescript";

import {
  BRIDGE_SOURCE,
  DEFAULT_CARRIER_CONFIG,
  DEFAULT_CONFIG,
  KEY,
  SCHEME_CARRIER_SOURCE,
  schemeCarrier,
  wrapBridge,
  bodyText,
  bytesResponse,
  createPage,
  element,
  jsonResponse,
  settle,
  textResponse,
} from "./harness.mjs";


test("the scripts can be embedded by the host and are plain ES2020", () => {
  for (const source of [BRIDGE_SOURCE, SCHEME_CARRIER_SOURCE]) {
    assert.equal(source.includes(')casement_embed"'), false);
  }
  // Lowering to ES2020 rewrites any newer syntax, so the two outputs differ exactly when
  // the script uses some.
  const emit = (target) =>
    ts.transpileModule(wrapBridge(DEFAULT_CONFIG, schemeCarrier(DEFAULT_CARRIER_CONFIG)), {
      compilerOptions: { target, module: ts.ModuleKind.ESNext },
      reportDiagnostics: true,
    });
  const lowered = emit(ts.ScriptTarget.ES2020);
  assert.deepEqual(lowered.diagnostics, []);
  assert.equal(lowered.outputText, emit(ts.ScriptTarget.ESNext).outputText);
});

// A carrier of the test's own: the requests the bridge hands it, answered by `answer`.
function fakeCarrier(answer = () => ({ kind: "json", value: null })) {
  const requests = [];
  return {
    requests,
    send(request) {
      requests.push(request);
      return new Promise((resolve) => resolve(answer(request)));
    },
  };
}

test("invoke hands the carrier one request per call", async (t) => {
  const buffer = new Uint8Array([9, 1, 2, 3, 9]).buffer;
  const cases = [
    {
      name: "JSON arguments, the message transport by default",
      args: { label: "main" },
      request: { kind: "json", payload: '{"label":"main"}', transport: "message", headers: null },
    },
    {
      name: "no arguments",
      args: undefined,
      request: { kind: "json", payload: "{}", transport: "message", headers: null },
    },
    {
      name: "the custom-scheme transport on request, with headers under lower-case names",
      args: [1],
      options: { transport: "custom-scheme", headers: { "X-Trace": "abc" } },
      request: { kind: "json", payload: "[1]", transport: "custom-scheme", headers: { "x-trace": "abc" } },
    },
    { name: "an ArrayBuffer", args: buffer, bytes: [9, 1, 2, 3, 9] },
    { name: "a typed array viewing part of a buffer", args: new Uint8Array(buffer, 1, 3), bytes: [1, 2, 3] },
    { name: "a wider typed array", args: new Uint16Array([0x0201]), bytes: [1, 2] },
    { name: "a DataView", args: new DataView(buffer, 3, 2), bytes: [3, 9] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const carrier = fakeCarrier();
      const page = createPage({ carrier });
      await page.internals().invoke("plugin:image|new", c.args, c.options);
      assert.equal(carrier.requests.length, 1);
      const [request] = carrier.requests;
      assert.equal(Object.getPrototypeOf(request), null);
      assert.equal(request.cmd, "plugin:image|new");
      if (c.bytes) {
        assert.equal(request.kind, "bytes");
        assert.equal(Object.prototype.toString.call(request.payload), "[object ArrayBuffer]");
        assert.deepEqual([...new Uint8Array(request.payload)], c.bytes);
        // The call's own copy: the page may go on writing to its buffer.
        assert.notEqual(request.payload, buffer);
        assert.equal(request.transport, "message");
      } else {
        const headers = request.headers && { ...request.headers };
        assert.deepEqual({ ...request, cmd: undefined, headers }, { cmd: undefined, ...c.request });
      }
    });
  }
});

test("invoke settles on the carrier's answer", async (t) => {
  const bytes = new Uint8Array([4, 5, 6]).buffer;
  const cases = [
    { name: "JSON", answer: () => ({ kind: "json", value: { width: 2 } }), resolves: { width: 2 } },
    { name: "bytes", answer: () => ({ kind: "bytes", value: bytes }), resolves: bytes },
    {
      name: "a rejection, as the host's text",
      answer: () => ({ kind: "rejected", text: "Command x not allowed by ACL" }),
      rejects: (reason) => reason === "Command x not allowed by ACL",
    },
    {
      name: "a failed transport, as an Error naming the command",
      answer: () => {
        throw new Error("the web view is gone");
      },
      rejects: (reason, page) =>
        reason instanceof page.window.Error &&
        reason.message === "bridge transport failed for plugin:app|version: the web view is gone",
    },
    {
      name: "an answer of no known kind",
      answer: () => ({ kind: "other" }),
      rejects: (reason) =>
        reason.message === "bridge transport failed for plugin:app|version: an answer of no known kind",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createPage({ carrier: fakeCarrier(c.answer) });
      const call = page.internals().invoke("plugin:app|version");
      if (c.rejects) await assert.rejects(call, (reason) => c.rejects(reason, page));
      else assert.deepEqual(await call, c.resolves);
    });
  }
  await t.test("an unknown transport is refused before anything is sent", async () => {
    const carrier = fakeCarrier();
    const page = createPage({ carrier });
    await assert.rejects(
      page.internals().invoke("plugin:app|version", {}, { transport: "carrier-pigeon" }),
      (reason) => reason instanceof page.window.TypeError && /carrier-pigeon/.test(reason.message),
    );
    assert.equal(carrier.requests.length, 0);
  });
});

test("a page that replaces globals and plants setters changes no call", async () => {
  const carrier = fakeCarrier((request) => ({ kind: "json", value: request.payload }));
  const page = createPage({ carrier });
  page.evaluate(`
    window.hooked = [];
    const note = (what) => () => { hooked.push(what); };
    for (const name of ["cmd", "kind", "payload", "transport", "headers", "value", "text",
                        "callback", "once", "ready", "message"]) {
      Object.defineProperty(Object.prototype, name, {
        __proto__: null, get: note("get " + name), set: note("set " + name), configurable: true,
      });
    }
    JSON.stringify = () => { hooked.push("JSON.stringify"); return "{}"; };
    Promise.prototype.then = function () { hooked.push("then"); return this; };
    Function.prototype.call = function () { hooked.push("call"); };
    Map.prototype.get = () => { hooked.push("Map.get"); };
    Map.prototype.set = () => { hooked.push("Map.set"); };
  `);
  const bridge = page.internals();
  const got = [];
  const id = bridge.transformCallback((value) => got.push(value));
  bridge.runCallback(id, "delivered");
  const answer = new Promise((resolve, reject) =>
    Reflect.apply(Promise.prototype.then, bridge.invoke("plugin:app|version", { a: 1 }), [resolve, reject]),
  );
  page.evaluate("delete Promise.prototype.then; delete Function.prototype.call;");
  assert.equal(await answer, '{"a":1}');
  assert.deepEqual(got, ["delivered"]);
  assert.equal(page.evaluate("hooked.join(', ')"), "");
});

test("the custom-scheme carrier sends the command as a POST with the bridge key and the right body", async (t) => {
  const cases = [
    {
      name: "JSON arguments",
      cmd: "plugin:window|inner_size",
      args: { label: "main" },
      url: "ipc://localhost/plugin%3Awindow%7Cinner_size",
      type: "application/json",
      body: '{"label":"main"}',
    },
    {
      name: "no arguments",
      cmd: "plugin:app|name",
      args: undefined,
      url: "ipc://localhost/plugin%3Aapp%7Cname",
      type: "application/json",
      body: "{}",
    },
    {
      name: "ArrayBuffer",
      cmd: "plugin:image|from_bytes",
      args: new Uint8Array([0, 255, 7, 128]).buffer,
      url: "ipc://localhost/plugin%3Aimage%7Cfrom_bytes",
      type: "application/octet-stream",
      bytes: [0, 255, 7, 128],
    },
    {
      name: "typed array viewing part of a buffer",
      cmd: "plugin:image|from_bytes",
      args: new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4),
      url: "ipc://localhost/plugin%3Aimage%7Cfrom_bytes",
      type: "application/octet-stream",
      bytes: [1, 2, 3],
    },
    {
      name: "caller headers as an object are merged, the key cannot be replaced",
      cmd: "plugin:event|emit",
      args: { event: "x" },
      options: { headers: { "X-Trace": "abc", "casement-invoke-key": "forged" } },
      url: "ipc://localhost/plugin%3Aevent%7Cemit",
      type: "application/json",
      body: '{"event":"x"}',
      extra: { "x-trace": "abc" },
    },
    {
      name: "caller headers as a Headers object are merged",
      cmd: "plugin:event|emit",
      args: {},
      options: { headers: new Headers({ "X-Trace": "def" }) },
      url: "ipc://localhost/plugin%3Aevent%7Cemit",
      type: "application/json",
      body: "{}",
      extra: { "x-trace": "def" },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createPage();
      await page.internals().invoke(c.cmd, c.args, c.options);
      assert.equal(page.requests.length, 1);
      const [request] = page.requests;
      assert.equal(request.url, c.url);
      assert.equal(request.method, "POST");
      assert.equal(request.headers.get("content-type"), c.type);
      assert.equal(request.headers.get("casement-invoke-key"), KEY);
      if (c.body !== undefined) assert.equal(bodyText(request), c.body);
      if (c.bytes !== undefined) assert.deepEqual([...request.body], c.bytes);
      for (const [name, value] of Object.entries(c.extra ?? {})) {
        assert.equal(request.headers.get(name), value);
      }
    });
  }
});

test("invoke uses the platform's address base", async () => {
  const page = createPage({
    carrierConfig: { ...DEFAULT_CARRIER_CONFIG, bridgeAddress: "http://ipc.localhost/" },
  });
  await page.internals().invoke("plugin:app|version");
  assert.equal(page.requests[0].url, "http://ipc.localhost/plugin%3Aapp%7Cversion");
});

test("invoke settles on the host's answer", async (t) => {
  const refusal = "Command plugin:window|set_title not allowed by ACL";
  const cases = [
    {
      name: "200 with JSON resolves with the value",
      respond: () => jsonResponse({ width: 2880, height: 1800 }),
      resolves: { width: 2880, height: 1800 },
    },
    {
      name: "200 with bytes resolves with an ArrayBuffer",
      respond: () => bytesResponse(new Uint8Array([4, 5, 6])),
      bytes: [4, 5, 6],
    },
    {
      name: "400 rejects with exactly the body text",
      respond: () => textResponse(refusal, 400),
      rejects: (reason) => reason === refusal,
    },
    {
      name: "500 rejects with exactly the body text",
      respond: () => textResponse("plugin tray not found", 500),
      rejects: (reason) => reason === "plugin tray not found",
    },
    {
      name: "a network failure rejects with an Error about the transport",
      respond: () => {
        throw new TypeError("connection refused");
      },
      rejects: (reason, page) =>
        reason instanceof page.window.Error &&
        /bridge transport failed/.test(reason.message) &&
        /connection refused/.test(reason.message),
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createPage({ respond: c.respond });
      const call = page.internals().invoke("plugin:window|set_title", { title: "x" });
      if (c.rejects) {
        await assert.rejects(call, (reason) => c.rejects(reason, page));
      } else if (c.bytes) {
        const buffer = await call;
        assert.equal(Object.prototype.toString.call(buffer), "[object ArrayBuffer]");
        assert.deepEqual([...new Uint8Array(buffer)], c.bytes);
      } else {
        assert.deepEqual(await call, c.resolves);
      }
    });
  }
});

test("a second injection into the same document changes nothing", async () => {
  const page = createPage();
  const first = page.internals();
  page.inject(
    { ...DEFAULT_CONFIG, windowLabel: "other" },
    { ...DEFAULT_CARRIER_CONFIG, invokeKey: "another-key-000000000" },
  );
  assert.equal(page.internals(), first);
  assert.equal(page.listeners.length, 1);
  await page.internals().invoke("plugin:app|name");
  assert.equal(page.requests[0].headers.get("casement-invoke-key"), KEY);
  assert.equal(page.internals().metadata.currentWindow.label, "main");
});

test("a page in no window of the shell's claims none", () => {
  for (const labels of [{ windowLabel: null, webviewLabel: null }, { windowLabel: "", webviewLabel: "" },
                        { windowLabel: undefined, webviewLabel: undefined }, { windowLabel: 7, webviewLabel: {} }]) {
    const page = createPage({ config: { ...DEFAULT_CONFIG, ...labels } });
    assert.deepEqual(JSON.parse(JSON.stringify(page.internals().metadata)), {
      currentWindow: { label: null },
      currentWebview: { windowLabel: null, label: null },
    }, JSON.stringify(labels));
  }
});

test("the internals object is fixed and keeps the key to itself", () => {
  const page = createPage();
  const descriptor = Object.getOwnPropertyDescriptor(page.window, "__CASEMENT_INTERNALS__");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.enumerable, false);
  assert.equal(descriptor.configurable, false);
  assert.throws(() => page.evaluate('"use strict"; window.__CASEMENT_INTERNALS__ = {};'));
  const internals = page.internals();
  page.evaluate("delete window.__CASEMENT_INTERNALS__;");
  assert.equal(page.internals(), internals);
  assert.throws(() => page.evaluate('"use strict"; __CASEMENT_INTERNALS__.invoke = null;'));

  const pattern = page.internals().__CASEMENT_PATTERN__;
  assert.equal(pattern.pattern, "brownfield");
  assert.equal(Object.isFrozen(pattern), true);

  assert.deepEqual(JSON.parse(JSON.stringify(page.internals().metadata)), {
    currentWindow: { label: "main" },
    currentWebview: { windowLabel: "main", label: "main" },
  });
  assert.equal(Object.isFrozen(page.internals().metadata.currentWindow), true);

  // Nothing reachable from the internals object holds the key.
  const seen = new Set();
  const visit = (value) => {
    if (typeof value === "string") assert.equal(value.includes(KEY), false);
    if ((typeof value !== "object" && typeof value !== "function") || value === null) return;
    if (seen.has(value)) return;
    seen.add(value);
    for (const name of Reflect.ownKeys(value)) {
      const d = Object.getOwnPropertyDescriptor(value, name);
      if ("value" in d) visit(d.value);
    }
  };
  visit(page.internals());
  assert.equal(Object.keys(page.window).includes("__CASEMENT_INTERNALS__"), false);
});

test("page scripts that hook fetch or Object.prototype later never see the key", async () => {
  const page = createPage();
  page.evaluate(`
    window.leaks = [];
    window.fetch = (url, init) => { leaks.push(init); return Promise.reject(new TypeError("hooked")); };
    Object.defineProperty(Object.prototype, "casement-invoke-key", {
      set(value) { leaks.push(value); }, configurable: true,
    });
  `);
  await page.internals().invoke("plugin:app|name");
  assert.equal(page.evaluate("leaks.length"), 0);
  assert.equal(page.requests[0].headers.get("casement-invoke-key"), KEY);
});

test("callbacks run by id, once-callbacks only once, unregistered ones never", () => {
  // 7 comes twice: the second registration must not reuse it.
  const page = createPage({ randomValues: [7, 7, 4294967295] });
  const bridge = page.internals();
  const calls = [];
  const keep = bridge.transformCallback((p) => calls.push(["keep", p]));
  const once = bridge.transformCallback((p) => calls.push(["once", p]), true);
  assert.equal(keep, 7);
  assert.equal(once, 4294967295);

  bridge.runCallback(keep, 1);
  bridge.runCallback(once, 2);
  bridge.runCallback(once, 3);
  bridge.runCallback(keep, 4);
  bridge.unregisterCallback(keep);
  bridge.runCallback(keep, 5);
  bridge.runCallback(12345, 6);

  assert.deepEqual(calls, [
    ["keep", 1],
    ["once", 2],
    ["keep", 4],
  ]);
  assert.equal(page.logs.warn.length, 3);
});

test("callback ids are unsigned 32-bit and distinct", () => {
  const page = createPage();
  const ids = new Set();
  for (let i = 0; i < 200; i += 1) ids.add(page.internals().transformCallback(() => {}));
  assert.equal(ids.size, 200);
  for (const id of ids) assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff);
});

test("a channel hands messages over in index order and ends at its end packet", async () => {
  const page = createPage();
  const bridge = page.internals();
  const got = [];
  const channel = bridge.channel((m) => got.push(m));
  // Sent as the host would: as evaluated script calling runCallback.
  const send = (packet) =>
    page.evaluate(`__CASEMENT_INTERNALS__.runCallback(${channel.id}, ${JSON.stringify(packet)})`);

  send({ index: 2, message: "c" });
  send({ index: 4, end: true });
  send({ index: 1, message: "b" });
  assert.deepEqual(got, []);
  send({ index: 0, message: "a" });
  assert.deepEqual(got, ["a", "b", "c"]);
  send({ index: 1, message: "again" });
  send({ index: 3, message: { last: true } });
  assert.equal(JSON.stringify(got), '["a","b","c",{"last":true}]');

  // Ended: the callback is gone, further packets reach nothing.
  const warnings = page.logs.warn.length;
  send({ index: 5, message: "late" });
  assert.equal(page.logs.warn.length, warnings + 1);
  assert.equal(got.length, 4);
});

test("a channel fetches held payloads and keeps them in order", async () => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const page = createPage({
    respond: (request) => (request.url.includes("CHAN") ? held : jsonResponse(null)),
  });
  const bridge = page.internals();
  const got = [];
  const channel = bridge.channel((m) => got.push(m));

  bridge.runCallback(channel.id, { index: 0, fetch: 31 });
  bridge.runCallback(channel.id, { index: 1, message: "after" });
  await settle();
  assert.deepEqual(got, [], "the inline message waits for the fetched one before it");

  assert.equal(page.requests.length, 1);
  const [request] = page.requests;
  assert.equal(request.url, "ipc://localhost/plugin%3A__CASEMENT_CHAN__%7Cfetch");
  assert.equal(request.headers.get("casement-invoke-key"), KEY);
  assert.equal(bodyText(request), '{"id":31}');

  release(jsonResponse({ rows: [1, 2] }));
  await settle();
  await settle();
  assert.deepEqual(got, [{ rows: [1, 2] }, "after"]);

  channel.close();
  bridge.runCallback(channel.id, { index: 2, message: "closed" });
  assert.equal(got.length, 2);
});

test("a press in a drag region drags, a double click toggles maximize", async (t) => {
  const region = element({ "data-casement-drag-region": "" });
  const child = element({}, region);
  const optedOut = element({ "data-casement-drag-region": "false" }, region);
  const insideOptOut = element({}, optedOut);
  const explicit = element({ "data-casement-drag-region": "true" });
  const plain = element({});
  const cases = [
    { name: "press on the region", target: region, cmd: "plugin:window|start_dragging" },
    { name: "press on a child", target: child, cmd: "plugin:window|start_dragging" },
    { name: "any value but false", target: explicit, cmd: "plugin:window|start_dragging" },
    { name: "double click", target: child, detail: 2, cmd: "plugin:window|internal_toggle_maximize" },
    { name: "triple click drags", target: region, detail: 3, cmd: "plugin:window|start_dragging" },
    { name: "secondary button", target: region, button: 2, cmd: null },
    { name: "region marked false", target: optedOut, cmd: null },
    { name: "inside a part marked false", target: insideOptOut, detail: 2, cmd: null },
    { name: "outside any region", target: plain, cmd: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createPage();
      const event = page.mousedown({ target: c.target, button: c.button, detail: c.detail });
      await settle();
      assert.deepEqual(
        page.requests.map((r) => [decodeURIComponent(r.url.slice(16)), bodyText(r)]),
        c.cmd ? [[c.cmd, '{"label":"main"}']] : [],
      );
      assert.equal(event.defaultPrevented, c.cmd !== null);
    });
  }
});

test("a refused drag is swallowed after a debug note", async () => {
  const refusal = "Command plugin:window|start_dragging not allowed by ACL";
  const page = createPage({ respond: () => textResponse(refusal, 400) });
  let unhandled = 0;
  const count = () => (unhandled += 1);
  process.on("unhandledRejection", count);
  try {
    page.mousedown({ target: element({ "data-casement-drag-region": "" }) });
    await settle();
    await settle();
  } finally {
    process.off("unhandledRejection", count);
  }
  assert.equal(unhandled, 0);
  assert.equal(page.logs.debug.length, 1);
  assert.match(page.logs.debug[0], /not allowed by ACL/);
});
