// Runs the shell's bridge script the way the host does (wrapped as a function body, given
// its config and a carrier) inside a fresh vm context whose window, document and fetch are
// small fakes that record what the page side does. The carrier is the custom-scheme one
// (casement/js/scheme_carrier.js) in the page's world unless a test gives its own.
import { readFileSync } from "node:fs";
import vm from "node:vm";

const source = (name) => readFileSync(new URL(`../../casement/js/${name}`, import.meta.url), "utf8");
export const BRIDGE_SOURCE = source("bridge.js");
export const SCHEME_CARRIER_SOURCE = source("scheme_carrier.js");
export const BASE64_SOURCE = source("base64.js");
export const GTK_PAGE_CARRIER_SOURCE = source("gtk_page_carrier.js");
export const GTK_ISOLATED_SOURCE = source("gtk_isolated.js");

export const KEY = "k9#Vw0>QzL.a8ud!r2Tb";
export const VIEW_TOKEN = "view-token-of-the-web-view";

// A message of the shell's world: "<origin>\n<view token>\n<bridge key>\n<call JSON>", the
// call JSON one call or a batch of them; `calls` holds them as a list either way.
export function splitMessage(text) {
  const first = text.indexOf("\n");
  const second = text.indexOf("\n", first + 1);
  const third = text.indexOf("\n", second + 1);
  const call = JSON.parse(text.slice(third + 1));
  return {
    origin: text.slice(0, first),
    view: text.slice(first + 1, second),
    key: text.slice(second + 1, third),
    call,
    calls: Array.isArray(call) ? call : [call],
  };
}

export const DEFAULT_CONFIG = Object.freeze({
  windowLabel: "main",
  webviewLabel: "main",
  channelFetchKey: "plugin:__CASEMENT_CHAN__|fetch",
});

export const DEFAULT_CARRIER_CONFIG = Object.freeze({
  bridgeAddress: "ipc://localhost/",
  invokeKey: KEY,
});

// Exactly the host's wrapping (transport/page_script.cpp).
export function callScript(parameters, body, args) {
  return "(function (" + parameters + ") {\n" + body + "\n})(" + args + ")";
}

export function wrapBridge(config, carrier) {
  return callScript("config, carrier", BRIDGE_SOURCE, JSON.stringify(config) + ", " + carrier) + ";";
}

export function schemeCarrier(carrierConfig) {
  return callScript("config", SCHEME_CARRIER_SOURCE, JSON.stringify(carrierConfig));
}

// The Linux backend's two scripts, as casement/src/gtk/gtk_webview.cpp composes them.
export function base64Helper() {
  return callScript("", BASE64_SOURCE, "");
}

export function gtkPageCarrier() {
  return callScript("base64", GTK_PAGE_CARRIER_SOURCE, base64Helper());
}

export function gtkIsolatedScript(carrierConfig) {
  const config = JSON.stringify({
    invokeKey: carrierConfig.invokeKey,
    handler: "casement",
    viewAddress: carrierConfig.bridgeAddress + "?view",
  });
  return (
    callScript(
      "config, schemeCarrier, base64",
      GTK_ISOLATED_SOURCE,
      config + ", " + schemeCarrier(carrierConfig) + ", " + base64Helper(),
    ) + ";"
  );
}

