"""The shell under a steady load: three admitted windows (the main window, "movri-battle-a"
and "private-b") each call a mix of commands for two minutes (MV_SOAK_SECONDS) — window and
app queries, speech through a stand-in spd-say, and in the main window (the only one the update
commands answer) update begin and small chunks —, every call awaited before the next. No call may go unanswered, none may fail, the shell and the three
pages must live through it, and the shell's resident memory at the end must be within 5% of
its value after the first ten seconds."""

import os
import threading
import time

import harness

SECONDS = float(os.environ.get("MV_SOAK_SECONDS", "120"))
WARM_SECONDS = 10
CALL_BOUND_MS = 10000  # one call that has not settled by then counts as unanswered
WINDOWS = {"main": None, "battle": "movri-battle-a", "private": "private-b"}

# Runs in each page until the deadline; tallies answers per command key. Only answers are checked
# here, the file contents in test_update.
SOAK_JS = """
const me = %(name)s, seconds = %(seconds)f, bound = %(bound)d;
const invoke = window.__MV_SHELL__.core.invoke;
const NONE = {};
const bytes = new Uint8Array(3 * 1024);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + me.length) & 255;
let chunk = '';
for (let i = 0; i < bytes.length; i++) chunk += String.fromCharCode(bytes[i]);
chunk = btoa(chunk);
const tally = {};
const errors = [];
const call = async (key, args) => {
  const t = tally[key] = tally[key] || {ok: 0, error: 0, unanswered: 0, slowest: 0};
  const t0 = performance.now();
  let timer;
  const late = new Promise(r => { timer = setTimeout(() => r(NONE), bound); });
  try {
    const v = await Promise.race([invoke(key, args), late]);
    if (v === NONE) { t.unanswered++; return; }
    t.ok++;
  } catch (e) {
    t.error++;
    if (errors.length < 20) errors.push(key + ': ' + String(e));
  } finally {
    clearTimeout(timer);
    t.slowest = Math.max(t.slowest, performance.now() - t0);
  }
};
let events = 0;
await window.__MV_SHELL__.event.listen('movri://update-progress', () => { events++; });
const end = performance.now() + seconds * 1000;
let round = 0;
while (performance.now() < end) {
  await call('plugin:window|inner_size');
  await call('plugin:window|title');
  await call('plugin:window|is_visible');
  await call('plugin:window|scale_factor');
  await call('plugin:window|outer_position');
  await call('plugin:app|version');
  if (me === 'main') {
    if (round %% 50 === 0) await call('movri_update_begin', {filename: 'soak-' + me + '.deb', total: 0});
    await call('movri_update_chunk', {data: chunk});
  }
  if (round %% 10 === 0) await call('tts_speak', {text: 'soak ' + me + ' ' + round, lang: 'en-US', rate: 1.2});
  round++;
}
return {tally, errors, rounds: round, events};
"""

# A quick stand-in: the speech commands wait for "spd-say -C" (on their own thread).
SPD_SAY = """#!/bin/sh
echo "$*" >> "$0.calls"
"""


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


class Soak(harness.TestCase):
    def test_three_windows_calling_for_two_minutes(self):
        h = self.h
        spd_say = os.path.join(h.bin, "spd-say")
        with open(spd_say, "w") as f:
            f.write(SPD_SAY)
        os.chmod(spd_say, 0o755)
        h.serve("/app/field-inventory", harness.page())
        for channel in ("battle", "private"):
            h.serve(f"/app/{channel}", harness.page(channel=channel))
        shell = h.start_shell()  # shared sign-in on, as users run it: its watcher ticks too
        self.assertEqual(h.call("movri_app_ready", wait=20), ("ok", None))
        for channel, label in WINDOWS.items():
            if label:
                self.assertEqual(
                    h.call("movri_open_window",
                           {"url": f"https://app.movri.io/app/{channel}", "label": label},
                           wait=20), ("ok", None), label)
        for channel in WINDOWS:
            self.assertEqual(h.call("plugin:app|version", channel=channel, wait=20),
                             ("ok", "1.0.0"), channel)

        results, failures = {}, {}

        def soak(channel):
            code = SOAK_JS % {"name": repr(channel), "seconds": SECONDS, "bound": CALL_BOUND_MS}
            try:
                results[channel] = h.js(code, channel, timeout=SECONDS + 60)
            except Exception as e:  # noqa: BLE001 - reported below with the window's name
                failures[channel] = e

        threads = [threading.Thread(target=soak, args=(c,), daemon=True) for c in WINDOWS]
        started = time.monotonic()
        for t in threads:
            t.start()
        time.sleep(max(0.0, started + WARM_SECONDS - time.monotonic()))
        rss_warm = vm_rss_kib(shell.pid)
        for t in threads:
            t.join(SECONDS + 90)
        self.assertFalse(any(t.is_alive() for t in threads), "a window's soak never returned")
        self.assertTrue(shell.alive(), "the shell died during the soak")
        rss_end = vm_rss_kib(shell.pid)

        self.assertEqual(failures, {})
        summary = []
        for channel, res in sorted(results.items()):
            calls = sum(t["ok"] + t["error"] + t["unanswered"] for t in res["tally"].values())
            summary.append(f"{channel}: {res['rounds']} rounds, {calls} calls, "
                           f"{res['events']} progress events")
            for key, t in sorted(res["tally"].items()):
                summary.append(f"  {key}: {t['ok']} ok, {t['error']} failed, "
                               f"{t['unanswered']} unanswered, slowest {t['slowest']:.0f} ms")
        growth = (rss_end - rss_warm) / rss_warm
        summary.append(f"shell VmRSS {rss_warm / 1024:.1f} MiB after {WARM_SECONDS} s, "
                       f"{rss_end / 1024:.1f} MiB after {SECONDS:.0f} s ({growth:+.1%})")
        report = "\n".join(summary)
        print(report, flush=True)
        with open(os.path.join(h.artifacts, "soak-summary.txt"), "w") as f:
            f.write(report + "\n")

        for channel, res in results.items():
            with self.subTest(window=channel):
                self.assertEqual(res["errors"], [])
                for key, t in res["tally"].items():
                    self.assertEqual((t["error"], t["unanswered"]), (0, 0), key)
                self.assertGreater(res["rounds"], 10)
                self.assertGreater(res["events"], 0)
        with open(spd_say + ".calls") as f:
            speeches = [line for line in f if line.strip() and line.strip() != "-C"]
        self.assertGreater(len(speeches), 0, "no speech reached the stand-in spd-say")
        self.assertLessEqual(abs(growth), 0.05, report)
        # Every window still answers after the run.
        for channel in WINDOWS:
            self.assertEqual(h.call("plugin:app|version", channel=channel), ("ok", "1.0.0"), channel)


if __name__ == "__main__":
    import unittest
    unittest.main()
