// Links meant for a new window open in the desktop's default handler instead.
(() => {
  const ipc = window.__CORVALE_IPC__;
  if (!ipc) return;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    // Target keywords compare without regard to ASCII case.
    if (link.target.toLowerCase() !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    ipc.invoke("opener.open_url", { url: url.href }).catch(() => undefined);
  });
})();
