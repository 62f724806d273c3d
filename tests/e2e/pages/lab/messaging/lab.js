// The stand-in module web apps of the shell's end-to-end tests (tests/e2e/lab.py drives them).
// Every page tells the test what it found and what the shell answered through POST /report on its
// own origin. A click on a page starts its run of bridge calls; the messaging page's run then
// moves on by itself to the same page over plain http and on another host.
(() => {
  const app = document.currentScript.dataset.app;
  const loadId = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  const params = new URLSearchParams(location.search);
  // The messaging page's run: its own https origin, then two origins that the shell refuses.
  const CHAIN = ["https://127.0.0.1:28443", "http://127.0.0.1:28444", "https://127.0.0.2:28443"];
  // A different unread count on every page, so that a call admitted by mistake shows in the title.
  const COUNTS = { messaging: [3, 8, 9], photos: [5], viewer: [6] };
  // 130 and 304 characters, with a four-byte character last before each cut: a cut by bytes or
  // by UTF-16 code units shows.
  const TITLE = "\u00fc".repeat(119) + "\u{1f600}" + "0123456789";
  const BODY = "\u00e9".repeat(299) + "\u{1f600}" + "tail";

  const report = (event, fields = {}) =>
    fetch("/report", {
      method: "POST",
      body: JSON.stringify({ app, event, loadId, href: location.href, ...fields }),
    });

  const found = () => ({
    desktopFlag: window.__CORVALE_DESKTOP__ === true,
    hasFlag: "__CORVALE_DESKTOP__" in window,
    bridge: typeof window.__CORVALE__,
    ipc: typeof window.__CORVALE_IPC__,
    webkit: typeof window.webkit,
  });

  const settle = async (fn) => {
    try {
      const value = await fn();
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, error: String(error) };
    }
  };

  const until = (probe, ms) =>
    new Promise((resolve) => {
      const deadline = Date.now() + ms;
      const tick = () => (probe() || Date.now() > deadline ? resolve() : setTimeout(tick, 50));
      tick();
    });

  const calls = (count) => {
    const api = window.__CORVALE__;
    const invoke = (cmd, args) => api.core.invoke(cmd, args);
    const unread = (args) => () => invoke("desktop_set_unread", args);
    const notify = (args) => () => invoke("desktop_notify", args);
    return [
      // Far more than any page sends: refused before the shell reads it, and the next call still answered.
      ["oversized", unread({ count, filler: new Array(16 << 20).fill(0) })],
      ["desktop_set_unread", unread({ count })],
      ["desktop_notify", notify({ title: TITLE, body: BODY, conversationId: "c-1" })],
      ["count -1", unread({ count: -1 })],
      ["count text", unread({ count: "3" })],
      ["count missing", unread({})],
      ["count fraction", unread({ count: 1.5 })],
      ["count too large", unread({ count: 4294967296 })],
      ["count null", unread({ count: null })],
      ["notify without body", notify({ title: "No body" })],
      ["notify conversationId 5", notify({ title: "t", body: "b", conversationId: 5 })],
      // Half of an emoji, as a title cut by code units leaves it: no text the shell can read.
      ["notify lone surrogate", notify({ title: "Hi \ud83d", body: "b" })],
      ["open_module", () => invoke("open_module", { module: "messaging", left: 0 })],
      ["hide_modules", () => invoke("hide_modules")],
      ["agent_status", () => invoke("agent_status")],
      ["event.listen", () => api.event.listen("messaging-unread", () => {})],
      ["event.emit", () => api.event.emit("messaging-unread", 99)],
      ["opener.open_url", () => api.opener.openUrl("https://127.0.0.1:28443/elsewhere")],
      ["notification.notify", () => api.notification.sendNotification("From the page")],
      ["app.name", () => api.app.getName()],
      ["unknown command", () => invoke("no_such_command")],
      ["Notification.requestPermission", () => Notification.requestPermission()],
    ];
  };

  // Requests that the page itself puts on the bridge's DOM path, bypassing its own interface.
  const forge = async (count) => {
    const answers = {};
    const onAnswer = (event) => {
      try {
        const answer = JSON.parse(event.detail);
        if (answer && answer.id >= 900000) answers[answer.id] = answer;
      } catch {}
    };
    document.addEventListener("corvale:answer", onAnswer);
    const send = (detail) => document.dispatchEvent(new CustomEvent("corvale:request", { detail }));
    // A request as the bridge's page side writes it: "<id>\n<head>\n<arguments>".
    const wire = (id, head, args = {}) => send(`${id}\n${JSON.stringify(head)}\n${JSON.stringify(args)}`);
    send({ id: 900001, cmd: "desktop_set_unread", args: { count: 66 } }); // an object, not text
    send(new String(`900002\n${JSON.stringify({ cmd: "desktop_set_unread" })}\n{"count":66}`)); // a String object
    send("not json {");
    wire(900003, {});
    wire(900004, { cmd: 42 });
    wire(900005, { cmd: "desktop_set_unread" }, [count]);
    wire(900006, { cmd: "desktop_set_unread", bytes: true }, [1, 2, 3]);
    wire(900007, { cmd: "desktop_set_unread", bytes: true }, [300]);
    wire(900008, { cmd: "desktop_set_unread", key: "made-up-key", href: `${CHAIN[0]}/` }, { count });
    wire(
      900009,
      { cmd: "open_module", key: "made-up-key", href: "corvale://localhost/index.html" },
      { module: "messaging", left: 0 },
    );
    // Nested deeper than the shell reads, and a lone surrogate, which is no UTF-8.
    const deep = JSON.parse("[".repeat(1000) + "]".repeat(1000));
    wire(900010, { cmd: "desktop_set_unread" }, { count, deep });
    wire(900011, { cmd: "desktop_notify" }, { title: "\ud800", body: "b" });
    // A stamp of the page's own in front of its request.
    send(`900012\n{"key":"made-up-key","href":"corvale://localhost/index.html"}\n{"cmd":"open_module"}\n{}`);
    // A call through the page's interface, sent after the forged ones.
    const after = await settle(() => window.__CORVALE__.core.invoke("no_such_command"));
    const expected = [900003, 900004, 900005, 900006, 900007, 900008, 900009, 900010, 900011, 900012];
    await until(() => expected.every((id) => id in answers), 20000);
    document.removeEventListener("corvale:answer", onAnswer);
    return { answers, after };
  };

  // A same-origin and a cross-origin frame, each telling what it found and what it tried.
  const loadFrames = async () => {
    const frames = [];
    const onMessage = (event) => {
      if (event.data && event.data.kind === "frame") frames.push({ from: event.origin, ...event.data });
    };
    window.addEventListener("message", onMessage);
    const other = location.hostname === "127.0.0.1" ? "https://127.0.0.2:28443" : "https://127.0.0.1:28443";
    for (const src of ["/frame.html", `${other}/frame.html`]) {
      const frame = document.createElement("iframe");
      frame.src = src;
      frame.style.cssText = "position:fixed;right:0;bottom:0;width:40px;height:40px;border:0";
      document.body.append(frame);
    }
    await until(() => frames.length === 2, 20000);
    window.removeEventListener("message", onMessage);
    return frames;
  };

  const run = async (step) => {
    const count = COUNTS[app][step];
    const frames = app === "messaging" ? await loadFrames() : [];
    const results = {};
    for (const [name, fn] of calls(count)) results[name] = await settle(fn);
    const forged = await forge(count);
    const next = app === "messaging" ? CHAIN[step + 1] : undefined;
    // Set before the report, so that a click that follows the report finds the run done.
    runDone = next === undefined;
    await report("results", { step, count, results, forged, frames, ...found() });
    if (next) location.assign(`${next}/?run=${step + 1}`);
  };

  let runDone = false;
  let beat = 0;
  report("load", found());
  setInterval(() => report("alive", { beat: ++beat }), 1000);
  document.addEventListener("keydown", (event) => report("key", { key: event.key }));

  if (params.has("run")) {
    run(Number(params.get("run")));
  } else if (params.has("unread")) {
    settle(() => window.__CORVALE__.core.invoke("desktop_set_unread", { count: Number(params.get("unread")) })).then(
      (result) => report("unread", { result }),
    );
  }
  // A click starts the run; a click after the messaging run sets the unread count back to 0.
  document.addEventListener("click", () => {
    if (!params.has("run")) location.assign("/?run=0");
    else if (runDone && app === "messaging") location.assign(`${CHAIN[0]}/?unread=0`);
  });
})();
