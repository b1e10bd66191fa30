import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

import * as client from "../dist/index.js";
import { DEFAULT_CONFIG, KEY, bodyText, createPage, jsonResponse, settle } from "./harness.mjs";

// The library reads `globalThis.__CASEMENT_INTERNALS__`; point it at the page in use.
function attach(page) {
  Object.defineProperty(globalThis, "__CASEMENT_INTERNALS__", {
    configurable: true,
    get: () => page.window.__CASEMENT_INTERNALS__,
  });
  return page;
}

afterEach(() => {
  delete globalThis.__CASEMENT_INTERNALS__;
});

test("outside the shell nothing is sent and calls fail plainly", async () => {
  assert.equal(client.isHost(), false);
  await assert.rejects(client.invoke("plugin:app|name"), /script bridge is missing/);
  await assert.rejects(client.getName(), /script bridge is missing/);
  await assert.rejects(client.innerSize(), /script bridge is missing/);
  assert.throws(() => new client.Channel(), /script bridge is missing/);
  attach(createPage());
  assert.equal(client.isHost(), true);
});

test("wrappers send their command key and arguments and return the answer", async (t) => {
  const cases = [
    { call: () => client.getName(), cmd: "plugin:app|name", answer: "Veskora CRM" },
    { call: () => client.getVersion(), cmd: "plugin:app|version", answer: "0.1.1" },
    {
      call: () => client.getIdentifier(),
      cmd: "plugin:app|identifier",
      answer: "com.veskora.crm",
    },
    { call: () => client.getBundleType(), cmd: "plugin:app|bundle_type", answer: "msi" },
    { call: () => client.getBundleType(), cmd: "plugin:app|bundle_type", answer: null },
    { call: () => client.getShellVersion(), cmd: "plugin:app|casement_version", answer: "0.1.1" },
    {
      call: () => client.supportsMultipleWindows(),
      cmd: "plugin:app|supports_multiple_windows",
      answer: true,
    },
    {
      call: () => client.innerSize(),
      cmd: "plugin:window|inner_size",
      body: { label: "main" },
      answer: { width: 2880, height: 1800 },
    },
    {
      name: "innerSize defaults to the label the host gave this page",
      config: { ...DEFAULT_CONFIG, windowLabel: "aux" },
      call: () => client.innerSize(),
      cmd: "plugin:window|inner_size",
      body: { label: "aux" },
      answer: { width: 800, height: 600 },
    },
    {
      name: "in a window without a label (a pop-up) the call names none: the host's own decides",
      config: { ...DEFAULT_CONFIG, windowLabel: null, webviewLabel: null },
      call: () => client.innerSize(),
      cmd: "plugin:window|inner_size",
      body: { label: null },
      answer: { width: 800, height: 600 },
    },
    {
      name: "a web view without a label, likewise",
      config: { ...DEFAULT_CONFIG, windowLabel: null, webviewLabel: null },
      call: () => client.webviewSize(),
      cmd: "plugin:webview|webview_size",
      body: { label: null },
      answer: { width: 800, height: 600 },
    },
    {
      call: () => client.innerSize("other"),
      cmd: "plugin:window|inner_size",
      body: { label: "other" },
      answer: { width: 1, height: 2 },
    },
    {
      call: () => client.toggleMaximize(),
      cmd: "plugin:window|internal_toggle_maximize",
      body: { label: "main" },
      answer: null,
      result: undefined,
    },
  ];
  for (const c of cases) {
    await t.test(c.name ?? `${c.cmd} -> ${JSON.stringify(c.answer)}`, async () => {
      const page = attach(
        createPage({ config: c.config ?? DEFAULT_CONFIG, respond: () => jsonResponse(c.answer) }),
      );
      const result = await c.call();
      assert.equal(page.requests.length, 1);
      const [request] = page.requests;
      assert.equal(decodeURIComponent(request.url.slice("ipc://localhost/".length)), c.cmd);
      assert.deepEqual(JSON.parse(bodyText(request)), c.body ?? {});
      assert.equal(JSON.stringify(result), JSON.stringify("result" in c ? c.result : c.answer));
    });
  }
});

test("a refusal reaches the caller as the host's text", async () => {
  const refusal = "Command plugin:window|inner_size not allowed by ACL";
  attach(createPage({ respond: () => new Response(refusal, { status: 400 }) }));
  await assert.rejects(client.innerSize(), (reason) => reason === refusal);
});

test("invoke passes arguments and headers through", async () => {
  const page = attach(createPage());
  await client.invoke("plugin:event|emit", { event: "saved", payload: [1] }, {
    headers: { "X-Trace": "7" },
  });
  const [request] = page.requests;
  assert.equal(request.url, "ipc://localhost/plugin%3Aevent%7Cemit");
  assert.equal(bodyText(request), '{"event":"saved","payload":[1]}');
  assert.equal(request.headers.get("x-trace"), "7");
  assert.equal(request.headers.get("casement-invoke-key"), KEY);
});

test("transformCallback registers with the bridge", () => {
  const page = attach(createPage());
  const got = [];
  const id = client.transformCallback((p) => got.push(p), true);
  page.internals().runCallback(id, "one");
  page.internals().runCallback(id, "two");
  assert.deepEqual(got, ["one"]);
});

test("Channel delivers in order, keeps early messages for a late handler", async () => {
  const page = attach(
    createPage({
      respond: (r) => jsonResponse({ fetched: JSON.parse(new TextDecoder().decode(r.body)).id }),
    }),
  );
  const channel = new client.Channel();
  const run = (packet) => page.internals().runCallback(channel.id, packet);

  run({ index: 1, message: "second" });
  run({ index: 0, fetch: 9 });
  await settle();
  await settle();
  const got = [];
  channel.onmessage = (m) => got.push(m);
  assert.equal(JSON.stringify(got), '[{"fetched":9},"second"]');

  run({ index: 2, message: "third" });
  assert.equal(JSON.stringify(got), '[{"fetched":9},"second","third"]');
  channel.close();
  run({ index: 3, message: "dropped" });
  assert.equal(got.length, 3);
});
