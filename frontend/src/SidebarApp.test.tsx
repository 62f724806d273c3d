import { Profiler, StrictMode } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SidebarApp, type AgentStatus } from './SidebarApp';
import { FakeShell } from './fakeShell';

let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell();
  shell.install();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const agent = (over: Partial<AgentStatus> = {}): AgentStatus => ({
  running: false,
  total: null,
  installed: false,
  owner: null,
  ...over,
});

async function mount(): Promise<void> {
  render(<SidebarApp />);
  // Let the subscription settle.
  await act(async () => {});
}

async function tick(): Promise<void> {
  await act(async () => {
    vi.advanceTimersByTime(3000);
  });
}

const moduleButton = (name: string) =>
  screen.getByRole('button', { name: new RegExp(`^${name}`) });

const foot = () => document.querySelector('.sidebar-foot');
const statusText = () => document.querySelector('.foot-line > span:last-child')?.textContent;
const errorText = () => document.querySelector('.panel .error')?.textContent ?? null;

// Clicks Photos and answers the click's own status probe.
async function clickPhotos(status: AgentStatus): Promise<void> {
  fireEvent.click(moduleButton('Photos'));
  await shell.answer('agent_status', status, 'newest');
}

// The test runner's process, where a rejection that the page leaves uncaught ends up.
type RejectionListener = (reason: unknown) => void;
interface RejectionEvents {
  listeners(event: 'unhandledRejection'): RejectionListener[];
  removeAllListeners(event: 'unhandledRejection'): void;
  on(event: 'unhandledRejection', listener: RejectionListener): void;
  once(event: 'unhandledRejection', listener: RejectionListener): void;
}
const runner = (globalThis as unknown as { process: RejectionEvents }).process;

// Runs fn and gives the reason of the rejection that escapes the page meanwhile, which the
// runner would otherwise count as an error of the run.
async function escapedRejection(fn: () => Promise<void>): Promise<unknown> {
  const runnerListeners = runner.listeners('unhandledRejection');
  runner.removeAllListeners('unhandledRejection');
  try {
    const escaped = new Promise((resolve) => runner.once('unhandledRejection', resolve));
    await fn();
    return await escaped;
  } finally {
    runner.removeAllListeners('unhandledRejection');
    for (const listener of runnerListeners) runner.on('unhandledRejection', listener);
  }
}

describe('mount', () => {
  it('asks for the status, subscribes, and shows no foot before the answer', async () => {
    await mount();
    expect(shell.log()).toEqual([['agent_status', {}]]);
    expect(shell.listeners.get('messaging-unread')?.size).toBe(1);
    expect(foot()).toBeNull();
    expect(screen.getByRole('heading', { name: 'Welcome to Corvale' })).toBeTruthy();

    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.title)).toEqual([
      'Your photo and video archive (Pictavon) (double-click: back to the start page)',
      'Photos and videos in the Corvale cloud, including what others share with you (double-click: back to the start page)',
      'Chats, groups, notes (double-click: back to the start page)',
    ]);
    for (const b of buttons) {
      expect(b.className).toBe('module');
      expect(b.getAttribute('type')).toBe('button');
      expect(b.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
    }
    expect(screen.getByRole('navigation', { name: 'Modules' }).querySelector('.brand')?.textContent).toBe(
      'Corvale',
    );
  });

  it('drops the subscription and the timer at unmount, also under strict mode', async () => {
    const { unmount } = render(
      <StrictMode>
        <SidebarApp />
      </StrictMode>,
    );
    await act(async () => {});
    // Strict mode mounts twice; only one subscription may stay live.
    expect(shell.listeners.get('messaging-unread')?.size).toBe(1);
    unmount();
    expect(shell.listeners.get('messaging-unread')?.size).toBe(0);
    const before = shell.calls.length;
    await tick();
    expect(shell.calls.length).toBe(before);
  });
});

