import { useCallback, useEffect, useRef, useState } from 'react';
import { callNativeCommand, subscribeToEvent } from './bridge';
import { DOWNLOAD_URL, MODULES, SIDEBAR_WIDTH, type ModuleId } from './modules';

// What the shell answers to agent_status; the page reads only these fields.
export interface AgentStatus {
  running: boolean;
  total: number | null;
  installed: boolean;
  owner: string | null;
}

const STATUS_POLL_MS = 3000;

// Equal in every field the page reads.
function sameStatus(a: AgentStatus, b: AgentStatus): boolean {
  return a.running === b.running && a.total === b.total && a.installed === b.installed && a.owner === b.owner;
}

function statusLine(status: AgentStatus): string {
  if (status.running) {
    if (status.total === null) return 'Pictavon is running';
    return `Pictavon is running · ${status.total.toLocaleString()} photos and videos`;
  }
  return status.installed ? 'Pictavon is not running' : 'Pictavon is not installed';
}

function openModule(id: ModuleId): Promise<unknown> {
  return callNativeCommand('open_module', { module: id, left: SIDEBAR_WIDTH });
}

function hideModules(): Promise<unknown> {
  return callNativeCommand('hide_modules');
}

export function SidebarApp() {
  const [activeModule, setActiveModule] = useState<ModuleId | null>(null);
  const [status, setStatus] = useState<AgentStatus | null>(null);
  const [starting, setStarting] = useState(false);
  const [errorText, setErrorText] = useState('');
  const [unreadCount, setUnreadCount] = useState(0);

  // The status timer outlives renders, so it reads the module clicked last
  // from here rather than from the render it was created in.
  const activeModuleRef = useRef(activeModule);
  activeModuleRef.current = activeModule;

  const refreshStatus = useCallback(async (): Promise<AgentStatus> => {
    const answer = await callNativeCommand<AgentStatus>('agent_status');
    // The timer asks every 3 s and the answer rarely changes: keeping the state object as it
    // is spares a render of the page.
    setStatus((shown) => (shown !== null && sameStatus(shown, answer) ? shown : answer));
    return answer;
  }, []);

  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let dropped = false;
    void subscribeToEvent('messaging-unread', (e) => {
      setUnreadCount(e.payload as number);
    }).then((stop) => {
      // The page may already be gone when the subscription is confirmed.
      if (dropped) stop();
      else unsubscribe = stop;
    });

    void refreshStatus();

    // Ticks overlap freely: an agent_status answer can take seconds.
    const pollStatus = async () => {
      const answer = await refreshStatus();
      if (answer.running && activeModuleRef.current === 'photos') {
        setStarting(false);
        await openModule('photos');
      }
    };
    const timer = setInterval(() => void pollStatus(), STATUS_POLL_MS);

    return () => {
      clearInterval(timer);
      dropped = true;
      unsubscribe?.();
    };
  }, [refreshStatus]);

  const selectModule = async (id: ModuleId) => {
    setActiveModule(id);
    setErrorText('');
    try {
      if (id === 'photos') {
        const answer = await refreshStatus();
        if (!answer.running) {
          await hideModules();
          return;
        }
      }
      await openModule(id);
    } catch (reason) {
      // Hide the module views first so that the error panel can be seen.
      await hideModules();
      setErrorText(String(reason));
    }
  };

  const reloadModule = (id: ModuleId) => {
    void callNativeCommand('reload_module', { module: id });
  };

  const startAgent = async () => {
    setErrorText('');
    setStarting(true);
    try {
      await callNativeCommand('start_agent');
    } catch (reason) {
      setStarting(false);
      setErrorText(String(reason));
    }
    // On success the flag stays set until a status tick sees the agent up.
  };

  const needsAgent = activeModule === 'photos' && status !== null && !status.running;

  return (
    <div className="shell">
      <nav className="sidebar" aria-label="Modules">
        <div className="brand">
          <span className="brand-mark" aria-hidden="true" />
          Corvale
        </div>
        {MODULES.map((m) => (
          <button
            key={m.id}
            type="button"
            className={m.id === activeModule ? 'module active' : 'module'}
            title={`${m.hint} (double-click: back to the start page)`}
            onClick={() => void selectModule(m.id)}
            onDoubleClick={() => reloadModule(m.id)}
          >
            {m.icon}
            <span>{m.name}</span>
            {m.id === 'messaging' && unreadCount > 0 && (
              <span className="badge" aria-label={`${unreadCount} unread`}>
                {unreadCount > 99 ? '99+' : unreadCount}
              </span>
            )}
          </button>
        ))}
        {status !== null && (
          <div className="sidebar-foot">
            <div className="foot-title">Photo archive on this computer</div>
            {typeof status.owner === 'string' && status.owner !== '' && (
              <div className="foot-owner">{status.owner}</div>
            )}
            <div className="foot-line">
              <span className={status.running ? 'dot on' : 'dot off'} aria-hidden="true" />
              <span>{statusLine(status)}</span>
            </div>
          </div>
        )}
      </nav>
      <main className="content">
        {activeModule === null && (
          <section className="panel">
            <h1>Welcome to Corvale</h1>
            <p>
              {'Pick a module on the left. You sign in to Corvale once; every module uses the same sign-in.'}
            </p>
          </section>
        )}
        {needsAgent && (
          <section className="panel">
            <h1>Photos needs Pictavon on this computer</h1>
            {status.installed ? (
              <>
                <p>{"Pictavon keeps your photo archive on this computer. It isn't running right now."}</p>
                <button
                  type="button"
                  className="primary"
                  disabled={starting}
                  onClick={() => void startAgent()}
                >
                  {starting ? 'Starting Pictavon…' : 'Start Pictavon'}
                </button>
                {starting && (
                  <p className="hint">Photos opens by itself as soon as Pictavon is up.</p>
                )}
              </>
            ) : (
              <>
                <p>
                  {'Pictavon keeps your photo archive on this computer and organizes it. Install it first, then come back here.'}
                </p>
                <a className="primary" href={DOWNLOAD_URL} target="_blank" rel="noreferrer">
                  Download Pictavon
                </a>
              </>
            )}
          </section>
        )}
        {errorText !== '' && (
          <section className="panel">
            <p className="error">{errorText}</p>
          </section>
        )}
      </main>
    </div>
  );
}
