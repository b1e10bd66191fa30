// The shell's half of the Linux carrier's custom-scheme transport, in a script world of the
// shell's own that the engine runs in every frame at document start: page scripts share
// this document's DOM but none of this world's objects, so they can read neither the bridge
// key held in it nor anything it sends. It takes the scheme events of the page's
// half (gtk_page_carrier.js, which says what the events carry) and answers them with answer
// events; each call goes through schemeCarrier (scheme_carrier.js) made in this world, whose
// fetch the page's Content-Security-Policy does not govern. (Message calls do not pass
// through this world: the page's half hands them to the bridge's web process extension.)
// Run as the body of
//
//   (function (schemeCarrier, base64) { ...this file... })(<scheme_carrier.js>, <base64.js>)
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const SCHEME_EVENT = "casement-bridge-scheme-call";
const ANSWER_EVENT = "casement-bridge-answer";

const isSafeInteger = Number.isSafeInteger;
const DOCUMENT_HEADER = "casement-document";
// The web process extension's function naming this frame's document in the page's world, so
// that the program can address what it sends back to the calls made here; defined in this
// world alone, before any script of it runs.
const nameDocument = typeof self.__casement_document__ === "function" ? self.__casement_document__ : null;
delete self.__casement_document__;

function answer(text) {
  document.dispatchEvent(new CustomEvent(ANSWER_EVENT, { detail: text }));
}

function bodyOf(error) {
  return error && error.message ? error.message : String(error);
}

function failed(id, error) {
  answer(JSON.stringify({ id, kind: "failed", body: bodyOf(error) }));
}

function viaScheme({ head, payload }) {
  const bytes = head.kind === "bytes";
  // The caller's headers, but never a document of its choosing: only this world names it.
  const headers = {};
  if (head.headers !== null) {
    for (const name of Object.keys(head.headers)) {
      if (name.toLowerCase() !== DOCUMENT_HEADER) headers[name] = head.headers[name];
    }
  }
  const token = nameDocument !== null ? nameDocument() : "";
  if (token !== "") headers[DOCUMENT_HEADER] = token;
  const request = {
    cmd: head.cmd,
    kind: head.kind,
    payload: bytes ? base64.decode(payload) : payload,
    transport: "custom-scheme",
    headers,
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
