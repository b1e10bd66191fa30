// Calls into the desktop shell through the internals object that the shell's bridge script
// puts on every page before page scripts run.

/** Arguments of a command: JSON-serialisable data, or raw bytes sent as they are. */
export type InvokeArgs =
  | { [key: string]: unknown }
  | unknown[]
  | string
  | number
  | boolean
  | null
  | ArrayBuffer
  | ArrayBufferView;

export interface InvokeOptions {
  /** Extra request headers for the call. The bridge's own key header cannot be replaced. */
  headers?: HeadersInit;
}

/** What the bridge script defines on `window.__CASEMENT_INTERNALS__`. */
export interface CasementInternals {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  channel(onmessage: (message: unknown) => void): { readonly id: number; close(): void };
  readonly metadata: {
    /** null in a web view that is in no window of the shell's (a pop-up). */
    readonly currentWindow: { readonly label: string | null };
    readonly currentWebview: { readonly windowLabel: string | null; readonly label: string | null };
  };
  readonly __CASEMENT_PATTERN__: { readonly pattern: string };
}

declare global {
  // eslint-disable-next-line no-var
  var __CASEMENT_INTERNALS__: CasementInternals | undefined;
}

/** Whether the page runs inside the desktop shell. */
export function isHost(): boolean {
  return globalThis.__CASEMENT_INTERNALS__ !== undefined;
}

// Looked up on each use rather than at import, so a module loaded before the bridge
// (or outside the shell) fails per call instead of at import.
function internals(): CasementInternals {
  const found = globalThis.__CASEMENT_INTERNALS__;
  if (found === undefined) {
    throw new Error("not running inside the desktop shell: the script bridge is missing");
  }
  return found;
}

/**
 * Calls a host command by its key, e.g. `plugin:window|inner_size`. Resolves with the
 * command's JSON result (or an ArrayBuffer for a binary answer); rejects with the host's
 * rejection text, a string, when the host refuses or the command fails.
 */
export function invoke<T = unknown>(
  cmd: string,
  args: InvokeArgs = {},
  options: InvokeOptions = {},
): Promise<T> {
  let bridge: CasementInternals;
  try {
    bridge = internals();
  } catch (error) {
    return Promise.reject(error);
  }
  return bridge.invoke(cmd, args, options) as Promise<T>;
}

/** Registers a function the host can call back by the returned id. */
export function transformCallback<T = unknown>(
  callback: (payload: T) => void,
  once = false,
): number {
  return internals().transformCallback(callback as (payload: unknown) => void, once);
}

/** Forgets a callback registered with {@link transformCallback}. */
export function unregisterCallback(id: number): void {
  internals().unregisterCallback(id);
}

/**
 * Label of the window that holds this page; null when it is in no window of the shell's (a
 * pop-up), whose calls the shell refuses as a window without a label's.
 */
export function currentWindowLabel(): string | null {
  return internals().metadata.currentWindow.label ?? null;
}

/** Label of the web view that shows this page; null as for {@link currentWindowLabel}. */
export function currentWebviewLabel(): string | null {
  return internals().metadata.currentWebview.label ?? null;
}

/**
 * A stream of messages from the host, handed over in the order the host sent them. Pass
 * its `id` to a command that streams; messages that arrive before `onmessage` is set are
 * kept and handed over once it is.
 */
export class Channel<T = unknown> {
  readonly #channel: { readonly id: number; close(): void };
  #handler: ((message: T) => void) | undefined;
  #backlog: T[] = [];

  constructor(onmessage?: (message: T) => void) {
    this.#handler = onmessage;
    this.#channel = internals().channel((message) => this.#deliver(message as T));
  }

  get id(): number {
    return this.#channel.id;
  }

  set onmessage(handler: (message: T) => void) {
    this.#handler = handler;
    const waiting = this.#backlog;
    this.#backlog = [];
    for (const message of waiting) handler(message);
  }

  get onmessage(): ((message: T) => void) | undefined {
    return this.#handler;
  }

  /** Stops delivery; the host's further messages on this channel are dropped. */
  close(): void {
    this.#channel.close();
    this.#backlog = [];
  }

  #deliver(message: T): void {
    if (this.#handler === undefined) {
      this.#backlog.push(message);
    } else {
      this.#handler(message);
    }
  }
}
