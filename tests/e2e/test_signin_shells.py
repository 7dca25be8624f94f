"""Two shells of one user sharing one sign-in through the real keyring and runtime folder:
the first stores its sign-in from the page, the second opens the panel already signed in,
and a sign-out everywhere from either page drops the web session of both."""

import time
import unittest
import urllib.parse

import harness
import sso_platform as sso
from sso_platform import lines

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
B_START = "https://app.movri.io/app/b?x=1"
WATCHER = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
# The watcher ticks every 1.5 s; a reaction is due within one tick plus the reload.
REACTION = 4


class SharedSignIn(harness.TestCase):
    def test_two_shells_share_one_sign_in_and_sign_out_together(self):
        h = self.h
        platform = sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        h.serve("/app/b", sso.panel_page())

        # Shell A: nothing shared yet, the page signs in on its own and stores its sign-in.
        a = h.start_shell(name="shell-a")
        a.wait_line(r"start: own sign-in \(no-record\)$", 20)
        load_a = sso.wait_load(h, PANEL, 1)
        access = platform.sign_in("user-1")
        h.js("document.cookie = 'mv_session=page-a; Path=/; Secure';", channel=load_a["channel"])
        self.assertEqual(sso.call(h, load_a, "movri_signin_mint", {"access": access}), ("ok", True))
        self.assertEqual(lines(a, "mint: shared record written"), 1)
        minted = h.requests(sso.TICKET)
        self.assertEqual(len(minted), 1)
        self.assertEqual(minted[0].headers.get("authorization"), "Bearer " + access)
        self.assertEqual(minted[0].body, b'{"panel":"zefo-desktop"}')
        first_refresh = platform.answers(sso.CLIENT_SESSION)[0]["refreshToken"]
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed in")

        # Shell B, started afterwards on another panel page: the hand-off page with a fresh
        # ticket, then that page, signed in.
        b = h.start_shell(args=[B_START], name="shell-b")
        b.wait_line(r"start: shared session → ticket hand-off$", 20)
        load_b = sso.wait_load(h, B_START, 1)
        self.assertEqual(load_b["href"], B_START)
        self.assertRegex(load_b["cookie"], r"(^|; )mv_session=s-")
        self.assertEqual(platform.bodies(sso.REFRESH), [{"refreshToken": first_refresh}])
        refreshed = platform.answers(sso.REFRESH)[0]
        handoff_ticket = h.requests(sso.TICKET)[1]
        self.assertEqual(handoff_ticket.headers.get("authorization"), "Bearer " + refreshed["token"])
        issued = platform.answers(sso.TICKET)[1]["ticket"]
        session_page = h.requests(sso.SESSION_PAGE)
        self.assertEqual(len(session_page), 1)
        self.assertEqual(session_page[0].query, f"ticket={issued}&next=%2Fapp%2Fb%3Fx%3D1")
        for line in a.stderr_lines() + b.stderr_lines():
            for secret in (access, first_refresh, refreshed["refreshToken"], issued):
                self.assertNotIn(secret, line)

        # Sign out everywhere from A's page: the platform hears it with the refreshed token
        # that B stored, and both shells drop their session and reload their start address.
        self.assertEqual(sso.call(h, load_a, "movri_signin_forget"), ("ok", True))
        answered = time.monotonic()
        self.assertEqual(h.requests(sso.LOGOUT)[0].body,
                         b'{"everywhere":true,"refreshToken":"' + refreshed["refreshToken"].encode() + b'"}')
        self.assertEqual(lines(a, "forget: record removed"), 1)
        load_a2 = sso.wait_load(h, PANEL, 2, timeout=REACTION)
        load_b2 = sso.wait_load(h, B_START, 2, timeout=REACTION)
        self.assertLess(time.monotonic() - answered, harness.timing.scaled(REACTION))
        self.assertEqual((load_a2["href"], load_a2["cookie"]), (PANEL, ""))
        self.assertEqual((load_b2["href"], load_b2["cookie"]), (B_START, ""))
        self.assertEqual(sso.signin_state(h), "shared sign-in: signed out")

        # Forget here from B: B clears and goes to the built-in panel address at once; its
        # watcher does not do it again, A's does once more.
        h.js("document.cookie = 'mv_session=page-b; Path=/; Secure';", channel=load_b2["channel"])
        self.assertEqual(sso.call_leaving(h, load_b2, "movri_signin_forget_here"), ("ok", False))
        load_b3 = sso.wait_load(h, B_START, 3, timeout=REACTION)
        self.assertEqual((load_b3["href"], load_b3["cookie"]), (PANEL, ""))
        self.assertEqual(lines(b, "forget: no record"), 1)
        self.assertEqual(lines(b, "forget: this app clears its cookies now"), 1)
        sso.wait_load(h, PANEL, 3, timeout=REACTION)
        time.sleep(harness.timing.scaled(2))
        self.assertEqual((lines(a, WATCHER), lines(b, WATCHER)), (2, 1))
        self.assertEqual((len(sso.loads(h, PANEL)), len(sso.loads(h, B_START))), (3, 3))
        self.assertEqual(len(h.requests(sso.LOGOUT)), 1, "a sign-out without a record called the platform")


if __name__ == "__main__":
    unittest.main()
