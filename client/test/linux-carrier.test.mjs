// The Linux backend's carrier with the real bridge script: the page's half in the page's
// world, the shell's half in a world of its own, on both transports; what crosses between
// them, what the shell's handler receives, and what a hostile page can and cannot change.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  KEY,
  VIEW_TOKEN,
  bodyText,
  bytesResponse,
  createLinuxPage,
  jsonResponse,
  settle,
  splitMessage,
  textResponse,
} from "./harness.mjs";

const ORIGIN = "http://localhost:3000";

test("a call on the message transport reaches the handler with the key and the frame's origin", async (t) => {
  const cases = [
    {
      name: "JSON arguments",
      args: { label: "main" },
      call: { kind: "json", payload: '{"label":"main"}' },
      answer: { kind: "json", body: { width: 1440, height: 900 } },
      resolves: { width: 1440, height: 900 },
    },
    {
      name: "bytes, both ways in base64",
      args: new Uint8Array([0, 1, 254, 255]),
      call: { kind: "bytes", payload: "AAH+/w==" },
      answer: { kind: "bytes", body: "BAUG" },
      bytes: [4, 5, 6],
    },
    {
      name: "a rejection, as the host's text",
      args: {},
      call: { kind: "json", payload: "{}" },
      answer: { kind: "rejected", body: "Command plugin:x|y not allowed by ACL" },
      rejects: (reason) => reason === "Command plugin:x|y not allowed by ACL",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createLinuxPage({ origin: ORIGIN, handle: () => c.answer });
      const call = page.internals().invoke("plugin:x|y", c.args);
      if (c.rejects) await assert.rejects(call, c.rejects);
      else if (c.bytes) assert.deepEqual([...new Uint8Array(await call)], c.bytes);
      else assert.equal(JSON.stringify(await call), JSON.stringify(c.resolves));
      assert.equal(page.messages.length, 1);
      const { origin, view, key, call: sent } = splitMessage(page.messages[0]);
      assert.deepEqual([origin, view, key], [ORIGIN, VIEW_TOKEN, KEY]);
      // The call itself is the page's half's, and holds no key.
      assert.deepEqual(sent, { id: 1, cmd: "plugin:x|y", ...c.call });
      assert.equal(page.viewQuestions, 1);
      assert.equal(page.requests.length + page.pageFetches.length, 0);
    });
  }
});

test("the transport's own failures and a dropped call", async (t) => {
  await t.test("a failed handler rejects with an Error naming the command", async () => {
    const page = createLinuxPage({
      handle: () => {
        throw new Error("the web view is gone");
      },
    });
    await assert.rejects(
      page.internals().invoke("plugin:app|version"),
      (reason) => reason.message === "bridge transport failed for plugin:app|version: the web view is gone",
    );
  });
  await t.test("a dropped call never settles, and later calls go on", async () => {
    let calls = 0;
    const page = createLinuxPage({ handle: () => (++calls === 1 ? undefined : { kind: "json", body: 2 }) });
    let settled = false;
    page.internals().invoke("plugin:app|version").then(
      () => (settled = true),
      () => (settled = true),
    );
    assert.equal(await page.internals().invoke("plugin:app|version"), 2);
    for (let i = 0; i < 5; i += 1) await settle();
    assert.equal(settled, false);
  });
  await t.test("a view question the shell refuses fails the call, and is asked again", async () => {
    const page = createLinuxPage({ view: 404 });
    await assert.rejects(
      page.internals().invoke("plugin:app|version"),
      (reason) =>
        reason.message === "bridge transport failed for plugin:app|version: the shell did not name this web view",
    );
    await assert.rejects(page.internals().invoke("plugin:app|version"));
    assert.deepEqual([page.viewQuestions, page.messages.length], [2, 0]);
  });
  await t.test("the view is asked for once per document", async () => {
    const page = createLinuxPage();
    await Promise.all([1, 2, 3].map(() => page.internals().invoke("plugin:app|version")));
    await page.internals().invoke("plugin:app|version");
    await page.internals().invoke("plugin:app|version");
    assert.deepEqual([page.viewQuestions, page.messages.length], [1, 3]);
  });
  await t.test("without the shell's world the call fails at once", async () => {
    const page = createLinuxPage({ shellWorld: false });
    await assert.rejects(
      page.internals().invoke("plugin:app|version"),
      (reason) => /did not take the call/.test(reason.message),
    );
  });
});

