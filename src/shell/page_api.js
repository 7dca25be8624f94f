// The shell's page API, a global of the window named by the application. Injected into the top
// frame of every web view before any page script; the quoted @@…@@ texts are filled in by the
// shell per web view. The invoke key lives only in this closure.
(function () {
  "use strict";
  const GLOBAL = "@@PAGE_GLOBAL@@";
  if (window.top !== window || window[GLOBAL]) return;

  const INVOKE_KEY = "@@INVOKE_KEY@@";
  const WINDOW_LABEL = "@@WINDOW_LABEL@@";
  const HANDLER = "@@MESSAGE_HANDLER@@";
  const DISPATCHER = "@@EVENT_DISPATCHER@@";
  const RECEIVER = "@@DOCUMENT_RECEIVER@@";

  // Built-ins taken before any page script can replace them.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[HANDLER];
  const post = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const PromiseCtor = Promise;
  const rejected = Promise.reject.bind(Promise);
  const then = Function.prototype.call.bind(Promise.prototype.then);
  const U8 = Uint8Array;
  const AB = ArrayBuffer;
  // Never settles: what a call the shell dropped (a reply of undefined) turns into.
  const NEVER = new PromiseCtor(function () {});

  // This document's token, which the shell hands over when the document asks for it with the
  // invoke key and a random number of its own (which the shell's answer names, so a later
  // document of the web view ignores an answer meant for this one); calls made before it
  // arrives wait for it. `prefix` is the start of every message of this document.
  const random = Math.random;
  let asker = "";
  while (asker.length < 20) asker += String(random()).slice(2, 12);
  asker = asker.slice(0, 20);
  let prefix = null;
  let asked = false;
  let waiting = [];
  defineProperty(window, RECEIVER, {
    value: function (askedBy, token) {
      if (askedBy !== asker || typeof token !== "string") return;
      prefix = INVOKE_KEY + token;
      const sends = waiting;
      waiting = [];
      for (let i = 0; i < sends.length; i++) sends[i]();
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });
  // A document kept for going back gets a new token when it is shown again; its calls wait
  // for that one rather than go out with the old token, which the shell then refuses.
  window.addEventListener("pagehide", function (event) {
    if (!event.persisted) return;
    prefix = null;
    asked = false;
  }, true);

  function bytesOf(args) {
    if (args instanceof AB) return arrayFrom(new U8(args));
    if (isView(args)) return arrayFrom(new U8(args.buffer, args.byteOffset, args.byteLength));
    return null;
  }

  // The shell answers with the value itself, or rejects with an Error whose own message is the
  // error text; a reply of undefined is a call it dropped.
  function answered(value) {
    return value === undefined ? NEVER : value;
  }
  function failed(error) {
    throw error.message;
  }

  // Fulfils with the answer, rejects with the error text itself. The message is one text:
  // invoke key, document token, "j" (or "b" for bytes), the command key as JSON text, a line
  // feed, the arguments as JSON text. Made by concatenating texts, so the keys never pass
  // through JSON.stringify, where a page's toJSON or getters would see them.
  function invoke(cmd, args) {
    if (args === undefined) args = {};
    if (!post) return rejected("the shell's command bridge is not available");
    const bytes = bytesOf(args);
    const name = String(cmd);
    let argsText;
    try {
      argsText = stringify(bytes || args);
    } catch (e) {
      return rejected("arguments of " + name + " cannot be sent: " + String(e));
    }
    if (typeof argsText !== "string")
      return rejected("arguments of " + name + " cannot be sent: they are not a JSON value");
    const rest = (bytes ? "b" : "j") + stringify(name) + "\n" + argsText;
    if (prefix !== null) return then(post(prefix + rest), answered, failed);
    if (!asked) {
      asked = true;
      post(INVOKE_KEY + asker);
    }
    return new PromiseCtor(function (resolve) {
      waiting[waiting.length] = function () {
        resolve(then(post(prefix + rest), answered, failed));
      };
    });
  }

  // Event listeners of this document by id; the shell calls DISPATCHER for each event.
  const listeners = new Map();
  let nextListener = 1;

  defineProperty(window, DISPATCHER, {
    value: function (message) {
      listeners.forEach(function (listener, id) {
        if (listener.event !== message.event) return;
        try {
          listener.callback({ event: message.event, payload: message.payload, id: id });
        } catch (e) {
          console.error(e);
        }
      });
    },
    writable: false,
    configurable: false,
    enumerable: false,
  });

  function listen(event, callback) {
    const id = nextListener++;
    listeners.set(id, { event: event, callback: callback });
    return invoke("plugin:event|listen", { event: event, handler: id }).then(function () {
      return function unlisten() {
        listeners.delete(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function once(event, callback) {
    let unlisten = null;
    return listen(event, function (e) {
      if (unlisten) unlisten();
      callback(e);
    }).then(function (fn) {
      unlisten = fn;
      return fn;
    });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload });
  }

  function emitTo(label, event, payload) {
    return invoke("plugin:event|emit_to", { target: label, event: event, payload: payload });
  }

  function windowCommand(name) {
    return function () {
      return invoke("plugin:window|" + name, { label: this.label });
    };
  }

  const WINDOW_QUERIES = {
    scaleFactor: "scale_factor",
    innerPosition: "inner_position",
    outerPosition: "outer_position",
    innerSize: "inner_size",
    outerSize: "outer_size",
    isFullscreen: "is_fullscreen",
    isMinimized: "is_minimized",
    isMaximized: "is_maximized",
    isFocused: "is_focused",
    isDecorated: "is_decorated",
    isResizable: "is_resizable",
    isMaximizable: "is_maximizable",
    isMinimizable: "is_minimizable",
    isClosable: "is_closable",
    isVisible: "is_visible",
    isEnabled: "is_enabled",
    title: "title",
    currentMonitor: "current_monitor",
    theme: "theme",
    isAlwaysOnTop: "is_always_on_top",
    toggleMaximize: "internal_toggle_maximize",
  };

  function windowHandle(label) {
    const handle = { label: label };
    for (const method in WINDOW_QUERIES) handle[method] = windowCommand(WINDOW_QUERIES[method]);
    handle.listen = function (event, callback) { return listen(event, callback); };
    handle.emit = function (event, payload) { return emitTo(label, event, payload); };
    return freeze(handle);
  }

  const api = {
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, once: once, emit: emit, emitTo: emitTo }),
    app: freeze({
      getName: function () { return invoke("plugin:app|name"); },
      getVersion: function () { return invoke("plugin:app|version"); },
      getIdentifier: function () { return invoke("plugin:app|identifier"); },
      getShellVersion: function () { return invoke("plugin:app|shell_version"); },
      getBundleType: function () { return invoke("plugin:app|bundle_type"); },
    }),
    window: freeze({
      getCurrentWindow: function () { return windowHandle(WINDOW_LABEL); },
      getAllWindows: function () {
        return invoke("plugin:window|get_all_windows").then(function (labels) {
          return labels.map(windowHandle);
        });
      },
      primaryMonitor: function () { return invoke("plugin:window|primary_monitor"); },
      availableMonitors: function () { return invoke("plugin:window|available_monitors"); },
      monitorFromPoint: function (x, y) {
        return invoke("plugin:window|monitor_from_point", { x: x, y: y });
      },
      cursorPosition: function () { return invoke("plugin:window|cursor_position"); },
    }),
  };

  defineProperty(window, GLOBAL, {
    value: freeze(api),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
