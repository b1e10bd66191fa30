// Page side of the script bridge. The host runs this before any page script in every
// document, as the body of a function whose one parameter `config` carries
// { invokeKey, ipcBase, windowLabel, webviewLabel, channelFetchKey }.
// Plain ES2020 script: no modules, no build step.
"use strict";

const INTERNALS = "__CASEMENT_INTERNALS__";
const DRAG_ATTRIBUTE = "data-casement-drag-region";

// A second run in the same document keeps the first bridge.
if (Object.prototype.hasOwnProperty.call(window, INTERNALS)) {
  return;
}

// Taken now, before page scripts run, so that a page replacing these globals later never
// sees the bridge key in a call's headers.
const nativeFetch = window.fetch;
const fetchThis = window;
const randomSource = window.crypto;
const encodeComponent = encodeURIComponent;
const toJson = JSON.stringify;
const isView = ArrayBuffer.isView;
const arrayBufferByteLength = Object.getOwnPropertyDescriptor(
  ArrayBuffer.prototype,
  "byteLength",
).get;
const invokeKey = String(config.invokeKey);
const ipcBase = String(config.ipcBase);
const channelFetchKey = String(config.channelFetchKey);
const windowLabel = String(config.windowLabel);
const webviewLabel = String(config.webviewLabel);

// Works for buffers made in other realms (frames), where `instanceof` would not.
function isArrayBuffer(value) {
  if (value === null || typeof value !== "object") return false;
  try {
    arrayBufferByteLength.call(value);
    return true;
  } catch (_) {
    return false;
  }
}

// Caller headers first, under lower-case names so that no name can appear twice in
// different spellings. The object has no prototype: a setter planted on
// Object.prototype cannot observe what is written into it.
function buildHeaders(contentType, extra) {
  const headers = Object.create(null);
  headers["content-type"] = contentType;
  if (extra != null) {
    if (typeof extra.forEach === "function" && typeof extra.get === "function") {
      extra.forEach((value, name) => {
        headers[String(name).toLowerCase()] = String(value);
      });
    } else if (Array.isArray(extra)) {
      for (const pair of extra) headers[String(pair[0]).toLowerCase()] = String(pair[1]);
    } else if (typeof extra === "object") {
      for (const name of Object.keys(extra)) {
        headers[name.toLowerCase()] = String(extra[name]);
      }
    }
  }
  // The bridge key is the host's to check; a caller cannot replace it.
  headers["casement-invoke-key"] = invokeKey;
  return headers;
}

function mediaType(response) {
  const value = response.headers.get("content-type") || "";
  return value.split(";")[0].trim().toLowerCase();
}

function invoke(cmd, args = {}, options = {}) {
  if (typeof cmd !== "string") {
    return Promise.reject(new TypeError("command key must be a string"));
  }
  let body;
  let contentType;
  if (isArrayBuffer(args) || isView(args)) {
    body = args;
    contentType = "application/octet-stream";
  } else {
    body = toJson(args === undefined ? {} : args);
    contentType = "application/json";
  }
  const headers = buildHeaders(contentType, options == null ? undefined : options.headers);
  let sent;
  try {
    sent = nativeFetch.call(fetchThis, ipcBase + encodeComponent(cmd), {
      method: "POST",
      body,
      headers,
    });
  } catch (error) {
    sent = Promise.reject(error);
  }
  return Promise.resolve(sent).then(
    (response) => {
      if (response.status === 200) {
        return mediaType(response) === "application/json"
          ? response.json()
          : response.arrayBuffer();
      }
      // The host's rejection text is the reason, as a plain string.
      return response.text().then((text) => {
        throw text;
      });
    },
    (error) => {
      const detail = error && error.message ? error.message : String(error);
      throw new Error("bridge transport failed for " + cmd + ": " + detail);
    },
  );
}

const callbacks = new Map();

function randomId() {
  if (randomSource && typeof randomSource.getRandomValues === "function") {
    return randomSource.getRandomValues(new Uint32Array(1))[0];
  }
  return Math.floor(Math.random() * 0x100000000);
}

