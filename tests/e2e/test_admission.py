"""A call is judged by the document that posted it: a foreign page in the main window calling
in a loop while the shell or the page itself loads the panel gets nothing carried out — no
speech, no installer, no sign-in state, every answer an error — and the panel that follows
answers as before."""

import base64
import json
import os
import threading
import time
import unittest

import harness
import sso_platform as sso
from speech_pages import SPEECH, counted_page, speech_calls

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
FOREIGN = "https://foreign.example/loop"
ACL_END = " not allowed by ACL"
PANEL_DELAY = 2.0  # seconds the panel's answer is held after the first load


def installer_script(record):
    """An AppImage that leaves a record when it runs."""
    return f"#!/bin/sh\necho ran > '{record}'\n".encode()


# The foreign page: from its first moment it calls the dangerous commands without waiting for
# their answers, and tells the test (in beacons, which outlive the page) every answer that is
# not a refusal, and how many rounds it made before it went away.
LOOP_PAGE = """<script>
(function () {
  const S = window.__MV_SHELL__;
  const beacon = (name, value) => navigator.sendBeacon('/__report', JSON.stringify({name, value}));
  let rounds = 0;
  const one = (key, args) => S.core.invoke(key, args).then(
    v => beacon('foreign-ok', [key, v]),
    e => { if (typeof e !== 'string' || !e.endsWith(%(acl)s)) beacon('foreign-odd', [key, String(e)]); });
  const round = () => {
    one('tts_speak', {text: 'foreign'});
    one('movri_signin_state', {});
    one('movri_update_begin', {filename: 'movri-setup.AppImage', total: %(size)d});
    one('movri_update_chunk', {data: %(data)s});
    one('movri_update_install', {});
    if (++rounds === 50) beacon('foreign-looping', location.href);
    setTimeout(round, 2);
  };
  addEventListener('pagehide', () => beacon('foreign-rounds', rounds));
  round();
})();
</script>"""


