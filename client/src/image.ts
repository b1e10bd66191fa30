// The `image` command group: RGBA images the host keeps for this page under resource ids
// (for menu icons and the like). This build of the shell decodes no image formats, so
// images are made from raw pixels.
import { invoke } from "./core.js";
import { Resource } from "./resources.js";

export interface ImageSize {
  width: number;
  height: number;
}

/** Argument and result shapes of the image group, by command key. */
export interface ImageCommands {
  "plugin:image|new": { args: { rgba: number[]; width: number; height: number }; result: number };
  "plugin:image|from_bytes": { args: { bytes: number[] }; result: number };
  "plugin:image|from_path": { args: { path: string }; result: number };
  "plugin:image|rgba": { args: { rid: number }; result: number[] };
  "plugin:image|size": { args: { rid: number }; result: ImageSize };
}

/** Bytes as the page has them. */
export type Bytes = number[] | Uint8Array | Uint8ClampedArray | ArrayBuffer;

type Key = keyof ImageCommands;
function call<K extends Key>(key: K, args: ImageCommands[K]["args"]): Promise<ImageCommands[K]["result"]> {
  return invoke<ImageCommands[K]["result"]>(key, args as Record<string, unknown>);
}

function byteArray(bytes: Bytes): number[] {
  return Array.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
}

/** An image the host keeps for this page: 8-bit red, green, blue, alpha; rows top to bottom. */
export class Image extends Resource {
  /**
   * Makes an image from `width` × `height` pixels of 4 bytes each. The host refuses any
   * other number of bytes ("expected N bytes of RGBA for WxH, got M").
   */
  static async new(rgba: Bytes, width: number, height: number): Promise<Image> {
    return new Image(await call("plugin:image|new", { rgba: byteArray(rgba), width, height }));
  }

  /** Decoding PNG or ICO bytes: refused by this build of the shell, which has no decoders. */
  static async fromBytes(bytes: Bytes): Promise<Image> {
    return new Image(await call("plugin:image|from_bytes", { bytes: byteArray(bytes) }));
  }

  /** Decoding an image file: refused by this build of the shell, which has no decoders. */
  static async fromPath(path: string): Promise<Image> {
    return new Image(await call("plugin:image|from_path", { path }));
  }

  /** The pixels, 4 bytes each. */
  async rgba(): Promise<Uint8Array> {
    return new Uint8Array(await call("plugin:image|rgba", { rid: this.rid }));
  }

  async size(): Promise<ImageSize> {
    return call("plugin:image|size", { rid: this.rid });
  }
}
