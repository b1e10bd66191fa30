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
// Message transport: the calls of one call event go as one script message to the shell's
// handler, which only this world has, as "<origin>\n<view token>\n<call message>"
// (transport/message.hpp), the call message a batch when there is more than one call; the
// handler's reply is the answer message, or nothing when no call is answered. The origin is
// `self.origin` read here at each event: the engine's origin of this frame's document
// ("null" when it is opaque). The view token is asked for once per document, with a request
// to viewAddress, which the shell answers for the web view the engine says the request came
// from: a message alone does not tell the shell its view (a pop-up's pages send through its
// opener's handler).
// Custom-scheme transport: each call goes through schemeCarrier (scheme_carrier.js) made in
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

function failed(ids, error) {
  const body = error && error.message ? error.message : String(error);
  answer(JSON.stringify(ids.map((id) => ({ id, kind: "failed", body }))));
}

function viaMessage(calls) {
  const ids = calls.map((call) => call.head.id);
  const texts = calls.map(({ head, payload }) =>
    JSON.stringify({ id: head.id, cmd: head.cmd, key: invokeKey, kind: head.kind, payload }),
  );
  const message = texts.length === 1 ? texts[0] : "[" + texts.join(",") + "]";
  const origin = self.origin;
  withView(
    (token) =>
      postMessage(origin + "\n" + token + "\n" + message).then(
        (reply) => {
          // No reply at all: the host dropped every call.
          if (typeof reply === "string") answer(reply);
        },
        (error) => failed(ids, error),
      ),
    (error) => failed(ids, error),
  );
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
  }, (error) => failed([head.id], error));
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
    (head.headers === null || (typeof head.headers === "object" && !Array.isArray(head.headers))) &&
    isSafeInteger(head.size) &&
    head.size >= 0
  );
}

// The calls of a call event; null unless every one of them is well formed.
function callsOf(text) {
  const calls = [];
  let at = 0;
  while (at < text.length) {
    const cut = text.indexOf("\n", at);
    if (cut < 0) return null;
    let head;
    try {
      head = JSON.parse(text.slice(at, cut));
    } catch (_) {
      return null;
    }
    if (!wellFormed(head)) return null;
    const end = cut + 1 + head.size;
    if (end > text.length) return null;
    calls.push({ head, payload: text.slice(cut + 1, end) });
    at = end;
  }
  return calls.length > 0 ? calls : null;
}

document.addEventListener(CALL_EVENT, (event) => {
  const text = event.detail;
  if (typeof text !== "string") return;
  const calls = callsOf(text);
  if (calls === null) return;
  event.preventDefault();
  const viaMessages = [];
  for (const call of calls) {
    if (call.head.transport === "message") {
      viaMessages.push(call);
      continue;
    }
    try {
      viaScheme(call);
    } catch (error) {
      failed([call.head.id], error);
    }
  }
  if (viaMessages.length === 0) return;
  try {
    viaMessage(viaMessages);
  } catch (error) {
    failed(viaMessages.map((call) => call.head.id), error);
  }
});
