"""The page's sign-in commands in the real shell: their answers and log lines, the own-page
check, and what reaches the stand-in platform and the keyring."""

import time
import unittest

import harness
import sso_platform as sso
from sso_platform import lines

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
OTHER_HOST_PAGE = "https://zefo.movri.io/away"


def invalid(key, name):
    return ("error", f"invalid args `{name}` for command `{key}`: command {key} missing required key {name}")


class SigninCommands(harness.TestCase):
    def test_answers_words_and_log_lines(self):
        h = self.h
        platform = sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        shell = h.start_shell()
        load = sso.wait_load(h, PANEL, 1)
        long_user = "u" * 65
        spent = platform.issue_ticket("user-1")
        cases = [
            # key, arguments, platform answers first, answer, log line (None: none)
            ("movri_signin_state", {}, {}, ("ok", {"signed_in": False}), None),
            ("movri_signin_mint", {}, {}, invalid("movri_signin_mint", "access"), None),
            ("movri_signin_mint", {"access": 7}, {}, None, None),
            ("movri_signin_share", {}, {}, invalid("movri_signin_share", "ticket"), None),
            ("movri_signin_mint", {"access": " \t\u3000"}, {}, ("error", "bad-token"), "mint: bad-token"),
            ("movri_signin_share", {"ticket": "\n "}, {}, ("error", "bad-ticket"), "adopt: bad-ticket"),
            ("movri_signin_mint", {"access": "not-a-token-of-anyone"}, {}, ("error", "refused"), "mint: refused"),
            ("movri_signin_mint", {"access": "x"}, {sso.TICKET: [harness.json_answer({}, 500)]},
             ("error", "unavailable"), "mint: unavailable"),
            ("movri_signin_mint", {"access": "x"}, {sso.TICKET: [harness.json_answer({"ticket": "short"})]},
             ("error", "bad-reply"), "mint: bad-reply"),
            ("movri_signin_share", {"ticket": platform.issue_ticket("user-1")},
             {sso.CLIENT_SESSION: [harness.json_answer({"user": {"id": long_user}, "token": "",
                                                        "refreshToken": "refresh-0123456789abcdef"})]},
             ("error", "no-vault"), "adopt: no-vault"),
            ("movri_signin_state", {}, {}, ("ok", {"signed_in": False}), None),
            ("movri_signin_share", {"ticket": spent}, {}, ("ok", True), "adopt: shared record written"),
            ("movri_signin_state", {}, {}, ("ok", {"signed_in": True}), None),
            # A refused ticket leaves the record alone.
            ("movri_signin_share", {"ticket": spent}, {}, ("error", "refused"), "adopt: refused"),
            ("movri_signin_state", {}, {}, ("ok", {"signed_in": True}), None),
            ("movri_signin_mint", {"access": platform.sign_in("user-2")}, {}, ("ok", True),
             "mint: shared record written"),
        ]
        for key, args, script, answer, line in cases:
            with self.subTest(key=key, args=args):
                for path, answers in script.items():
                    platform.script(path, answers)
                before = len(shell.stderr_lines())
                requests = len(h.requests())
                got = sso.call(h, load, key, args)
                if answer is None:
                    self.assertEqual(got[0], "error")
                    self.assertTrue(got[1].startswith(f"invalid args `access` for command `{key}`"), got)
                else:
                    self.assertEqual(got, answer)
                new_lines = shell.stderr_lines()[before:]
                self.assertEqual(new_lines, [] if line is None else ["[movri-signin] " + line])
                sent = [r.path for r in h.requests()[requests:] if r.path.startswith("/api/")]
                if line is None or line.endswith(("bad-token", "bad-ticket")):
                    self.assertEqual(sent, [], "a request for a call that needs none")
        self.assertEqual(platform.bodies(sso.CLIENT_SESSION)[-1], {"ticket": platform.answers(sso.TICKET)[-1]["ticket"]})
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed in")

    def test_a_page_that_is_not_the_own_page_gets_no(self):
        h = self.h
        platform = sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        h.serve(OTHER_HOST_PAGE, sso.panel_page())
        shell = h.start_shell()
        load = sso.wait_load(h, PANEL, 1)
        self.assertEqual(sso.call(h, load, "movri_signin_mint", {"access": platform.sign_in("user-1")}),
                         ("ok", True))

        # The access table admits the other product's host; the own-page check does not.
        sso.navigate(h, load, OTHER_HOST_PAGE)
        away = sso.wait_load(h, PANEL, 2)
        self.assertEqual(away["href"], OTHER_HOST_PAGE)
        requests = len(h.requests())
        cases = [
            ("movri_signin_mint", {"access": platform.sign_in("user-1")}),
            ("movri_signin_mint", {"access": "   "}),
            ("movri_signin_share", {"ticket": platform.issue_ticket("user-1")}),
            ("movri_signin_state", {}),
            ("movri_signin_forget_here", {}),
        ]
        for key, args in cases:
            with self.subTest(key=key, args=args):
                self.assertEqual(sso.call(h, away, key, args), ("error", "no"))
        # The argument errors come before the check.
        self.assertEqual(sso.call(h, away, "movri_signin_share", {}), invalid("movri_signin_share", "ticket"))
        self.assertEqual([r.path for r in h.requests()[requests:] if r.path.startswith("/api/")], [])
        self.assertFalse([line for line in shell.stderr_lines() if line.startswith("[movri-signin] forget")])
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed in")

        # Forget has no own-page check: it signs out everywhere, and this shell's watcher then
        # clears the view and goes back to the start address.
        self.assertEqual(sso.call(h, away, "movri_signin_forget"), ("ok", True))
        back = sso.wait_load(h, PANEL, 3, timeout=4)
        self.assertEqual(back["href"], PANEL)
        self.assertEqual(lines(shell, "forget: record removed"), 1)
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed out")


