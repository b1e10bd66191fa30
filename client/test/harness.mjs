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
// The calls of a message the page's half handed to the web process extension's native, as a
// list whether the message held one call or a batch of them.
export function callsOf(message) {
  const calls = JSON.parse(message.calls);
  return Array.isArray(calls) ? calls : [calls];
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

// The Linux backend's two scripts, as casement/src/gtk/webview.cpp composes them.
export function base64Helper() {
  return callScript("", BASE64_SOURCE, "");
}

export function gtkPageCarrier() {
  return callScript("base64", GTK_PAGE_CARRIER_SOURCE, base64Helper());
}

export function gtkIsolatedScript(carrierConfig) {
  const args = schemeCarrier(carrierConfig) + ", " + base64Helper();
  return callScript("schemeCarrier, base64", GTK_ISOLATED_SOURCE, args) + ";";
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

export const NATIVE = "__casement_bridge_native__";

// A script world's own wrappers of the one document and of its events, as the engine gives
// each world its own: a page script that replaces a method of its world's DOM prototypes
// changes nothing the shell's world calls. The events are node's, so a listener in one world
// gets the event another world made. Every dispatch, from any world, goes to `seen`.
function worldDom(target, seen) {
  function WorldEventTarget() {
    throw new TypeError("Illegal constructor");
  }
  const document = Object.create(WorldEventTarget.prototype);
  for (const name of ["addEventListener", "removeEventListener", "dispatchEvent"]) {
    const method = EventTarget.prototype[name];
    WorldEventTarget.prototype[name] = function (...args) {
      if (this !== document) throw new TypeError("Illegal invocation");
      if (name === "dispatchEvent") seen(args[0]);
      return Reflect.apply(method, target, args);
    };
  }
  class WorldCustomEvent extends CustomEvent {}
  const detail = Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail").get;
  Object.defineProperty(WorldCustomEvent.prototype, "detail", {
    get() {
      return Reflect.apply(detail, this, []);
    },
    enumerable: true,
    configurable: true,
  });
  return { document, EventTarget: WorldEventTarget, CustomEvent: WorldCustomEvent };
}

// The host's answer message for a message of calls: the array of the answers for a batch
// (dropped calls left out), the one answer for a single call, "" when no call is answered.
function hostAnswer(handle, { origin, calls }) {
  const parsed = JSON.parse(calls);
  const answers = [];
  for (const call of Array.isArray(parsed) ? parsed : [parsed]) {
    const answer = handle({ origin, call });
    if (answer !== undefined) answers.push({ id: call.id, ...answer });
  }
  if (answers.length === 0) return "";
  return JSON.stringify(Array.isArray(parsed) ? answers : answers[0]);
}

/**
 * A page of the Linux backend: the bridge with the page's half of the carrier in the page's
 * world, and the shell's half in a world of its own (a second vm context) that shares only
 * the document with it, as the engine's script worlds do.
 *
 * Message transport: unless `extension` is false, the page's world gets the web process
 * extension's native `__casement_bridge_native__(calls, callback)` before the bridge runs.
 * It sends while `page.sends` (the `sends` option: true, false for a native that refuses
 * as when its document is no longer its frame's, or a function of the message deciding,
 * which may throw as the native can) and records each message it sends in `messages` as
 * `{ origin, calls }`: `origin` is the frame's as the extension reads it (the `origin`
 * option), `calls` the text the native got. The host answers in a later task: for each call
 * `handle({ origin, call })` gives `{ kind, body }`, undefined for a dropped call, or throws,
 * and the callback then gets (what was thrown's message, true); an answer goes as (text, false).
 *
 * Custom-scheme transport: fetches from the shell's world are recorded in `requests` and
 * answered by `respond`; `shellWorld` false leaves that world out. The page's own fetches
 * go to `pageFetches`. `events` holds every event dispatched on the document, as
 * `{ type, detail }`, as any page script could read it.
 */
export function createLinuxPage({
  config = DEFAULT_CONFIG,
  carrierConfig = DEFAULT_CARRIER_CONFIG,
  origin = "http://localhost:3000",
  handle,
  respond,
  extension = true,
  sends = true,
  shellWorld = true,
} = {}) {
  const page = {
    messages: [],
    requests: [],
    pageFetches: [],
    events: [],
    sends,
    handle: handle ?? (() => ({ kind: "json", body: null })),
    respond: respond ?? (() => jsonResponse(null)),
  };
  const document = new EventTarget();
  const seen = (event) => page.events.push({ type: event.type, detail: event.detail });
  const quiet = { log() {}, warn() {}, debug() {}, error() {} };
  const shared = { console: quiet, btoa, atob, Response, Headers, queueMicrotask };

  function native(calls, callback) {
    const message = { origin, calls };
    const sending = typeof page.sends === "function" ? page.sends(message) : page.sends;
    if (!sending || typeof callback !== "function") return false;
    page.messages.push(message);
    setImmediate(() => {
      let answer;
      try {
        answer = hostAnswer(page.handle, message);
      } catch (error) {
        callback(error.message, true);
        return;
      }
      callback(answer, false);
    });
    return true;
  }

  const pageWorld = vm.createContext({
    ...shared,
    ...worldDom(document, seen),
    crypto,
    fetch: (...args) => {
      page.pageFetches.push(args);
      return Promise.reject(new TypeError("Load failed"));
    },
    ...(extension ? { [NATIVE]: native } : {}),
  });
  const shellWorldContext = vm.createContext({ ...shared, ...worldDom(document, seen), fetch: recordingFetch(page) });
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
