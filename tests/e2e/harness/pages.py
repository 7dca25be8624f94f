"""Test pages for the stand-in platform, and the page agent that runs a test's scripts.

A page made by `page()` carries, in this order: an inline script at the very top of <head>
(`early`, which sees only what the shell injected before it and has `report(name, value)`),
the agent (`/__agent.js`, listening on a channel), the test's own head and body.

In the page the agent defines `__t`:
  __t.report(name, value)        POST /__report, read by Harness.wait_report
  __t.call(key, args, waitMs)    one command through __MV_SHELL__.core.invoke, bounded:
                                 {state: "ok", value} | {state: "error", reason}
                                 | {state: "no answer"}
  __t.post(handler, message, waitMs)  the same, for a raw message to a script message handler
  __t.after = fn                 run fn once the current script's answer has been sent (for
                                 navigations, which would cancel it)
  __t.sleep(ms)"""

import html as _html

EARLY_REPORT = (
    "var report=function(n,v){var x=new XMLHttpRequest();x.open('POST','/__report');"
    "x.setRequestHeader('Content-Type','application/json');"
    "x.send(JSON.stringify({name:n,value:v}));};")

AGENT_JS = r"""
(() => {
  const me = document.currentScript;
  const channel = (me && me.dataset.channel) || 'main';
  // One id per document: the platform hands a job only to the newest page of a channel.
  const page = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2);
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const post = (path, obj) => fetch(path, {method: 'POST', cache: 'no-store',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(obj)});
  const sleep = ms => new Promise(r => setTimeout(r, ms));
  const NO_ANSWER = {};
  // Settles a promise into a plain record, or "no answer" after waitMs.
  const settle = async (promise, waitMs) => {
    const timer = sleep(waitMs).then(() => NO_ANSWER);
    try {
      const v = await Promise.race([promise, timer]);
      if (v === NO_ANSWER) return {state: 'no answer'};
      return v === undefined ? {state: 'ok', undefined: true} : {state: 'ok', value: v};
    } catch (e) {
      if (typeof e === 'string') return {state: 'error', reason: e};
      return {state: 'error', nonString: true, reason: String(e && e.message || e)};
    }
  };
  const t = window.__t = window.__t || {};
  t.channel = channel;
  t.sleep = sleep;
  t.report = (name, value) => post('/__report', {name, value});
  t.call = (key, args, waitMs) => {
    const shell = window.__MV_SHELL__;
    if (!shell || !shell.core || typeof shell.core.invoke !== 'function')
      return Promise.resolve({state: 'error', nonString: true, reason: 'no __MV_SHELL__.core.invoke in this page'});
    let p;
    try { p = shell.core.invoke(key, args === undefined ? {} : args); }
    catch (e) { return Promise.resolve({state: 'error', nonString: true, reason: 'invoke threw: ' + e}); }
    return settle(p, waitMs || 5000);
  };
  t.post = (handler, message, waitMs) => {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handler];
    if (!h) return Promise.resolve({state: 'error', nonString: true, reason: 'no message handler ' + handler});
    let p;
    try { p = h.postMessage(message); }
    catch (e) { return Promise.resolve({state: 'error', nonString: true, reason: 'postMessage threw: ' + e}); }
    return settle(Promise.resolve(p), waitMs || 5000);
  };
  (async () => {
    for (;;) {
      let job = null;
      try {
        const r = await fetch('/__agent/next?ch=' + encodeURIComponent(channel) + '&page=' + page,
                              {cache: 'no-store'});
        if (r.status === 200) job = await r.json();
      } catch (e) { await sleep(200); continue; }
      if (!job) continue;
      let res;
      try {
        const value = await new AsyncFunction(job.code)();
        res = {id: job.id, page, ok: true, value: value === undefined ? null : value};
      } catch (e) {
        res = {id: job.id, page, ok: false, error: typeof e === 'string' ? e : e instanceof Error ? `${e.name}: ${e.message}\n${e.stack}` : String(e)};
      }
      try { await post('/__agent/result', res); } catch (e) { /* the page is going away */ }
      // What must wait until the answer is out (a navigation would cancel its POST).
      const after = t.after;
      t.after = null;
      if (typeof after === 'function') { try { after(); } catch (e) { console.error(e); } }
    }
  })();
})();
"""


def page(body="", head="", early=None, channel="main", agent=True, title="stand-in page"):
    """One HTML test page (text)."""
    parts = ["<!doctype html><html><head>"]
    if early is not None:
        parts.append("<script>(function(){" + EARLY_REPORT + early + "})();</script>")
    parts.append('<meta charset="utf-8"><title>' + _html.escape(title) + "</title>")
    if agent:
        parts.append(f'<script src="/__agent.js" data-channel="{_html.escape(channel)}"></script>')
    parts.append(head)
    parts.append("</head><body>" + body + "</body></html>")
    return "".join(parts)


def origin_page(req):
    """An answer for `h.serve`: a page whose agent listens on a channel named after the
    request's origin ("https://foreign.example:443"), so one path serves every host apart."""
    return page(channel=f"{req.scheme}://{req.host}:{req.port}")
