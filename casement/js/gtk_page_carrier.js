// The page's half of the Linux carrier (see bridge.js): it hands each call to the shell's
// own script world of this document (gtk_isolated.js) as an event on the document and
// settles the call on that world's answer event. Both events carry strings only, and
// nothing secret: the bridge key and the calling frame's origin are added in the shell's
// world, which page scripts cannot reach. Run as the body of
//
//   (function (base64) { ...this file... })(<base64.js>)
//
// in the page's world, before page scripts, so that it keeps the natives it needs.
//
// Call event:   "<head>\n<payload>", the head JSON of { id, cmd, kind, transport, headers },
//               the payload the arguments' JSON text, or the bytes in base64; cancelled
//               by the shell's world when it takes the call.
// Answer event: the host's answer message, { id, kind: "json" | "bytes" | "rejected", body },
//               or { id, kind: "failed", body: what failed } from the shell's world.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const CALL_EVENT = "casement-bridge-call";
const ANSWER_EVENT = "casement-bridge-answer";

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const getDescriptor = Object.getOwnPropertyDescriptor;
const doc = document;
const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
const listen = uncurry(EventTarget.prototype.addEventListener);
const CustomEventCtor = CustomEvent;
const detailOf = uncurry(getDescriptor(CustomEvent.prototype, "detail").get);
const parse = JSON.parse;
const stringify = JSON.stringify;
const toText = String;
const PromiseCtor = Promise;
const ErrorCtor = Error;
const MapCtor = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const pending = new MapCtor();
let lastId = 0;

function settle(id, settleWith) {
  const entry = mapGet(pending, id);
  if (entry === undefined) return;
  mapDelete(pending, id);
  settleWith(entry);
}

listen(doc, ANSWER_EVENT, (event) => {
  const text = detailOf(event);
  if (typeof text !== "string") return;
  let answer;
  try {
    answer = parse(text);
  } catch (_) {
    return;
  }
  if (answer === null || typeof answer !== "object") return;
  const kind = answer.kind;
  const body = answer.body;
  settle(answer.id, (entry) => {
    if (kind === "json") {
      entry.resolve({ __proto__: null, kind, value: body });
    } else if (kind === "bytes") {
      try {
        entry.resolve({ __proto__: null, kind, value: base64.decode(toText(body)) });
      } catch (error) {
        entry.reject(error);
      }
    } else if (kind === "rejected") {
      entry.resolve({ __proto__: null, kind, text: toText(body) });
    } else {
      entry.reject(new ErrorCtor(toText(body)));
    }
  });
});

function send(request) {
  return new PromiseCtor((resolve, reject) => {
    lastId += 1;
    const id = lastId;
    const kind = request.kind;
    const head = stringify({
      __proto__: null,
      id,
      cmd: request.cmd,
      kind,
      transport: request.transport,
      headers: request.headers,
    });
    const payload = kind === "bytes" ? base64.encode(request.payload) : request.payload;
    mapSet(pending, id, { __proto__: null, resolve, reject });
    const event = new CustomEventCtor(CALL_EVENT, {
      __proto__: null,
      cancelable: true,
      detail: head + "\n" + payload,
    });
    // The shell's world takes a call by cancelling its event, while it is dispatched.
    if (dispatch(doc, event)) {
      settle(id, (entry) => entry.reject(new ErrorCtor("the shell's script world did not take the call")));
    }
  });
}

return { __proto__: null, send };
