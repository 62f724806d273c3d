// The notification part of window.__CORVALE__.
(() => {
  const api = window.__CORVALE__;
  if (!api) return;
  const invoke = api.core.invoke;
  api.notification = {
    isPermissionGranted: () => invoke("notification.is_permission_granted"),
    requestPermission: () => invoke("notification.request_permission"),
    sendNotification: (options) =>
      invoke("notification.notify", { options: typeof options === "string" ? { title: options } : options }),
  };
})();
