"""Speech end to end: the panel's speech messages through the injected desktop bridge, the
shell's speech commands and a stand-in spd-say that records every call."""

import os
import shutil
import time
import unittest

import harness
from speech_pages import (PANEL, SPEECH, counted_page, pongs_after_ping, post_to_window, speaking,
                          speech_calls, wait_speech_calls)

OK = ("ok", None)
NO_BACKEND = ("error", "no tts backend")
SMILE = "\U0001F600"  # two UTF-16 code units, one scalar value


def speak(text, **fields):
    return {"type": "movri.tts.speak", "text": text, **fields}


class SpeechMessages(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        h.serve("/app/field-inventory", counted_page("panel"))
        h.fake_program(SPEECH)
        self.shell = h.start_shell()

    def test_speak_and_stop_messages_run_spd_say(self):
        h = self.h
        # A fresh document: the first message probes, the second arrives while the answer is
        # pending and is dropped; once the answer is in, messages are spoken.
        h.js("postMessage({type: 'movri.tts.speak', text: 'first'}, '*');"
             "postMessage({type: 'movri.tts.speak', text: 'second'}, '*');", "panel-1")
        wait_speech_calls(h, 2)
        post_to_window(h, speak("third"), "panel-1")
        self.assertEqual(wait_speech_calls(h, 4), [["-C"], speaking("first"), ["-C"], speaking("third")])

        sentinel = speak("sentinel")
        cases = [
            # messages posted in a row, the calls of spd-say that follow
            ([speak("salam")], [["-C"], speaking("salam")]),
            ([speak("--help", lang="en_US", rate=1.5)], [["-C"], speaking("--help", "en", "50")]),
            ([speak("-C", lang="fa-IR", rate=0.5)], [["-C"], speaking("-C", "fa", "-50")]),
            ([speak(" \n hi \t", lang="", rate=2)], [["-C"], speaking("hi", "", "100")]),
            ([speak("hi", lang=7, rate=2.5)], [["-C"], speaking("hi")]),
            ([speak("hi", rate=0.1)], [["-C"], speaking("hi", rate="-90")]),
            ([speak("x" * 500)], [["-C"], speaking("x" * 400)]),
            ([speak("س" * 500)], [["-C"], speaking("س" * 400)]),
            ([speak(SMILE * 250)], [["-C"], speaking(SMILE * 200)]),
            # The bridge's cut at 400 code units falls inside a pair: the half is dropped, the
            # rest spoken.
            ([speak("a" + SMILE * 250)], [["-C"], speaking("a" + SMILE * 199)]),
            # Nothing for a blank cut text, nor for a message that is not a speech message.
            ([speak(" " * 400 + "word"), sentinel], [["-C"], speaking("sentinel")]),
            ([{"type": "MOVRI.TTS.SPEAK", "text": "loud"}, sentinel], [["-C"], speaking("sentinel")]),
            (["movri.tts.speak", sentinel], [["-C"], speaking("sentinel")]),
            ([{"type": "movri.tts.stop"}], [["-C"]]),
        ]
        for messages, calls in cases:
            with self.subTest(messages=[str(m)[:60] for m in messages]):
                before = len(speech_calls(h))
                for message in messages:
                    post_to_window(h, message, "panel-1")
                self.assertEqual(wait_speech_calls(h, before + len(calls))[before:], calls)
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(len(speech_calls(h)), 4 + sum(len(c) for _, c in cases), speech_calls(h)[-3:])

    def test_frames_speak_only_from_trusted_origins(self):
        h = self.h
        frames = {  # channel: frame address
            "foreign": "https://foreign.example/frame",
            "sub": "https://deep.test.movri.io/frame",
            "bare": "https://movri.io/frame",
            "localhost": "https://localhost:8443/frame",
        }
        body = "".join(f'<iframe src="{url}"></iframe>' for url in frames.values())
        h.js("return true;", "panel-1")  # the first panel page is up before its address changes
        h.serve("/app/field-inventory", harness.page(body=body, channel="panel"))
        h.serve("/frame", lambda req: harness.page(channel={
            "foreign.example": "foreign", "deep.test.movri.io": "sub", "movri.io": "bare",
            "localhost": "localhost"}[req.host]))
        h.navigate(PANEL, "panel-1")
        # The first ping settles the page's probe, so nothing below waits on it.
        self.assertEqual(pongs_after_ping(h, "panel"), ["https://app.movri.io"])
        trusted = {"foreign": False, "sub": True, "bare": True, "localhost": True}
        for channel, url in frames.items():
            with self.subTest(frame=url):
                before = len(speech_calls(h))
                post_to_window(h, speak(f"from {channel}"), channel, target="parent")
                if trusted[channel]:
                    # Waited for: the speaking call is released and may log after a later "-C".
                    self.assertEqual(wait_speech_calls(h, before + 2)[before:],
                                     [["-C"], speaking(f"from {channel}")])
                    before += 2
                # The panel's own message comes after the frame's, so it is a fence for it.
                post_to_window(h, speak("sentinel"), "panel")
                self.assertEqual(wait_speech_calls(h, before + 2)[before:], [["-C"], speaking("sentinel")])
                # A pong goes back to the frame that pinged, addressed to its origin.
                pongs = pongs_after_ping(h, channel, target="parent")
                self.assertEqual(pongs, ["https://app.movri.io"] if trusted[channel] else [])

        # A sandboxed frame's messages come from the opaque origin "null".
        before = len(speech_calls(h))
        h.js("""
            const f = document.createElement('iframe');
            f.sandbox = 'allow-scripts';
            f.srcdoc = "<script>parent.postMessage({type: 'movri.tts.speak', text: 'sandboxed'}, '*')<\\/script>";
            await new Promise(r => { f.onload = r; document.body.appendChild(f); });
        """, "panel")
        post_to_window(h, speak("sentinel"), "panel")
        self.assertEqual(wait_speech_calls(h, before + 2)[before:], [["-C"], speaking("sentinel")])

    def test_ping_is_answered_and_availability_lasts_the_process(self):
        h = self.h
        # One pong for one ping: the bridge hears its own pong on the same window and lets it be.
        self.assertEqual(pongs_after_ping(h, "panel-1"), ["https://app.movri.io"])
        self.assertEqual(h.call("tts_available", channel="panel-1"), ("ok", True))
        self.assertEqual(speech_calls(h), [], "a ping or a probe ran spd-say")

        os.remove(os.path.join(h.bin, SPEECH))
        h.navigate(PANEL, "panel-1")
        # The answer of the first look-up stands; the speaking commands look afresh.
        self.assertEqual(pongs_after_ping(h, "panel-2"), ["https://app.movri.io"])
        self.assertEqual(h.call("tts_available", channel="panel-2"), ("ok", True))
        self.assertEqual(h.call("tts_speak", {"text": "salam"}, channel="panel-2"), NO_BACKEND)
        self.assertEqual(h.call("tts_stop", channel="panel-2"), OK)
        post_to_window(h, speak("salam"), "panel-2")
        self.assertEqual(h.call("movri_app_ready", channel="panel-2"), OK)
        self.assertEqual(speech_calls(h), [])


class NoSpeechProgram(harness.TestCase):
    def test_without_spd_say_on_the_path(self):
        h = self.h
        # A search path with `which` and nothing else beside the test's own folder.
        only_which = os.path.join(h.dir, "only-which")
        os.makedirs(only_which)
        os.symlink(os.path.realpath(shutil.which("which")), os.path.join(only_which, "which"))
        h.serve("/app/field-inventory", counted_page("panel"))
        shell = h.start_shell(env={"PATH": f"{h.bin}:{only_which}"})
        self.assertEqual(pongs_after_ping(h, "panel-1"), [])
        cases = [
            ("tts_available", {}, ("ok", False)),
            ("tts_speak", {"text": "salam", "lang": "fa-IR", "rate": 1}, NO_BACKEND),
            ("tts_stop", {}, OK),
        ]
        for key, args, answer in cases:
            with self.subTest(key=key):
                self.assertEqual(h.call(key, args, channel="panel-1"), answer)

        # spd-say appears: the speaking commands find it, the availability answer stays.
        h.fake_program(SPEECH)
        self.assertEqual(h.call("tts_speak", {"text": "salam"}, channel="panel-1"), OK)
        self.assertEqual(wait_speech_calls(h, 2), [["-C"], speaking("salam", lang=None)])
        h.navigate(PANEL, "panel-1")
        self.assertEqual(pongs_after_ping(h, "panel-2"), [])
        self.assertEqual(h.call("tts_available", channel="panel-2"), ("ok", False))
        post_to_window(h, speak("unheard"), "panel-2")
        self.assertEqual(h.call("tts_stop", channel="panel-2"), OK)
        self.assertEqual(wait_speech_calls(h, 3), [["-C"], speaking("salam", lang=None), ["-C"]])
        self.assertTrue(shell.alive())


# Runs in the page: a stop that the stand-in holds up, and while it runs a timed, unrelated
# command; then a speak, whose own stop is held up the same way.
SLOW_STOP_JS = """
const t0 = performance.now();
const stop = __t.call('tts_stop', {}, 10000);
await __t.sleep(200);  // the stop has started
const t1 = performance.now();
const version = await __t.call('plugin:app|version', {}, 10000);
const versionMs = performance.now() - t1;
const stopped = await stop;
const stopMs = performance.now() - t0;
const t2 = performance.now();
const spoken = await __t.call('tts_speak', {text: 'after'}, 10000);
return {version, versionMs, stopped, stopMs, spoken, speakMs: performance.now() - t2};
"""


class SlowStop(harness.TestCase):
    """A speech dispatcher whose stop ("spd-say -C") takes long or never ends."""

    def stand_in(self, stop_takes):
        """spd-say recording each call; its -C sleeps `stop_takes` (a `sleep` argument)."""
        path = os.path.join(self.h.bin, SPEECH)
        calls = os.path.join(self.h.bin, SPEECH + ".calls")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\n' \"$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' \"$@\")\" >> '{calls}'\n"
                    f"[ \"$*\" = -C ] && exec sleep {stop_takes}\n"
                    "exit 0\n")
        os.chmod(path, 0o755)

    def test_a_slow_or_stuck_stop_holds_up_nothing_else(self):
        h = self.h
        h.serve("/app/field-inventory", counted_page("panel"))
        self.stand_in("3")
        h.start_shell()
        for stop_takes in ("3", "infinity"):
            with self.subTest(stop_takes=stop_takes):
                self.stand_in(stop_takes)
                before = len(speech_calls(h))
                got = h.js(SLOW_STOP_JS, "panel-1", timeout=30)
                print(f"(-C taking {stop_takes}: plugin:app|version answered in "
                      f"{got['versionMs']:.0f} ms, tts_stop in {got['stopMs']:.0f} ms, "
                      f"tts_speak in {got['speakMs']:.0f} ms)")
                self.assertEqual(got["version"], {"state": "ok", "value": "1.0.0"})
                self.assertLess(got["versionMs"], harness.timing.scaled(500))
                # Answered as before, once the stop has had its 2 s.
                self.assertEqual(got["stopped"], {"state": "ok", "value": None})
                self.assertEqual(got["spoken"], {"state": "ok", "value": None})
                for ms in (got["stopMs"], got["speakMs"]):
                    self.assertGreater(ms, 1900)
                    self.assertLess(ms, harness.timing.scaled(2900))
                self.assertEqual(wait_speech_calls(h, before + 3)[before:],
                                 [["-C"], ["-C"], speaking("after", lang=None)])


if __name__ == "__main__":
    unittest.main()
