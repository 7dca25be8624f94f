"""Permission requests of pages in the real shell: the main window grants location (and capture
devices) to pages on the panel's host and refuses everything else; other windows keep the web
view's own default, which refuses."""

import json
import unittest

import harness

PERMISSION_DENIED = 1  # GeolocationPositionError.PERMISSION_DENIED

# Settles one location request into its outcome: {"position": true} or {"code": n}. The
# request's own timeout bounds the wait once it is granted (no location service here).
LOCATE = """
    return await new Promise(resolve => navigator.geolocation.getCurrentPosition(
        () => resolve({position: true}),
        e => resolve({code: e.code, message: e.message}),
        {timeout: 4000, maximumAge: 0}));
"""


class Permissions(harness.TestCase):
    def setUp(self):
        super().setUp()
        h = self.h
        h.serve("/app/field-inventory", harness.page())
        h.serve("/away", harness.origin_page)
        h.serve("/app/battle", harness.page(channel="battle"))
        h.serve("/app/embed", harness.page(
            channel="embed", body='<iframe src="https://foreign.example/away" allow="geolocation"></iframe>'))
        self.shell = h.start_shell()
        self.assertEqual(h.call("movri_app_ready"), ("ok", None))  # the panel page is up

    def locate(self, channel="main"):
        return self.h.js(LOCATE, channel=channel, timeout=30)

    def go(self, url, channel="main"):
        """Sends the page of `channel` to `url`; the channel of the page that comes."""
        self.h.js(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 300);", channel=channel)
        origin = url.split("/away")[0]
        if origin.count(":") == 1:
            origin += ":443"
        return origin

    def test_the_panel_gets_location_but_not_notifications(self):
        got = self.locate()
        self.assertNotEqual(got.get("code"), PERMISSION_DENIED, got)
        self.assertEqual(self.h.js("return await Notification.requestPermission();"), "denied")

    def test_the_decision_follows_the_host_the_main_window_shows(self):
        cases = [
            # address the main window goes to, whether a location request is granted
            ("https://foreign.example/away", False),
            ("https://zefo.movri.io/away", False),  # a platform host, but not the panel's
            ("https://app.movri.io:8443/away", True),  # only the host is compared
            ("https://app.movri.io/away", True),
        ]
        channel = "main"
        for url, granted in cases:
            with self.subTest(url=url):
                channel = self.go(url, channel)
                got = self.locate(channel)
                if granted:
                    self.assertNotEqual(got.get("code"), PERMISSION_DENIED, got)
                else:
                    self.assertEqual(got.get("code"), PERMISSION_DENIED, got)

    def test_a_frame_is_judged_by_the_top_level_page(self):
        # A frame of another site, to which the panel page delegates location, asks: the
        # decision rests on the main window's page, not on the frame.
        self.go("https://app.movri.io/app/embed#/away")
        frame = "https://foreign.example:443"
        self.assertNotEqual(self.locate(frame).get("code"), PERMISSION_DENIED)

    def test_an_opened_window_keeps_the_default_refusal(self):
        h = self.h
        opened = h.call("movri_open_window", {"url": "https://app.movri.io/app/battle",
                                              "label": "movri-battle-geo"}, wait=15)
        self.assertEqual(opened, ("ok", None))
        self.assertEqual(self.locate("battle").get("code"), PERMISSION_DENIED)
        self.assertNotEqual(self.locate().get("code"), PERMISSION_DENIED)  # the main window still may


if __name__ == "__main__":
    unittest.main()