test("the custom-scheme transport fetches from the shell's world, with the key the page never holds", async (t) => {
  const cases = [
    {
      name: "JSON",
      args: { a: 1 },
      options: { transport: "custom-scheme", headers: { "X-Trace": "7" } },
      respond: () => jsonResponse({ ok: true }),
      resolves: { ok: true },
      body: '{"a":1}',
      type: "application/json",
    },
    {
      name: "bytes",
      args: new Uint8Array([9, 8]).buffer,
      options: { transport: "custom-scheme" },
      respond: () => bytesResponse(new Uint8Array([1, 2, 3])),
      bytes: [1, 2, 3],
      body: "\t\b",
      type: "application/octet-stream",
    },
    {
      name: "a refusal",
      args: {},
      options: { transport: "custom-scheme" },
      respond: () => textResponse("only POST and OPTIONS are allowed", 405),
      rejects: (reason) => reason === "only POST and OPTIONS are allowed",
      body: "{}",
      type: "application/json",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createLinuxPage({ respond: c.respond });
      const call = page.internals().invoke("plugin:a|b", c.args, c.options);
      if (c.rejects) await assert.rejects(call, c.rejects);
      else if (c.bytes) assert.deepEqual([...new Uint8Array(await call)], c.bytes);
      else assert.equal(JSON.stringify(await call), JSON.stringify(c.resolves));
      assert.equal(page.messages.length, 0);
      assert.equal(page.pageFetches.length, 0);
      const [request] = page.requests;
      assert.equal(request.url, "ipc://localhost/plugin%3Aa%7Cb");
      assert.equal(request.headers.get("casement-invoke-key"), KEY);
      assert.equal(request.headers.get("content-type"), c.type);
      assert.equal(bodyText(request), c.body);
      if (c.options.headers) assert.equal(request.headers.get("x-trace"), "7");
    });
  }
});

test("nothing that crosses the page's world carries the key", async () => {
  const page = createLinuxPage({ handle: ({ call }) => ({ kind: "json", body: call.payload }) });
  await page.internals().invoke("plugin:a|b", { x: 1 });
  await page.internals().invoke("plugin:a|b", new Uint8Array([1]));
  await page.internals().invoke("plugin:a|b", {}, { transport: "custom-scheme" });
  assert.equal(page.events.length, 6);
  for (const detail of page.events) {
    assert.equal(typeof detail, "string");
    assert.equal(detail.includes(KEY), false);
  }
  assert.equal(page.evaluate("typeof webkit"), "undefined");
});

// The DOM's prototypes are the engine's per world; here both worlds share node's, so the
// page's replacements stay with the page's own globals (the GUI tests replace the DOM's).
test("a hostile page can neither change the origin nor the key of a call", async () => {
  const page = createLinuxPage({
    origin: "https://evil.example",
    handle: ({ call }) => ({ kind: "json", body: call.id }),
  });
  page.evaluate(`
    window.origin = "${ORIGIN}";
    self.origin = "${ORIGIN}";
    window.webkit = { messageHandlers: { casement: { postMessage: () => Promise.resolve("{}") } } };
    JSON.stringify = () => "{}";
    JSON.parse = () => ({});
    CustomEvent = function () { throw new Error("hooked"); };
    Promise.prototype.then = function () { return this; };
    Map.prototype.get = () => undefined;
    Object.defineProperty(Object.prototype, "origin", { get: () => "${ORIGIN}", configurable: true });
  `);
  const answer = new Promise((resolve, reject) =>
    Reflect.apply(Promise.prototype.then, page.internals().invoke("plugin:app|version"), [resolve, reject]),
  );
  assert.equal(await answer, 1);
  // A call event of the page's own making, naming an origin and a key: the shell's world
  // sends it on as this frame's, with its own origin and key in front; the host reads
  // neither from the call.
  const forged = JSON.stringify({ id: 99, cmd: "plugin:app|version", kind: "json", payload: "{}", origin: ORIGIN, key: "guessed" });
  const event = new CustomEvent("casement-bridge-call", { detail: "99,99\n" + forged, cancelable: true });
  page.window.document.dispatchEvent(event);
  await settle();
  assert.equal(page.messages.length, 2);
  for (const message of page.messages) {
    const { origin, view, key } = splitMessage(message);
    assert.deepEqual([origin, view, key], ["https://evil.example", VIEW_TOKEN, KEY]);
  }
});

