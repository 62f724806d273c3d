// The page's side of the bridge: requests and answers travel as JSON text in DOM events.
(() => {
  if (window.__CORVALE_IPC__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  // Taken before any page script runs, so that a page's replacements change nothing here.
  const { parse, stringify } = JSON;

  const parseDetail = (event) => {
    if (typeof event.detail !== "string") return null;
    try {
      return parse(event.detail);
    } catch {
      return null;
    }
  };

  document.addEventListener("corvale:answer", (event) => {
    const answer = parseDetail(event);
    if (!answer) return;
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });

  document.addEventListener("corvale:event", (event) => {
    const message = parseDetail(event);
    if (!message || !Array.isArray(message.ids)) return;
    for (const id of message.ids) {
      // A subscription of the page before can outlive its navigation by a moment: only a
      // handler of this event, of this page, is called.
      const listener = listeners.get(id);
      if (listener && listener.event === message.event) {
        listener.handler({ event: message.event, id, payload: message.payload });
      }
    }
  });

  // A request is "<id>\n<head>\n<arguments>": the bridge reads the small head before it decides
  // on the call and parses the arguments only for an admitted one.
  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      let detail;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          const bytes = new Uint8Array(args.buffer ?? args, args.byteOffset ?? 0, args.byteLength);
          detail = `${id}\n${stringify({ cmd, bytes: true })}\n${stringify(Array.from(bytes))}`;
        } else {
          detail = `${id}\n${stringify({ cmd })}\n${stringify(args) ?? "{}"}`;
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      document.dispatchEvent(new CustomEvent("corvale:request", { detail }));
    });

  const addListener = (event, handler) => {
    const id = nextId++;
    listeners.set(id, { event, handler });
    return id;
  };
  const removeListener = (id) => listeners.delete(id);

  Object.defineProperty(window, "__CORVALE_IPC__", {
    value: Object.freeze({ invoke, addListener, removeListener }),
    writable: false,
    configurable: false,
  });
})();
