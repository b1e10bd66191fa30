// The `menu` command group: menus and menu items the host keeps for this page under
// resource ids. A page builds them, changes them (every change shows at once in each native
// menu that carries the item), pops them up, and installs them as a window's or the
// application's menu. Choosing an item calls its `action` through a channel.
import { Channel, invoke } from "./core.js";
import { Image } from "./image.js";
import { Resource } from "./resources.js";

/** What a menu node is, as the host names it. */
export type MenuItemKind = "Menu" | "Submenu" | "MenuItem" | "Check" | "Icon" | "Predefined";

/** The items the shell's menu facility makes itself, with their default labels. */
export type PredefinedItemName =
  | "Separator"
  | "Copy"
  | "Cut"
  | "Paste"
  | "SelectAll"
  | "Undo"
  | "Redo"
  | "Minimize"
  | "Maximize"
  | "Fullscreen"
  | "Hide"
  | "HideOthers"
  | "ShowAll"
  | "CloseWindow"
  | "Quit"
  | "About"
  | "Services";

/**
 * A node's options as the host takes them. In `items`, a number is the resource id of a
 * node the page holds and an object is a node made with its parent; such a nested node's
 * kind follows from its fields: `item` a Predefined item, `items` a Submenu, `checked` a
 * Check item, `icon` an Icon item, otherwise a MenuItem.
 */
export interface MenuItemOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  checked?: boolean;
  accelerator?: string;
  icon?: number | null;
  item?: PredefinedItemName;
  items?: (number | MenuItemOptions)[];
}

/** A node as the host answers it: resource id, kind and item id. */
export type MenuItemRef = [number, MenuItemKind, string];
/** A menu as the host answers it: resource id and item id. */
export type MenuRef = [number, string];

/** A position in logical pixels of the window's content. */
export interface LogicalPosition {
  x: number;
  y: number;
}

/** Argument and result shapes of the menu group, by command key. */
export interface MenuCommands {
  "plugin:menu|new": {
    args: { kind: MenuItemKind; options?: MenuItemOptions; handler?: number };
    result: MenuRef;
  };
  "plugin:menu|append": { args: { rid: number; kind: MenuItemKind; items: number[] }; result: null };
  "plugin:menu|prepend": { args: { rid: number; kind: MenuItemKind; items: number[] }; result: null };
  "plugin:menu|insert": {
    args: { rid: number; kind: MenuItemKind; items: number[]; position: number };
    result: null;
  };
  "plugin:menu|remove": {
    args: { rid: number; kind: MenuItemKind; item: [number, MenuItemKind] };
    result: null;
  };
  "plugin:menu|remove_at": {
    args: { rid: number; kind: MenuItemKind; position: number };
    result: MenuItemRef | null;
  };
  "plugin:menu|items": { args: { rid: number; kind: MenuItemKind }; result: MenuItemRef[] };
  "plugin:menu|get": { args: { rid: number; kind: MenuItemKind; id: string }; result: MenuItemRef | null };
  "plugin:menu|create_default": { args: {}; result: MenuRef };
  "plugin:menu|popup": {
    args: { rid: number; kind: MenuItemKind; window?: string; at?: LogicalPosition | null };
    result: null;
  };
  "plugin:menu|set_as_app_menu": { args: { rid: number }; result: MenuRef | null };
  "plugin:menu|set_as_window_menu": { args: { rid: number; window?: string }; result: MenuRef | null };
  "plugin:menu|set_as_windows_menu_for_nsapp": { args: { rid: number }; result: null };
  "plugin:menu|set_as_help_menu_for_nsapp": { args: { rid: number }; result: null };
  "plugin:menu|text": { args: { rid: number; kind: MenuItemKind }; result: string };
  "plugin:menu|set_text": { args: { rid: number; kind: MenuItemKind; text: string }; result: null };
  "plugin:menu|is_enabled": { args: { rid: number; kind: MenuItemKind }; result: boolean };
  "plugin:menu|set_enabled": { args: { rid: number; kind: MenuItemKind; enabled: boolean }; result: null };
  "plugin:menu|is_checked": { args: { rid: number; kind: MenuItemKind }; result: boolean };
  "plugin:menu|set_checked": { args: { rid: number; kind: MenuItemKind; checked: boolean }; result: null };
  "plugin:menu|set_accelerator": {
    args: { rid: number; kind: MenuItemKind; accelerator: string | null };
    result: null;
  };
  "plugin:menu|set_icon": { args: { rid: number; kind: MenuItemKind; icon: number | null }; result: null };
}

