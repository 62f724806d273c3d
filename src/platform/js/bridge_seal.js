// Nothing changes the page interface once its parts are in place.
(() => {
  const api = window.__CORVALE__;
  if (!api) return;
  for (const part of Object.values(api)) Object.freeze(part);
  Object.freeze(api);
})();
