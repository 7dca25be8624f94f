// Runs the injected page script, exactly as the shell embeds it, against a small fake window.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The bridge as the build wrote it (MV_DESKTOP_BRIDGE_JS, set by CTest); run by hand, the source
// with the default platform domain written in.
const BRIDGE = process.env.MV_DESKTOP_BRIDGE_JS
  ? fs.readFileSync(process.env.MV_DESKTOP_BRIDGE_JS, "utf8")
  : fs
      .readFileSync(path.join(__dirname, "..", "desktop_bridge.js"), "utf8")
      .replace("@MOVRI_PLATFORM_DOMAIN@", "movri.io");
const SCRIPT = BRIDGE + fs.readFileSync(path.join(__dirname, "..", "launcher_guard.js"), "utf8");

const PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";

class FakeStorage {
  constructor(entries = {}) {
    this.items = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    this.items.set(key, String(value));
  }
}

// Session storage of a page whose storage is disabled or full.
class BrokenStorage {
  getItem() {
    throw new Error("SecurityError: storage disabled");
  }
  setItem() {
    throw new Error("QuotaExceededError");
  }
}

// What survives the navigations of one tab: session storage, window.name and the clock.
function makeTab({ storage = new FakeStorage(), name = "", now = 1700000000000 } = {}) {
  return { storage, name, now };
}

// Plain data out of the script's realm, so that deepStrictEqual compares values only.
function plain(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// A promise the test settles by hand.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Lets pending promise reactions and zero-delay timers run.
async function settle() {
  for (let i = 0; i < 4; i++) await new Promise((r) => setTimeout(r, 0));
}

// Loads one document into a tab and runs the page script `runs` times in it.
// `answers` maps a command key to a function (args) -> answer; null leaves out the command API.
// `prepare(win)` sets up the window before the script runs.
function loadDocument({
  href = PANEL,
  origin,
  referrer = "",
  referrerThrows = false,
  panelUrl,
  tab = makeTab(),
  frame = false,
  answers = {},
  prepare = () => {},
  runs = 1,
} = {}) {
  const replaced = [];
  const posted = [];
  const calls = [];
  const listeners = [];

  const document = {};
  if (referrerThrows) {
    Object.defineProperty(document, "referrer", {
      get() {
        throw new Error("no referrer here");
      },
    });
  } else {
    document.referrer = referrer;
  }

  const win = {
    URL,
    name: tab.name,
    location: {
      href,
      origin: origin ?? new URL(href).origin,
      replace(address) {
        replaced.push(String(address));
      },
    },
    document,
    sessionStorage: tab.storage,
    addEventListener(type, listener) {
      listeners.push({ type, listener });
    },
    postMessage(data, targetOrigin) {
      posted.push({ to: "self", data: plain(data), targetOrigin });
      // Delivered later as a task, from this window's own page.
      setTimeout(() => dispatch({ data, origin: win.location.origin, source: win }), 0);
    },
  };
  win.window = win;
  win.self = win;
  win.top = frame ? {} : win;
  if (panelUrl !== undefined) win.__MV_PANEL_URL = panelUrl;
  if (answers !== null) {
    win.__MV_SHELL__ = {
      core: {
        invoke(key, args) {
          calls.push({ key, args: plain(args) });
          const answer = answers[key];
          return answer ? answer(args) : Promise.reject("Command " + key + " not found");
        },
      },
    };
  }

  function dispatch(event) {
    for (const { type, listener } of listeners) {
      if (type === "message") listener(event);
    }
  }

  prepare(win);
  const context = vm.createContext(win);
  vm.runInContext("Date", context).now = () => tab.now;
  for (let i = 0; i < runs; i++) {
    vm.runInContext(SCRIPT, context, { filename: "desktop_bridge_script.js" });
  }
  tab.name = win.name;

  // A message event as the page's window receives it.
  function post(data, { origin: from = win.location.origin, source } = {}) {
    dispatch({ data, origin: from, source });
  }

  // Another window that sent a message and records what comes back.
  function otherWindow() {
    const received = [];
    return {
      received,
      postMessage(data, targetOrigin) {
        received.push({ data: plain(data), targetOrigin });
      },
    };
  }

  return { win, tab, replaced, posted, calls, listeners, post, otherWindow };
}

module.exports = {
  PANEL,
  FakeStorage,
  BrokenStorage,
  makeTab,
  loadDocument,
  deferred,
  settle,
  plain,
};
