// Launcher guard: a shell shows its own panel, so a landing on the platform launcher's entry page
// is sent back to the start address, a few times at most.
(function () {
  "use strict";

  var win = window;
  if (win.__MV_SCOPE_GUARD__) return;
  win.__MV_SCOPE_GUARD__ = true;

  // Query keys of sign-in and hand-off addresses, which are never redirected.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "movri_sso", "signin", "login", "ticket"];
  var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  var BROWSER_PANEL = "/app/browser";
  var BOUNCE_KEY = "movri.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_BOUNCES = 3;
  var MAX_MVB = 2;
  // When session storage is unusable and the launcher drops "mvb", the count rides in
  // window.name, which survives the tab's same-origin navigations. Kept as a suffix so that a
  // name the page gave its window is left intact.
  var NAME_MARK = "\u001emvscope:";
  var NAME_PATTERN = /\u001emvscope:(\d+):(\d+)$/;

  function isLauncherEntry(path) {
    return LAUNCHER_PATHS.indexOf(path) !== -1;
  }

  function parseAbsolute(text) {
    try {
      return new URL(text);
    } catch (e) {
      return null;
    }
  }

  // Where the window must go back to, or "" to leave it alone. Pure.
  function scopeTarget(start, here, referrer) {
    var s = parseAbsolute(start);
    var h = parseAbsolute(here);
    if (!s || !h) return "";
    // Opaque origins all serialize as "null" yet are never the same origin.
    if (s.origin === "null" || h.origin !== s.origin) return "";
    var panel = /^\/app\/([^\/]+)/.exec(s.pathname);
    if (!panel) return "";
    var own = "/app/" + panel[1];
    if (own === BROWSER_PANEL) return "";
    if (h.pathname === own || h.pathname.indexOf(own + "/") === 0) return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(h.pathname)) return s.href;
    if (referrer) {
      var r = parseAbsolute(referrer);
      // A page that the launcher's entry page opened is the launcher's doing.
      if (r && r.origin === s.origin && isLauncherEntry(r.pathname)) return s.href;
    }
    return "";
  }

  win.__mvScopeTarget = scopeTarget;

  // The returns counted in window.name (0 once the window has passed) and the page's own name.
  function readNameCount() {
    var name = String(win.name || "");
    var m = NAME_PATTERN.exec(name);
    if (!m) return { rest: name, n: 0, fresh: false };
    var t = Number(m[2]);
    var fresh = Date.now() - t < BOUNCE_WINDOW_MS;
    return { rest: name.slice(0, m.index), n: fresh ? Number(m[1]) | 0 : 0, fresh: fresh };
  }

  function fallback(here, target) {
    var seen = 0;
    try {
      var m = /[?&]mvb=(\d*)/.exec(here);
      if (m) seen = parseInt(m[1], 10) | 0;
    } catch (e) {
      seen = 0;
    }
    if (seen >= MAX_MVB) return;
    try {
      var counted = readNameCount();
      if (counted.n >= MAX_BOUNCES) return;
      win.name = counted.rest + NAME_MARK + (counted.n + 1) + ":" + Date.now();
    } catch (e) {
      // without window.name only the "mvb" count bounds the returns
    }
    var next = new URL(target);
    next.searchParams.set("mvb", String(seen + 1));
    win.location.replace(next.href);
  }

  try {
    if (win.self !== win.top) return;

    // An old counter has done its work; give the page its window name back.
    try {
      var named = readNameCount();
      if (!named.fresh && named.rest !== String(win.name || "")) win.name = named.rest;
    } catch (e) {
      // window.name is only a help
    }

    var start = win.__MV_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(win.location.href);
    var referrer = "";
    try {
      referrer = String(win.document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(start, here, referrer);
    if (!target) return;

    var countedInStorage = false;
    try {
      var n = 0;
      var stored = win.sessionStorage.getItem(BOUNCE_KEY);
      if (stored) {
        var entry = JSON.parse(stored);
        if (
          entry &&
          typeof entry.t === "number" &&
          Date.now() - entry.t < BOUNCE_WINDOW_MS &&
          typeof entry.n === "number"
        ) {
          n = entry.n | 0;
        }
      }
      if (n >= MAX_BOUNCES) return;
      win.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: Date.now() }));
      countedInStorage = true;
    } catch (e) {
      countedInStorage = false;
    }

    if (countedInStorage) {
      win.location.replace(target);
    } else {
      fallback(here, target);
    }
  } catch (e) {
    // the guard must never break a page
  }
})();