class SigninCommandsWait(harness.TestCase):
    """Sign-in commands wait on the keyring, the device lock and the platform; the page's other
    commands must not wait with them."""

    def setUp(self):
        super().setUp()
        self.platform = sso.SsoPlatform(self.h)
        self.h.serve("/app/field-inventory", sso.panel_page())
        self.shell = self.h.start_shell()
        self.load = sso.wait_load(self.h, PANEL, 1)

    def window_command_ms(self, calls_in_flight_js=""):
        """Milliseconds the page waited for movri_window_ctl, after starting the calls of
        `calls_in_flight_js` (which leaves their promises in `inFlight`); and their outcomes."""
        return self.h.js(f"""
            const t0 = performance.now();
            const inFlight = [];
            {calls_in_flight_js}
            await __t.sleep(300);
            const c0 = performance.now();
            const ctl = await __t.call('movri_window_ctl', {{op: 'framed'}}, 10000);
            const took = performance.now() - c0;
            const settled = await Promise.all(inFlight.map(p => p.then(r => [r, performance.now() - t0])));
            return {{ctl, took, settled}};
        """, channel=self.load["channel"], timeout=60)

    def test_seven_mints_in_flight_and_a_window_command(self):
        # As the panel does at its start: the blocking workers have run commands before.
        for _ in range(3):
            self.assertEqual(sso.call(self.h, self.load, "movri_signin_state"), ("ok", {"signed_in": False}))
        alone = self.window_command_ms()
        self.assertEqual(alone["ctl"], {"state": "ok", "value": None})

        # The first mint to get the lock waits on a platform that answers only after 6 s; the
        # other six wait for the lock, 3 s each, all at the same time.
        self.platform.script(sso.TICKET, [sso.hang(6)])
        busy = self.window_command_ms("""
            for (let i = 0; i < 7; i++)
              inFlight.push(__t.call('movri_signin_mint', {access: 'access-' + i}, 20000));
        """)
        self.assertEqual(busy["ctl"], {"state": "ok", "value": None})
        self.assertLess(busy["took"], max(3 * alone["took"], 250),
                        f"movri_window_ctl waited {busy['took']:.0f} ms (alone {alone['took']:.0f} ms)")
        answers = sorted((r.get("reason"), ms / 1000) for r, ms in busy["settled"])
        self.assertEqual([reason for reason, _ in answers], ["busy"] * 6 + ["unavailable"], answers)
        for reason, seconds in answers[:6]:
            self.assertGreaterEqual(seconds, 2.9)
            self.assertLess(seconds, harness.timing.scaled(4), "a mint waited longer than the lock's 3 s")
        self.assertGreaterEqual(answers[6][1], 5.9)
        self.assertEqual(len(self.h.requests(sso.TICKET)), 1, "a request without the lock")
        self.assertEqual(lines(self.shell, "mint: busy"), 6)

    def test_two_thousand_state_calls_leave_the_main_thread_free(self):
        h = self.h
        access = self.platform.sign_in("user-1")
        self.assertEqual(sso.call(h, self.load, "movri_signin_mint", {"access": access}), ("ok", True))
        got = h.js("""
            const shell = window.__MV_SHELL__;
            const calls = [];
            for (let i = 0; i < 2000; i++) calls.push(shell.core.invoke('movri_signin_state', {}));
            const v0 = performance.now();
            const version = await shell.core.invoke('plugin:app|version', {});
            const took = performance.now() - v0;
            const states = await Promise.all(calls);
            return {version, took, signedIn: states.filter(s => s && s.signed_in === true).length};
        """, channel=self.load["channel"], timeout=120)
        self.assertEqual(got["version"], "1.0.0")
        self.assertEqual(got["signedIn"], 2000)
        self.assertLess(got["took"], 50, f"plugin:app|version took {got['took']:.1f} ms")


if __name__ == "__main__":
    unittest.main()
