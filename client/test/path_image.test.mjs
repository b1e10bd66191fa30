import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { afterEach, test } from "node:test";

import * as client from "../dist/index.js";
import { bodyText, createPage, jsonResponse } from "./harness.mjs";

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

const sent = (request) => ({
  cmd: decodeURIComponent(request.url.slice("ipc://localhost/".length)),
  body: JSON.parse(bodyText(request)),
});

test("path wrappers send their key and only the arguments given", async (t) => {
  const { BaseDirectory: B } = client;
  const cases = [
    [() => client.resolveDirectory(B.AppLog, "x.log"), "plugin:path|resolve_directory", { directory: 17, path: "x.log" }],
    [() => client.appDataDir(), "plugin:path|resolve_directory", { directory: 14 }],
    [() => client.appLogDir(), "plugin:path|resolve_directory", { directory: 17 }],
    [() => client.homeDir(), "plugin:path|resolve_directory", { directory: 21 }],
    [() => client.desktopDir(), "plugin:path|resolve_directory", { directory: 18 }],
    [() => client.resolveResource("a.txt"), "plugin:path|resolve_directory", { directory: 11, path: "a.txt" }],
    [() => client.basename("/a/b.txt", ".txt"), "plugin:path|basename", { path: "/a/b.txt", ext: ".txt" }],
    [() => client.basename("/a/b.txt"), "plugin:path|basename", { path: "/a/b.txt" }],
    [() => client.dirname("/a/b"), "plugin:path|dirname", { path: "/a/b" }],
    [() => client.extname("a.gz"), "plugin:path|extname", { path: "a.gz" }],
    [() => client.isAbsolute("/a"), "plugin:path|is_absolute", { path: "/a" }],
    [() => client.join("a", "..", "b"), "plugin:path|join", { paths: ["a", "..", "b"] }],
    [() => client.join(), "plugin:path|join", { paths: [] }],
    [() => client.normalize(""), "plugin:path|normalize", { path: "" }],
    [() => client.resolve("x"), "plugin:path|resolve", { paths: ["x"] }],
  ];
  for (const [run, cmd, body] of cases) {
    await t.test(`${cmd} ${JSON.stringify(body)}`, async () => {
      const page = attach(createPage({ respond: () => jsonResponse("answer") }));
      assert.equal(await run(), "answer");
      assert.deepEqual(page.requests.map(sent), [{ cmd, body }]);
    });
  }
});

test("BaseDirectory numbers are those of the documented table", () => {
  const doc = readFileSync(new URL("../../docs/commands/path.md", import.meta.url), "utf8");
  const rows = [...doc.matchAll(/^\| (\d+) \| (\w+) \|/gm)].map((m) => [m[2], Number(m[1])]);
  assert.equal(rows.length, 23);
  const numeric = Object.entries(client.BaseDirectory).filter(([, v]) => typeof v === "number");
  assert.deepEqual(numeric, rows);
});

test("an image goes to the host as bytes and comes back typed", async () => {
  const answers = [7, [1, 2, 3, 4, 5, 6, 7, 8], { width: 2, height: 1 }, null];
  const page = attach(createPage({ respond: () => jsonResponse(answers.shift()) }));
  const image = await client.Image.new(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), 2, 1);
  assert.ok(image instanceof client.Resource);
  assert.equal(image.rid, 7);
  const rgba = await image.rgba();
  assert.ok(rgba instanceof Uint8Array);
  assert.deepEqual([...rgba], [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(await image.size(), { width: 2, height: 1 });
  assert.equal(await image.close(), undefined);
  assert.deepEqual(page.requests.map(sent), [
    { cmd: "plugin:image|new", body: { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 } },
    { cmd: "plugin:image|rgba", body: { rid: 7 } },
    { cmd: "plugin:image|size", body: { rid: 7 } },
    { cmd: "plugin:resources|close", body: { rid: 7 } },
  ]);
});

test("a refused image call rejects with the host's text", async () => {
  const refusal = "expected 16 bytes of RGBA for 2x2, got 4";
  attach(createPage({ respond: () => new Response(refusal, { status: 400 }) }));
  await assert.rejects(client.Image.new([1, 2, 3, 4], 2, 2), (reason) => reason === refusal);
  await assert.rejects(client.close(3), (reason) => reason === refusal);
});
