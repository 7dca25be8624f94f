"""The launcher guard end to end: the main window landing on the launcher's entry pages of the
application host is sent back to the start address a few times, then left there; pages that
are not the launcher's, and frames, are left alone."""

import time
import unittest

import harness
from speech_pages import PANEL, counted_page

HOST = "https://app.movri.io"
BOUNCE_WINDOW = 15.0  # seconds between counted returns

# What a page tells about itself: where it is and whether the guard ran in it.
WHERE = "return {href: location.href, guard: window.__MV_SCOPE_GUARD__ === true};"


class LauncherGuard(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        self.panel = counted_page("panel")
        self.launcher = counted_page("launcher")
        self.other = counted_page("other")
        h.serve("/app/field-inventory", self.panel)
        for path in ("/", "/index.html", "/home"):
            h.serve(path, self.launcher)
        # Pages of the same host that are not the launcher's entry pages.
        for path in ("/api/status", "/app/field-inventory-beta", "/app/other/"):
            h.serve(path, self.other)
        self.settings = counted_page("settings", body='<iframe src="/"></iframe>')
        h.serve("/app/field-inventory/settings", self.settings)
        self.shell = h.start_shell()
        self.here = self.loaded(self.panel, 0)

    def loaded(self, page, before, timeout=20):
        """The channel of `page`'s next load after `before` loads, once its agent answers."""
        harness.timing.wait_until(lambda: page.loads > before, timeout, f"a load of {page.prefix}")
        channel = page.last
        self.h.js("return true;", channel, timeout)
        return channel

    def go(self, url):
        self.h.navigate(HOST + url, self.here)

    def comes_back(self, url, landing, expected=PANEL):
        """The main window goes to `url`, served by `landing`, and comes back to `expected`."""
        panel_before, landing_before = self.panel.loads, landing.loads
        self.go(url)
        harness.timing.wait_until(lambda: landing.loads > landing_before, 20, f"the landing on {url}")
        self.here = self.loaded(self.panel, panel_before)
        self.assertEqual(self.h.js(WHERE, self.here), {"href": expected, "guard": True})

    def stays(self, url, page):
        panel_before = self.panel.loads
        before = page.loads
        self.go(url)
        self.here = self.loaded(page, before)
        self.assertEqual(self.h.js(WHERE, self.here), {"href": HOST + url, "guard": True})
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(self.panel.loads, panel_before, f"{url} was sent back")

    def test_three_returns_within_the_window_then_the_launcher_stays(self):
        h = self.h
        cases = [
            # where the main window goes, the page that serves it, whether it comes back
            ("/api/status", self.other, False),
            ("/app/field-inventory-beta", self.other, False),
            ("/?auth=1&next=%2Fx", self.launcher, False),  # a sign-in address
            # Opened from the launcher's entry page (the sign-in address above): its referrer
            # sends it back.
            ("/app/other/", self.other, True),
            ("/", self.launcher, True),
            ("/index.html?mvb=1", self.launcher, True),
            # The fourth return within the window is not made.
            ("/home", self.launcher, False),
        ]
        for url, page, back in cases:
            with self.subTest(url=url):
                if back:
                    self.comes_back(url, page)
                else:
                    self.stays(url, page)
        self.assertEqual(self.panel.loads, 4)
        stored = h.js("return JSON.parse(sessionStorage.getItem('movri.scope.bounce'));", self.here)
        self.assertEqual(stored["n"], 3, stored)

        # Once the window has passed since the last return, a landing counts as a first one.
        last_return = h.requests("/app/field-inventory")[-1].at
        time.sleep(max(0.0, last_return + BOUNCE_WINDOW + 0.5 - time.monotonic()))
        self.comes_back("/", self.launcher)
        stored = h.js("return JSON.parse(sessionStorage.getItem('movri.scope.bounce'));", self.here)
        self.assertEqual(stored["n"], 1, stored)

    def test_own_panel_pages_and_frames_are_left_alone(self):
        h = self.h
        launcher_before = self.launcher.loads
        self.stays("/app/field-inventory/settings", self.settings)
        # The frame on the launcher's root stays there.
        frame = self.loaded(self.launcher, launcher_before)
        self.assertEqual(h.js("return location.href;", frame), HOST + "/")
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(self.panel.loads, 1)
        self.assertEqual(h.js(WHERE, self.here), {"href": HOST + "/app/field-inventory/settings", "guard": True})

    def test_returns_counted_without_session_storage(self):
        h = self.h
        # A full session storage makes the limiter's write fail, so the guard takes its fallback:
        # the count of returns in the address ("mvb"), and in the window's name when the
        # launcher drops it.
        filled = h.js("""
            window.name = 'panel window';
            let chunk = 1 << 20, i = 0;
            while (chunk >= 1) {
              try { sessionStorage.setItem('fill' + (i++), 'x'.repeat(chunk)); } catch (e) { chunk >>= 1; }
            }
            try { sessionStorage.setItem('movri.scope.bounce', '{"n":0,"t":0}'); return false; }
            catch (e) { return true; }
        """, self.here)
        self.assertTrue(filled, "session storage still takes the limiter's entry")
        cases = [
            # where the main window goes, where it comes back to (None: it stays)
            ("/?mvb=1", PANEL + "&mvb=2"),
            ("/?mvb=2", None),
            ("/", PANEL + "&mvb=1"),
            ("/home", PANEL + "&mvb=1"),
            # The launcher dropped "mvb" every time; the third return was the last.
            ("/index.html", None),
        ]
        for url, back in cases:
            with self.subTest(url=url):
                if back is None:
                    self.stays(url, self.launcher)
                else:
                    self.comes_back(url, self.launcher, back)
        self.assertTrue(h.js("return window.name;", self.here).startswith("panel window"))


if __name__ == "__main__":
    unittest.main()
