"""Page commands through the real bridge: what the panel page in the main window receives,
and what every other page receives, for admitted, refused and forged calls."""

import json
import time
import unittest

import harness
from harness import NO_ANSWER

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
HANDLER = "__mvShellIpc"  # the shell's script message handler (src/context/config.cpp)


def acl(key):
    return ("error", f"Command {key} not allowed by ACL")


class Commands(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        h.serve("/app/field-inventory", harness.page())
        h.serve("/away", harness.origin_page)
        h.fake_program("spd-say")
        self.shell = h.start_shell()

    def test_answers_to_the_panel_page(self):
        cases = [
            # key, arguments, what the page's promise settles to
            ("movri_app_ready", {}, ("ok", None)),
            ("plugin:app|version", {}, ("ok", "1.0.0")),
            ("plugin:app|name", {}, ("ok", "Movri-field-inventory")),
            ("plugin:app|identifier", {}, ("ok", "io.movri.desktop.field-inventory")),
            ("plugin:window|title", {}, ("ok", "Field Inventory")),
            ("zefo_devtools", {}, ("error", "Command zefo_devtools not found")),
            ("zefo_private_window", {}, ("error", "Command zefo_private_window not found")),
            ("plugin:tray|new", {}, ("error", "plugin tray not found")),
            ("plugin:window|set_title", {"value": "x"}, acl("plugin:window|set_title")),
            ("plugin:window|title|x", {}, acl("plugin:window|title|x")),
            ("plugin:window", {}, acl("plugin:window")),
            ("movri_no_such_command", {}, acl("movri_no_such_command")),
            ("TTS_STOP", {}, acl("TTS_STOP")),
            ("tts_speak", {}, ("error", "invalid args `text` for command `tts_speak`: "
                                        "command tts_speak missing required key text")),
            # Shown twice: both answer null, and the window stays as it is.
            ("movri_gate_show", {}, ("ok", None)),
            ("movri_gate_show", {}, ("ok", None)),
        ]
        for key, args, answer in cases:
            with self.subTest(key=key):
                self.assertEqual(self.h.call(key, args), answer)
        self.assertEqual(self.h.program_calls("spd-say"), [], "a refused or malformed call ran speech")
        win = self.h.wait_window(self.shell, what="the main window")
        self.assertTrue(win.maximized, win)

    def test_admission_follows_the_page_the_main_window_shows(self):
        h = self.h
        h.call("movri_app_ready")  # the panel page is up
        ready_refused = ("error", "ready: not the application's own page")
        gate_refused = ("error", "gate: not the application's own page")
        cases = [
            # page the main window goes to, {key: answer}
            ("https://foreign.example/away", {"plugin:app|version": acl("plugin:app|version"),
                                              "movri_app_ready": acl("movri_app_ready"),
                                              "tts_speak": acl("tts_speak")}),
            ("https://movri.io/away", {"plugin:app|version": acl("plugin:app|version")}),
            ("http://app.movri.io/away", {"plugin:app|version": acl("plugin:app|version"),
                                          "movri_app_ready": acl("movri_app_ready")}),
            ("https://app.movri.io:8443/away", {"plugin:app|version": acl("plugin:app|version")}),
            # Admitted hosts of the platform; only the application host is the own page.
            ("https://zefo.movri.io/away", {"plugin:app|version": ("ok", "1.0.0"),
                                            "movri_app_ready": ready_refused,
                                            "movri_gate_show": gate_refused}),
            ("https://deep.test.movri.io/away", {"plugin:app|version": ("ok", "1.0.0"),
                                                 "movri_app_ready": ready_refused}),
            ("https://app.movri.io/away", {"movri_app_ready": ("ok", None)}),
        ]
        here = "main"
        for url, answers in cases:
            with self.subTest(url=url):
                h.navigate(url, channel=here)
                here = url.split("/away")[0]
                if here.count(":") == 1:
                    here += ":443" if here.startswith("https") else ":80"
                for key, answer in answers.items():
                    args = {"text": "hello"} if key == "tts_speak" else {}
                    self.assertEqual(h.call(key, args, channel=here), answer, key)
        self.assertEqual(h.program_calls("spd-say"), [])

    def test_a_forged_invoke_key_gets_no_answer_and_runs_nothing(self):
        h = self.h
        self.assertEqual(h.call("tts_stop"), ("ok", None))  # the page and the bridge work
        ran_before = len(h.program_calls("spd-say"))
        lines_before = len(self.shell.stderr_lines())
        forged_key = "forged-key-0123456789"
        speak = {"cmd": "tts_speak", "args": {"text": "hello"}, "bytes": False}
        messages = [
            json.dumps({**speak, "key": forged_key}),
            json.dumps({**speak, "key": ""}),
            json.dumps(speak),  # no key at all
            json.dumps({**speak, "key": 12345}),
            {**speak, "key": forged_key},  # an object, not the array the page API sends
            [forged_key, "tts_speak", False, '{"text":"hello"}'],  # the page API's shape
            ["", "tts_speak", False, '{"text":"hello"}'],
            "not json at all",
        ]
        # The handler is there (else every post below would fail without reaching the shell).
        self.assertEqual(h.js(f"return typeof window.webkit.messageHandlers.{HANDLER}"), "object")
        for message in messages:
            with self.subTest(message=message):
                answer = h.post_message(HANDLER, message, wait=2)
                self.assertFalse(_is_envelope(answer), answer)
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(len(h.program_calls("spd-say")), ran_before, "a forged call ran speech")
        new_lines = self.shell.stderr_lines()[lines_before:]
        self.assertTrue(new_lines, "a forged call left no line on standard error")
        self.assertFalse([line for line in new_lines if forged_key in line], new_lines)

        # The real key still works afterwards, and does run speech.
        self.assertEqual(h.call("tts_speak", {"text": "hello"}), ("ok", None))
        self.assertGreater(len(h.program_calls("spd-say")), ran_before)

    def test_events_reach_the_listening_page(self):
        got = self.h.js("""
            const seen = [];
            await __MV_SHELL__.event.listen('mv-test', e => seen.push({event: e.event, payload: e.payload}));
            await __MV_SHELL__.event.emit('mv-test', {n: 1, text: 'انبار'});
            for (let i = 0; i < 50 && !seen.length; i++) await __t.sleep(100);
            return seen;
        """)
        self.assertEqual(got, [{"event": "mv-test", "payload": {"n": 1, "text": "انبار"}}])


def _is_envelope(answer):
    """Whether the raw handler reply is one of the shell's answers ({"ok": ...} or {"err": ...})."""
    state, value = answer
    if state != "ok" or not isinstance(value, str):
        return False
    try:
        parsed = json.loads(value)
    except ValueError:
        return False
    return isinstance(parsed, dict) and ("ok" in parsed or "err" in parsed)


if __name__ == "__main__":
    unittest.main()
