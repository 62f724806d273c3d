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
    const message = { key, href: location.href, cmd: request.cmd };
    if (Array.isArray(request.bytes)) message.bytes = request.bytes;
    else message.args = request.args === undefined ? {} : request.args;
    // The answer is {"ok", ...} and names no call: the id is put in here, so that every request
    // is answered, also one whose message the native side could not read.
    const answer = (text) => send("corvale:answer", `{"id":${request.id},${text.slice(1)}`);
    const failed = (error) => answer(stringify({ ok: false, error: String(error) }));
    post(stringify(message)).then(
      (text) => (typeof text === "string" && text.startsWith('{"') ? answer(text) : failed("invalid bridge answer")),
      failed,
    );
  });

  globalThis.__corvaleDeliver = (detail) => send("corvale:event", detail);
})();
