// The `window` command group: queries of a window's real state, and the maximise toggle.
// Each takes the target window's label, by default the window holding this page.
import { currentWindowLabel, invoke } from "./core.js";

/** A size in physical (device) pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** A position in physical (device) pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

/** A display, in physical pixels, with its scale factor. */
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export type Theme = "light" | "dark";

/** The arguments of every window query: the window, by default the caller's. */
export interface WindowTarget {
  /** null or absent: the caller's own window. */
  label?: string | null;
}

/** Argument and result shapes of the window group, by command key. */
export interface WindowCommands {
  "plugin:window|get_all_windows": { args: {}; result: string[] };
  "plugin:window|scale_factor": { args: WindowTarget; result: number };
  "plugin:window|inner_position": { args: WindowTarget; result: PhysicalPosition };
  "plugin:window|outer_position": { args: WindowTarget; result: PhysicalPosition };
  "plugin:window|inner_size": { args: WindowTarget; result: PhysicalSize };
  "plugin:window|outer_size": { args: WindowTarget; result: PhysicalSize };
  "plugin:window|is_fullscreen": { args: WindowTarget; result: boolean };
  "plugin:window|is_minimized": { args: WindowTarget; result: boolean };
  "plugin:window|is_maximized": { args: WindowTarget; result: boolean };
  "plugin:window|is_focused": { args: WindowTarget; result: boolean };
  "plugin:window|is_decorated": { args: WindowTarget; result: boolean };
  "plugin:window|is_resizable": { args: WindowTarget; result: boolean };
  "plugin:window|is_maximizable": { args: WindowTarget; result: boolean };
  "plugin:window|is_minimizable": { args: WindowTarget; result: boolean };
  "plugin:window|is_closable": { args: WindowTarget; result: boolean };
  "plugin:window|is_visible": { args: WindowTarget; result: boolean };
  "plugin:window|is_enabled": { args: WindowTarget; result: boolean };
  "plugin:window|title": { args: WindowTarget; result: string };
  "plugin:window|current_monitor": { args: WindowTarget; result: Monitor | null };
  "plugin:window|primary_monitor": { args: {}; result: Monitor | null };
  "plugin:window|monitor_from_point": { args: PhysicalPosition; result: Monitor | null };
  "plugin:window|available_monitors": { args: {}; result: Monitor[] };
  "plugin:window|cursor_position": { args: {}; result: PhysicalPosition };
  "plugin:window|theme": { args: WindowTarget; result: Theme };
  "plugin:window|is_always_on_top": { args: WindowTarget; result: boolean };
  "plugin:window|activity_name": { args: WindowTarget; result: string };
  "plugin:window|scene_identifier": { args: WindowTarget; result: string };
  "plugin:window|internal_toggle_maximize": { args: WindowTarget; result: null };
}

type Key = keyof WindowCommands;
function call<K extends Key>(key: K, args: WindowCommands[K]["args"]): Promise<WindowCommands[K]["result"]> {
  return invoke<WindowCommands[K]["result"]>(key, args as Record<string, unknown>);
}

/** The labels of every open window. */
export async function getAllWindows(): Promise<string[]> {
  return call("plugin:window|get_all_windows", {});
}

/** The window's scale factor: physical pixels per logical pixel. */
export async function scaleFactor(label: string | null = currentWindowLabel()): Promise<number> {
  return call("plugin:window|scale_factor", { label });
}

/** The position of the window's content area on the screen. */
export async function innerPosition(label: string | null = currentWindowLabel()): Promise<PhysicalPosition> {
  return call("plugin:window|inner_position", { label });
}

/** The position of the window's frame on the screen. */
export async function outerPosition(label: string | null = currentWindowLabel()): Promise<PhysicalPosition> {
  return call("plugin:window|outer_position", { label });
}

/** The size of the window's content area (the page's area, below the menu bar). */
export async function innerSize(label: string | null = currentWindowLabel()): Promise<PhysicalSize> {
  return call("plugin:window|inner_size", { label });
}

/** The size of the whole window, frame included. */
export async function outerSize(label: string | null = currentWindowLabel()): Promise<PhysicalSize> {
  return call("plugin:window|outer_size", { label });
}

export const isFullscreen = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_fullscreen", { label });
export const isMinimized = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_minimized", { label });
export const isMaximized = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_maximized", { label });
export const isFocused = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_focused", { label });
export const isDecorated = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_decorated", { label });
export const isResizable = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_resizable", { label });
export const isMaximizable = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_maximizable", { label });
export const isMinimizable = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_minimizable", { label });
export const isClosable = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_closable", { label });
export const isVisible = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_visible", { label });
export const isEnabled = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_enabled", { label });
export const isAlwaysOnTop = async (label: string | null = currentWindowLabel()) => call("plugin:window|is_always_on_top", { label });

/** The window's title. */
export async function title(label: string | null = currentWindowLabel()): Promise<string> {
  return call("plugin:window|title", { label });
}

/** The monitor the window is on, or null when it is on none. */
export async function currentMonitor(label: string | null = currentWindowLabel()): Promise<Monitor | null> {
  return call("plugin:window|current_monitor", { label });
}

export async function primaryMonitor(): Promise<Monitor | null> {
  return call("plugin:window|primary_monitor", {});
}

/** The monitor that holds a point given in physical pixels, or null. */
export async function monitorFromPoint(x: number, y: number): Promise<Monitor | null> {
  return call("plugin:window|monitor_from_point", { x, y });
}

export async function availableMonitors(): Promise<Monitor[]> {
  return call("plugin:window|available_monitors", {});
}

/** The pointer's position on the screen, in physical pixels. */
export async function cursorPosition(): Promise<PhysicalPosition> {
  return call("plugin:window|cursor_position", {});
}

/** The system's light or dark appearance, as the window uses it. */
export async function theme(label: string | null = currentWindowLabel()): Promise<Theme> {
  return call("plugin:window|theme", { label });
}

/** Maximizes the window, or restores it when it is maximized. */
export async function toggleMaximize(label: string | null = currentWindowLabel()): Promise<void> {
  await call("plugin:window|internal_toggle_maximize", { label });
}
