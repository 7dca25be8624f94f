"""Permission requests of pages in the real shell: the main window grants location (and capture
devices) to pages on the panel's host and refuses everything else, judged by the page it has
committed, not by one it is loading; other windows keep the web view's own default, which
refuses."""

import json
import time
import unittest

import harness
import sso_platform as sso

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


PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
FOREIGN = "https://foreign.example/asks"
PANEL_DELAY = 2.0  # seconds the panel's answer is held after the first load

# The foreign page asks for the location from a fresh frame every 20 ms (a document asks only
# once, then keeps its answer), and beacons the code of every answer (0: a position), as a
# beacon outlives the page.
ASKING_PAGE = """<script>
(function () {
  const beacon = (name, value) => navigator.sendBeacon('/__report', JSON.stringify({name, value}));
  let asked = 0;
  const ask = () => {
    const frame = document.createElement('iframe');
    frame.onload = () => frame.contentWindow.navigator.geolocation.getCurrentPosition(
      () => { beacon('foreign-located', 0); frame.remove(); },
      e => { beacon('foreign-located', e.code); frame.remove(); },
      {timeout: 1000, maximumAge: 0});
    frame.srcdoc = '';
    document.body.appendChild(frame);
    if (++asked === 20) beacon('foreign-asking', location.href);
    setTimeout(ask, 20);
  };
  ask();
})();
</script>"""


class ForeignPageDuringALoad(harness.TestCase):
    """The main window shows a foreign page that asks for the location without pause while the
    panel's address is being loaded (the web view already names it): refused every time, and
    the panel that commits is granted as before."""

    def setUp(self):
        super().setUp()
        h = self.h
        self.platform = sso.SsoPlatform(h)
        h.serve("/asks", harness.page(body=ASKING_PAGE, channel="foreign"))
        h.serve("/app/field-inventory", sso.HeldPanel(PANEL_DELAY))
        self.shell = h.start_shell()
        self.first = sso.wait_load(h, PANEL, 1)

    def go_foreign(self):
        self.h.js(f"__t.after = () => location.href = {json.dumps(FOREIGN)};", channel=self.first["channel"])
        self.h.wait_report("foreign-asking", timeout=20)

    def check_refused_until_the_panel(self):
        h = self.h
        held = h.wait_request("/app/field-inventory", timeout=30, count=2)
        panel = sso.wait_load(h, PANEL, 2, timeout=30)
        time.sleep(1.5)  # answers still on their way
        reports = [(r.at, r.json()) for r in h.requests("/__report")]
        answers = [(at, body["value"]) for at, body in reports if body.get("name") == "foreign-located"]
        granted = [code for _, code in answers if code != PERMISSION_DENIED]
        during = [code for at, code in answers if held.at <= at < held.at + PANEL_DELAY]
        self.assertEqual(len(granted), 0, f"{len(granted)} of {len(answers)} foreign requests granted, "
                                      f"{len(during)} answered while the panel loaded")
        self.assertGreater(len(during), 10, "the foreign page did not ask while the panel loaded")
        self.assertNotEqual(h.js(LOCATE, channel=panel["channel"], timeout=30).get("code"),
                            PERMISSION_DENIED)

    def test_the_watchers_reload(self):
        self.go_foreign()
        sso.write_marker(self.h, max(int(time.time() * 1000), sso.read_marker(self.h) + 1))
        self.check_refused_until_the_panel()

    def test_forget_here(self):
        h = self.h
        # The panel asks to forget, then goes to the foreign page, which is showing when the
        # shell loads the panel again.
        self.assertEqual(sso.signed_in_with_slow_logout(h, self.platform, self.first), ("ok", True))
        h.js("__MV_SHELL__.core.invoke('movri_signin_forget_here', {});", channel=self.first["channel"])
        self.go_foreign()
        self.check_refused_until_the_panel()

    def test_the_pages_own_navigation(self):
        self.go_foreign()
        self.h.js(f"__t.after = () => location.href = {json.dumps(PANEL)};", channel="foreign")
        self.check_refused_until_the_panel()


if __name__ == "__main__":
    unittest.main()
