// The `event` command group: named events between pages. A page listens for an event
// (everything of that name, or only what is addressed to its window or web view) and emits
// events to every listener or to one window's or web view's listeners. Events arrive in the
// order they were emitted.
import { invoke, transformCallback, unregisterCallback } from "./core.js";

export type EventTargetKind = "Any" | "AnyLabel" | "App" | "Window" | "Webview" | "WebviewWindow";

/**
 * Where an event is addressed, or what a listener listens as. Every kind but Any and App
 * takes the label of a window or web view.
 */
export interface Target {
  kind: EventTargetKind;
  label?: string;
}

/** What a listener receives. `id` is the listener's own id. */
export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

/** Argument and result shapes of the event group, by command key. */
export interface EventCommands {
  "plugin:event|listen": { args: { event: string; target?: Target; handler: number }; result: number };
  "plugin:event|unlisten": { args: { event: string; eventId: number }; result: null };
  "plugin:event|emit": { args: { event: string; payload?: unknown }; result: null };
  "plugin:event|emit_to": { args: { target: Target; event: string; payload?: unknown }; result: null };
}

type Key = keyof EventCommands;
function call<K extends Key>(key: K, args: EventCommands[K]["args"]): Promise<EventCommands[K]["result"]> {
  return invoke<EventCommands[K]["result"]>(key, args as Record<string, unknown>);
}

/** Stops a listener. Calling it again does nothing. */
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /**
   * What the listener listens as: by default Any, which hears every event of the name that
   * reaches this page. A string is the label of this page's window or web view.
   */
  target?: string | Target;
}

function asTarget(target: string | Target): Target {
  return typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
}

/** Listens for `event`; `handler` gets each event in the order they were emitted. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: EventMessage<T>) => void,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const callback = transformCallback<EventMessage<T>>(handler);
  const args: EventCommands["plugin:event|listen"]["args"] = { event, handler: callback };
  if (options.target !== undefined) args.target = asTarget(options.target);
  let eventId: number;
  try {
    eventId = await call("plugin:event|listen", args);
  } catch (reason) {
    unregisterCallback(callback);
    throw reason;
  }
  let stopped = false;
  return async () => {
    if (stopped) return;
    stopped = true;
    unregisterCallback(callback);
    await call("plugin:event|unlisten", { event, eventId });
  };
}

/** Listens for the next `event` only. */
export async function once<T = unknown>(
  event: string,
  handler: (event: EventMessage<T>) => void,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (message) => {
      if (fired) return;
      fired = true;
      void unlisten?.();
      handler(message);
    },
    options,
  );
  // An event that came before the listen call answered still ends the listener.
  if (fired) await unlisten();
  return unlisten;
}

/** Emits `event` to every listener of it. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const args: EventCommands["plugin:event|emit"]["args"] = { event };
  if (payload !== undefined) args.payload = payload;
  await call("plugin:event|emit", args);
}

/**
 * Emits `event` to the listeners in one window or web view; a string is a label, of a
 * window or a web view.
 */
export async function emitTo(target: string | Target, event: string, payload?: unknown): Promise<void> {
  const args: EventCommands["plugin:event|emit_to"]["args"] = { target: asTarget(target), event };
  if (payload !== undefined) args.payload = payload;
  await call("plugin:event|emit_to", args);
}
