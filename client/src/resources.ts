// The `resources` command group: letting go of what the host keeps for this page (images,
// menus and menu items) under numeric resource ids.
import { invoke } from "./core.js";

/** Argument and result shapes of the resources group, by command key. */
export interface ResourcesCommands {
  "plugin:resources|close": { args: { rid: number }; result: null };
}

/**
 * Releases a resource id of this web view. An id of another web view, or one already
 * closed, is refused with "resource <rid> not found".
 */
export async function close(rid: number): Promise<void> {
  const args: ResourcesCommands["plugin:resources|close"]["args"] = { rid };
  await invoke<null>("plugin:resources|close", args);
}

/** Something the host keeps for this page under a resource id, until it is closed. */
export class Resource {
  readonly #rid: number;

  constructor(rid: number) {
    this.#rid = rid;
  }

  get rid(): number {
    return this.#rid;
  }

  /** Lets the host drop what it keeps under this id; the id is dead afterwards. */
  async close(): Promise<void> {
    await close(this.#rid);
  }
}
