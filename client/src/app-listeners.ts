// The `app` group's listener registrations: a page registers a channel for an application
// event by name, and removes it again. Linux and Windows raise no such event, so there a
// registered channel hears nothing; the registrations themselves are kept by the host.
import { Channel, invoke } from "./core.js";

/** Argument and result shapes of the app group's listener commands, by command key. */
export interface AppListenerCommands {
  "plugin:app|register_listener": { args: { event: string; handler: number }; result: null };
  "plugin:app|remove_listener": { args: { event: string; channelId: number }; result: null };
}

type Key = keyof AppListenerCommands;
function call<K extends Key>(
  key: K,
  args: AppListenerCommands[K]["args"],
): Promise<AppListenerCommands[K]["result"]> {
  return invoke<AppListenerCommands[K]["result"]>(key, args as Record<string, unknown>);
}

/** A registration of a channel for one application event. */
export interface AppListener {
  readonly event: string;
  readonly channelId: number;
  /** Removes the registration; refused when it is gone already. */
  unregister(): Promise<void>;
}

/** Registers `handler` for the application event `event`. */
export async function addAppListener<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<AppListener> {
  const channel = new Channel<T>(handler);
  try {
    await call("plugin:app|register_listener", { event, handler: channel.id });
  } catch (reason) {
    channel.close();
    throw reason;
  }
  return {
    event,
    channelId: channel.id,
    async unregister() {
      await call("plugin:app|remove_listener", { event, channelId: channel.id });
      channel.close();
    },
  };
}
