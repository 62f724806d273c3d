// The page's only way to the shell: the bridge object that the shell puts
// into every page before any of the page's own scripts run.

export interface ShellEvent {
  event: string;
  payload: unknown;
}

export type ShellEventHandler = (e: ShellEvent) => void;

export interface ShellBridge {
  readonly core: {
    invoke(command: string, args?: object): Promise<unknown>;
  };
  readonly event: {
    listen(event: string, handler: ShellEventHandler): Promise<() => void>;
  };
}

declare global {
  interface Window {
    readonly __CORVALE__: ShellBridge;
  }
}

// Calls a shell command. The shell always gets an argument object, an empty
// one for commands without arguments. The promise rejects with the command's
// error text.
export async function callNativeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  return (await window.__CORVALE__.core.invoke(name, args)) as T;
}

// Listens for a shell event addressed to any target; resolves to the
// function that ends the subscription.
export async function subscribeToEvent(
  event: string,
  handler: ShellEventHandler,
): Promise<() => void> {
  return window.__CORVALE__.event.listen(event, handler);
}