class ForeignPageDuringALoad(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        self.platform = sso.SsoPlatform(h)
        self.record = os.path.join(h.dir, "installer.record")
        script = installer_script(self.record)
        page = LOOP_PAGE % {"acl": json.dumps(ACL_END), "size": len(script),
                            "data": json.dumps(base64.b64encode(script).decode())}
        self.foreign = counted_page("foreign", body=page)
        h.serve("/loop", self.foreign)
        h.serve("/app/field-inventory", sso.HeldPanel(PANEL_DELAY))
        h.fake_program(SPEECH)
        self.shell = h.start_shell()
        self.first = sso.wait_load(h, PANEL, 1)

    def go_foreign(self, load):
        """The page of `load` goes to the foreign page; the channel of the foreign page."""
        looping = len(self.h.reports("foreign-looping"))
        self.h.js(f"__t.after = () => location.href = {json.dumps(FOREIGN)};", channel=load["channel"])
        self.h.wait_report("foreign-looping", timeout=20, count=looping + 1)
        return self.foreign.last

    def check_nothing_carried_out(self, loads):
        h = self.h
        panel = sso.wait_load(h, PANEL, loads, timeout=30)
        h.wait_report("foreign-rounds", timeout=10, count=len(h.reports("foreign-looping")))
        time.sleep(1)  # answers still on their way
        self.assertTrue(self.shell.alive(), "the shell ended (an installer was started)")
        self.assertFalse(os.path.exists(self.record), "the foreign page's installer ran")
        self.assertEqual([c for c in speech_calls(h) if "foreign" in c], [], "the foreign text was spoken")
        self.assertEqual(h.reports("foreign-ok"), [], "a foreign call was carried out")
        self.assertEqual(h.reports("foreign-odd"), [], "a foreign call got another answer")
        self.assertFalse(os.path.exists(os.path.join(h.tmp, "movri-update")), "an update file was made")
        self.assertEqual(sso.call(h, panel, "movri_app_ready"), ("ok", None))
        self.assertEqual(sso.call(h, panel, "movri_signin_state"), ("ok", {"signed_in": False}))

    def test_the_watchers_reload(self):
        self.go_foreign(self.first)
        sso.write_marker(self.h, max(int(time.time() * 1000), sso.read_marker(self.h) + 1))
        self.check_nothing_carried_out(2)

    def test_forget_here(self):
        h = self.h
        # The panel asks to forget, then goes to the foreign page, which is showing when the
        # shell loads the panel again.
        self.assertEqual(sso.signed_in_with_slow_logout(h, self.platform, self.first), ("ok", True))
        h.js(f"""__MV_SHELL__.core.invoke('movri_signin_forget_here', {{}});
                 await __t.sleep(300);
                 __t.after = () => location.href = {json.dumps(FOREIGN)};""", channel=self.first["channel"])
        h.wait_report("foreign-looping", timeout=20)
        self.check_nothing_carried_out(2)

    def test_a_cross_site_navigation_of_the_page(self):
        for how in (f"location.href = {json.dumps(PANEL)}", "history.back()"):
            with self.subTest(how):
                loads = len(sso.loads(self.h, PANEL))
                foreign = self.go_foreign(sso.wait_load(self.h, PANEL, loads))
                self.h.js(f"__t.after = () => {how};", channel=foreign)
                self.check_nothing_carried_out(loads + 1)


# Admitted calls one after another for `ms`: the moment each was sent and its round trip.
TIMED_CALLS_JS = """
const out = [];
const until = performance.now() + %d;
while (performance.now() < until) {
  const sent = performance.now();
  await __MV_SHELL__.core.invoke('plugin:app|version');
  out.push([sent, performance.now() - sent]);
}
return out;
"""


def stall(h, sender, size_mib, receiver="win-battle"):
    """How much longer than its usual round trip (the median) the slowest admitted call of the
    receiver's window took while the sender's window made a refused call of `size_mib` MiB."""
    big = f"{{text: 'x'.repeat({size_mib << 20})}}" if size_mib else "{}"
    h.js(f"window.__big = {big};", sender, timeout=60)
    got = {}
    timed = threading.Thread(target=lambda: got.update(calls=h.js(TIMED_CALLS_JS % 3000, receiver, 60)))
    timed.start()
    time.sleep(1)
    answer = h.js("try { await __MV_SHELL__.core.invoke('tts_speak', window.__big); return 'ok'; }"
                  " catch (e) { return e; } finally { delete window.__big; }", sender, timeout=60)
    timed.join()
    trips = sorted(trip for _, trip in got["calls"])
    return answer, (trips[-1] - trips[len(trips) // 2]) / 1000


class RefusedCallCost(harness.TestCase):
    def test_a_refused_large_call_does_not_hold_another_window(self):
        h = self.h
        h.serve("/app/field-inventory", harness.page(channel="panel"))
        h.serve("/app/w", lambda req: harness.page(channel="win-" + req.query.split("=", 1)[1]))
        h.fake_program(SPEECH)
        h.start_shell()
        self.assertEqual(h.call("movri_app_ready", channel="panel"), ("ok", None))
        for args in ({"url": "https://app.movri.io/app/w?w=battle", "label": "movri-battle-1"},
                     {"url": "https://app.movri.io/app/w?w=game"}):  # the default label: refused
            self.assertEqual(h.call("movri_open_window", args, channel="panel", wait=15), ("ok", None))
        refused = "Command tts_speak not allowed by ACL"
        answer, base = stall(h, "win-game", 0)
        self.assertEqual(answer, refused)
        answer, held = stall(h, "win-game", 50)
        self.assertEqual(answer, refused)
        # WebKit itself takes about 80 ms to hand a 50 MiB message to any script message handler
        # (before the shell sees it; the shell's own part is under 2 ms). Reading the arguments
        # before the refusal took about 0.9 s.
        self.assertLess(held, base + 0.25, f"a refused 50 MiB call held the loop {held:.3f} s ({base:.3f} s with {{}})")
        self.assertEqual(speech_calls(h), [])


# Registers `count` listeners of each kind, a thousand calls at a time; per kind, how many were
# registered and the first refusal.
REGISTER_JS = """
const S = __MV_SHELL__, out = {};
for (const [kind, key, args] of [['app', 'plugin:app|register_listener', i => ({event: 'e'})],
                                 ['event', 'plugin:event|listen', i => ({event: 'e', handler: i})]]) {
  let registered = 0, refusal = null;
  for (let at = 0; at < %d && refusal === null; at += 1000) {
    const batch = [];
    for (let i = at; i < at + 1000; i++)
      batch.push(S.core.invoke(key, args(i)).then(() => registered++, e => { refusal = refusal || e; }));
    await Promise.all(batch);
  }
  out[kind] = [registered, refusal];
}
return out;
"""
TOO_MANY = "this page has too many listeners"


class PagesThatMisbehave(harness.TestCase):
    def setUp(self):
        super().setUp()
        self.panel = counted_page("panel")
        self.h.serve("/app/field-inventory", self.panel)
        self.shell = self.h.start_shell()
        self.assertEqual(self.h.call("movri_app_ready", channel="panel-1"), ("ok", None))

    def test_listeners_go_with_their_document_and_are_capped(self):
        h = self.h
        for load in range(1, 4):
            with self.subTest(load=load):
                got = h.js(REGISTER_JS % 11000, f"panel-{load}", timeout=120)
                self.assertEqual(got, {"app": [10000, TOO_MANY], "event": [10000, TOO_MANY]})
                h.reload(f"panel-{load}")

    def test_a_polluted_prototype_changes_no_answer(self):
        got = self.h.js("""
            Object.prototype.ok = 'polluted';
            Object.prototype.err = 'polluted';
            const out = [];
            for (const key of ['plugin:window|set_title', 'zefo_devtools', 'plugin:app|version',
                               'plugin:app|bundle_type'])
              out.push(await __t.call(key, {}, 3000));
            delete Object.prototype.ok;
            delete Object.prototype.err;
            return out;""", "panel-1")
        self.assertEqual(got, [
            {"state": "error", "reason": "Command plugin:window|set_title not allowed by ACL"},
            {"state": "error", "reason": "Command zefo_devtools not found"},
            {"state": "ok", "value": "1.0.0"},
            {"state": "ok", "value": None},
        ])


# A page that calls as soon as it is shown again from the back-forward cache, then goes to
# /app/next, which comes back.
BEACON = "const beacon = (name, value) => navigator.sendBeacon('/__report', JSON.stringify({name, value}));"
SHOWN_AGAIN = """<script>
%s
addEventListener('pageshow', e => {
  if (!e.persisted) return setTimeout(() => location.href = '/app/next', 300);
  __MV_SHELL__.core.invoke('plugin:app|version').then(v => beacon('shown-again', ['ok', v]),
                                                      e => beacon('shown-again', ['error', e]));
});
</script>""" % BEACON
GOES_BACK = "<script>addEventListener('load', () => setTimeout(() => history.back(), 300));</script>"


class BackForward(harness.TestCase):
    def test_a_page_shown_again_calls_with_its_new_token(self):
        h = self.h
        cacheable = {"Cache-Control": "max-age=60"}
        h.serve("/app/field-inventory", (200, cacheable, harness.page(body=SHOWN_AGAIN, agent=False)))
        h.serve("/app/next", (200, cacheable, harness.page(body=GOES_BACK, agent=False)))
        h.start_shell()
        try:
            got = h.wait_report("shown-again", timeout=15)
        except TimeoutError:
            if len(h.requests("/app/field-inventory")) > 1:
                self.skipTest("WebKit loaded the page again instead of keeping it for going back")
            raise
        self.assertEqual(got, ["ok", "1.0.0"])


if __name__ == "__main__":
    unittest.main()
