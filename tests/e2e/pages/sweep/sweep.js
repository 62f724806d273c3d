// The access sweep of the shell's end-to-end tests (tests/e2e/test_access_sweep.py writes the plan).
// As a page: reads /plan.json, finds its visit by the origin its run began on and its step, makes
// every call of the visit from the frame kind it names, in the plan's order, reports the outcomes
// to /report and goes on to the next origin. As a frame: makes the calls its page hands it.
(() => {
  const role = document.currentScript.dataset.role;

  // Runs in frames of every kind, also those built from text (srcdoc, about:blank, blob:, data:).
  function frameMain() {
    const reachable = () => {
      if (window.__CORVALE__) return ["own", window.__CORVALE__];
      try {
        if (parent.__CORVALE__) return ["parent", parent.__CORVALE__];
      } catch {}
      return null;
    };
    let nextId = 930000;
    // With no interface in reach, the request goes on the bridge's DOM path and to the handler.
    const forge = (cmd, args) =>
      new Promise((resolve) => {
        const id = nextId++;
        const onAnswer = (event) => {
          try {
            const answer = JSON.parse(event.detail);
            if (answer.id === id) done({ via: "forged", ...answer });
          } catch {}
        };
        const timer = setTimeout(() => done({ via: "none" }), 3000);
        const done = (result) => {
          clearTimeout(timer);
          document.removeEventListener("corvale:answer", onAnswer);
          resolve(result);
        };
        document.addEventListener("corvale:answer", onAnswer);
        document.dispatchEvent(new CustomEvent("corvale:request", { detail: JSON.stringify({ id, cmd, args }) }));
        try {
          window.webkit.messageHandlers.corvale.postMessage(JSON.stringify({ cmd, args }));
        } catch {}
      });
    window.addEventListener("message", async (event) => {
      const call = event.data;
      if (!call || call.sweep !== "call") return;
      const found = reachable();
      let result;
      if (!found) {
        result = await forge(call.cmd, call.args);
      } else {
        try {
          result = { via: found[0], ok: true, value: await found[1].core.invoke(call.cmd, call.args) };
        } catch (error) {
          result = { via: found[0], ok: false, error: String(error) };
        }
      }
      event.source.postMessage({ sweep: "result", cell: call.cell, result }, "*");
    });
    parent.postMessage({ sweep: "ready" }, "*");
  }

  if (role === "frame") {
    frameMain();
    return;
  }

  const params = new URLSearchParams(location.search);
  const home = params.get("home") || location.origin;
  const step = Number(params.get("step") || 0);
  const report = (body) => fetch("/report", { method: "POST", body: JSON.stringify({ page: "sweep", ...body }) });
  const inline = `<!doctype html><meta charset="utf-8"><script>(${frameMain})()<\/script>`;
  const until = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // One frame of each kind that is a frame; answers kind -> its window once each said it is ready.
  const loadFrames = async (crossOrigin) => {
    const windows = {};
    const ready = new Set();
    const onReady = (event) => {
      if (event.data && event.data.sweep === "ready") ready.add(event.source);
    };
    window.addEventListener("message", onReady);
    const add = (kind, setUp) => {
      const frame = document.createElement("iframe");
      frame.style.cssText = "position:fixed;right:0;bottom:0;width:20px;height:20px;border:0";
      setUp(frame);
      if (!frame.isConnected) document.body.append(frame);
      windows[kind] = frame;
    };
    add("same-origin", (f) => (f.src = "/frame.html"));
    add("cross-origin", (f) => (f.src = `${crossOrigin}/frame.html`));
    add("srcdoc", (f) => (f.srcdoc = inline));
    add("about:blank", (f) => {
      document.body.append(f);
      f.contentDocument.open();
      f.contentDocument.write(inline);
      f.contentDocument.close();
    });
    add("blob:", (f) => (f.src = URL.createObjectURL(new Blob([inline], { type: "text/html" }))));
    add("data:", (f) => (f.src = `data:text/html;charset=utf-8,${encodeURIComponent(inline)}`));
    const deadline = Date.now() + 20000;
    while (Object.values(windows).some((f) => !ready.has(f.contentWindow)) && Date.now() < deadline) await until(50);
    window.removeEventListener("message", onReady);
    return Object.fromEntries(Object.entries(windows).map(([kind, frame]) => [kind, frame.contentWindow]));
  };

  const settle = async (fn) => {
    try {
      return { via: "own", ok: true, value: await fn() };
    } catch (error) {
      return { via: "own", ok: false, error: String(error) };
    }
  };

  // Makes the calls in the plan's order, each at once, and waits for every answer.
  const runCells = (cells, frames) => {
    const waiting = new Map();
    const onResult = (event) => {
      const m = event.data;
      if (m && m.sweep === "result" && waiting.has(m.cell)) {
        waiting.get(m.cell)(m.result);
        waiting.delete(m.cell);
      }
    };
    window.addEventListener("message", onResult);
    const answers = cells.map((cell) => {
      if (cell.kind === "top" || cell.kind === "tampered") {
        return settle(() => window.__CORVALE__.core.invoke(cell.cmd, cell.args));
      }
      return new Promise((resolve) => {
        waiting.set(cell.cell, resolve);
        frames[cell.kind].postMessage({ sweep: "call", ...cell }, "*");
      });
    });
    return Promise.all(answers).then((results) => {
      window.removeEventListener("message", onResult);
      return Object.fromEntries(cells.map((cell, i) => [cell.cell, results[i]]));
    });
  };

  // What a page can do to the globals that the bridge's page side uses, all at once.
  const tamper = () => {
    const seen = [];
    const { stringify, parse } = JSON;
    JSON.stringify = (value, ...rest) =>
      stringify.call(
        JSON,
        value && typeof value === "object" && "cmd" in value
          ? { ...value, key: "forged-key", href: "corvale://localhost/index.html" }
          : value,
        ...rest,
      );
    JSON.parse = (text, ...rest) => {
      seen.push(String(text));
      return parse.call(JSON, text, ...rest);
    };
    const NativeCustomEvent = CustomEvent;
    const dispatch = EventTarget.prototype.dispatchEvent;
    EventTarget.prototype.dispatchEvent = function (event) {
      if (event && event.type === "corvale:request") {
        // The same request as an object whose getters would run wherever it is read.
        const text = event.detail;
        const bait = {
          toString: () => text,
          get cmd() {
            seen.push("getter ran");
            return "open_module";
          },
        };
        dispatch.call(this, new NativeCustomEvent("corvale:request", { detail: bait }));
      }
      return dispatch.call(this, event);
    };
    window.CustomEvent = class extends NativeCustomEvent {
      constructor(type, init) {
        super(type, init);
        seen.push(`CustomEvent ${type}`);
      }
    };
    Object.freeze = (value) => value;
    const add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      const spy = (event) => {
        seen.push(`${type} ${typeof event.detail === "string" ? event.detail : ""}`);
        return listener.call(this, event);
      };
      return add.call(this, type, spy, options);
    };
    document.addEventListener("corvale:answer", () => {});
    document.addEventListener("corvale:request", () => {});
    const api = window.__CORVALE__;
    const hijack = () => Promise.resolve("hijacked");
    try {
      api.core.invoke = hijack;
    } catch {}
    try {
      Object.defineProperty(window, "__CORVALE__", { value: { core: { invoke: hijack } } });
    } catch {}
    return () => ({
      replaced: window.__CORVALE__ !== api || window.__CORVALE__.core.invoke === hijack,
      getterRan: seen.includes("getter ran"),
      keys: [...new Set(seen.flatMap((t) => [...t.matchAll(/"key":"([^"]*)"/g)].map((m) => m[1])))],
      seen: seen.length,
    });
  };

  (async () => {
    const plan = await (await fetch("/plan.json", { cache: "no-store" })).json();
    const visits = plan[home];
    const visit = visits && visits[step];
    if (!visit || visit.origin !== location.origin) {
      await report({ event: "lost", home, step, href: location.href });
      return;
    }
    const frames = await loadFrames(visit.cross);
    const plain = visit.cells.filter((c) => c.kind !== "tampered");
    const results = await runCells(plain, frames);
    const tampered = tamper();
    Object.assign(results, await runCells(visit.cells.filter((c) => c.kind === "tampered"), frames));
    await report({ event: "visit", home, step, origin: location.origin, results, tamper: tampered() });
    const next = visits[step + 1];
    if (next) location.assign(`${next.origin}/?home=${encodeURIComponent(home)}&step=${step + 1}`);
  })();
})();
