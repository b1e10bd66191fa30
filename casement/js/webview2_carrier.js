// The WebView2 carrier of the bridge (see bridge.js): a call goes as a web message through
// window.chrome.webview, which the page's Content-Security-Policy does not govern, and its
// answer comes back as a message to this document. Run as the body of
//
//   (function (config, makeFallback, base64) { ...this file... })(
//       { ipcBase, everyFrame }, <maker of the custom-scheme carrier>, <base64.js>)
//
// in the page's world (WebView2 gives a host no world of its own), before any page script of
// the document: every native the carrier uses is taken now, so that a page replacing
// chrome.webview, postMessage, fetch, JSON, Promise or Object.prototype's setters later
// reaches neither the key nor the calls.
//
// The script is the same in every document and holds no key. At its start the carrier says
// hello to the host, once, with a nonce of its own and what it sees of its document before
// any page script runs: an opaque origin (a sandboxed document), a document that is not the
// top-level one. The host answers that document only, with the document's token and, for a
// document of the shell's local origin (judged by the address the engine reports), the run's
// key XOR the nonce: a page script may read the answer, but not the nonce, which went to the
// host alone. Calls made before the answer wait for it. The engine names the sender of a
// message only by its document's address, which cannot tell a sandboxed frame at the CRM's
// address from the CRM; with the hello's flags the host counts such a document as remote,
// never the other way round, and the hello is believed because it is the document's first
// message, sent before any page script could send one.
//
// Message:  the hello { hello: <nonce, base64>, opaque, frame }, answered with
//           { hello: { document, key: <base64> | null } }; then each call as the JSON text of
//           { id, cmd, key (only where the host gave one), document, kind, payload (JSON text,
//           or the bytes in base64), opaque, frame } (transport/message.hpp). A document
//           without the key is vouched for by the host by its token: it is refused as what
//           it is, the rejection texts it is owed, and never holds the key.
// Answer:   { id, kind: "json" | "bytes" | "rejected", body } posted to this document.
//
// The engine reports to the host the top-level document and its own frames only; a frame
// deeper down says hello with a POST to the bridge's address ("hello/", whose Origin header
// the engine sets), and uses the custom scheme. So do calls that ask for the custom scheme,
// where the document holds the key (elsewhere they go as messages). The custom scheme's request
// carries the key in a header, so it is sent only where the host's filter is sure to take it:
// on every runtime from the top document and from documents of the top document's origin,
// and from any other document only where the host says the runtime filters requests of
// every frame (`config.everyFrame`). Elsewhere the request would go on to the network, and
// such a call fails here instead.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const stringify = JSON.stringify;
const PromiseCtor = Promise;
const then = uncurry(Promise.prototype.then);
const ErrorCtor = Error;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const keysOf = Object.keys;
const create = Object.create;
const Uint8ArrayCtor = Uint8Array;
const fromCharCode = String.fromCharCode;
const cryptoObject = crypto;
const getRandomValues = uncurry(Crypto.prototype.getRandomValues);
const nativeFetch = uncurry(fetch);
const fetchThis = globalThis;
const responseStatus = uncurry(Object.getOwnPropertyDescriptor(Response.prototype, "status").get);
const responseJson = uncurry(Response.prototype.json);
const ipcBase = String(config.ipcBase);

// The run's key, once the host said this document may hold it; null for any other document.
let invokeKey = null;
// This document's token, as the host named it in its answer to the hello.
let documentToken = null;
let greeted = false;
const fallback = makeFallback(() => invokeKey);
const fallbackSend = uncurry(fallback.send);

const chrome = window.chrome;
const webview = chrome != null ? chrome.webview : undefined;
const postMessage =
  webview != null && typeof webview.postMessage === "function"
    ? uncurry(webview.postMessage)
    : null;
const listen =
  webview != null && typeof webview.addEventListener === "function"
    ? uncurry(webview.addEventListener)
    : null;
const topWindow = window.top;
const depth = window.self === topWindow ? 0 : window.parent === topWindow ? 1 : 2;
const opaque = window.origin === "null";
const channel = postMessage !== null && listen !== null && depth < 2;
// Whether the top document is of this document's origin, as the engine's filter judges
// frames: another origin's top document cannot be read from here at all.
let sameOriginAsTop = depth === 0;
if (!sameOriginAsTop && !opaque) {
  try {
    sameOriginAsTop = topWindow.origin === window.origin;
  } catch (error) {
    sameOriginAsTop = false;
  }
}
const schemeReachable = config.everyFrame === true || sameOriginAsTop;
const unreachable =
  "the bridge cannot be reached from this frame: this WebView2 runtime does not filter the " +
  "requests of frames of another origin than the page's, so a call from here would go to " +
  "the network";
const unnamed =
  "the bridge cannot be reached from this frame: the shell hands the key for its custom " +
  "scheme only to documents of its own origin, and this document has no message channel";
