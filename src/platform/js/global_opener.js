// The link-opener part of window.__CORVALE__.
(() => {
  const api = window.__CORVALE__;
  if (!api) return;
  const invoke = api.core.invoke;
  api.opener = {
    openUrl: (url) => invoke("opener.open_url", { url }),
    revealItemInDir: (path) => invoke("opener.reveal_item_in_dir", { path }),
  };
})();
