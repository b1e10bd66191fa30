// The custom-scheme transport of the bridge: a carrier (see bridge.js) that sends a call as
// a POST to the bridge's own address, the command key percent-encoded as the path, the
// arguments as the body, and the headers Content-Type and Casement-Invoke-Key. Run as the
// body of
//
//   (function (config) { ...this file... })({ bridgeAddress, invokeKey });
//
// (invokeKey may be a function that yields the key when a call is sent, for a carrier that
// learns it after page scripts may have run: this file's natives are still taken now.)
//
// in the script world whose fetch carries the call: the page's own world where the engine
// has no other, or the backend's own world, where the page can neither see the key nor
// replace fetch. The engine sets the request's Origin header from the calling document.
// Every call goes this way, whatever transport it asked for.
//
// Plain ES2020 script: no modules, no build step.
"use strict";

const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const create = Object.create;
const getDescriptor = Object.getOwnPropertyDescriptor;
const keysOf = Object.keys;
const PromiseCtor = Promise;
const then = uncurry(Promise.prototype.then);
const nativeFetch = uncurry(fetch);
const fetchThis = globalThis;
const encodeComponent = encodeURIComponent;
const responseStatus = uncurry(getDescriptor(Response.prototype, "status").get);
const responseHeaders = uncurry(getDescriptor(Response.prototype, "headers").get);
const responseJson = uncurry(Response.prototype.json);
const responseBytes = uncurry(Response.prototype.arrayBuffer);
const responseText = uncurry(Response.prototype.text);
const headersGet = uncurry(Headers.prototype.get);
const split = uncurry(String.prototype.split);
const trim = uncurry(String.prototype.trim);
const lowerCase = uncurry(String.prototype.toLowerCase);
const address = String(config.bridgeAddress);
const toKey = String;
const keyOf =
  typeof config.invokeKey === "function"
    ? config.invokeKey
    : ((key) => () => key)(String(config.invokeKey));

function answer(kind, field, value) {
  const made = create(null);
  made.kind = kind;
  made[field] = value;
  return made;
}

function mediaType(response) {
  const value = headersGet(responseHeaders(response), "content-type") || "";
  return lowerCase(trim(split(value, ";")[0]));
}

function send(request) {
  // Caller headers first; the bridge key is the host's to check, and no caller replaces it.
  const headers = create(null);
  headers["content-type"] = request.kind === "bytes" ? "application/octet-stream" : "application/json";
  const extra = request.headers;
  if (extra != null) for (const name of keysOf(extra)) headers[name] = extra[name];
  headers["casement-invoke-key"] = toKey(keyOf());
  let sent;
  try {
    sent = nativeFetch(fetchThis, address + encodeComponent(request.cmd), {
      __proto__: null,
      method: "POST",
      body: request.payload,
      headers,
    });
  } catch (error) {
    return new PromiseCtor((_, reject) => reject(error));
  }
  return then(sent, (response) => {
    if (responseStatus(response) === 200) {
      return mediaType(response) === "application/json"
        ? then(responseJson(response), (value) => answer("json", "value", value))
        : then(responseBytes(response), (value) => answer("bytes", "value", value));
    }
    return then(responseText(response), (text) => answer("rejected", "text", text));
  });
}

return { __proto__: null, send };