describe('foot', () => {
  const grouped = (1234567).toLocaleString();
  it.each([
    ['running, no total', agent({ running: true, installed: true }), 'Pictavon is running', 'dot on'],
    [
      'running with a total',
      agent({ running: true, installed: true, total: 1234567 }),
      `Pictavon is running · ${grouped} photos and videos`,
      'dot on',
    ],
    [
      'running with a total of 0',
      agent({ running: true, installed: true, total: 0 }),
      'Pictavon is running · 0 photos and videos',
      'dot on',
    ],
    ['not running, installed', agent({ installed: true }), 'Pictavon is not running', 'dot off'],
    ['not installed', agent(), 'Pictavon is not installed', 'dot off'],
  ])('%s', async (_, status, line, dot) => {
    await mount();
    await shell.answer('agent_status', status);
    expect(document.querySelector('.foot-title')?.textContent).toBe('Photo archive on this computer');
    expect(statusText()).toBe(line);
    expect(document.querySelector('.foot-line .dot')?.className).toBe(dot);
  });

  it.runIf(Intl.NumberFormat().resolvedOptions().locale === 'en-US')(
    'groups the total by the default locale',
    async () => {
      await mount();
      await shell.answer('agent_status', agent({ running: true, total: 1234 }));
      expect(statusText()).toBe('Pictavon is running · 1,234 photos and videos');
    },
  );

  it.each([
    [null, null],
    ['', null],
    ['ann@example.org', 'ann@example.org'],
  ])('owner %j shows owner line %j', async (owner, shown) => {
    await mount();
    await shell.answer('agent_status', agent({ running: true, owner }));
    expect(document.querySelector('.foot-owner')?.textContent ?? null).toBe(shown);
  });

  it('renders again only for a status that differs in a field the page reads', async () => {
    let commits = 0;
    render(
      <Profiler id="sidebar" onRender={() => void (commits += 1)}>
        <SidebarApp />
      </Profiler>,
    );
    await act(async () => {});
    await shell.answer('agent_status', agent({ running: true, total: 7 }));
    const shown = commits;
    for (let i = 0; i < 6; i++) {
      await tick();
      await shell.answer('agent_status', agent({ running: true, total: 7 }));
    }
    // React may render once more before it finds the state unchanged, but not for every answer.
    expect(commits - shown).toBeLessThanOrEqual(1);
    const before = commits;
    await tick();
    await shell.answer('agent_status', agent({ running: true, total: 8 }));
    expect(commits).toBe(before + 1);
    expect(statusText()).toBe('Pictavon is running · 8 photos and videos');
  });

  it('shows the last answer of the status timer', async () => {
    await mount();
    await shell.answer('agent_status', agent({ installed: true }));
    await tick();
    await shell.answer('agent_status', agent({ running: true, total: 7 }));
    expect(statusText()).toBe('Pictavon is running · 7 photos and videos');
  });
});

describe('selectModule', () => {
  it.each(['Shared photos', 'Messaging'])('opens %s without a status probe', async (name) => {
    const id = name === 'Messaging' ? 'messaging' : 'viewer';
    await mount();
    fireEvent.click(moduleButton(name));
    expect(shell.log().slice(1)).toEqual([['open_module', { module: id, left: 220 }]]);
    await shell.answer('open_module');
    expect(moduleButton(name).className).toBe('module active');
    expect(screen.getAllByRole('button').filter((b) => b.classList.contains('active'))).toHaveLength(1);
    expect(screen.queryByText('Welcome to Corvale')).toBeNull();

    // The module already shown is opened again.
    fireEvent.click(moduleButton(name));
    expect(shell.pending('open_module')).toHaveLength(1);
  });

  it('opens Photos after its own status probe when the agent runs', async () => {
    await mount();
    fireEvent.click(moduleButton('Photos'));
    expect(shell.pending('agent_status')).toHaveLength(2);
    expect(shell.pending('open_module')).toHaveLength(0);
    await shell.answer('agent_status', agent({ running: true, installed: true }), 'newest');
    expect(shell.log().at(-1)).toEqual(['open_module', { module: 'photos', left: 220 }]);
    expect(foot()).not.toBeNull();
  });

  it('offers the start button when the agent is installed but not running', async () => {
    await mount();
    await clickPhotos(agent({ installed: true }));
    expect(shell.commands().slice(1)).toEqual(['agent_status', 'hide_modules']);
    expect(screen.getByRole('heading', { name: 'Photos needs Pictavon on this computer' })).toBeTruthy();
    const start = screen.getByRole('button', { name: 'Start Pictavon' });
    expect(start.className).toBe('primary');
    expect((start as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole('link')).toBeNull();
    expect(document.querySelector('.hint')).toBeNull();
  });

  it('offers the download link when the agent is not installed', async () => {
    await mount();
    await clickPhotos(agent());
    expect(shell.commands()).not.toContain('open_module');
    const link = screen.getByRole('link', { name: 'Download Pictavon' });
    expect(link.className).toBe('primary');
    expect(link.getAttribute('href')).toBe(`https://${__CORVALE_PHOTOS_HOST__}/connect`);
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.getAttribute('rel')).toBe('noreferrer');
    expect(screen.queryByRole('button', { name: /Pictavon/ })).toBeNull();
  });

  // A click on Photos while the agent does not run hides the views; that hide can fail too.
  const notRunning = agent({ installed: true });

  it.each([
    ['open_module', 'Shared photos', 'view creation failed', null],
    ['agent_status', 'Photos', 'probe failed', null],
    ['hide_modules', 'Photos', 'hide refused', notRunning],
  ])('a failed %s hides the views, then shows the error', async (command, name, reason, status) => {
    await mount();
    fireEvent.click(moduleButton(name));
    if (status) await shell.answer('agent_status', status, 'newest');
    await shell.fail(command, reason, 'newest');
    expect(shell.commands().at(-1)).toBe('hide_modules');
    expect(errorText()).toBeNull();
    await shell.answer('hide_modules');
    expect(errorText()).toBe(reason);
    expect(moduleButton(name).className).toBe('module active');

    // The next click clears the error before it calls anything.
    fireEvent.click(moduleButton('Messaging'));
    expect(errorText()).toBeNull();
  });

  it.each([
    ['open_module', 'Shared photos', null],
    ['hide_modules', 'Photos', notRunning],
  ])('after a failed %s, a hide that fails in turn is not caught and shows no error', async (command, name, status) => {
    await mount();
    fireEvent.click(moduleButton(name));
    if (status) await shell.answer('agent_status', status, 'newest');
    await shell.fail(command, 'first refusal', 'newest');
    const calls = shell.calls.length;
    expect(await escapedRejection(() => shell.fail('hide_modules', 'hide refused', 'newest'))).toBe(
      'hide refused',
    );
    expect(shell.calls.length).toBe(calls);
    expect(errorText()).toBeNull();
    expect(moduleButton(name).className).toBe('module active');
  });

  it('reloads a module on a double-click', async () => {
    await mount();
    fireEvent.dblClick(moduleButton('Messaging'));
    expect(shell.log().at(-1)).toEqual(['reload_module', { module: 'messaging' }]);
  });
});

