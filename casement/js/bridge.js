// Page side of the script bridge, the same on every backend. The backend runs it in the
// page's own script world, before any page script, in every document of every frame, as
//
//   (function (config, carrier) { ...this file... })(config, <carrier expression>);
//
// config is { windowLabel, webviewLabel, channelFetchKey, maxBodyBytes }: nothing secret; a
// label that is null, absent or empty (a web view in no window of the shell's, such as a
// pop-up, whose calls the host judges as a window without a label's) reads as null. A
// call whose arguments are over maxBodyBytes, or whose command key is not well-formed text
// (a lone surrogate), is refused here with the host's own rejection text, and never sent.
//
// carrier is the backend's way to the host: an object with one method,
//
//   carrier.send(request) -> Promise of an answer
//
//   request: { cmd:       the command key,
//              kind:      "json" | "bytes",
//              payload:   the arguments' JSON text (kind "json") or an ArrayBuffer of the
//                         call's own (kind "bytes"),
//              transport: "message" (the default: the engine's page-to-host message channel,
//                         which the page's Content-Security-Policy does not govern) or
//                         "custom-scheme" (a request to the bridge's own address, for pages
//                         whose policy lets them connect to it),
//              headers:   null, or the caller's extra headers as { lower-case name: value };
//                         only the custom-scheme transport sends them }
//   answer:  { kind: "json", value } | { kind: "bytes", value: ArrayBuffer }
//            | { kind: "rejected", text: the host's rejection text }
//
// The promise rejects with an Error whose message says what failed when the transport
// itself failed, and never settles for a call the host dropped (a wrong bridge key). Both
// objects are built without a prototype, so that no setter or getter a page puts on
// Object.prototype ever sees them. The bridge key and the engine's channel are the
// carrier's business: a backend whose engine has a script world of its own keeps the key
// there, out of the page's reach, and reads the calling frame's origin there.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const INTERNALS = "__CASEMENT_INTERNALS__";
const DRAG_ATTRIBUTE = "data-casement-drag-region";
const TRANSPORTS = ["message", "custom-scheme"];

// A second run in the same document keeps the first bridge.
if (Object.prototype.hasOwnProperty.call(window, INTERNALS)) {
  return;
}

// Everything a call uses is taken now, before page scripts run: a page that replaces these
// globals or their prototypes' methods later does not reach into the bridge's calls.
const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const hasOwn = uncurry(Object.prototype.hasOwnProperty);
const freeze = Object.freeze;
const create = Object.create;
const keysOf = Object.keys;
const defineProperty = Object.defineProperty;
const getDescriptor = Object.getOwnPropertyDescriptor;
const getPrototypeOf = Object.getPrototypeOf;
const isArray = Array.isArray;
const toJson = JSON.stringify;
const toText = String;
const lowerCase = uncurry(String.prototype.toLowerCase);
const PromiseCtor = Promise;
const then = uncurry(Promise.prototype.then);
const rejectWith = (reason) => new PromiseCtor((_, reject) => reject(reason));
const ErrorCtor = Error;
const TypeErrorCtor = TypeError;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapHas = uncurry(Map.prototype.has);
const mapDelete = uncurry(Map.prototype.delete);
const mapClear = uncurry(Map.prototype.clear);
const isSafeInteger = Number.isSafeInteger;
const Uint8ArrayCtor = Uint8Array;
const Uint32ArrayCtor = Uint32Array;
const typedArrayPrototype = getPrototypeOf(Uint8Array.prototype);
const typedArrayBuffer = uncurry(getDescriptor(typedArrayPrototype, "buffer").get);
const typedArrayOffset = uncurry(getDescriptor(typedArrayPrototype, "byteOffset").get);
const typedArrayLength = uncurry(getDescriptor(typedArrayPrototype, "byteLength").get);
const typedArraySet = uncurry(typedArrayPrototype.set);
const dataViewBuffer = uncurry(getDescriptor(DataView.prototype, "buffer").get);
const dataViewOffset = uncurry(getDescriptor(DataView.prototype, "byteOffset").get);
const dataViewLength = uncurry(getDescriptor(DataView.prototype, "byteLength").get);
const arrayBufferLength = uncurry(getDescriptor(ArrayBuffer.prototype, "byteLength").get);
const isView = ArrayBuffer.isView;
const objectPrototype = Object.prototype;
const randomSource = window.crypto;
const getRandomValues =
  randomSource && typeof randomSource.getRandomValues === "function"
    ? uncurry(randomSource.getRandomValues)
    : null;
