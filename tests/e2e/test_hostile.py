"""Hostile pages: calls that the shell must refuse or ignore, each with the text it answers or
its silence, and the shell still alive and answering after each table."""

import json
import unittest

import harness
from harness import NO_ANSWER
from speech_pages import (PANEL, SPEECH, counted_page, pongs_after_ping, post_to_window, speaking,
                          speech_calls, wait_speech_calls)

HANDLER = "__mvShellIpc"  # the shell's script message handler
OK = ("ok", None)
DROPPED = "dropped"
MIB = 1 << 20
FRAMES = ('<iframe src="https://foreign.example/frame"></iframe>'
          '<iframe src="https://app.movri.io/frame"></iframe>')


WRONG_KEY = "shell: page call dropped: wrong invoke key"
NOT_A_MESSAGE = "shell: page call dropped: not a shell message"


def forged(key_js, args_text_js="JSON.stringify({text: 'forged'})"):
    """A message of the page API's shape (see src/shell/README.md) with the invoke key and the
    arguments' JSON text given as JavaScript expressions, and a made-up document token."""
    return f"{key_js} + 'x'.repeat(20) + 'j' + JSON.stringify('tts_speak') + '\\n' + {args_text_js}"


def acl(key):
    return ("error", f"Command {key} not allowed by ACL")


def settled(res):
    """A page-side settle record as harness.call answers it."""
    if res.get("state") == "ok":
        return ("ok (undefined)", None) if res.get("undefined") else ("ok", res.get("value"))
    if res.get("state") == "error":
        return ("error (not a string)" if res.get("nonString") else "error", res.get("reason"))
    return NO_ANSWER


