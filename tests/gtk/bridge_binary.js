// Served by the bridge GUI tests as /binary.js: the large payloads a CRM page sends, on
// each transport the script element names: 4 MiB of raw bytes, and with data-image a
// 1024 x 1024 RGBA image made on the host and read back, with data-limit raw bytes one
// past the host's limit, once the page has had the event that data-after names (if any).
// Reports
// { kind: "binary", crossOriginIsolated, controlled, results: { <transport>: {...} } }
// and then gives the page a "binary-done" event.
(function () {
  "use strict";
  const script = document.currentScript;
  // The events this page has had: a script that waits for one may run after it came.
  const had = (window.pageEvents = window.pageEvents || new Set());
  const transports = (script.dataset.transports || "message,custom-scheme").split(",");
  const report = (data) =>
    fetch("/report", { method: "POST", body: JSON.stringify(Object.assign({ kind: "binary" }, data)) });
  const LIMIT = 16 * 1024 * 1024;

  async function settle(promise) {
    try {
      return { answer: await promise };
    } catch (reason) {
      return typeof reason === "string" ? { refused: reason } : { failed: String(reason && reason.message) };
    }
  }

  async function image(transport) {
    const invoke = (cmd, args) => window.__CASEMENT_INTERNALS__.invoke(cmd, args, { transport });
    const width = 1024;
    const height = 1024;
    const rgba = new Array(width * height * 4);
    for (let i = 0; i < rgba.length; i += 1) rgba[i] = (i * 7 + (i >> 12)) & 255;
    const start = performance.now();
    const rid = await invoke("plugin:image|new", { rgba, width, height });
    const back = await invoke("plugin:image|rgba", { rid });
    const ms = performance.now() - start;
    let same = Array.isArray(back) && back.length === rgba.length;
    for (let i = 0; same && i < rgba.length; i += 1) same = back[i] === rgba[i];
    await invoke("plugin:resources|close", { rid });
    return { bytes: rgba.length, same, ms };
  }

  async function main() {
    const results = {};
    const timing = {};
    for (const transport of transports) {
      const invoke = (cmd, args) => window.__CASEMENT_INTERNALS__.invoke(cmd, args, { transport });
      const start = performance.now();
      results[transport] = {
        raw: await settle(invoke("plugin:app|version", new Uint8Array(4 * 1024 * 1024))),
      };
      timing[transport] = { raw: performance.now() - start };
      if (script.dataset.image) results[transport].image = await settle(image(transport));
      if (script.dataset.limit) {
        results[transport].tooLarge = await settle(invoke("plugin:app|version", new Uint8Array(LIMIT + 1)));
      }
    }
    await report({
      crossOriginIsolated: self.crossOriginIsolated === true,
      controlled: Boolean(navigator.serviceWorker && navigator.serviceWorker.controller),
      results,
      timing,
    });
    had.add("binary-done");
    window.dispatchEvent(new Event("binary-done"));
  }
  const start = () => main().catch((error) => report({ error: String(error) }));
  const after = script.dataset.after;
  if (after && !had.has(after)) window.addEventListener(after, start, { once: true });
  else start();
})();
