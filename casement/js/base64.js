// The page side's half of the message transport's format (transport/message.hpp): standard
// base64 (RFC 4648, with padding) of an ArrayBuffer and back, as the transport carries bytes
// (the engine's own typed-array base64 where it has one, btoa/atob otherwise), and how a
// carrier settles a call from an answer message's kind and body. Run as the
// body of
//
//   (function () { ...this file... })()
//
// in the world that uses it, before page scripts; it keeps the natives it needs.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const applyFunction = Reflect.apply;
const Uint8ArrayCtor = Uint8Array;
const bufferOf = uncurry(
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), "buffer").get,
);
const subarray = uncurry(Uint8Array.prototype.subarray);
const nativeToBase64 = Uint8Array.prototype.toBase64;
const nativeFromBase64 = Uint8Array.fromBase64;
const btoaNative = btoa;
const atobNative = atob;
const fromCharCodes = String.fromCharCode;
const charCodeAt = uncurry(String.prototype.charCodeAt);
const ErrorCtor = Error;
const toText = String;

function encode(buffer) {
  const bytes = new Uint8ArrayCtor(buffer);
  if (nativeToBase64) return applyFunction(nativeToBase64, bytes, []);
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += applyFunction(fromCharCodes, null, subarray(bytes, at, at + 0x8000));
  }
  return btoaNative(binary);
}

// Throws an Error for text that is not base64.
function decode(text) {
  try {
    if (nativeFromBase64) return bufferOf(applyFunction(nativeFromBase64, Uint8ArrayCtor, [text]));
    const binary = atobNative(text);
    const bytes = new Uint8ArrayCtor(binary.length);
    for (let at = 0; at < binary.length; at += 1) bytes[at] = charCodeAt(binary, at);
    return bufferOf(bytes);
  } catch (_) {
    throw new ErrorCtor("the bytes are not valid base64");
  }
}

// The carrier's answer (see bridge.js) for an answer message's kind and body; null for a
// kind the host does not send. Throws for bytes that are not base64.
function result(kind, body) {
  if (kind === "json") return { __proto__: null, kind, value: body };
  if (kind === "bytes") return { __proto__: null, kind, value: decode(toText(body)) };
  if (kind === "rejected") return { __proto__: null, kind, text: toText(body) };
  return null;
}

// Settles a carrier's pending call, { resolve, reject }, with an answer message's kind and
// body; a kind the host does not send rejects with the Error that unknown(body) makes.
function settleCall(entry, kind, body, unknown) {
  let answer;
  try {
    answer = result(kind, body);
  } catch (error) {
    return entry.reject(error);
  }
  if (answer === null) entry.reject(unknown(body));
  else entry.resolve(answer);
}

return { __proto__: null, encode, decode, settleCall };
