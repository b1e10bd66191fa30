// The WebView2 carrier of the bridge (see bridge.js): a call goes as a web message through
// window.chrome.webview, which the page's Content-Security-Policy does not govern, and its
// answer comes back as a message to this document. Run as the body of
//
//   (function (config, fallback, base64) { ...this file... })(
//       { invokeKey, everyFrame }, <the custom-scheme carrier>, <base64.js>)
//
// in the page's world (WebView2 gives a host no world of its own), before any page script of
// the document: the bridge key lives only in this closure, and every native the carrier uses
// is taken now, so that a page replacing chrome.webview, postMessage, JSON, Promise or
// Object.prototype's setters later reaches neither the key nor the calls.
//
// Message:  the JSON text of { id, cmd, key, kind, payload (JSON text, or the bytes in
//           base64), opaque, frame } (transport/message.hpp). `opaque` and `frame` say what
//           this script saw of its document before page scripts ran: an opaque origin (a
//           sandboxed document), and a document that is not the top-level one. The engine
//           names the sender only by its document's address, which cannot tell a sandboxed
//           frame at the CRM's address from the CRM; with these the host can count such a
//           call as remote, and never the other way round. A page cannot post them with other
//           values, since it does not have the key.
// Answer:   { id, kind: "json" | "bytes" | "rejected", body } posted to this document.
//
// The engine reports to the host the top-level document and its own frames only; a frame
// deeper down, a document without window.chrome.webview, and a call that asks for the custom
// scheme go through `fallback` instead. Its request carries the key in a header, so it may be
// sent only where the host's filter is sure to take it: on every runtime from the top document
// and from documents of the top document's origin, and from any other document only where
// the host says the runtime filters requests of every frame (`config.everyFrame`). Elsewhere
// the request would go on to the network, key and all, and such a call fails here instead.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const stringify = JSON.stringify;
const toText = String;
const PromiseCtor = Promise;
const ErrorCtor = Error;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const fallbackSend = uncurry(fallback.send);
const invokeKey = toText(config.invokeKey);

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

const pending = new MapCtor();
let lastId = 0;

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
    const id = answer.id;
    const kind = answer.kind;
    const body = answer.body;
    settle(id, (entry) =>
      base64.settleCall(entry, kind, body, () => new ErrorCtor("the host's answer is of no known kind")),
    );
  });
}

function send(request) {
  if (!channel || request.transport === "custom-scheme") {
    if (!schemeReachable) return new PromiseCtor((resolve, reject) => reject(new ErrorCtor(unreachable)));
    return fallbackSend(fallback, request);
  }
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const kind = request.kind;
    const message = stringify({
      __proto__: null,
      id,
      cmd: request.cmd,
      key: invokeKey,
      kind,
      payload: kind === "bytes" ? base64.encode(request.payload) : request.payload,
      opaque,
      frame: depth > 0,
    });
    mapSet(pending, id, { __proto__: null, resolve, reject });
    try {
      postMessage(webview, message);
    } catch (error) {
      settle(id, (entry) => entry.reject(error));
    }
  });
}

return { __proto__: null, send };
