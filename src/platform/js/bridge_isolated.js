// Runs in the bridge's own script world of the top frame. It alone holds the run's key and
// reaches the native handler; it stamps every request with this frame's real location, which
// page scripts cannot change from their world.
(() => {
  const key = "__CORVALE_KEY__";
  const handler = window.webkit.messageHandlers.corvale;
  const post = handler.postMessage.bind(handler);
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const { parse, stringify } = JSON;
  const send = (type, detail) => dispatch.call(doc, new CustomEvent(type, { detail }));

  doc.addEventListener("corvale:request", (event) => {
    // Only text crosses between the worlds: an object could run page code here.
    if (typeof event.detail !== "string") return;
    let request;
    try {
      request = parse(event.detail);
    } catch {
      return;
    }
    if (request === null || typeof request !== "object" || !Number.isSafeInteger(request.id)) return;
    const message = { key, href: location.href, id: request.id, cmd: request.cmd };
    if (Array.isArray(request.bytes)) message.bytes = request.bytes;
    else message.args = request.args === undefined ? {} : request.args;
    post(stringify(message)).then(
      (answer) => send("corvale:answer", answer),
      (error) => send("corvale:answer", stringify({ id: request.id, ok: false, error: String(error) })),
    );
  });

  globalThis.__corvaleDeliver = (detail) => send("corvale:event", detail);
})();
