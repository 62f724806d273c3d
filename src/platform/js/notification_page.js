// The page's own Notification interface asks the shell, which grants it to no page.
(() => {
  const ipc = window.__CORVALE_IPC__;
  if (!ipc) return;
  let permission = "default";
  class Notification extends EventTarget {
    static get permission() {
      return permission;
    }
    static requestPermission(callback) {
      const asked = ipc.invoke("notification.request_permission").then(
        (answer) => (permission = answer === "granted" ? "granted" : "denied"),
        () => (permission = "denied"),
      );
      if (typeof callback === "function") asked.then(callback);
      return asked;
    }
    constructor(title, options = {}) {
      super();
      this.title = String(title);
      this.body = options.body === undefined ? "" : String(options.body);
      ipc.invoke("notification.notify", { options: { title: this.title, body: this.body } }).catch(
        () => this.dispatchEvent(new Event("error")),
      );
    }
    close() {}
  }
  Object.defineProperty(window, "Notification", { value: Notification, writable: true, configurable: true });
})();
