// The shell's half of the Linux carrier, in a script world of the shell's own that the
// engine runs in every frame at document start: page scripts share this document's DOM but
// none of this world's objects, so they can neither read the bridge key held here nor
// change what this world reads as its frame's origin. It takes the call events of the
// page's half (gtk_page_carrier.js, which says what the events carry) and answers each with
// an answer event. Run as the body of
//
//   (function (config, schemeCarrier, base64) { ...this file... })(
//     { invokeKey, handler, viewAddress }, <scheme_carrier.js>, <base64.js>)
//
// Message transport: one script message to the shell's handler, which only this world has,
// as "<origin>\n<view token>\n<call message>" (transport/message.hpp); the handler's reply
// is the answer message, or nothing for a dropped call. The origin is `self.origin` read
// here at each call: the engine's origin of this frame's document ("null" when it is
// opaque). The view token is asked for once per document, with a request to viewAddress,
// which the shell answers for the web view the engine says the request came from: a
// message alone does not tell the shell its view (a pop-up's pages send through its
// opener's handler).
// Custom-scheme transport: the call goes through schemeCarrier (scheme_carrier.js) made in
// this world, whose fetch the page's Content-Security-Policy does not govern either.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const CALL_EVENT = "casement-bridge-call";
const ANSWER_EVENT = "casement-bridge-answer";

const handler = window.webkit.messageHandlers[String(config.handler)];
const postMessage = handler.postMessage.bind(handler);
const invokeKey = String(config.invokeKey);
const viewAddress = String(config.viewAddress);
const isSafeInteger = Number.isSafeInteger;
let viewToken = null;

// A promise of this document's view token; asked again after a failure.
function view() {
  if (viewToken === null) {
    viewToken = fetch(viewAddress, { method: "POST", headers: { "casement-invoke-key": invokeKey } })
      .then((response) => {
        if (response.status !== 200) throw new Error("the shell did not name this web view");
        return response.text();
      });
    viewToken.catch(() => {
      viewToken = null;
    });
  }
  return viewToken;
}

function answer(text) {
  document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: text }));
}

function failed(id, error) {
  const detail = error && error.message ? error.message : String(error);
  answer(JSON.stringify({ id, kind: "failed", body: detail }));
}

function viaMessage(id, head, payload) {
  const call = JSON.stringify({ id, cmd: head.cmd, key: invokeKey, kind: head.kind, payload });
  const origin = self.origin;
  view()
    .then((token) => postMessage(origin + "\n" + token + "\n" + call))
    .then(
      (reply) => {
        // No reply at all: the host dropped the call.
        if (typeof reply === "string") answer(reply);
      },
      (error) => failed(id, error),
    );
}

function viaScheme(id, head, payload) {
  const bytes = head.kind === "bytes";
  const request = {
    cmd: head.cmd,
    kind: head.kind,
    payload: bytes ? base64.decode(payload) : payload,
    transport: "custom-scheme",
    headers: head.headers,
  };
  schemeCarrier.send(request).then((reply) => {
    const kind = reply.kind;
    let body = kind === "rejected" ? reply.text : reply.value;
    if (kind === "bytes") body = base64.encode(body);
    answer(JSON.stringify({ id, kind, body }));
  }, (error) => failed(id, error));
}

function wellFormed(head) {
  return (
    head !== null &&
    typeof head === "object" &&
    isSafeInteger(head.id) &&
    head.id > 0 &&
    typeof head.cmd === "string" &&
    (head.kind === "json" || head.kind === "bytes") &&
    (head.transport === "message" || head.transport === "custom-scheme") &&
    (head.headers === null || (typeof head.headers === "object" && !Array.isArray(head.headers)))
  );
}

document.addEventListener(CALL_EVENT, (event) => {
  const text = event.detail;
  if (typeof text !== "string") return;
  const cut = text.indexOf("\n");
  if (cut < 0) return;
  let head;
  try {
    head = JSON.parse(text.slice(0, cut));
  } catch (_) {
    return;
  }
  if (!wellFormed(head)) return;
  event.preventDefault();
  const payload = text.slice(cut + 1);
  try {
    if (head.transport === "custom-scheme") viaScheme(head.id, head, payload);
    else viaMessage(head.id, head, payload);
  } catch (error) {
    failed(head.id, error);
  }
});
