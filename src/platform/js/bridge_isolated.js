// Runs in the bridge's own script world of the top frame. It alone holds the run's key and
// reaches the native handler; it stamps every request with this frame's real location, which
// page scripts cannot change from their world.
(() => {
  const key = "__CORVALE_KEY__";
  const maxMessage = __CORVALE_MAX_MESSAGE__;
  const tooLarge = __CORVALE_TOO_LARGE__;
  const handler = window.webkit.messageHandlers.corvale;
  const post = handler.postMessage.bind(handler);
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const { stringify } = JSON;
  const stampStart = `{"key":${stringify(key)},"href":`;
  const send = (type, detail) => dispatch.call(doc, new CustomEvent(type, { detail }));

  // A request is "<id>\n<head>\n<arguments>", as the page's world wrote it. Only the id is read
  // here; the rest goes on unread behind the stamp, and the native side reads the head, decides
  // on access and only then parses the arguments.
  doc.addEventListener("corvale:request", (event) => {
    // Only text crosses between the worlds: an object could run page code here.
    const detail = event.detail;
    if (typeof detail !== "string") return;
    const end = detail.slice(0, 17).indexOf("\n");
    const id = end > 0 ? Number(detail.slice(0, end)) : NaN;
    if (!Number.isSafeInteger(id)) return;
    // The answer is {"ok", ...} and names no call: the id is put in here, so that every request
    // is answered, also one whose message the native side could not read.
    const start = `{"id":${id},`;
    const answer = (text) => send("corvale:answer", start + text.slice(1));
    const failed = (error) => answer(stringify({ ok: false, error: String(error) }));
    if (detail.length - end > maxMessage) {
      failed(tooLarge);
      return;
    }
    post(`${stampStart}${stringify(location.href)}}${detail.slice(end)}`).then(
      (text) => (typeof text === "string" && text.startsWith('{"') ? answer(text) : failed("invalid bridge answer")),
      failed,
    );
  });

  globalThis.__corvaleDeliver = (detail) => send("corvale:event", detail);
})();
