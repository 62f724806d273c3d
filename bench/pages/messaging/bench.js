// A benchmark page's run of bridge calls, started by a click: `desktop_set_unread` through the
// shell's page interface (admitted for the messaging page, refused for every other) or, in the
// floor program, a main-world message handler that answers a tiny JSON text. Reports go to
// POST /report on the page's own origin.
(() => {
  const app = document.currentScript.dataset.app;
  const params = new URLSearchParams(location.search);
  const WARM_UP = 300;
  const SEQUENTIAL = Number(params.get("sequential") ?? 3000);
  const OVERLAPPED = Number(params.get("overlapped") ?? 12000);
  const IN_FLIGHT = 64;

  const report = (event, fields = {}) =>
    fetch("/report", { method: "POST", body: JSON.stringify({ app, event, ...fields }) });

  const shell = window.__CORVALE__;
  const floor = window.webkit?.messageHandlers?.floor;
  let n = 0;
  const call = shell
    ? () => shell.core.invoke("desktop_set_unread", { count: ++n % 1000 }).catch(() => null)
    : () => floor.postMessage(JSON.stringify({ cmd: "desktop_set_unread", args: { count: ++n % 1000 } })).then(JSON.parse);

  const summary = (latencies, elapsed) => {
    const sorted = Float64Array.from(latencies).sort();
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { calls: sorted.length, perSecond: (sorted.length * 1000) / elapsed, p50: at(0.5), p99: at(0.99) };
  };

  const sequential = async (count) => {
    const latencies = [];
    const start = performance.now();
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await call();
      latencies.push(performance.now() - t);
    }
    return summary(latencies, performance.now() - start);
  };

  const overlapped = async (count) => {
    const latencies = [];
    let started = 0;
    const lane = async () => {
      while (started < count) {
        started++;
        const t = performance.now();
        await call();
        latencies.push(performance.now() - t);
      }
    };
    const start = performance.now();
    await Promise.all(Array.from({ length: IN_FLIGHT }, lane));
    return summary(latencies, performance.now() - start);
  };

  let running = false;
  document.addEventListener("click", async () => {
    if (running) return;
    running = true;
    await sequential(WARM_UP);
    const seq = await sequential(SEQUENTIAL);
    const ovl = await overlapped(OVERLAPPED);
    running = false;
    report("results", { sequential: seq, overlapped: ovl, isolated: self.crossOriginIsolated === true });
  });
  // The runner clicks only once the page's view is shown.
  document.addEventListener("visibilitychange", () => report("visibility", { state: document.visibilityState }));
  report("load", { shell: !!shell, floor: !!floor, state: document.visibilityState });
})();
