// The click probe of the pointer tests (tests/e2e/test_clicks.py), served as all three apps: tells the test of every
// click, focus change and visibility change that reaches the page, numbered in the order the page saw them.
(() => {
  const app = document.currentScript.dataset.app;
  let seq = 0;
  const report = (event, fields = {}) =>
    fetch("/report", {
      method: "POST",
      body: JSON.stringify({ app, event, seq: ++seq, state: document.visibilityState, focus: document.hasFocus(),
                             ...fields }),
    });
  window.addEventListener("click", (event) => report("click", { x: event.clientX, y: event.clientY }), true);
  window.addEventListener("focus", () => report("focus"));
  window.addEventListener("blur", () => report("blur"));
  document.addEventListener("visibilitychange", () => report("visibility"));
  report("load");
})();