describe('startAgent', () => {
  async function showStartButton(): Promise<HTMLButtonElement> {
    await mount();
    await shell.answer('agent_status', agent({ installed: true }));
    await clickPhotos(agent({ installed: true }));
    await shell.answer('hide_modules');
    return screen.getByRole('button', { name: 'Start Pictavon' }) as HTMLButtonElement;
  }

  it('shows the starting state, and the error with the button back on failure', async () => {
    fireEvent.click(await showStartButton());
    expect(shell.log().at(-1)).toEqual(['start_agent', {}]);
    const busy = screen.getByRole('button', { name: 'Starting Pictavon…' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(document.querySelector('.panel .hint')?.textContent).toBe(
      'Photos opens by itself as soon as Pictavon is up.',
    );

    await shell.fail('start_agent', "Couldn't start Pictavon: permission denied");
    expect(errorText()).toBe("Couldn't start Pictavon: permission denied");
    expect((screen.getByRole('button', { name: 'Start Pictavon' }) as HTMLButtonElement).disabled).toBe(false);
    expect(document.querySelector('.hint')).toBeNull();
  });

  it('keeps starting across a switch to another module', async () => {
    fireEvent.click(await showStartButton());
    await shell.answer('start_agent');
    fireEvent.click(moduleButton('Messaging'));
    await shell.answer('open_module');

    // The agent comes up while Messaging is chosen: no tick opens Photos.
    await tick();
    await shell.answer('agent_status', agent({ running: true, installed: true }));
    expect(shell.pending('open_module')).toHaveLength(0);

    await clickPhotos(agent({ installed: true }));
    expect(screen.getByRole('button', { name: 'Starting Pictavon…' })).toHaveProperty('disabled', true);
    expect(document.querySelector('.hint')).not.toBeNull();
  });

  it('a tick that finds the agent running opens Photos and clears starting', async () => {
    fireEvent.click(await showStartButton());
    await shell.answer('start_agent');

    // Ticks do not wait for each other.
    await tick();
    await tick();
    expect(shell.pending('agent_status')).toHaveLength(2);
    await shell.answer('agent_status', agent({ installed: true }));
    expect(shell.pending('open_module')).toHaveLength(0);
    await shell.answer('agent_status', agent({ running: true, installed: true }));
    expect(shell.log().at(-1)).toEqual(['open_module', { module: 'photos', left: 220 }]);
    await shell.answer('open_module');

    // The agent stops again: the panel offers a fresh start.
    await clickPhotos(agent({ installed: true }));
    expect(screen.getByRole('button', { name: 'Start Pictavon' })).toHaveProperty('disabled', false);
  });
});

describe('unread badge', () => {
  it.each([
    [0, null, null],
    [5, '5', '5 unread'],
    [99, '99', '99 unread'],
    [100, '99+', '100 unread'],
  ])('count %d', async (count, text, label) => {
    await mount();
    await shell.emit('messaging-unread', 7);
    await shell.emit('messaging-unread', count);
    const badges = document.querySelectorAll('.badge');
    expect(badges.length).toBe(text === null ? 0 : 1);
    if (text !== null) {
      expect(badges[0].closest('button')).toBe(moduleButton('Messaging'));
      expect(badges[0].textContent).toBe(text);
      expect(badges[0].getAttribute('aria-label')).toBe(label);
    }
  });
});