const random = Math.random;
const floor = Math.floor;
const consoleWarn = console.warn;
const consoleError = console.error;
const consoleDebug = console.debug;
const send = uncurry(carrier.send);
const carrierThis = carrier;
const channelFetchKey = toText(config.channelFetchKey);
// A window's or web view's label, or null for none.
const labelOf = (value) => (typeof value === "string" && value !== "" ? value : null);
const windowLabel = labelOf(config.windowLabel);
const maxBodyBytes = isSafeInteger(config.maxBodyBytes) ? config.maxBodyBytes : 16 * 1024 * 1024;
const stringIsWellFormed = String.prototype.isWellFormed;
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const regexpTest = uncurry(RegExp.prototype.test);
const utf8Length = (() => {
  const encoder = typeof TextEncoder === "function" ? new TextEncoder() : null;
  const encode = encoder ? uncurry(TextEncoder.prototype.encode) : null;
  return (text) => (encode ? typedArrayLength(encode(encoder, text)) : text.length * 3);
})();

function wellFormed(text) {
  return typeof stringIsWellFormed === "function"
    ? uncurry(stringIsWellFormed)(text)
    : !regexpTest(loneSurrogate, text);
}

function tooLarge(size) {
  return "the bridge call's body is too large: " + size + " bytes, the limit is " + maxBodyBytes;
}

// The byte length of what the caller passed as raw arguments, before anything is copied.
function byteLengthOf(value) {
  if (isArrayBuffer(value)) return arrayBufferLength(value);
  try {
    return typedArrayLength(value);
  } catch (_) {
    return dataViewLength(value);
  }
}
const webviewLabel = labelOf(config.webviewLabel);

// Works for buffers made in other realms (frames), where `instanceof` would not. A plain
// object, what nearly every call passes, is told apart without the thrown TypeError.
function isArrayBuffer(value) {
  if (value === null || typeof value !== "object" || getPrototypeOf(value) === objectPrototype) return false;
  try {
    arrayBufferLength(value);
    return true;
  } catch (_) {
    return false;
  }
}

// A copy of exactly the bytes the caller passed, so that the call does not change with a
// buffer the page keeps writing to.
function bytesOf(value) {
  let buffer;
  let offset;
  let length;
  if (isArrayBuffer(value)) {
    buffer = value;
    offset = 0;
    length = arrayBufferLength(value);
  } else {
    try {
      buffer = typedArrayBuffer(value);
      offset = typedArrayOffset(value);
      length = typedArrayLength(value);
    } catch (_) {
      buffer = dataViewBuffer(value);
      offset = dataViewOffset(value);
      length = dataViewLength(value);
    }
  }
  const copy = new Uint8ArrayCtor(length);
  typedArraySet(copy, new Uint8ArrayCtor(buffer, offset, length));
  return typedArrayBuffer(copy);
}

// The caller's extra headers under lower-case names, so that no name can appear twice in
// different spellings.
function callerHeaders(extra) {
  if (extra == null) return null;
  const headers = create(null);
  if (typeof extra.forEach === "function" && typeof extra.get === "function") {
    extra.forEach((value, name) => {
      headers[lowerCase(toText(name))] = toText(value);
    });
  } else if (isArray(extra)) {
    for (const pair of extra) headers[lowerCase(toText(pair[0]))] = toText(pair[1]);
  } else if (typeof extra === "object") {
    for (const name of keysOf(extra)) headers[lowerCase(name)] = toText(extra[name]);
  }
  return headers;
}

function transportOf(options) {
  const chosen = options == null || options.transport === undefined ? "message" : options.transport;
  for (const name of TRANSPORTS) if (chosen === name) return name;
  throw new TypeErrorCtor("unknown bridge transport: " + toText(chosen));
}

