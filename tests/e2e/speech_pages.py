"""Helpers of the speech, launcher-guard and hostile-page tests: pages that tell their loads
apart, the panel's speech messages, and the stand-in spd-say's calls."""

import json
import threading

import harness

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
SPEECH = "spd-say"


class CountedPage:
    """An answer whose k-th page listens on channel f"{prefix}-{k}". A page that has gone away
    may still hold a long poll of its channel, which would swallow the next job sent there, so
    every load gets a channel of its own. One object may serve several paths."""

    def __init__(self, prefix, **page_options):
        self.prefix = prefix
        self.loads = 0
        self._options = page_options
        self._lock = threading.Lock()

    def __call__(self, request):
        with self._lock:
            self.loads += 1
            k = self.loads
        return harness.page(channel=f"{self.prefix}-{k}", **self._options)

    @property
    def last(self):
        """The channel of the latest page served."""
        return f"{self.prefix}-{self.loads}"


def counted_page(prefix, **page_options):
    return CountedPage(prefix, **page_options)


def post_to_window(h, message, channel, target="window"):
    """The page on `channel` posts `message` to `target` (its own window, or e.g. "parent")."""
    h.js(f"{target}.postMessage({json.dumps(message)}, '*');", channel)


def pongs_after_ping(h, channel, wait=2, target="window"):
    """The page on `channel` pings `target` and collects the pongs that reach its own window
    within `wait` seconds (stopping at the first one, then half a second more for strays):
    the origins they came from."""
    wait_ms = int(harness.timing.scaled(wait) * 1000)
    return h.js(f"""
        if (!window.__pongs) {{
          window.__pongs = [];
          addEventListener('message', e => {{
            if (e.data && e.data.type === 'movri.tts.pong') __pongs.push(e.origin);
          }});
        }}
        const before = __pongs.length;
        {target}.postMessage({{type: 'movri.tts.ping'}}, '*');
        const until = Date.now() + {wait_ms};
        while (__pongs.length === before && Date.now() < until) await __t.sleep(25);
        if (__pongs.length > before) await __t.sleep(500);
        return __pongs.slice(before);
    """, channel, timeout=20 + wait)


def speech_calls(h):
    return h.program_calls(SPEECH)


def wait_speech_calls(h, count, timeout=10):
    """The stand-in's calls once there are at least `count` (the speaking one is not waited
    for by the shell, so it may come a little after the command's answer)."""
    def enough():
        calls = speech_calls(h)
        return calls if len(calls) >= count else None
    try:
        return harness.timing.wait_until(enough, timeout, f"{count} calls of {SPEECH}")
    except TimeoutError as e:
        seen = speech_calls(h)
        last = [[a if len(a) <= 24 else a[:20] + f"…({len(a)})" for a in call] for call in seen[-4:]]
        raise TimeoutError(f"{e}; {len(seen)} seen, the last ones {last}") from None


def speaking(text, lang="fa", rate="0"):
    """The speaking call's arguments; lang None for no "-l"."""
    args = ["-r", rate]
    if lang is not None:
        args += ["-l", lang]
    return args + ["--", text]
