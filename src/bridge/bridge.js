
(() => {
  if (window.tandemoHelper) return;

  // The host defines its invoke function itself, possibly after this script ran: look it up at
  // call time, and pass exactly the command name and the argument object on.
  const invoke = (command, args) => window.__tandemoInvoke(command, args);
  // A fire-and-forget call must never surface as an unhandled rejection.
  const quiet = (promise) => {
    promise.catch(() => {});
  };
  const call = (command, args) => {
    try {
      return Promise.resolve(invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  // A call whose outcome nobody reads goes through the host's sender when it has one, so that
  // no answer travels back for it; otherwise it is an invoke whose outcome is dropped.
  const send = (command, args) => {
    const post = window.__tandemoSend;
    if (typeof post !== "function") {
      quiet(call(command, args));
      return;
    }
    try {
      post(command, args);
    } catch (_) {
      // Nobody is waiting for the outcome.
    }
  };
  const stopHandlers = new Set();

  window.__tandemoStop = () => {
    for (const handler of stopHandlers) {
      try {
        handler();
      } catch (_) {
        // One page handler failing must not keep the others from stopping.
      }
    }
  };

  window.tandemoHelper = {
    version: "@PROJECT_VERSION@",
    askPermission: (name) =>
      call("ask_permission", { name: String(name) }).then((allowed) => allowed, () => false),
    sessionStarted: (name) => quiet(call("session_started", { name: String(name) })),
    sessionEnded: () => quiet(call("session_ended")),
    sharingStarted: (name) => quiet(call("sharing_started", { name: String(name) })),
    sharingEnded: () => quiet(call("sharing_ended")),
    input: (message) => send("send_input", { message: String(message) }),
    googleSignIn: () => call("google_sign_in"),
    getCloseToTray: () => call("get_close_to_tray").then((on) => on, () => false),
    setCloseToTray: (on) =>
      call("set_close_to_tray", { on: !!on }).then(() => true, () => false),
    notify: (title, body) =>
      call("show_notification", { title: String(title), body: String(body) }).then(
        () => true,
        () => false,
      ),
    onStop: (handler) => {
      stopHandlers.add(handler);
      return () => stopHandlers.delete(handler);
    },
  };

  window.dispatchEvent(new Event("tandemohelperready"));
})();
