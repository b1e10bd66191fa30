// Window commands of the `window` command group. Each takes the target window's label,
// by default the window holding this page.
import { currentWindowLabel, invoke } from "./core.js";

/** A size in physical (device) pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** The size of the window's client area, in physical pixels. */
export async function innerSize(label: string = currentWindowLabel()): Promise<PhysicalSize> {
  return await invoke<PhysicalSize>("plugin:window|inner_size", { label });
}

/** Maximizes the window, or restores it when it is maximized. */
export async function toggleMaximize(label: string = currentWindowLabel()): Promise<void> {
  await invoke<null>("plugin:window|internal_toggle_maximize", { label });
}