type Key = keyof MenuCommands;
function call<K extends Key>(key: K, args: MenuCommands[K]["args"]): Promise<MenuCommands[K]["result"]> {
  return invoke<MenuCommands[K]["result"]>(key, args as Record<string, unknown>);
}

/** Called with the chosen item's id. */
export type MenuAction = (id: string) => void;

/** Options of a plain item. `accelerator` is e.g. "CmdOrCtrl+S", "Shift+F5". */
export interface MenuItemInit {
  id?: string;
  text: string;
  enabled?: boolean;
  accelerator?: string;
  action?: MenuAction;
}

export interface CheckMenuItemInit extends MenuItemInit {
  checked?: boolean;
}

export interface IconMenuItemInit extends MenuItemInit {
  icon?: Image | number | null;
}

export interface PredefinedMenuItemInit {
  item: PredefinedItemName;
  /** Replaces the facility's default label. */
  text?: string;
}

export interface SubmenuInit {
  id?: string;
  text: string;
  enabled?: boolean;
  items?: MenuEntry[];
}

export interface MenuInit {
  id?: string;
  items?: MenuEntry[];
}

/**
 * An entry of a menu: a node the page made before, or the options of one made with the
 * menu. A nested Check item names its `checked` state and a nested Icon item its `icon`.
 */
export type MenuEntry =
  | MenuNode
  | MenuItemInit
  | CheckMenuItemInit
  | IconMenuItemInit
  | PredefinedMenuItemInit
  | SubmenuInit;

let generated = 0;
function newItemId(): string {
  generated += 1;
  return `page-item-${Date.now().toString(36)}-${generated}`;
}

// The host's options for `init`, and the actions found on the way, by item id.
function toOptions(init: object, actions: Map<string, MenuAction>): MenuItemOptions {
  const source = init as Record<string, unknown>;
  const options: MenuItemOptions = {};
  for (const [name, value] of Object.entries(source)) {
    if (value === undefined || name === "action") continue;
    if (name === "items") {
      options.items = (value as MenuEntry[]).map((entry) =>
        entry instanceof MenuNode ? entry.rid : toOptions(entry, actions),
      );
    } else if (name === "icon") {
      options.icon = value instanceof Image ? value.rid : (value as number | null);
    } else {
      (options as Record<string, unknown>)[name] = value;
    }
  }
  if (typeof source.action === "function") {
    const id = options.id ?? newItemId();
    options.id = id;
    actions.set(id, source.action as MenuAction);
  }
  return options;
}

// Makes a node; the actions of the node and of the items made with it share one channel.
async function make(kind: MenuItemKind, init: object): Promise<MenuRef> {
  const actions = new Map<string, MenuAction>();
  const options = toOptions(init, actions);
  if (actions.size === 0) return call("plugin:menu|new", { kind, options });
  const channel = new Channel<string>((id) => actions.get(id)?.(id));
  return call("plugin:menu|new", { kind, options, handler: channel.id });
}

/** A menu, submenu or item the host keeps for this page. */
export abstract class MenuNode extends Resource {
  readonly #id: string;

  constructor(rid: number, id: string) {
    super(rid);
    this.#id = id;
  }

  /** The item id: the page's own, or one the host made. */
  get id(): string {
    return this.#id;
  }

  abstract get kind(): MenuItemKind;