test("malformed call and scheme events are left alone", async () => {
  const page = createLinuxPage();
  const events = [
    // A call event is the host's to read; the shell's world only needs its first line.
    ["casement-bridge-call", "no line break"],
    ["casement-bridge-call", ""],
    ["casement-bridge-call", 7],
  ];
  const head = (fields) => JSON.stringify({ id: 1, cmd: "x", kind: "json", headers: null, size: 2, ...fields });
  for (const detail of [
    "no line break",
    "not json\n{}",
    "",
    head({ id: 0 }) + "\n{}",
    head({ cmd: 7 }) + "\n{}",
    head({ kind: "xml" }) + "\n{}",
    head({ headers: [] }) + "\n{}",
    head({ size: undefined }) + "\n{}",
    head({ size: -1 }) + "\n{}",
    head({ size: 3 }) + "\n{}",
    head({}) + "\n{}trailing",
  ]) {
    events.push(["casement-bridge-scheme-call", detail]);
  }
  for (const [type, detail] of events) {
    const event = new CustomEvent(type, { detail, cancelable: true });
    assert.equal(page.window.document.dispatchEvent(event), true, `${type}: ${detail}`);
  }
  await settle();
  assert.equal(page.messages.length + page.requests.length, 0);
});

test("calls made together go in one message and settle one by one", async (t) => {
  await t.test("answers, a rejection and a dropped call in one batch; the custom scheme apart", async () => {
    const page = createLinuxPage({
      handle: ({ call }) => {
        const args = JSON.parse(call.payload);
        if (args.drop) return undefined;
        if (args.refuse) return { kind: "rejected", body: "not allowed" };
        if (args.broke) return { kind: "failed", body: "the shell failed to answer the call" };
        return { kind: "json", body: args.n };
      },
    });
    const invoke = page.internals().invoke;
    let droppedSettled = false;
    const calls = [
      invoke("plugin:a|b", { n: 1 }),
      invoke("plugin:a|b", { refuse: true }).catch((reason) => `refused: ${reason}`),
      invoke("plugin:a|b", { n: 3 }),
      invoke("plugin:a|b", {}, { transport: "custom-scheme" }),
      invoke("plugin:a|b", { broke: true }).catch((reason) => reason.message),
    ];
    invoke("plugin:a|b", { drop: true }).finally(() => (droppedSettled = true));
    assert.deepEqual(await Promise.all(calls), [
      1,
      "refused: not allowed",
      3,
      null,
      "bridge transport failed for plugin:a|b: the shell failed to answer the call",
    ]);
    for (let i = 0; i < 5; i += 1) await settle();
    assert.equal(droppedSettled, false);
    assert.equal(page.messages.length, 1);
    const { key, calls: sent } = splitMessage(page.messages[0]);
    assert.equal(key, KEY);
    assert.deepEqual(
      sent.map((call) => [call.id, call.cmd, call.payload]),
      [
        [1, "plugin:a|b", '{"n":1}'],
        [2, "plugin:a|b", '{"refuse":true}'],
        [3, "plugin:a|b", '{"n":3}'],
        [5, "plugin:a|b", '{"broke":true}'],
        [6, "plugin:a|b", '{"drop":true}'],
      ],
    );
    assert.equal(page.requests.length, 1);
    // The next task's call goes on its own.
    assert.equal(await invoke("plugin:a|b", { n: 6 }), 6);
    assert.equal(splitMessage(page.messages[1]).calls.length, 1);
  });
  await t.test("a batch past its limit goes at once, bytes and text intact", async () => {
    const page = createLinuxPage({
      handle: ({ call }) => ({ kind: "json", body: call.kind === "bytes" ? call.payload.length : JSON.parse(call.payload).length }),
    });
    const invoke = page.internals().invoke;
    const big = "x".repeat(1 << 20);
    const answers = Promise.all([
      invoke("plugin:a|b", { length: 1 }),
      invoke("plugin:a|b", new Uint8Array(900000)),
      invoke("plugin:a|b", { length: 3 }),
    ]);
    // The bytes took the batch past its limit before the task ended.
    assert.equal(page.events.length, 1);
    assert.deepEqual(await answers, [1, 1200000, 3]);
    assert.deepEqual(page.messages.map((text) => splitMessage(text).calls.length), [2, 1]);
    assert.equal(await invoke("plugin:a|b", { length: big.length, big }), big.length);
  });
  await t.test("a failed handler fails every call of its batch", async () => {
    const page = createLinuxPage({
      handle: () => {
        throw new Error("the web view is gone");
      },
    });
    const invoke = page.internals().invoke;
    const reasons = await Promise.all([1, 2].map(() => invoke("plugin:app|version").catch((reason) => reason.message)));
    assert.deepEqual(reasons, [1, 2].map(() => "bridge transport failed for plugin:app|version: the web view is gone"));
  });
});
