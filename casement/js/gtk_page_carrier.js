// The page's half of the Linux carrier (see bridge.js): it hands calls to the shell's own
// script world of this document (gtk_isolated.js) as an event on the document and settles
// them on that world's answer events. Both events carry strings only, and nothing secret:
// the bridge key and the calling frame's origin are added in the shell's world, which page
// scripts cannot reach. Run as the body of
//
//   (function (base64) { ...this file... })(<base64.js>)
//
// in the page's world, before page scripts, so that it keeps the natives it needs.
//
// The calls a page makes in one task go together, in one call event at the end of the
// task (a microtask), so that a burst of calls costs one crossing of the worlds and one
// engine message instead of one each; a batch that grows past BATCH_LIMIT characters goes
// at once.
//
// Call event:   the batch's calls one after another, each "<head>\n<payload>": the head
//               JSON of { id, cmd, kind, transport, headers, size }, the payload the
//               arguments' JSON text or the bytes in base64, `size` characters long. The
//               ids of a batch follow each other. Cancelled by the shell's world when it
//               takes the batch.
// Answer event: an answer or an array of answers, each the host's answer message
//               { id, kind: "json" | "bytes" | "rejected", body }, or { id, kind: "failed",
//               body: what failed } from the shell's world.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const CALL_EVENT = "casement-bridge-call";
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
const pending = new MapCtor();
let lastId = 0;

// The calls not yet handed over, and the id of the first of them.
let batch = "";
let batchFirst = 0;

function settle(id, settleWith) {
  const entry = mapGet(pending, id);
  if (entry === undefined) return;
  mapDelete(pending, id);
  settleWith(entry);
}

function deliver(answer) {
  if (answer === null || typeof answer !== "object") return;
  const kind = answer.kind;
  const body = answer.body;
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

function flush() {
  if (batch === "") return;
  const detail = batch;
  const first = batchFirst;
  const last = lastId;
  batch = "";
  const event = new CustomEventCtor(CALL_EVENT, { __proto__: null, cancelable: true, detail });
  // The shell's world takes a batch by cancelling its event, while it is dispatched.
  if (dispatch(doc, event)) {
    for (let id = first; id <= last; id += 1) {
      settle(id, (entry) => entry.reject(new ErrorCtor("the shell's script world did not take the call")));
    }
  }
}

function send(request) {
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const kind = request.kind;
    const payload = kind === "bytes" ? base64.encode(request.payload) : toText(request.payload);
    const head = stringify({
      __proto__: null,
      id,
      cmd: request.cmd,
      kind,
      transport: request.transport,
      headers: request.headers,
      size: payload.length,
    });
    mapSet(pending, id, { __proto__: null, resolve, reject });
    if (batch === "") {
      batchFirst = id;
      atEndOfTask(flush);
    }
    batch += head + "\n" + payload;
    if (batch.length > BATCH_LIMIT) flush();
  });
}

return { __proto__: null, send };