export function jsonResponse(value, status = 200) {
  return new Response(JSON.stringify(value), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

export function textResponse(text, status) {
  return new Response(text, { status, headers: { "Content-Type": "text/plain" } });
}

export function bytesResponse(bytes) {
  return new Response(bytes, {
    status: 200,
    headers: { "Content-Type": "application/octet-stream" },
  });
}

// Lets promise callbacks (including those of a Response body read) run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

// Minimal element: enough of the DOM for walking up from an event target.
export function element(attributes = {}, parent = null) {
  return {
    nodeType: 1,
    parentElement: parent,
    parentNode: parent,
    hasAttribute: (name) => Object.prototype.hasOwnProperty.call(attributes, name),
    getAttribute: (name) =>
      Object.prototype.hasOwnProperty.call(attributes, name) ? attributes[name] : null,
  };
}

// Requests go through the real Request constructor so that a URL, method, header set or
// body that a real fetch would refuse fails here too.
function recordingFetch(page) {
  return async function fakeFetch(url, init) {
    const request = new Request(url, init);
    const body = new Uint8Array(await request.arrayBuffer());
    const record = { url: request.url, method: request.method, headers: request.headers, body };
    page.requests.push(record);
    return page.respond(record);
  };
}

/**
 * Creates a page with the bridge injected. `respond(request)` answers each fetch: return a
 * Response (or a promise of one), or throw to simulate a transport failure. Every request
 * is recorded as { url, method, headers (a Headers), body (Uint8Array) }. `carrier`, when
 * given, is an object of this realm put into the page as the bridge's carrier instead.
 */
export function createPage({
  config = DEFAULT_CONFIG,
  carrierConfig = DEFAULT_CARRIER_CONFIG,
  respond,
  randomValues,
  carrier,
} = {}) {
  const page = {
    requests: [],
    logs: { warn: [], debug: [], error: [] },
    listeners: [],
    respond: respond ?? (() => jsonResponse(null)),
  };

  const fakeDocument = {
    addEventListener(type, listener, options) {
      page.listeners.push({ type, listener, options });
    },
  };
  const fakeConsole = {
    log() {},
    warn: (...args) => page.logs.warn.push(args.map(String).join(" ")),
    debug: (...args) => page.logs.debug.push(args.map(String).join(" ")),
    error: (...args) => page.logs.error.push(args.map(String).join(" ")),
  };

  const sequence = randomValues ? [...randomValues] : null;
  const fakeCrypto = {
    getRandomValues(array) {
      if (sequence) {
        array[0] = sequence.shift();
        return array;
      }
      return crypto.getRandomValues(array);
    },
  };

  const fakeFetch = recordingFetch(page);

  const context = vm.createContext({
    document: fakeDocument,
    console: fakeConsole,
    crypto: fakeCrypto,
    fetch: fakeFetch,
    Response,
    Headers,
    testCarrier: carrier,
  });
  vm.runInContext("globalThis.window = globalThis;", context);
  page.window = vm.runInContext("window", context);
  page.inject = (injectConfig = config, injectCarrier = carrierConfig) =>
    vm.runInContext(
      wrapBridge(injectConfig, carrier ? "testCarrier" : schemeCarrier(injectCarrier)),
      context,
    );
  page.evaluate = (source) => vm.runInContext(source, context);
  page.internals = () => page.window.__CASEMENT_INTERNALS__;

  // Fires a mousedown through the capturing listeners the bridge registered.
  page.mousedown = ({ target, button = 0, detail = 1 }) => {
    const event = {
      type: "mousedown",
      target,
      button,
      detail,
      defaultPrevented: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    for (const { type, listener, options } of page.listeners) {
      if (type === "mousedown" && (options === true || options?.capture === true)) {
        listener(event);
      }
    }
    return event;
  };

  page.inject();
  return page;
}

export function bodyText(request) {
  return new TextDecoder().decode(request.body);
}

/**
 * A page of the Linux backend: the bridge with the page's half of the carrier in the page's
 * world, and the shell's half in a world of its own (a second vm context) that shares only
 * the document with it, as the engine's script worlds do. The shell's world has the
 * message handler: `handle({ origin, view, key, call })` gets each call (the origin that world
 * read, the call parsed) and returns the answer `{ kind, body }` the host would send,
 * undefined for a dropped call, or throws to fail the transport. Fetches from the shell's
 * world (the custom-scheme transport) are recorded in `requests` and answered by `respond`,
 * except the shell's world's question for its view's token, which is answered with `view`
 * (a string, or a status number to refuse it) and counted in `viewQuestions`.
 * `events` holds every event detail on the document, as any page script can read it.
 */
export function createLinuxPage({
  config = DEFAULT_CONFIG,
  carrierConfig = DEFAULT_CARRIER_CONFIG,
  origin = "http://localhost:3000",
  handle,
  respond,
  shellWorld = true,
  view = VIEW_TOKEN,
} = {}) {
  const page = {
    viewQuestions: 0,
    messages: [],
    requests: [],
    pageFetches: [],
    events: [],
    handle: handle ?? (() => ({ kind: "json", body: null })),
    respond: respond ?? (() => jsonResponse(null)),
  };
  const document = new EventTarget();
  for (const type of ["casement-bridge-call", "casement-bridge-scheme-call", "casement-bridge-answer"]) {
    document.addEventListener(type, (event) => page.events.push(event.detail));
  }
  const quiet = { log() {}, warn() {}, debug() {}, error() {} };
  const shared = {
    document,
    console: quiet,
    EventTarget,
    CustomEvent,
    btoa,
    atob,
    Response,
    Headers,
    queueMicrotask,
  };

  const pageWorld = vm.createContext({
    ...shared,
    crypto,
    fetch: (...args) => {
      page.pageFetches.push(args);
      return Promise.reject(new TypeError("Load failed"));
    },
  });
  // Answers as the host does: a batch with the array of its answers, dropped calls left out.
  const postMessage = (text) =>
    new Promise((resolve) => {
      page.messages.push(text);
      const { origin: from, view: token, key, call, calls } = splitMessage(text);
      const answers = [];
      for (const one of calls) {
        const answer = page.handle({ origin: from, view: token, key, call: one });
        if (answer !== undefined) answers.push({ id: one.id, ...answer });
      }
      if (answers.length === 0) resolve(undefined);
      else resolve(JSON.stringify(Array.isArray(call) ? answers : answers[0]));
    });
  const shellWorldContext = vm.createContext({
    ...shared,
    fetch: (url, init) => {
      if (String(url) !== carrierConfig.bridgeAddress + "?view") return recordingFetch(page)(url, init);
      page.viewQuestions += 1;
      const key = new Headers(init && init.headers).get("casement-invoke-key");
      if (typeof view === "number" || key !== carrierConfig.invokeKey) {
        return Promise.resolve(textResponse("", typeof view === "number" ? view : 403));
      }
      return Promise.resolve(textResponse(view));
    },
    origin,
    webkit: { messageHandlers: { casement: { postMessage } } },
  });
  for (const context of [pageWorld, shellWorldContext]) {
    vm.runInContext("globalThis.window = globalThis; globalThis.self = globalThis;", context);
  }
  if (shellWorld) vm.runInContext(gtkIsolatedScript(carrierConfig), shellWorldContext);
  vm.runInContext(wrapBridge(config, gtkPageCarrier()), pageWorld);
  page.window = vm.runInContext("window", pageWorld);
  page.evaluate = (source) => vm.runInContext(source, pageWorld);
  page.internals = () => page.window.__CASEMENT_INTERNALS__;
  return page;
}
