// window.__CORVALE__: the interface that pages program against.
(() => {
  const ipc = window.__CORVALE_IPC__;
  if (!ipc || window.__CORVALE__) return;
  const invoke = (command, args = {}) => ipc.invoke(command, args);

  const listen = async (event, handler) => {
    const id = ipc.addListener(event, handler);
    try {
      await invoke("event.listen", { event, handler: id });
    } catch (error) {
      ipc.removeListener(id);
      throw error;
    }
    return () => {
      ipc.removeListener(id);
      return invoke("event.unlisten", { event, handler: id }).then(
        () => undefined,
        () => undefined,
      );
    };
  };

  const api = {
    core: { invoke },
    event: {
      listen,
      emit: (event, payload) => invoke("event.emit", { event, payload }),
      emitTo: (target, event, payload) => invoke("event.emit_to", { target, event, payload }),
    },
    app: {
      getName: () => invoke("app.name"),
      getVersion: () => invoke("app.version"),
      getIdentifier: () => invoke("app.identifier"),
      getFrameworkVersion: () => invoke("app.framework_version"),
    },
  };
  Object.defineProperty(window, "__CORVALE__", {
    value: api,
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