// The host takes a message only with the token it named its document by: without one, a call
// would wait for an answer that never comes.
const untold =
  "the bridge cannot be reached from this document: the shell did not name it in its answer " +
  "to the bridge's hello";

const pending = new MapCtor();
let lastId = 0;
// Calls made before the host's answer to the hello, in order.
const waiting = new MapCtor();
let waitingCount = 0;

const nonce = new Uint8ArrayCtor(32);
getRandomValues(cryptoObject, nonce);

function greet(hello) {
  if (greeted) return;
  greeted = true;
  if (hello !== null && typeof hello === "object") {
    const token = hello.document;
    const padded = hello.key;
    if (typeof token === "string") documentToken = token;
    if (typeof padded === "string") {
      try {
        const bytes = new Uint8ArrayCtor(base64.decode(padded));
        let key = "";
        for (let at = 0; at < bytes.length && at < nonce.length; at += 1) {
          key += fromCharCode(bytes[at] ^ nonce[at]);
        }
        invokeKey = key;
      } catch (error) {
        invokeKey = null;
      }
    }
  }
  for (let at = 0; at < waitingCount; at += 1) {
    const entry = mapGet(waiting, at);
    mapDelete(waiting, at);
    then(send(entry.request), entry.resolve, entry.reject);
  }
  waitingCount = 0;
}

function settle(id, settleWith) {
  const entry = mapGet(pending, id);
  if (entry === undefined) return;
  mapDelete(pending, id);
  settleWith(entry);
}

if (channel) {
  listen(webview, "message", (event) => {
    const answer = event.data;
    if (answer === null || typeof answer !== "object") return;
    if (!greeted) {
      if (answer.hello !== undefined) greet(answer.hello);
      return;
    }
    const id = answer.id;
    const kind = answer.kind;
    const body = answer.body;
    settle(id, (entry) =>
      base64.settleCall(entry, kind, body, () => new ErrorCtor("the host's answer is of no known kind")),
    );
  });
  postMessage(
    webview,
    stringify({ __proto__: null, hello: base64.encode(nonce.buffer), opaque, frame: depth > 0 }),
  );
} else if (schemeReachable) {
  // No message channel: the hello goes to the bridge's address, as a simple request (no
  // preflight), whose Origin header the engine sets.
  const body = stringify({ __proto__: null, hello: base64.encode(nonce.buffer), opaque });
  let asked;
  try {
    asked = nativeFetch(fetchThis, ipcBase + "hello/", {
      __proto__: null,
      method: "POST",
      body,
      headers: { __proto__: null, "content-type": "text/plain" },
    });
  } catch (error) {
    asked = null;
  }
  if (asked === null) {
    greet(null);
  } else {
    then(
      asked,
      (response) =>
        responseStatus(response) === 200
          ? then(
              responseJson(response),
              (answer) => greet(answer !== null && typeof answer === "object" ? answer.hello : null),
              () => greet(null),
            )
          : greet(null),
      () => greet(null),
    );
  }
} else {
  greet(null);
}

function failWith(text) {
  return new PromiseCtor((resolve, reject) => reject(new ErrorCtor(text)));
}

// The request with this document's token among its headers, for the custom scheme.
function withDocument(request) {
  const headers = create(null);
  const extra = request.headers;
  if (extra != null) {
    const names = keysOf(extra);
    for (let at = 0; at < names.length; at += 1) headers[names[at]] = extra[names[at]];
  }
  if (documentToken !== null) headers["casement-document"] = documentToken;
  return {
    __proto__: null,
    cmd: request.cmd,
    kind: request.kind,
    payload: request.payload,
    transport: request.transport,
    headers,
  };
}

function send(request) {
  if (!greeted) {
    return new PromiseCtor((resolve, reject) => {
      mapSet(waiting, waitingCount, { __proto__: null, request, resolve, reject });
      waitingCount += 1;
    });
  }
  const scheme = !channel || request.transport === "custom-scheme";
  if (scheme && invokeKey !== null) {
    if (!schemeReachable) return failWith(unreachable);
    return fallbackSend(fallback, withDocument(request));
  }
  if (!channel) return failWith(schemeReachable ? unnamed : unreachable);
  if (documentToken === null) return failWith(untold);
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const kind = request.kind;
    const message = {
      __proto__: null,
      id,
      cmd: request.cmd,
      document: documentToken,
      kind,
      payload: kind === "bytes" ? base64.encode(request.payload) : request.payload,
      opaque,
      frame: depth > 0,
    };
    if (invokeKey !== null) message.key = invokeKey;
    mapSet(pending, id, { __proto__: null, resolve, reject });
    try {
      postMessage(webview, stringify(message));
    } catch (error) {
      settle(id, (entry) => entry.reject(error));
    }
  });
}

return { __proto__: null, send };