function transformCallback(callback, once = false) {
  if (typeof callback !== "function") {
    throw new TypeError("callback must be a function");
  }
  let id = randomId();
  while (callbacks.has(id)) id = randomId();
  callbacks.set(id, { callback, once: Boolean(once) });
  return id;
}

function unregisterCallback(id) {
  callbacks.delete(id);
}

// Called by the host, through script evaluation, to hand a payload to a callback.
function runCallback(id, payload) {
  const entry = callbacks.get(id);
  if (entry === undefined) {
    console.warn("[casement] no callback with id " + id + "; payload dropped");
    return;
  }
  if (entry.once) callbacks.delete(id);
  entry.callback(payload);
}

// A channel hands the consumer each message once, in index order, whatever order the
// host's packets arrive in. A packet is { index, message } (inline), { index, fetch: id }
// (the payload waits on the host side) or { index, end: true } (no message at or after
// that index).
function channel(onmessage) {
  if (typeof onmessage !== "function") {
    throw new TypeError("onmessage must be a function");
  }
  const pending = new Map();
  let next = 0;
  let closed = false;
  let draining = false;

  function close() {
    if (closed) return;
    closed = true;
    pending.clear();
    unregisterCallback(id);
  }

  function drain() {
    if (draining) return;
    draining = true;
    try {
      while (!closed) {
        const entry = pending.get(next);
        if (entry === undefined || !entry.ready) return;
        pending.delete(next);
        next += 1;
        if (entry.end) {
          close();
          return;
        }
        if (entry.failed) {
          console.error("[casement] channel " + id + " lost a message:", entry.error);
          continue;
        }
        try {
          onmessage(entry.message);
        } catch (error) {
          console.error("[casement] channel " + id + " consumer failed:", error);
        }
      }
    } finally {
      draining = false;
    }
  }

  function receive(packet) {
    if (closed || packet === null || typeof packet !== "object") return;
    const index = packet.index;
    if (!Number.isSafeInteger(index) || index < next || pending.has(index)) {
      console.warn("[casement] channel " + id + " ignored a packet with index " + index);
      return;
    }
    if (packet.end === true) {
      pending.set(index, { ready: true, end: true });
    } else if (Object.prototype.hasOwnProperty.call(packet, "fetch")) {
      const entry = { ready: false };
      pending.set(index, entry);
      invoke(channelFetchKey, { id: packet.fetch }).then(
        (message) => {
          entry.message = message;
          entry.ready = true;
          drain();
        },
        (error) => {
          entry.failed = true;
          entry.error = error;
          entry.ready = true;
          drain();
        },
      );
      return;
    } else {
      pending.set(index, { ready: true, message: packet.message });
    }
    drain();
  }

  const id = transformCallback(receive);
  return Object.freeze({ id, close });
}

const metadata = Object.freeze({
  currentWindow: Object.freeze({ label: windowLabel }),
  currentWebview: Object.freeze({ windowLabel, label: webviewLabel }),
});

Object.defineProperty(window, INTERNALS, {
  value: Object.freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    runCallback,
    channel,
    metadata,
    __CASEMENT_PATTERN__: Object.freeze({ pattern: "brownfield" }),
  }),
  enumerable: false,
  writable: false,
  configurable: false,
});

// Nearest marked element wins, so a child marked "false" (a button in a title bar)
// stays clickable. Crosses shadow roots to their host.
function inDragRegion(target) {
  let node = target;
  while (node) {
    if (node.nodeType === 1 && node.hasAttribute(DRAG_ATTRIBUTE)) {
      return node.getAttribute(DRAG_ATTRIBUTE) !== "false";
    }
    node = node.parentElement || (node.parentNode && node.parentNode.host) || null;
  }
  return false;
}

document.addEventListener(
  "mousedown",
  (event) => {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    // Keeps the press from starting a text selection.
    event.preventDefault();
    const cmd =
      event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd, { label: windowLabel }).catch((error) => {
      console.debug("[casement] " + cmd + " failed:", error);
    });
  },
  true,
);
