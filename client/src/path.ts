// The `path` command group: the user's and the application's folders, and path text
// handled by the host platform's rules (Windows rules in the Windows program, POSIX rules
// on Linux). Nothing is read from or made on the disk.
import { invoke } from "./core.js";

/** The base directories, numbered as the host knows them. */
export enum BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
}

/** Argument and result shapes of the path group, by command key. */
export interface PathCommands {
  "plugin:path|resolve_directory": { args: { directory: BaseDirectory; path?: string }; result: string };
  "plugin:path|basename": { args: { path: string; ext?: string }; result: string };
  "plugin:path|dirname": { args: { path: string }; result: string };
  "plugin:path|extname": { args: { path: string }; result: string };
  "plugin:path|is_absolute": { args: { path: string }; result: boolean };
  "plugin:path|join": { args: { paths: string[] }; result: string };
  "plugin:path|normalize": { args: { path: string }; result: string };
  "plugin:path|resolve": { args: { paths: string[] }; result: string };
}

type Key = keyof PathCommands;
function call<K extends Key>(key: K, args: PathCommands[K]["args"]): Promise<PathCommands[K]["result"]> {
  return invoke<PathCommands[K]["result"]>(key, args as Record<string, unknown>);
}

/**
 * The path of a base directory, with `path` joined below it when given. The host refuses a
 * `path` that is absolute or climbs out ("the path must stay inside the base directory"),
 * and a directory the platform does not have.
 */
export async function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return call("plugin:path|resolve_directory", path === undefined ? { directory } : { directory, path });
}

/** A file shipped beside the program. */
export async function resolveResource(path: string): Promise<string> {
  return resolveDirectory(BaseDirectory.Resource, path);
}

export const audioDir = (): Promise<string> => resolveDirectory(BaseDirectory.Audio);
export const cacheDir = (): Promise<string> => resolveDirectory(BaseDirectory.Cache);
export const configDir = (): Promise<string> => resolveDirectory(BaseDirectory.Config);
export const dataDir = (): Promise<string> => resolveDirectory(BaseDirectory.Data);
export const localDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.LocalData);
export const documentDir = (): Promise<string> => resolveDirectory(BaseDirectory.Document);
export const downloadDir = (): Promise<string> => resolveDirectory(BaseDirectory.Download);
export const pictureDir = (): Promise<string> => resolveDirectory(BaseDirectory.Picture);
export const publicDir = (): Promise<string> => resolveDirectory(BaseDirectory.Public);
export const videoDir = (): Promise<string> => resolveDirectory(BaseDirectory.Video);
export const resourceDir = (): Promise<string> => resolveDirectory(BaseDirectory.Resource);
export const tempDir = (): Promise<string> => resolveDirectory(BaseDirectory.Temp);
/** The application's configuration folder: Config / identifier. */
export const appConfigDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppConfig);
/** The application's data folder: Data / identifier. */
export const appDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppData);
/** The application's local data folder: LocalData / identifier. */
export const appLocalDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLocalData);
/** The application's cache folder: Cache / identifier. */
export const appCacheDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppCache);
/** The application's log folder: LocalData / identifier / logs, on every platform. */
export const appLogDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLog);
export const desktopDir = (): Promise<string> => resolveDirectory(BaseDirectory.Desktop);
export const executableDir = (): Promise<string> => resolveDirectory(BaseDirectory.Executable);
export const fontDir = (): Promise<string> => resolveDirectory(BaseDirectory.Font);
export const homeDir = (): Promise<string> => resolveDirectory(BaseDirectory.Home);
export const runtimeDir = (): Promise<string> => resolveDirectory(BaseDirectory.Runtime);
export const templateDir = (): Promise<string> => resolveDirectory(BaseDirectory.Template);

/** The last name of `path` (trailing separators ignored), without `ext` when it ends with it. */
export async function basename(path: string, ext?: string): Promise<string> {
  return call("plugin:path|basename", ext === undefined ? { path } : { path, ext });
}

/** `path` without its last name; "." when nothing comes before it. */
export async function dirname(path: string): Promise<string> {
  return call("plugin:path|dirname", { path });
}

/** The last name's ending from its last "." (".gz"), or "" (also for ".bashrc"). */
export async function extname(path: string): Promise<string> {
  return call("plugin:path|extname", { path });
}

export async function isAbsolute(path: string): Promise<boolean> {
  return call("plugin:path|is_absolute", { path });
}

/** The parts joined with the platform's separator, normalized. */
export async function join(...paths: string[]): Promise<string> {
  return call("plugin:path|join", { paths });
}

/** `.` dropped, `..` folded, separators made one; "" becomes ".". */
export async function normalize(path: string): Promise<string> {
  return call("plugin:path|normalize", { path });
}

/** The absolute path the parts make, read from the right, against the shell's working directory. */
export async function resolve(...paths: string[]): Promise<string> {
  return call("plugin:path|resolve", { paths });
}
