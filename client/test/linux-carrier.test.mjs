// The Linux backend's carrier with the real bridge script: the page's half in the page's
// world, handing message calls to the web process extension's native and custom-scheme calls
// to the shell's half in a world of its own; what the extension and the host receive, and
// what a hostile page can and cannot change.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  KEY,
  NATIVE,
  bodyText,
  bytesResponse,
  callsOf,
  createLinuxPage,
  jsonResponse,
  settle,
  textResponse,
} from "./harness.mjs";

const ORIGIN = "http://localhost:3000";

// The carrier's promises are the page world's, whose `then` a hostile page may replace; this
// realm's `then` works on them all the same, and the outcome is a promise of this realm.
function outcome(call) {
  return new Promise((resolve) =>
    Reflect.apply(Promise.prototype.then, call, [
      (value) => resolve({ value }),
      (reason) => resolve({ reason: typeof reason === "string" ? reason : reason.message }),
    ]),
  );
}

async function isPending(call) {
  let settled = false;
  Reflect.apply(Promise.prototype.then, call, [() => (settled = true), () => (settled = true)]);
  for (let i = 0; i < 5; i += 1) await settle();
  return !settled;
}

test("a call on the message transport reaches the host with the frame's origin and no key", async (t) => {
  const cases = [
    {
      name: "JSON arguments",
      args: { label: "main" },
      sent: '{"id":1,"cmd":"plugin:x|y","kind":"json","payload":"{\\"label\\":\\"main\\"}"}',
      answer: { kind: "json", body: { width: 1440, height: 900 } },
      resolves: { width: 1440, height: 900 },
    },
    {
      name: "bytes, both ways in base64",
      args: new Uint8Array([0, 1, 254, 255]),
      sent: '{"id":1,"cmd":"plugin:x|y","kind":"bytes","payload":"AAH+/w=="}',
      answer: { kind: "bytes", body: "BAUG" },
      bytes: [4, 5, 6],
    },
    {
      name: "a rejection, as the host's text",
      args: {},
      sent: '{"id":1,"cmd":"plugin:x|y","kind":"json","payload":"{}"}',
      answer: { kind: "rejected", body: "Command plugin:x|y not allowed by ACL" },
      rejects: (reason) => reason === "Command plugin:x|y not allowed by ACL",
    },
    {
      name: "bytes that are not base64, as a failure of the transport",
      args: {},
      sent: '{"id":1,"cmd":"plugin:x|y","kind":"json","payload":"{}"}',
      answer: { kind: "bytes", body: "not base64!" },
      rejects: (reason) => reason.message === "bridge transport failed for plugin:x|y: the bytes are not valid base64",
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const seen = [];
      const page = createLinuxPage({
        origin: ORIGIN,
        handle: (call) => {
          seen.push(call);
          return c.answer;
        },
      });
      const call = page.internals().invoke("plugin:x|y", c.args);
      if (c.rejects) await assert.rejects(call, c.rejects);
      else if (c.bytes) {
        const buffer = await call;
        assert.equal(Object.prototype.toString.call(buffer), "[object ArrayBuffer]");
        assert.deepEqual([...new Uint8Array(buffer)], c.bytes);
      } else assert.equal(JSON.stringify(await call), JSON.stringify(c.resolves));
      // One call alone goes as itself, in the host's format, without a key: the host has the
      // web view's key, and the origin is the extension's to add.
      assert.deepEqual(page.messages, [{ origin: ORIGIN, calls: c.sent }]);
      assert.deepEqual(seen, [{ origin: ORIGIN, call: JSON.parse(c.sent) }]);
      // Nothing of it crosses the document or goes by fetch.
      assert.deepEqual([page.events, page.requests, page.pageFetches], [[], [], []]);
    });
  }
});

test("a message that fails fails every call of its batch", async (t) => {
  const cases = [
    {
      name: "the extension is not loaded",
      options: { extension: false },
      failure: "the shell's web process extension is not loaded",
      sent: 0,
      recovers: false,
    },
    {
      name: "the native refuses: its document is no longer its frame's",
      options: { sends: false },
      failure: "the calling document is no longer its frame's",
      sent: 0,
      recovers: true,
    },
    {
      name: "the native throws",
      options: {
        sends: () => {
          throw new TypeError("the call is not valid UTF-8");
        },
      },
      failure: "the call is not valid UTF-8",
      sent: 0,
      recovers: true,
    },
    {
      name: "the callback gets a failure",
      options: {
        handle: () => {
          throw new Error("the web view is gone");
        },
      },
      failure: "the web view is gone",
      sent: 1,
      recovers: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = createLinuxPage(c.options);
      // A native a page script defines after the bridge loaded is not the extension's.
      page.evaluate(`var imposter = 0; self.${NATIVE} = () => { imposter += 1; return true; };`);
      const invoke = page.internals().invoke;
      const reasons = await Promise.all([1, 2].map(() => invoke("plugin:app|version").catch((reason) => reason.message)));
      const expected = "bridge transport failed for plugin:app|version: " + c.failure;
      assert.deepEqual(reasons, [expected, expected]);
      assert.equal(page.messages.length, c.sent);
      if (c.sent) assert.equal(callsOf(page.messages[0]).length, 2);
      // The failed batch is gone: the next task's call starts its own.
      page.sends = true;
      page.handle = () => ({ kind: "json", body: "again" });
      const later = invoke("plugin:app|version");
      if (c.recovers) assert.equal(await later, "again");
      else await assert.rejects(later, (reason) => reason.message === expected);
      assert.equal(page.evaluate("imposter"), 0);
    });
  }
});

