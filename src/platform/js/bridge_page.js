// The page's side of the bridge: requests and answers travel as JSON text in DOM events.
(() => {
  if (window.__CORVALE_IPC__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const parseDetail = (event) => {
    if (typeof event.detail !== "string") return null;
    try {
      return JSON.parse(event.detail);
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

  const invoke = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const request = { id, cmd };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        request.bytes = Array.from(new Uint8Array(args.buffer ?? args, args.byteOffset ?? 0, args.byteLength));
      } else {
        request.args = args;
      }
      let detail;
      try {
        detail = JSON.stringify(request);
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