function invoke(cmd, args = {}, options = undefined) {
  if (typeof cmd !== "string") {
    return rejectWith(new TypeErrorCtor("command key must be a string"));
  }
  // Refused as the host refuses them, without sending anything.
  if (!wellFormed(cmd)) return rejectWith("the bridge call does not name a command");
  let request;
  try {
    const raw = isArrayBuffer(args) || isView(args);
    let payload;
    if (raw) {
      const size = byteLengthOf(args);
      if (size > maxBodyBytes) return rejectWith(tooLarge(size));
      payload = bytesOf(args);
    } else {
      payload = toJson(args === undefined ? {} : args);
      // A text's UTF-8 form is at least as long as the text, and at most three times.
      const length = payload === undefined ? 0 : payload.length;
      if (length > maxBodyBytes) return rejectWith(tooLarge("at least " + length));
      if (length * 3 > maxBodyBytes) {
        const size = utf8Length(payload);
        if (size > maxBodyBytes) return rejectWith(tooLarge(size));
      }
    }
    request = {
      __proto__: null,
      cmd,
      kind: raw ? "bytes" : "json",
      payload,
      transport: transportOf(options),
      headers: callerHeaders(options == null ? undefined : options.headers),
    };
  } catch (error) {
    // Arguments that cannot be sent (a cycle, say): nothing went out.
    return rejectWith(error);
  }
  let sent;
  try {
    sent = send(carrierThis, request);
  } catch (error) {
    sent = rejectWith(error);
  }
  return then(
    sent,
    (answer) => {
      const kind = answer.kind;
      if (kind === "json" || kind === "bytes") return answer.value;
      // The host's rejection text is the reason, as a plain string.
      if (kind === "rejected") throw answer.text;
      throw new ErrorCtor("bridge transport failed for " + cmd + ": an answer of no known kind");
    },
    (error) => {
      const detail = error && error.message ? error.message : toText(error);
      throw new ErrorCtor("bridge transport failed for " + cmd + ": " + detail);
    },
  );
}

const callbacks = new MapCtor();

function randomId() {
  if (getRandomValues) return getRandomValues(randomSource, new Uint32ArrayCtor(1))[0];
  return floor(random() * 0x100000000);
}

function transformCallback(callback, once = false) {
  if (typeof callback !== "function") {
    throw new TypeErrorCtor("callback must be a function");
  }
  let id = randomId();
  while (mapHas(callbacks, id)) id = randomId();
  mapSet(callbacks, id, { __proto__: null, callback, once: Boolean(once) });
  return id;
}

function unregisterCallback(id) {
  mapDelete(callbacks, id);
}

// Called by the host, through script evaluation, to hand a payload to a callback.
function runCallback(id, payload) {
  const entry = mapGet(callbacks, id);
  if (entry === undefined) {
    consoleWarn("[casement] no callback with id " + id + "; payload dropped");
    return;
  }
  if (entry.once) mapDelete(callbacks, id);
  entry.callback(payload);
}

// A channel hands the consumer each message once, in index order, whatever order the
// host's packets arrive in. A packet is { index, message } (inline), { index, fetch: id }
// (the payload waits on the host side) or { index, end: true } (no message at or after
// that index).
function channel(onmessage) {
  if (typeof onmessage !== "function") {
    throw new TypeErrorCtor("onmessage must be a function");
  }
  const pending = new MapCtor();
  let next = 0;
  let closed = false;
  let draining = false;

  function close() {
    if (closed) return;
    closed = true;
    mapClear(pending);
    unregisterCallback(id);
  }

  function drain() {
    if (draining) return;
    draining = true;
    try {
      while (!closed) {
        const entry = mapGet(pending, next);
        if (entry === undefined || !entry.ready) return;
        mapDelete(pending, next);
        next += 1;
        if (entry.end) {
          close();
          return;
        }
        if (entry.failed) {
          consoleError("[casement] channel " + id + " lost a message:", entry.error);
          continue;
        }
        try {
          onmessage(entry.message);
        } catch (error) {
          consoleError("[casement] channel " + id + " consumer failed:", error);
        }
      }
    } finally {
      draining = false;
    }
  }

  function receive(packet) {
    if (closed || packet === null || typeof packet !== "object") return;
    const index = packet.index;
    if (!isSafeInteger(index) || index < next || mapHas(pending, index)) {
      consoleWarn("[casement] channel " + id + " ignored a packet with index " + index);
      return;
    }
    if (packet.end === true) {
      mapSet(pending, index, { __proto__: null, ready: true, end: true });
    } else if (hasOwn(packet, "fetch")) {
      const entry = { __proto__: null, ready: false };
      mapSet(pending, index, entry);
      then(
        invoke(channelFetchKey, { id: packet.fetch }),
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
      mapSet(pending, index, { __proto__: null, ready: true, message: packet.message });
    }
    drain();
  }

  const id = transformCallback(receive);
  return freeze({ id, close });
}

const metadata = freeze({
  currentWindow: freeze({ label: windowLabel }),
  currentWebview: freeze({ windowLabel, label: webviewLabel }),
});

defineProperty(window, INTERNALS, {
  value: freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    runCallback,
    channel,
    metadata,
    __CASEMENT_PATTERN__: freeze({ pattern: "brownfield" }),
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
    then(invoke(cmd, { label: windowLabel }), undefined, (error) => {
      consoleDebug("[casement] " + cmd + " failed:", error);
    });
  },
  true,
);
