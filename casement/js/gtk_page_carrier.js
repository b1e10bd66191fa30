// The page's half of the Linux carrier (see bridge.js). Message calls go to the bridge's web
// process extension (web_extension/bridge_extension.cpp) through the native function it
// defines in this document's page world, which this half takes for itself, and removes,
// before page scripts run; the extension adds the calling frame's origin as the engine
// gives it, and the program knows the web view from the engine. Custom-scheme calls go to
// the shell's script world of this document (gtk_isolated.js), which holds the bridge key,
// as events on the document, and are settled on that world's answer events; the events carry
// strings only, and nothing secret. Run as the body of
//
//   (function (base64) { ...this file... })(<base64.js>)
//
// in the page's world, before page scripts, so that it keeps the natives it needs.
//
// Message transport: this half writes the calls in the host's own call format
// (transport/message.hpp), without a bridge key. The calls a page makes in one task go
// together, as one batch at the end of the task (a microtask), so that a burst of calls
// costs one message instead of one each; a batch that grows past BATCH_LIMIT characters
// goes at once. The native's callback gets (answer message or "" for none, false), or
// (what failed, true), which fails every call of the batch.
//
// Scheme event: one custom-scheme call, "<head>\n<payload>": the head JSON of
//               { id, cmd, kind, headers, size }, the payload the arguments' JSON text or
//               the bytes in base64, `size` characters long.
// Answer event: the host's answer message { id, kind: "json" | "bytes" | "rejected", body },
//               or { id, kind: "failed", body: what failed } from the shell's world.
// The shell's world takes a scheme event by cancelling it.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const NATIVE = "__casement_bridge_native__";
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
const PromiseCtor = Promise;
const ErrorCtor = Error;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const native = typeof self[NATIVE] === "function" ? self[NATIVE] : null;
delete self[NATIVE];
const pending = new MapCtor();
let lastId = 0;

// The message calls not yet handed over: their JSON texts joined by commas, how many, the
// id of the first, and the batch's number, which each of their pending entries holds: a
// scheme call made in the same task takes an id among theirs, and is not the batch's to
// fail.
let batch = "";
let batchSize = 0;
let batchFirst = 0;
let batchNumber = 0;

function settle(id, settleWith) {
  const entry = mapGet(pending, id);
  if (entry === undefined) return;
  mapDelete(pending, id);
  settleWith(entry);
}

function fail(id, error) {
  settle(id, (entry) => entry.reject(error));
}

function failBatch(number, first, last, error) {
  for (let id = first; id <= last; id += 1) {
    const entry = mapGet(pending, id);
    if (entry === undefined || entry.batch !== number) continue;
    mapDelete(pending, id);
    entry.reject(error);
  }
}

function deliver(answer) {
  if (answer === null || typeof answer !== "object") return;
  // "failed": the shell's world says what failed.
  settle(answer.id, (entry) => base64.settleCall(entry, answer.kind, answer.body, (text) => new ErrorCtor(toText(text))));
}

// An answer message: one answer or an array of them.
function deliverAll(text) {
  let answers;
  try {
    answers = parse(text);
  } catch (_) {
    return;
  }
  if (!isArray(answers)) return deliver(answers);
  for (let at = 0; at < answers.length; at += 1) deliver(answers[at]);
}

function onAnswer(event) {
  const text = detailOf(event);
  if (typeof text === "string") deliverAll(text);
}
listen(doc, ANSWER_EVENT, onAnswer);

// Dispatches an event for the shell's world; false when that world did not take it. The
// answer's listener is added again first: document.open() (a frame's first about:blank
// written by its parent) erases the document's listeners, and adding the same listener
// twice adds it once.
function handOver(type, detail) {
  listen(doc, ANSWER_EVENT, onAnswer);
  return !dispatch(doc, new CustomEventCtor(type, { __proto__: null, cancelable: true, detail }));
}

function notTaken() {
  return new ErrorCtor("the shell's script world did not take the call");
}

function notLoaded() {
  return new ErrorCtor("the shell's web process extension is not loaded");
}

function refused() {
  return new ErrorCtor("the calling document is no longer its frame's");
}

function flush() {
  if (batchSize === 0) return;
  const number = batchNumber;
  const first = batchFirst;
  const last = lastId;
  const calls = batchSize === 1 ? batch : "[" + batch + "]";
  batch = "";
  batchSize = 0;
  batchNumber += 1;
  const failAll = (error) => failBatch(number, first, last, error);
  const answered = (text, failed) => {
    if (failed) failAll(new ErrorCtor(toText(text)));
    else if (text !== "") deliverAll(text);
  };
  let sent = false;
  try {
    sent = native !== null && native(calls, answered);
  } catch (error) {
    return failAll(error);
  }
  // A text: the extension refused the message unsent, and says why.
  if (typeof sent === "string") return failAll(new ErrorCtor(sent));
  if (!sent) failAll(native === null ? notLoaded() : refused());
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
  if (!handOver(SCHEME_EVENT, head + "\n" + payload)) fail(id, notTaken());
}

function send(request) {
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const bytes = request.kind === "bytes";
    const payload = bytes ? base64.encode(request.payload) : toText(request.payload);
    const entry = { __proto__: null, resolve, reject, batch: -1 };
    mapSet(pending, id, entry);
    if (request.transport !== "message") return viaScheme(id, request, payload);
    // The call in the host's format; base64 needs no escaping in a JSON string.
    const call =
      '{"id":' + id + ',"cmd":' + stringify(toText(request.cmd)) +
      (bytes ? ',"kind":"bytes","payload":"' + payload + '"}' : ',"kind":"json","payload":' + stringify(payload) + "}");
    entry.batch = batchNumber;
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
