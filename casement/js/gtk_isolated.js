// The shell's half of the Linux carrier, in a script world of the shell's own that the
// engine runs in every frame at document start: page scripts share this document's DOM but
// none of this world's objects, so they can neither read the bridge key held here nor
// change what this world reads as its frame's origin. It takes the call events of the
// page's half (gtk_page_carrier.js, which says what the events carry) and answers them with
// answer events. Run as the body of
//
//   (function (config, schemeCarrier, base64) { ...this file... })(
//     { invokeKey, handler, viewAddress }, <scheme_carrier.js>, <base64.js>)
//
// Message transport: a call event's calls, already in the host's call format, go as one
// script message to the shell's handler, which only this world has, as
// "<origin>\n<view token>\n<bridge key>\n<call message>" (transport/message.hpp); the
// handler's reply is the answer message, or nothing when no call is answered. This world
// parses nothing of the calls: whatever a page script puts into a call event, the host reads
// it as this frame's, with this world's key. The origin is `self.origin` read here at each
// event: the engine's origin of this frame's document ("null" when it is opaque). The view
// token is asked for once per document, with a request to viewAddress, which the shell
// answers for the web view the engine says the request came from: a message alone does not
// tell the shell its view (a pop-up's pages send through its opener's handler).
// Custom-scheme transport: each call goes through schemeCarrier (scheme_carrier.js) made in
// this world, whose fetch the page's Content-Security-Policy does not govern either.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const CALL_EVENT = "casement-bridge-call";
const SCHEME_EVENT = "casement-bridge-scheme-call";
const ANSWER_EVENT = "casement-bridge-answer";

const handler = window.webkit.messageHandlers[String(config.handler)];
const postMessage = handler.postMessage.bind(handler);
const invokeKey = String(config.invokeKey);
const viewAddress = String(config.viewAddress);
const isSafeInteger = Number.isSafeInteger;
// This document's view token once the shell has named it, and the question while it is
// open; asked again after a failure.
let viewToken = null;
let viewQuestion = null;

function withView(then, fail) {
  if (viewToken !== null) return then(viewToken);
  if (viewQuestion === null) {
    viewQuestion = fetch(viewAddress, { method: "POST", headers: { "casement-invoke-key": invokeKey } })
      .then((response) => {
        if (response.status !== 200) throw new Error("the shell did not name this web view");
        return response.text();
      })
      .then((token) => {
        viewToken = token;
        return token;
      });
    viewQuestion.catch(() => {
      viewQuestion = null;
    });
  }
  viewQuestion.then(then, fail);
}

function answer(text) {
  document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: text }));
}

function bodyOf(error) {
  return error && error.message ? error.message : String(error);
}

function failed(id, error) {
  answer(JSON.stringify({ id, kind: "failed", body: bodyOf(error) }));
}

// `range` is a call event's "<first id>,<last id>": the page's half fails all of them.
function failedRange(range, error) {
  answer(JSON.stringify({ range, kind: "failed", body: bodyOf(error) }));
}

function replied(reply) {
  // No reply at all: the host dropped every call.
  if (typeof reply === "string") answer(reply);
}

function viaMessage(range, calls) {
  const origin = self.origin;
  const fail = (error) => failedRange(range, error);
  withView((token) => postMessage(origin + "\n" + token + "\n" + invokeKey + "\n" + calls).then(replied, fail), fail);
}

function viaScheme({ head, payload }) {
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
    answer(JSON.stringify({ id: head.id, kind, body }));
  }, (error) => failed(head.id, error));
}

function wellFormed(head) {
  return (
    head !== null &&
    typeof head === "object" &&
    isSafeInteger(head.id) &&
    head.id > 0 &&
    typeof head.cmd === "string" &&
    (head.kind === "json" || head.kind === "bytes") &&
    (head.headers === null || (typeof head.headers === "object" && !Array.isArray(head.headers))) &&
    isSafeInteger(head.size) &&
    head.size >= 0
  );
}

// The call of a scheme event; null unless it is well formed.
function callOf(text) {
  const cut = text.indexOf("\n");
  if (cut < 0) return null;
  let head;
  try {
    head = JSON.parse(text.slice(0, cut));
  } catch (_) {
    return null;
  }
  if (!wellFormed(head) || cut + 1 + head.size !== text.length) return null;
  return { head, payload: text.slice(cut + 1) };
}

document.addEventListener(CALL_EVENT, (event) => {
  const text = event.detail;
  if (typeof text !== "string") return;
  const cut = text.indexOf("\n");
  if (cut < 0) return;
  event.preventDefault();
  const range = text.slice(0, cut);
  try {
    viaMessage(range, text.slice(cut + 1));
  } catch (error) {
    failedRange(range, error);
  }
});

document.addEventListener(SCHEME_EVENT, (event) => {
  const text = event.detail;
  if (typeof text !== "string") return;
  const call = callOf(text);
  if (call === null) return;
  event.preventDefault();
  try {
    viaScheme(call);
  } catch (error) {
    failed(call.head.id, error);
  }
});
