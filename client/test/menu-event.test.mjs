// The menu, event and app-listener wrappers against the real bridge script: what they send,
// and how the host's deliveries reach the page's handlers.
import assert from "node:assert/strict";
import { afterEach, test } from "node:test";

import * as client from "../dist/index.js";
import { bodyText, createPage, jsonResponse, settle } from "./harness.mjs";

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

// A page whose host answers each command key from `answers` (a value or a function of the
// request body), and the calls it saw as [key, body].
function hostPage(answers) {
  const calls = [];
  const page = attach(
    createPage({
      respond: (request) => {
        const key = decodeURIComponent(request.url.slice("ipc://localhost/".length));
        const body = JSON.parse(bodyText(request));
        calls.push([key, body]);
        const answer = answers[key];
        return jsonResponse(typeof answer === "function" ? answer(body) : (answer ?? null));
      },
    }),
  );
  return { page, calls };
}

test("a menu's nested actions share one channel and each hears its own item", async () => {
  const { page, calls } = hostPage({
    "plugin:menu|new": (body) => (body.kind === "Menu" ? [7, "root"] : [5, "solo"]),
  });
  const heard = [];
  const image = new client.Image(3);
  const solo = await client.MenuItem.new({ text: "Solo" });
  const menu = await client.Menu.new({
    items: [
      {
        text: "&File",
        items: [
          { id: "open", text: "&Open", accelerator: "CmdOrCtrl+O", action: (id) => heard.push(id) },
          { text: "Wrap", checked: true, action: (id) => heard.push("wrap:" + id) },
          { item: "Separator" },
          { text: "Logo", icon: image },
          solo,
        ],
      },
    ],
  });
  assert.equal(menu.rid, 7);
  assert.equal(menu.id, "root");
  assert.equal(menu.kind, "Menu");
  const [, first] = calls[0];
  assert.deepEqual(first, { kind: "MenuItem", options: { text: "Solo" } });
  const [, made] = calls[1];
  assert.equal(made.kind, "Menu");
  assert.equal(typeof made.handler, "number");
  const file = made.options.items[0];
  assert.equal(file.items[0].id, "open");
  assert.equal(file.items[0].accelerator, "CmdOrCtrl+O");
  assert.equal("action" in file.items[0], false);
  const wrapId = file.items[1].id;
  assert.equal(typeof wrapId, "string");
  assert.deepEqual(file.items[3], { text: "Logo", icon: 3 });
  assert.equal(file.items[4], 5);

  page.internals().runCallback(made.handler, { index: 1, message: wrapId });
  page.internals().runCallback(made.handler, { index: 0, message: "open" });
  assert.deepEqual(heard, ["open", "wrap:" + wrapId]);
});

test("container calls name the node by rid and kind and answer classes by kind", async () => {
  const { calls } = hostPage({
    "plugin:menu|items": [
      [11, "Submenu", "a"],
      [12, "Check", "b"],
      [13, "Predefined", "c"],
    ],
    "plugin:menu|set_as_app_menu": [2, "edit"],
    "plugin:menu|remove_at": null,
  });
  const menu = new client.Menu(9, "m");
  const items = await menu.items();
  assert.deepEqual(
    items.map((i) => [i.constructor.name, i.rid, i.id]),
    [
      ["Submenu", 11, "a"],
      ["CheckMenuItem", 12, "b"],
      ["PredefinedMenuItem", 13, "c"],
    ],
  );
  await items[1].setChecked(true);
  await menu.insert([items[0]], 1);
  await menu.remove(items[1]);
  await menu.popup({ x: 4, y: 5 });
  const previous = await menu.setAsAppMenu();
  assert.equal(await menu.removeAt(8), null);
  await menu.setAsWindowMenu();
  assert.deepEqual(calls.slice(1), [
    ["plugin:menu|set_checked", { rid: 12, kind: "Check", checked: true }],
    ["plugin:menu|insert", { rid: 9, kind: "Menu", items: [11], position: 1 }],
    ["plugin:menu|remove", { rid: 9, kind: "Menu", item: [12, "Check"] }],
    ["plugin:menu|popup", { rid: 9, kind: "Menu", at: { x: 4, y: 5 } }],
    ["plugin:menu|set_as_app_menu", { rid: 9 }],
    ["plugin:menu|remove_at", { rid: 9, kind: "Menu", position: 8 }],
    ["plugin:menu|set_as_window_menu", { rid: 9 }],
  ]);
  assert.equal(previous.rid, 2);
  assert.equal(previous.id, "edit");
});

test("listen delivers events until unlisten, which is sent once", async () => {
  const { page, calls } = hostPage({ "plugin:event|listen": 42 });
  const got = [];
  const unlisten = await client.listen("crm:saved", (e) => got.push(e.payload), {
    target: "main",
  });
  const [, body] = calls[0];
  assert.deepEqual(body.target, { kind: "AnyLabel", label: "main" });
  page.internals().runCallback(body.handler, { event: "crm:saved", id: 42, payload: 1 });
  page.internals().runCallback(body.handler, { event: "crm:saved", id: 42, payload: 2 });
  await unlisten();
  await unlisten();
  page.internals().runCallback(body.handler, { event: "crm:saved", id: 42, payload: 3 });
  assert.deepEqual(got, [1, 2]);
  assert.deepEqual(calls.slice(1), [["plugin:event|unlisten", { event: "crm:saved", eventId: 42 }]]);
});

test("once hears one event and stops the listener", async () => {
  const { page, calls } = hostPage({ "plugin:event|listen": 8 });
  const got = [];
  await client.once("crm:ready", (e) => got.push(e.payload));
  const handler = calls[0][1].handler;
  page.internals().runCallback(handler, { event: "crm:ready", id: 8, payload: "a" });
  page.internals().runCallback(handler, { event: "crm:ready", id: 8, payload: "b" });
  await settle();
  assert.deepEqual(got, ["a"]);
  assert.deepEqual(calls[1], ["plugin:event|unlisten", { event: "crm:ready", eventId: 8 }]);
});

test("emit and emitTo send the payload and the target", async () => {
  const { calls } = hostPage({});
  await client.emit("crm:saved", { id: 3 });
  await client.emit("crm:ping");
  await client.emitTo("other", "crm:ping", [1]);
  await client.emitTo({ kind: "Window", label: "main" }, "crm:ping");
  assert.deepEqual(calls, [
    ["plugin:event|emit", { event: "crm:saved", payload: { id: 3 } }],
    ["plugin:event|emit", { event: "crm:ping" }],
    ["plugin:event|emit_to", { target: { kind: "AnyLabel", label: "other" }, event: "crm:ping", payload: [1] }],
    ["plugin:event|emit_to", { target: { kind: "Window", label: "main" }, event: "crm:ping" }],
  ]);
});

test("an app listener registers its channel and removes it", async () => {
  const { calls } = hostPage({});
  const listener = await client.addAppListener("back-button", () => {});
  await listener.unregister();
  assert.deepEqual(calls, [
    ["plugin:app|register_listener", { event: "back-button", handler: listener.channelId }],
    ["plugin:app|remove_listener", { event: "back-button", channelId: listener.channelId }],
  ]);
});
