// The `webview` command group: the web views that exist, their bounds, and the inspector.
import { currentWebviewLabel, invoke } from "./core.js";
import type { PhysicalPosition, PhysicalSize } from "./window.js";

export interface WebviewInfo {
  windowLabel: string;
  label: string;
}

export interface WebviewTarget {
  /** null or absent: the caller's own web view. */
  label?: string | null;
}

/** Argument and result shapes of the webview group, by command key. */
export interface WebviewCommands {
  "plugin:webview|get_all_webviews": { args: {}; result: WebviewInfo[] };
  "plugin:webview|webview_position": { args: WebviewTarget; result: PhysicalPosition };
  "plugin:webview|webview_size": { args: WebviewTarget; result: PhysicalSize };
  "plugin:webview|internal_toggle_devtools": { args: WebviewTarget; result: null };
}

type Key = keyof WebviewCommands;
function call<K extends Key>(key: K, args: WebviewCommands[K]["args"]): Promise<WebviewCommands[K]["result"]> {
  return invoke<WebviewCommands[K]["result"]>(key, args as Record<string, unknown>);
}

export async function getAllWebviews(): Promise<WebviewInfo[]> {
  return call("plugin:webview|get_all_webviews", {});
}

/** The web view's position inside its window's client area. */
export async function webviewPosition(label: string | null = currentWebviewLabel()): Promise<PhysicalPosition> {
  return call("plugin:webview|webview_position", { label });
}

export async function webviewSize(label: string | null = currentWebviewLabel()): Promise<PhysicalSize> {
  return call("plugin:webview|webview_size", { label });
}

/** Opens or closes the engine's inspector (development builds; release builds ignore it). */
export async function toggleDevtools(label: string | null = currentWebviewLabel()): Promise<void> {
  await call("plugin:webview|internal_toggle_devtools", { label });
}