test("a call the host drops stays pending, alone or in a batch, and later calls go on", async () => {
  let answered = false;
  const page = createLinuxPage({ handle: () => (answered ? { kind: "json", body: 2 } : undefined) });
  const invoke = page.internals().invoke;
  const alone = invoke("plugin:app|version");
  await settle();
  const batch = [invoke("plugin:app|version"), invoke("plugin:app|version")];
  assert.equal(await isPending(alone), true);
  for (const call of batch) assert.equal(await isPending(call), true);
  answered = true;
  assert.equal(await invoke("plugin:app|version"), 2);
  assert.deepEqual(page.messages.map((message) => callsOf(message).map((call) => call.id)), [[1], [2, 3], [4]]);
  for (const call of [alone, ...batch]) assert.equal(await isPending(call), true);
});

test("the native is gone from the page's global before page scripts run", () => {
  const page = createLinuxPage();
  assert.equal(page.evaluate(`typeof window.${NATIVE}`), "undefined");
  assert.equal(page.evaluate(`Object.getOwnPropertyNames(self).includes("${NATIVE}")`), false);
});

// The page's world has DOM wrappers of its own (see createLinuxPage), so a page script that
// replaces a DOM method replaces its own world's, as in the engine.
test("a page that replaces what the carrier uses reads no key and changes no call's origin", async () => {
  const page = createLinuxPage({
    origin: "https://evil.example",
    handle: ({ call }) => (call.kind === "bytes" ? { kind: "bytes", body: call.payload } : { kind: "json", body: call.id }),
    respond: () => jsonResponse("by scheme"),
  });
  page.evaluate(`
    var seen = [];
    const saw = (what) => (...args) => { seen.push([what, ...args.map((arg) => String(arg))]); };
    self.origin = "${ORIGIN}";
    window.webkit = { messageHandlers: { casement: { postMessage: saw("postMessage") } } };
    self.${NATIVE} = saw("native");
    JSON.stringify = saw("JSON.stringify");
    JSON.parse = saw("JSON.parse");
    const then = Promise.prototype.then;
    Promise.prototype.then = function (...args) { seen.push(["then"]); return Reflect.apply(then, this, args); };
    Promise = saw("Promise");
    Map.prototype.get = saw("Map.get");
    Map.prototype.set = saw("Map.set");
    queueMicrotask = saw("queueMicrotask");
    fetch = saw("fetch");
    CustomEvent = saw("CustomEvent");
    EventTarget.prototype.dispatchEvent = saw("dispatchEvent");
    EventTarget.prototype.addEventListener = saw("addEventListener");
    for (const name of ["id", "cmd", "kind", "payload", "body", "detail", "calls", "key", "origin", "resolve", "reject", "value", "text", "headers", "cancelable"]) {
      Object.defineProperty(Object.prototype, name, { __proto__: null, set: saw("set " + name), get: () => "${ORIGIN}", configurable: true });
    }
  `);
  const invoke = page.internals().invoke;
  const outcomes = await Promise.all([
    outcome(invoke("plugin:app|version", { n: 1 })),
    outcome(invoke("plugin:app|version", new Uint8Array([7, 8]))),
    outcome(invoke("plugin:app|version", {}, { transport: "custom-scheme" })),
  ]);
  const [json, bytes, scheme] = outcomes;
  assert.deepEqual([json, scheme], [{ value: 1 }, { value: "by scheme" }]);
  assert.deepEqual([...new Uint8Array(bytes.value)], [7, 8]);
  assert.equal(page.evaluate("seen.length"), 0, page.evaluate("String(seen)"));
  // The host reads the origin the extension gives, and the calls carry nothing else of the
  // sender's: no origin, no key.
  assert.deepEqual(page.messages.map((message) => message.origin), ["https://evil.example"]);
  for (const call of callsOf(page.messages[0])) assert.deepEqual(Object.keys(call), ["id", "cmd", "kind", "payload"]);
  // The key is only in the shell's world's fetch: not in the native's arguments, not in any
  // event on the document.
  assert.equal(page.requests[0].headers.get("casement-invoke-key"), KEY);
  assert.equal(page.messages[0].calls.includes(KEY), false);
  assert.equal(page.events.length, 2);
  for (const { detail } of page.events) {
    assert.equal(typeof detail, "string");
    assert.equal(detail.includes(KEY), false);
  }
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
    {
      name: "a failed fetch, as a failure of the transport",
      args: {},
      options: { transport: "custom-scheme" },
      respond: () => {
        throw new TypeError("Load failed");
      },
      rejects: (reason) => /^bridge transport failed for plugin:a\|b: .*Load failed/.test(reason.message),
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

test("without the shell's world a custom-scheme call fails at once, and message calls still go", async () => {
  const page = createLinuxPage({ shellWorld: false, handle: () => ({ kind: "json", body: "by message" }) });
  await assert.rejects(
    page.internals().invoke("plugin:app|version", {}, { transport: "custom-scheme" }),
    (reason) => reason.message === "bridge transport failed for plugin:app|version: the shell's script world did not take the call",
  );
  assert.equal(await page.internals().invoke("plugin:app|version"), "by message");
});

test("malformed scheme events, and call events of the page's making, are left alone", async () => {
  const page = createLinuxPage();
  // Nothing takes call events any more: a page's forged one reaches no host.
  const forged = JSON.stringify({ id: 99, cmd: "plugin:app|version", kind: "json", payload: "{}", key: KEY });
  const events = [
    ["casement-bridge-call", "99,99\n" + forged],
    ["casement-bridge-call", forged],
  ];
  const head = (fields) => JSON.stringify({ id: 1, cmd: "x", kind: "json", headers: null, size: 2, ...fields });
  for (const detail of [
    "no line break",
    "not json\n{}",
    "",
    7,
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
  await t.test("answers, a rejection, a failure and a dropped call in one batch; the custom scheme apart", async () => {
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
    const calls = [
      invoke("plugin:a|b", { n: 1 }),
      invoke("plugin:a|b", { refuse: true }).catch((reason) => `refused: ${reason}`),
      invoke("plugin:a|b", { n: 3 }),
      invoke("plugin:a|b", {}, { transport: "custom-scheme" }),
      invoke("plugin:a|b", { broke: true }).catch((reason) => reason.message),
    ];
    const dropped = invoke("plugin:a|b", { drop: true });
    assert.deepEqual(await Promise.all(calls), [
      1,
      "refused: not allowed",
      3,
      null,
      "bridge transport failed for plugin:a|b: the shell failed to answer the call",
    ]);
    assert.equal(await isPending(dropped), true);
    assert.equal(page.messages.length, 1);
    assert.equal(page.messages[0].calls[0], "[");
    assert.deepEqual(
      callsOf(page.messages[0]).map((call) => [call.id, call.cmd, call.payload]),
      [
        [1, "plugin:a|b", '{"n":1}'],
        [2, "plugin:a|b", '{"refuse":true}'],
        [3, "plugin:a|b", '{"n":3}'],
        [5, "plugin:a|b", '{"broke":true}'],
        [6, "plugin:a|b", '{"drop":true}'],
      ],
    );
    assert.equal(page.requests.length, 1);
    // The next task's call goes on its own, as itself.
    assert.equal(await invoke("plugin:a|b", { n: 6 }), 6);
    assert.equal(page.messages[1].calls[0], "{");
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
    assert.equal(page.messages.length, 1);
    assert.deepEqual(await answers, [1, 1200000, 3]);
    assert.deepEqual(page.messages.map((message) => callsOf(message).length), [2, 1]);
    assert.equal(await invoke("plugin:a|b", { length: big.length, big }), big.length);
  });
});

// A batch's failure names the ids from its first call to the last one made, and a
// custom-scheme call made in the same task has an id among them.
test("a failed batch leaves a custom-scheme call made in the same task to its own answer", async (t) => {
  const cases = [
    { name: "the native refuses", options: { sends: false } },
    {
      name: "the callback gets a failure",
      options: {
        handle: () => {
          throw new Error("the web view is gone");
        },
      },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      let answer;
      const held = new Promise((resolve) => (answer = resolve));
      const page = createLinuxPage({ ...c.options, respond: () => held });
      const invoke = page.internals().invoke;
      const message = [invoke("plugin:a|b"), invoke("plugin:a|b")];
      const scheme = outcome(invoke("plugin:a|b", {}, { transport: "custom-scheme" }));
      message.push(invoke("plugin:a|b"));
      await Promise.all(message.map((call) => call.catch(() => {})));
      answer(jsonResponse("by scheme"));
      assert.deepEqual(await scheme, { value: "by scheme" });
    });
  }
});