class HostilePages(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        h.serve("/app/field-inventory", counted_page("panel"))
        h.serve("/frame", lambda req: harness.page(channel=f"frame-{req.host}"))
        h.serve("/away", lambda req: harness.page(channel=f"away-{req.scheme}-{req.host}-{req.port}"))
        h.serve("/app/case", lambda req: harness.page(channel="win-" + req.query.split("=", 1)[1]))
        h.fake_program(SPEECH)
        self.shell = h.start_shell()
        self.here = "panel-1"  # the channel of the panel page the calls below come from
        self.assertEqual(h.call("movri_app_ready", channel=self.here), OK)

    def call_js(self, key_js, args_js, channel=None, wait=5):
        """One call whose key and arguments are JavaScript expressions built in the page (for
        texts too large or too odd to send through the agent)."""
        ms = int(harness.timing.scaled(wait) * 1000)
        return settled(self.h.js(f"return await __t.call({key_js}, {args_js}, {ms});",
                                 channel or self.here, 40 + wait))

    def post_js(self, message_js, channel=None, wait=2):
        """A raw message, a JavaScript expression, to the shell's handler from the page on
        `channel`: DROPPED when no answer of the shell's came back, else what came."""
        ms = int(harness.timing.scaled(wait) * 1000)
        got = settled(self.h.js(f"return await __t.post({json.dumps(HANDLER)}, {message_js}, {ms});",
                                channel or self.here, 40 + wait))
        # A call the shell drops is replied to with nothing, which the page sees as undefined.
        return DROPPED if got in (("ok (undefined)", None), NO_ANSWER) else got

    def still_answering(self):
        self.assertTrue(self.shell.alive(), "the shell died")
        self.assertEqual(self.h.call("plugin:app|version", channel=self.here), ("ok", "1.0.0"))

    # -- the panel page and its frames ----------------------------------------------------

    def test_calls_from_the_panel_page_and_its_frames(self):
        h = self.h
        h.serve("/app/field-inventory", harness.page(body=FRAMES, channel="framed"))
        h.navigate(PANEL, self.here)
        self.here = "framed"
        self.assertEqual(h.call("movri_app_ready", channel=self.here), OK)
        foreign, same = "frame-foreign.example", "frame-app.movri.io"
        nested = "'[' .repeat(100000) + ']'.repeat(100000)"
        cases = [
            # what, how, what the page sees, why the shell dropped it (its line on stderr)
            ("a wrong invoke key", lambda: self.post_js(forged("'forged-0123456789abc'")), DROPPED, WRONG_KEY),
            ("a 64 KiB invoke key", lambda: self.post_js(forged("'k'.repeat(65536)")), DROPPED, WRONG_KEY),
            ("100000 nested arrays under a wrong key", lambda: self.post_js(forged("'x'", nested)), DROPPED,
             WRONG_KEY),
            ("not the page API's message", lambda: self.post_js("({cmd: 'tts_speak'})"), DROPPED,
             NOT_A_MESSAGE),
            ("a 64 KiB command key", lambda: self.call_js("'a'.repeat(65536)", "{}"), acl("a" * 65536), None),
            ("a foreign frame has no page API", lambda: h.js("return typeof window.__MV_SHELL__;", foreign),
             "undefined", None),
            ("nor a frame of the application host", lambda: h.js("return typeof window.__MV_SHELL__;", same),
             "undefined", None),
            ("a foreign frame cannot reach the top's",
             lambda: h.js("try { return typeof parent.__MV_SHELL__; } catch (e) { return e.name; }", foreign),
             "SecurityError", None),
            ("a foreign frame posting without the key", lambda: self.post_js(forged("'x'"), foreign), DROPPED,
             WRONG_KEY),
            ("a same-host frame posting without the key", lambda: self.post_js(forged("''"), same), DROPPED,
             WRONG_KEY),
            ("a same-host frame posting a key of the right length",
             lambda: self.post_js(forged("'A'.repeat(20)"), same), DROPPED, WRONG_KEY),
        ]
        for what, how, answer, dropped in cases:
            with self.subTest(what):
                before = self.shell.stderr_lines().count(dropped)
                got = how()
                self.assertEqual(got, answer, str(got)[:200])
                if dropped:
                    self.assertEqual(self.shell.stderr_lines().count(dropped), before + 1)
        self.assertEqual(speech_calls(h), [], "a refused or forged call ran speech")

        # Overlong arguments of an admitted command: handled, and speech cut to 400 characters.
        cases = [
            # what, the call, its answer, the speaking call that follows
            ("a 10 MiB text", ("'tts_speak'", f"{{text: 'x'.repeat({10 * MIB})}}"), OK,
             speaking("x" * 400, lang=None)),
            ("a 10 MiB text of two-byte letters", ("'tts_speak'", f"{{text: 'س'.repeat({10 * MIB}), lang: 'fa'}}"),
             OK, speaking("س" * 400)),
        ]
        for what, (key_js, args_js), answer, spoken in cases:
            with self.subTest(what):
                before = len(speech_calls(h))
                self.assertEqual(self.call_js(key_js, args_js, wait=20), answer)
                self.assertEqual(wait_speech_calls(h, before + 2)[before:], [["-C"], spoken])
        # The same through the desktop bridge, from a 10 MiB speech message.
        before = len(speech_calls(h))
        h.js(f"postMessage({{type: 'movri.tts.speak', text: 'y'.repeat({10 * MIB})}}, '*');", self.here)
        self.assertEqual(wait_speech_calls(h, before + 2)[before:], [["-C"], speaking("y" * 400)])
        # A language that no command line can hold: the system's text, after the stop.
        before = len(speech_calls(h))
        self.assertEqual(self.call_js("'tts_speak'", f"{{text: 'hi', lang: 'f'.repeat({MIB})}}"),
                         ("error", "Argument list too long"))
        self.assertEqual(wait_speech_calls(h, before + 1)[before:], [["-C"]])

        # Texts that are not UTF-8 (lone surrogates): refused or unanswered, never a crash.
        cases = [
            ("a lone surrogate as the text", "'tts_speak'", "{text: '\\uD800'}"),
            ("a lone low surrogate as the language", "'tts_speak'", "{text: 'hi', lang: 'fa\\uDC00'}"),
            ("a lone surrogate as the command key", "'tts_\\uD800speak'", "{text: 'hi'}"),
            ("a lone surrogate as an argument's name", "'tts_speak'", "{text: 'hi', '\\uDBFF': 1}"),
        ]
        before = len(speech_calls(h))
        for what, key_js, args_js in cases:
            with self.subTest(what):
                state, value = self.call_js(key_js, args_js, wait=2)
                self.assertIn(state, ("error", NO_ANSWER[0]), value)
                self.still_answering()
        self.assertEqual(speech_calls(h)[before:], [])
        self.still_answering()
        self.assertEqual(h.call("movri_app_ready", channel=self.here), OK)

    # -- pages outside the three admitted origins, in the main window ----------------------

    def test_pages_outside_the_platform_in_the_main_window(self):
        h = self.h
        refused = {
            "tts_speak": {"text": "hello"},
            "tts_available": {},
            "tts_stop": {},
            "movri_open_window": {"url": "https://app.movri.io/app/case?w=opened", "label": "movri-battle-1"},
            "movri_open_app_window": {"url": "https://app.movri.io/app/case?w=instance"},
            "movri_update_begin": {"name": "movri-setup.deb", "total": 10},
            "movri_signin_mint": {"accessToken": "t"},
            "movri_signin_state": {},
            "plugin:window|title": {},
            "plugin:webview|get_all_webviews": {},
        }
        pages = [
            ("https://foreign.example/away", "away-https-foreign.example-443"),  # another domain
            ("http://app.movri.io/away", "away-http-app.movri.io-80"),  # plain http on the host
            ("https://app.movri.io:8443/away", "away-https-app.movri.io-8443"),  # another port
            ("https://movri.io/away", "away-https-movri.io-443"),  # the bare domain
        ]
        here = "panel-1"
        for url, channel in pages:
            with self.subTest(url):
                h.navigate(url, here)
                here = channel
                for key, args in refused.items():
                    self.assertEqual(h.call(key, args, channel=channel), acl(key), key)
                # The bridge trusts its own page, but the shell refuses the page's probe.
                post_to_window(h, {"type": "movri.tts.speak", "text": "hello"}, channel)
                self.assertEqual(pongs_after_ping(h, channel), [])
        h.navigate(PANEL, here)
        self.here = "panel-2"
        self.still_answering()
        self.assertEqual(h.call("plugin:window|get_all_windows", channel=self.here), ("ok", ["main"]))
        self.assertEqual(h.requests("/app/case"), [], "a refused call opened a window or an instance")
        self.assertEqual(self.shell.children_named("movri-field-inv"), [])
        self.assertEqual(speech_calls(h), [])

    # -- windows the page opens ----------------------------------------------------------

    def test_windows_whose_label_differs_only_in_case(self):
        h = self.h
        # Few windows: every page's agent holds a connection to the one host, and the web
        # views share a small number of them.
        labels = {  # label: admitted
            "MAIN": False,
            "Movri-Battle-1": False,
            "PRIVATE-x": False,
            "movri-battle-1": True,
        }
        for label in labels:
            self.assertEqual(h.call("movri_open_window", {"url": f"https://app.movri.io/app/case?w={label}",
                                                          "label": label}, channel="panel-1", wait=15), OK)
        state, opened = h.call("plugin:window|get_all_windows", channel="panel-1")
        self.assertEqual(sorted(opened), sorted(["main", *labels]))
        for label, admitted in labels.items():
            with self.subTest(label):
                channel = f"win-{label}"
                for key in ("tts_available", "plugin:window|title", "movri_window_ctl"):
                    answer = h.call(key, {"op": "front"}, channel=channel)
                    if admitted:
                        self.assertEqual(answer[0], "ok", (key, answer))
                    else:
                        self.assertEqual(answer, acl(key))
                self.assertEqual(pongs_after_ping(h, channel, wait=1),
                                 ["https://app.movri.io"] if admitted else [])
        self.assertEqual(speech_calls(h), [])
        self.still_answering()

    # -- the invoke key stays private; unreadable arguments are answered ---------------------

    def test_a_page_cannot_read_the_invoke_key(self):
        h = self.h
        # Any page the main window shows runs the page API; an inherited toJSON sees the message
        # object, key and all, while the API turns it into text.
        h.navigate("https://foreign.example/away", "panel-1")
        leaked = h.js("""
            let leaked = null;
            Object.prototype.toJSON = function () {
              if (typeof this.key === 'string') leaked = this.key;
              return this;
            };
            try { await __t.call('plugin:app|version', {}, 2000); } finally { delete Object.prototype.toJSON; }
            return leaked;
        """, "away-https-foreign.example-443")
        self.assertIsNone(leaked, "the invoke key reached a foreign page")

    def test_a_text_that_is_not_utf8_is_answered_with_an_error(self):
        state, value = self.call_js("'tts_speak'", "{text: '\\uD800'}", wait=3)
        self.assertEqual(state, "error", value)


if __name__ == "__main__":
    unittest.main()
