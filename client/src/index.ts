// Entry point: the bridge primitives and every command group's wrappers.
export {
  Channel,
  currentWebviewLabel,
  currentWindowLabel,
  invoke,
  isHost,
  transformCallback,
  unregisterCallback,
} from "./core.js";
export type { CasementInternals, InvokeArgs, InvokeOptions } from "./core.js";
export * from "./app.js";
export * from "./window.js";
export * from "./webview.js";
export * from "./path.js";
export * from "./image.js";
export * from "./resources.js";
export * from "./menu.js";
export * from "./event.js";
export * from "./app-listeners.js";
