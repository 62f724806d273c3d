// Test stand-in for the shell's bridge object: records every command call,
// lets a test answer or fail each one, and emits events to the listeners.
import { act } from '@testing-library/react';
import type { ShellBridge, ShellEventHandler } from './bridge';

export interface RecordedCall {
  command: string;
  args: unknown;
  settled: boolean;
  resolve(value: unknown): void;
  reject(reason: string): void;
}

type Which = 'oldest' | 'newest';

export class FakeShell {
  readonly calls: RecordedCall[] = [];
  readonly listeners = new Map<string, Set<ShellEventHandler>>();
  unsubscribed = 0;

  install(): void {
    const bridge: ShellBridge = {
      core: {
        invoke: (command, args) =>
          new Promise((resolve, reject) => {
            const call: RecordedCall = {
              command,
              args,
              settled: false,
              resolve: (value) => {
                call.settled = true;
                resolve(value);
              },
              reject: (reason) => {
                call.settled = true;
                reject(reason);
              },
            };
            this.calls.push(call);
          }),
      },
      event: {
        listen: async (event, handler) => {
          const set = this.listeners.get(event) ?? new Set();
          set.add(handler);
          this.listeners.set(event, set);
          return () => {
            this.unsubscribed += 1;
            set.delete(handler);
          };
        },
      },
    };
    Object.defineProperty(window, '__CORVALE__', {
      value: Object.freeze(bridge),
      configurable: true,
    });
  }

  // Every call made so far, as [command, args] pairs.
  log(): [string, unknown][] {
    return this.calls.map((c) => [c.command, c.args]);
  }

  commands(): string[] {
    return this.calls.map((c) => c.command);
  }

  pending(command: string): RecordedCall[] {
    return this.calls.filter((c) => c.command === command && !c.settled);
  }

  private pick(command: string, which: Which): RecordedCall {
    const open = this.pending(command);
    const call = which === 'oldest' ? open[0] : open.at(-1);
    if (!call) throw new Error(`no unanswered call of ${command}`);
    return call;
  }

  // Answers an unanswered call of the command (the oldest unless told) and
  // lets the page render what follows.
  async answer(command: string, value: unknown = null, which: Which = 'oldest'): Promise<void> {
    const call = this.pick(command, which);
    await act(async () => call.resolve(value));
  }

  async fail(command: string, reason: string, which: Which = 'oldest'): Promise<void> {
    const call = this.pick(command, which);
    await act(async () => call.reject(reason));
  }

  async emit(event: string, payload: unknown): Promise<void> {
    await act(async () => {
      for (const handler of this.listeners.get(event) ?? []) handler({ event, payload });
    });
  }
}