  protected target(): { rid: number; kind: MenuItemKind } {
    return { rid: this.rid, kind: this.kind };
  }
}

/** The class for a node the host answered. */
export function menuNodeFromRef([rid, kind, id]: MenuItemRef): MenuNode {
  switch (kind) {
    case "Menu":
      return new Menu(rid, id);
    case "Submenu":
      return new Submenu(rid, id);
    case "Check":
      return new CheckMenuItem(rid, id);
    case "Icon":
      return new IconMenuItem(rid, id);
    case "Predefined":
      return new PredefinedMenuItem(rid, id);
    default:
      return new MenuItem(rid, id);
  }
}

function asArray(items: MenuNode | MenuNode[]): number[] {
  return (Array.isArray(items) ? items : [items]).map((item) => item.rid);
}

export abstract class MenuContainer extends MenuNode {
  async append(items: MenuNode | MenuNode[]): Promise<void> {
    await call("plugin:menu|append", { ...this.target(), items: asArray(items) });
  }

  async prepend(items: MenuNode | MenuNode[]): Promise<void> {
    await call("plugin:menu|prepend", { ...this.target(), items: asArray(items) });
  }

  /** Inserts at `position` (0 to the number of items). */
  async insert(items: MenuNode | MenuNode[], position: number): Promise<void> {
    await call("plugin:menu|insert", { ...this.target(), items: asArray(items), position });
  }

  async remove(item: MenuNode): Promise<void> {
    await call("plugin:menu|remove", { ...this.target(), item: [item.rid, item.kind] });
  }

  /** Takes out the item at `position`; null when there is none. */
  async removeAt(position: number): Promise<MenuNode | null> {
    const ref = await call("plugin:menu|remove_at", { ...this.target(), position });
    return ref === null ? null : menuNodeFromRef(ref);
  }

  async items(): Promise<MenuNode[]> {
    return (await call("plugin:menu|items", this.target())).map(menuNodeFromRef);
  }

  /** The first node below this one with item id `id`. */
  async get(id: string): Promise<MenuNode | null> {
    const ref = await call("plugin:menu|get", { ...this.target(), id });
    return ref === null ? null : menuNodeFromRef(ref);
  }

  /**
   * Shows the menu as a context menu of a window (by default this page's), at a logical
   * position of its content or, without one, at the cursor.
   */
  async popup(at?: LogicalPosition, window?: string): Promise<void> {
    const args: MenuCommands["plugin:menu|popup"]["args"] = { ...this.target(), at: at ?? null };
    if (window !== undefined) args.window = window;
    await call("plugin:menu|popup", args);
  }
}

/** A menu bar's worth of entries: the root of a window's or the application's menu. */
export class Menu extends MenuContainer {
  get kind(): MenuItemKind {
    return "Menu";
  }

  static async new(init: MenuInit = {}): Promise<Menu> {
    const [rid, id] = await make("Menu", init);
    return new Menu(rid, id);
  }

  /** The platform's default menu: File, Edit and Window on Linux and Windows. */
  static async default(): Promise<Menu> {
    const [rid, id] = await call("plugin:menu|create_default", {});
    return new Menu(rid, id);
  }

  /**
   * Makes this the application's menu, shown by every window without a menu of its own.
   * Answers the menu it replaced.
   */
  async setAsAppMenu(): Promise<Menu | null> {
    const previous = await call("plugin:menu|set_as_app_menu", { rid: this.rid });
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }

  /** Makes this the menu of a window (by default this page's); answers its former own menu. */
  async setAsWindowMenu(window?: string): Promise<Menu | null> {
    const args: MenuCommands["plugin:menu|set_as_window_menu"]["args"] = { rid: this.rid };
    if (window !== undefined) args.window = window;
    const previous = await call("plugin:menu|set_as_window_menu", args);
    return previous === null ? null : new Menu(previous[0], previous[1]);
  }
}

export class Submenu extends MenuContainer {
  get kind(): MenuItemKind {
    return "Submenu";
  }

