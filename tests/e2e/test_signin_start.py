"""The start-up hand-off of the real shell: why a start goes without hand-off, what each reason
does to the shared record in the real keyring, the device lock around it, and the switch."""

import os
import threading
import time
import unittest

import harness
import sso_platform as sso
from sso_platform import lines

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
B_START = "https://app.movri.io/app/b"
START_LINE = r"^\[movri-signin\] start: "
# The sign-on client gives up on a reply head after 8 s; a platform that hangs for longer must
# not hold the start any longer than that.
REQUEST_TIMEOUT = 8
HANG = 25


class HandoffReasons(harness.TestCase):
    def setUp(self):
        super().setUp()
        self.platform = sso.SsoPlatform(self.h)
        self.h.serve("/app/field-inventory", sso.panel_page())
        self.starts = 0

    def start(self, env=None, args=()):
        """A shell start up to its start line, its window (`self.window_took`: seconds from
        the start) and its first page load; the line."""
        h = self.h
        self.starts += 1
        before = len(sso.loads(h, args[0] if args else PANEL))
        started = time.monotonic()
        shell = h.start_shell(args=args, env=env, name=f"shell-{self.starts}")
        line = shell.wait_line(START_LINE, 40)
        h.wait_window(shell, timeout=10)
        self.window_took = time.monotonic() - started
        # The lock is released before the line is written, on every path.
        self.assertFalse(os.path.exists(self.lock_path()), f"device.lock left after {line!r}")
        self.load = sso.wait_load(h, args[0] if args else PANEL, before + 1)
        return shell, line.removeprefix("[movri-signin] ")

    def lock_path(self):
        return os.path.join(sso.runtime_folder(self.h), "device.lock")

    def seed(self, shell):
        """Stores a sign-in from the shell's page; the refresh token the keyring now holds."""
        access = self.platform.sign_in("user-7")
        self.assertEqual(sso.call(self.h, self.load, "movri_signin_mint", {"access": access}), ("ok", True))
        return self.platform.answers(sso.CLIENT_SESSION)[-1]["refreshToken"]

    def test_reasons_and_what_each_does_to_the_record(self):
        h = self.h
        shell, line = self.start()
        self.assertEqual(line, "start: own sign-in (no-record)")
        self.assertEqual(h.requests(sso.REFRESH), [], "a refresh without a record")
        stored = self.seed(shell)
        shell.terminate()

        fifteen = "fifteen-bytes-x"
        cases = [
            # what the platform answers, reason, record kept (else deleted), ticket asked for
            ("refresh 500", {sso.REFRESH: [harness.json_answer({}, 500)]}, "offline", True, False),
            ("refresh without answer", {sso.REFRESH: [sso.hang(HANG)]}, "offline", True, False),
            ("refresh not JSON", {sso.REFRESH: [(200, {}, "<html>signed in</html>")]}, "offline", True, False),
            ("refreshed token of 15 bytes",
             {sso.REFRESH: [harness.json_answer({"token": "access-x", "refreshToken": fifteen})]},
             "no-vault", True, False),
            ("ticket 401 after the refresh", {sso.TICKET: [harness.json_answer({}, 401)]}, "refused", False, True),
            ("refresh 403", {sso.REFRESH: [harness.json_answer({}, 403)]}, "refused", False, False),
            ("ticket timed out after the refresh", {sso.TICKET: [sso.hang(HANG)]}, "offline", True, True),
        ]
        for name, script, reason, kept, ticket_asked in cases:
            with self.subTest(name):
                for path, answers in script.items():
                    self.platform.script(path, answers)
                refreshes = len(h.requests(sso.REFRESH))
                tickets = len(h.requests(sso.TICKET))
                shell, line = self.start()
                self.assertEqual(line, f"start: own sign-in ({reason})")
                # The window comes after the client's time-out, not after the platform's hang.
                timed_out = "without answer" in name or "timed out" in name
                if timed_out:
                    self.assertGreaterEqual(self.window_took, REQUEST_TIMEOUT)
                self.assertLess(self.window_took,
                                harness.timing.scaled(REQUEST_TIMEOUT + 4 if timed_out else 6), name)
                self.assertEqual(self.load["href"], PANEL)
                self.assertEqual(h.requests(sso.SESSION_PAGE), [])
                self.assertEqual(self.platform.bodies(sso.REFRESH)[refreshes:], [{"refreshToken": stored}])
                self.assertEqual(len(h.requests(sso.TICKET)) - tickets, 1 if ticket_asked else 0)
                if ticket_asked:
                    # The refresh went through and its record was stored before the ticket.
                    stored = self.platform.answers(sso.REFRESH)[-1]["refreshToken"]
                state = sso.call(h, self.load, "movri_signin_state")
                self.assertEqual(state, ("ok", {"signed_in": kept}))
                if not kept:
                    stored = self.seed(shell)
                shell.terminate()
        # The next start finds the record of the last case, refreshes it and hands off.
        shell, line = self.start()
        self.assertEqual(line, "start: shared session → ticket hand-off")
        self.assertEqual(self.platform.bodies(sso.REFRESH)[-1], {"refreshToken": stored})

    def test_the_hand_off_keeps_the_window_on_the_application_host(self):
        h = self.h
        shell, _ = self.start()
        self.seed(shell)
        shell.terminate()
        for path in ("/x", "/foreign.example/x"):
            h.serve(path, sso.panel_page())
        # Start addresses on the application host whose paths a browser would read as another
        # host when the platform sends it on to them.
        for start in ("https://app.movri.io/\\foreign.example/x",
                      "https://app.movri.io/\t/foreign.example/x",
                      "https://app.movri.io/\n\\/foreign.example/x"):
            with self.subTest(start=start):
                shell, line = self.start(args=[start])
                self.assertEqual(line, "start: shared session → ticket hand-off")
                self.assertEqual(self.load["href"], "https://app.movri.io/foreign.example/x")
                self.assertEqual(h.requests(sso.SESSION_PAGE)[-1].query.split("&next=")[1],
                                 "%2Fforeign.example%2Fx")
                shell.terminate()
        self.assertEqual(h.requests(host=harness.FOREIGN_HOST), [])

    def test_busy_when_another_shell_holds_the_lock(self):
        h = self.h
        shell, _ = self.start()
        self.seed(shell)
        shell.terminate()
        refreshes = len(h.requests(sso.REFRESH))

        # Another shell's live lock, kept fresh for as long as this start waits.
        with open(self.lock_path(), "x") as f:
            f.write("1\n")
        stop = threading.Event()

        def keep_fresh():
            while not stop.wait(0.5):
                os.utime(self.lock_path())
        toucher = threading.Thread(target=keep_fresh, daemon=True)
        toucher.start()
        try:
            shell = h.start_shell(name="shell-busy")
            started = time.monotonic()
            line = shell.wait_line(START_LINE, 20)
            took = time.monotonic() - started
        finally:
            stop.set()
            toucher.join(5)
        self.assertEqual(line, "[movri-signin] start: own sign-in (busy)")
        self.assertGreaterEqual(took, 3.0)
        self.assertLess(took, harness.timing.scaled(10))
        self.assertEqual(len(h.requests(sso.REFRESH)), refreshes, "the record was used without the lock")
        self.assertTrue(os.path.exists(self.lock_path()), "the other shell's lock was removed")
        os.remove(self.lock_path())
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed in")


