// Application identity queries of the `app` command group.
import { invoke } from "./core.js";

/** How the running program was packaged. */
export type BundleType = "deb" | "rpm" | "appimage" | "msi" | "nsis" | "app" | "dmg";

/** Argument and result shapes of the app group's identity queries, by command key. */
export interface AppCommands {
  "plugin:app|name": { args: {}; result: string };
  "plugin:app|version": { args: {}; result: string };
  "plugin:app|identifier": { args: {}; result: string };
  "plugin:app|bundle_type": { args: {}; result: BundleType | null };
  "plugin:app|casement_version": { args: {}; result: string };
  "plugin:app|supports_multiple_windows": { args: {}; result: boolean };
}

/** The application's product name. */
export function getName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

/** The application's version (Semantic Versioning). */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** The application's reverse-domain identifier. */
export function getIdentifier(): Promise<string> {
  return invoke<string>("plugin:app|identifier");
}

/** The package kind the program was installed from, or null when it was not packaged. */
export function getBundleType(): Promise<BundleType | null> {
  return invoke<BundleType | null>("plugin:app|bundle_type");
}

/** The version of the desktop shell itself. */
export function getShellVersion(): Promise<string> {
  return invoke<string>("plugin:app|casement_version");
}

/** Whether the platform lets the application open more than one window. */
export function supportsMultipleWindows(): Promise<boolean> {
  return invoke<boolean>("plugin:app|supports_multiple_windows");
}