  static async new(init: SubmenuInit): Promise<Submenu> {
    const [rid, id] = await make("Submenu", init);
    return new Submenu(rid, id);
  }

  async text(): Promise<string> {
    return call("plugin:menu|text", this.target());
  }

  async setText(text: string): Promise<void> {
    await call("plugin:menu|set_text", { ...this.target(), text });
  }

  async isEnabled(): Promise<boolean> {
    return call("plugin:menu|is_enabled", this.target());
  }

  async setEnabled(enabled: boolean): Promise<void> {
    await call("plugin:menu|set_enabled", { ...this.target(), enabled });
  }

  /** macOS only; accepted and without effect on Linux and Windows. */
  async setAsWindowsMenuForNSApp(): Promise<void> {
    await call("plugin:menu|set_as_windows_menu_for_nsapp", { rid: this.rid });
  }

  /** macOS only; accepted and without effect on Linux and Windows. */
  async setAsHelpMenuForNSApp(): Promise<void> {
    await call("plugin:menu|set_as_help_menu_for_nsapp", { rid: this.rid });
  }
}

/** An item the user can choose: plain, check or icon. */
export abstract class ActionItem extends MenuNode {
  async text(): Promise<string> {
    return call("plugin:menu|text", this.target());
  }

  async setText(text: string): Promise<void> {
    await call("plugin:menu|set_text", { ...this.target(), text });
  }

  async isEnabled(): Promise<boolean> {
    return call("plugin:menu|is_enabled", this.target());
  }

  async setEnabled(enabled: boolean): Promise<void> {
    await call("plugin:menu|set_enabled", { ...this.target(), enabled });
  }

  /** null takes the accelerator away. */
  async setAccelerator(accelerator: string | null): Promise<void> {
    await call("plugin:menu|set_accelerator", { ...this.target(), accelerator });
  }
}

export class MenuItem extends ActionItem {
  get kind(): MenuItemKind {
    return "MenuItem";
  }

  static async new(init: MenuItemInit): Promise<MenuItem> {
    const [rid, id] = await make("MenuItem", init);
    return new MenuItem(rid, id);
  }
}

/** An item with a check mark; choosing it turns the mark over. */
export class CheckMenuItem extends ActionItem {
  get kind(): MenuItemKind {
    return "Check";
  }

  static async new(init: CheckMenuItemInit): Promise<CheckMenuItem> {
    const [rid, id] = await make("Check", init);
    return new CheckMenuItem(rid, id);
  }

  async isChecked(): Promise<boolean> {
    return call("plugin:menu|is_checked", this.target());
  }

  async setChecked(checked: boolean): Promise<void> {
    await call("plugin:menu|set_checked", { ...this.target(), checked });
  }
}

/** An item with an image of this page (see `Image`) before its text. */
export class IconMenuItem extends ActionItem {
  get kind(): MenuItemKind {
    return "Icon";
  }

  static async new(init: IconMenuItemInit): Promise<IconMenuItem> {
    const [rid, id] = await make("Icon", init);
    return new IconMenuItem(rid, id);
  }

  /** null takes the icon away. */
  async setIcon(icon: Image | number | null): Promise<void> {
    await call("plugin:menu|set_icon", { ...this.target(), icon: icon instanceof Image ? icon.rid : icon });
  }
}

/**
 * An item of the shell's own: the edit commands send their key combination to the focused
 * content; Close Window, Quit and Maximize act on the window.
 */
export class PredefinedMenuItem extends MenuNode {
  get kind(): MenuItemKind {
    return "Predefined";
  }

  static async new(init: PredefinedMenuItemInit): Promise<PredefinedMenuItem> {
    const [rid, id] = await make("Predefined", init);
    return new PredefinedMenuItem(rid, id);
  }

  async text(): Promise<string> {
    return call("plugin:menu|text", this.target());
  }

  async setText(text: string): Promise<void> {
    await call("plugin:menu|set_text", { ...this.target(), text });
  }
}