class SwitchedOff(harness.TestCase):
    def test_off_the_shell_uses_nothing_shared(self):
        h = self.h
        platform = sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        h.serve("/app/b", sso.panel_page())
        folder = sso.runtime_folder(h)

        # A record exists, left by a shell with the switch on.
        on = h.start_shell(name="shell-on")
        on.wait_line(START_LINE, 30)
        load = sso.wait_load(h, PANEL, 1)
        self.assertEqual(sso.call(h, load, "movri_signin_mint", {"access": platform.sign_in("user-3")}),
                         ("ok", True))
        on.terminate()
        sso.write_marker(h, 1000)
        marker = os.path.getmtime(os.path.join(folder, "signed-out-at"))
        requests = len(h.requests())

        off = h.start_shell(args=[B_START], env={"MOVRI_SHARED_SIGNIN": " 0 "}, name="shell-off")
        self.assertEqual(off.wait_line(START_LINE, 30), "[movri-signin] start: off")
        load = sso.wait_load(h, B_START, 1)
        self.assertEqual(load["href"], B_START)
        h.js("document.cookie = 'mv_session=page-off; Path=/; Secure';", channel=load["channel"])
        cases = [
            # key, arguments, answer
            ("movri_signin_state", {}, {"signed_in": False}),
            ("movri_signin_mint", {"access": platform.sign_in("user-3")}, False),
            ("movri_signin_share", {"ticket": platform.issue_ticket("user-3")}, False),
            ("movri_signin_forget", {}, False),
        ]
        for key, args, answer in cases:
            with self.subTest(key):
                self.assertEqual(sso.call(h, load, key, args), ("ok", answer))
        sent = [r.path for r in h.requests()[requests:] if r.path.startswith("/api/")]
        self.assertEqual(sent, [], "a switched-off shell talked to the sign-on endpoints")
        self.assertEqual(os.listdir(folder), ["signed-out-at"])
        self.assertEqual(os.path.getmtime(os.path.join(folder, "signed-out-at")), marker)

        # Forget here still clears this view and goes to the built-in panel address.
        self.assertEqual(sso.call_leaving(h, load, "movri_signin_forget_here"), ("ok", False))
        after = sso.wait_load(h, B_START, 2)
        self.assertEqual((after["href"], after["cookie"]), (PANEL, ""))
        self.assertEqual(lines(off, "forget: this app clears its cookies now"), 1)

        # No watcher: a sign-out elsewhere goes unnoticed.
        sso.write_marker(h, 2_000_000_000_000_000)
        time.sleep(harness.timing.scaled(3.5))
        self.assertEqual(len(sso.loads(h, B_START)), 2)
        self.assertFalse([line for line in off.stderr_lines() if "signed out elsewhere" in line])
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed in")


if __name__ == "__main__":
    unittest.main()
