// The page's half of the Linux carrier (see bridge.js): it hands calls to the shell's own
// script world of this document (gtk_isolated.js) as events on the document and settles
// them on that world's answer events. The events carry strings only, and nothing secret:
// the bridge key and the calling frame's origin are added in the shell's world, which page
// scripts cannot reach. Run as the body of
//
//   (function (base64) { ...this file... })(<base64.js>)
//
// in the page's world, before page scripts, so that it keeps the natives it needs.
//
// Message transport: this half writes the calls in the host's own call format
// (transport/message.hpp), without a bridge key, so that the shell's world only has to put
// its frame's origin, its view's token and the key in front and send them on: a call costs
// that world no parsing at all. The calls a page makes in one task go together, as one
// batch at the end of the task (a microtask), so that a burst of calls costs one crossing
// of the worlds and one engine message instead of one each; a batch that grows past
// BATCH_LIMIT characters goes at once.
//
// Call event:   "<first id>,<last id>\n<call message>", the call message one call's JSON,
//               or the JSON array of a batch's calls, whose ids follow each other.
// Scheme event: one custom-scheme call, "<head>\n<payload>": the head JSON of
//               { id, cmd, kind, headers, size }, the payload the arguments' JSON text or
//               the bytes in base64, `size` characters long.
// Answer event: an answer or an array of answers, each the host's answer message
//               { id, kind: "json" | "bytes" | "rejected", body }, or a failure from the
//               shell's world: { id, kind: "failed", body: what failed } for a scheme call,
//               { range: "<first id>,<last id>", kind: "failed", body } for a call event.
// The shell's world takes a call or scheme event by cancelling it.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const CALL_EVENT = "casement-bridge-call";
const SCHEME_EVENT = "casement-bridge-scheme-call";
const ANSWER_EVENT = "casement-bridge-answer";
const BATCH_LIMIT = 1 << 20;

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const getDescriptor = Object.getOwnPropertyDescriptor;
const doc = document;
const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
const listen = uncurry(EventTarget.prototype.addEventListener);
const CustomEventCtor = CustomEvent;
const detailOf = uncurry(getDescriptor(CustomEvent.prototype, "detail").get);
const atEndOfTask = queueMicrotask;
const parse = JSON.parse;
const stringify = JSON.stringify;
const isArray = Array.isArray;
const toText = String;
const toNumber = Number;
const isSafeInteger = Number.isSafeInteger;
const indexOf = uncurry(String.prototype.indexOf);
const slice = uncurry(String.prototype.slice);
const PromiseCtor = Promise;
const ErrorCtor = Error;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const pending = new MapCtor();
let lastId = 0;

// The message calls not yet handed over (their JSON texts joined by commas), how many, and
// the id of the first of them.
let batch = "";
let batchSize = 0;
let batchFirst = 0;

function settle(id, settleWith) {
  const entry = mapGet(pending, id);
  if (entry === undefined) return;
  mapDelete(pending, id);
  settleWith(entry);
}

function failAll(first, last, error) {
  for (let id = first; id <= last; id += 1) settle(id, (entry) => entry.reject(error));
}

function deliver(answer) {
  if (answer === null || typeof answer !== "object") return;
  const kind = answer.kind;
  const body = answer.body;
  if (kind === "failed" && typeof answer.range === "string") {
    // The shell's world could not send a call event: every call of it fails.
    const cut = indexOf(answer.range, ",");
    const first = toNumber(slice(answer.range, 0, cut));
    const last = toNumber(slice(answer.range, cut + 1));
    if (cut > 0 && isSafeInteger(first) && isSafeInteger(last) && last - first < 1e6) {
      failAll(first, last, new ErrorCtor(toText(body)));
    }
    return;
  }
  // "failed": the shell's world says what failed.
  settle(answer.id, (entry) => base64.settleCall(entry, kind, body, (text) => new ErrorCtor(toText(text))));
}

listen(doc, ANSWER_EVENT, (event) => {
  const text = detailOf(event);
  if (typeof text !== "string") return;
  let answers;
  try {
    answers = parse(text);
  } catch (_) {
    return;
  }
  if (!isArray(answers)) return deliver(answers);
  for (let at = 0; at < answers.length; at += 1) deliver(answers[at]);
});

// Dispatches an event for the shell's world; false when that world did not take it.
function handOver(type, detail) {
  return !dispatch(doc, new CustomEventCtor(type, { __proto__: null, cancelable: true, detail }));
}

function notTaken() {
  return new ErrorCtor("the shell's script world did not take the call");
}

function flush() {
  if (batchSize === 0) return;
  const first = batchFirst;
  const last = lastId;
  const calls = batchSize === 1 ? batch : "[" + batch + "]";
  batch = "";
  batchSize = 0;
  if (!handOver(CALL_EVENT, first + "," + last + "\n" + calls)) failAll(first, last, notTaken());
}

function viaScheme(id, request, payload) {
  const head = stringify({
    __proto__: null,
    id,
    cmd: request.cmd,
    kind: request.kind,
    headers: request.headers,
    size: payload.length,
  });
  if (!handOver(SCHEME_EVENT, head + "\n" + payload)) failAll(id, id, notTaken());
}

function send(request) {
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const bytes = request.kind === "bytes";
    const payload = bytes ? base64.encode(request.payload) : toText(request.payload);
    mapSet(pending, id, { __proto__: null, resolve, reject });
    if (request.transport !== "message") return viaScheme(id, request, payload);
    // The call in the host's format; base64 needs no escaping in a JSON string.
    const call =
      '{"id":' + id + ',"cmd":' + stringify(toText(request.cmd)) +
      (bytes ? ',"kind":"bytes","payload":"' + payload + '"}' : ',"kind":"json","payload":' + stringify(payload) + "}");
    if (batchSize === 0) {
      batchFirst = id;
      batch = call;
      atEndOfTask(flush);
    } else {
      batch += "," + call;
    }
    batchSize += 1;
    if (batch.length > BATCH_LIMIT) flush();
  });
}

return { __proto__: null, send };
