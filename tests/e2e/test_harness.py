"""The harness itself, checked against the bare WebKitGTK peer and plain clients: if these
fail, no other end-to-end result means anything."""

import os
import socket
import ssl
import time
import unittest
import urllib.error
import urllib.request

import harness
from harness import procs, sandbox


def fetch(url, data=None):
    """(status, body) of one request made the way a system client would: trusting only the
    system CA bundle (which the harness has replaced) and resolving through /etc/hosts."""
    ctx = ssl.create_default_context(cafile=sandbox.SYSTEM_CA_BUNDLE)
    try:
        with urllib.request.urlopen(url, data=data, timeout=10, context=ctx) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


class Platform(harness.TestCase):
    def test_every_name_resolves_to_loopback_with_addrconfig(self):
        for host in (harness.APP_HOST, harness.OTHER_HOST, harness.SUB_HOST, harness.BARE_DOMAIN,
                     harness.FOREIGN_HOST):
            with self.subTest(host=host):
                infos = socket.getaddrinfo(host, 443, socket.AF_UNSPEC, socket.SOCK_STREAM, 0,
                                           socket.AI_ADDRCONFIG)
                self.assertEqual({i[4][0] for i in infos}, {"127.0.0.1"})

    def test_served_over_trusted_tls_on_every_listener(self):
        self.h.serve("/hello", "hi")
        for url in (f"https://{harness.APP_HOST}/hello", f"https://{harness.OTHER_HOST}/hello",
                    f"https://{harness.SUB_HOST}/hello", f"https://{harness.BARE_DOMAIN}/hello",
                    f"https://{harness.FOREIGN_HOST}/hello", "https://localhost/hello",
                    f"https://{harness.APP_HOST}:8443/hello", f"http://{harness.APP_HOST}/hello"):
            with self.subTest(url=url):
                self.assertEqual(fetch(url), (200, "hi"))
        self.assertEqual([r.url for r in self.h.requests("/hello")][-2:],
                         [f"https://{harness.APP_HOST}:8443/hello", f"http://{harness.APP_HOST}/hello"])

    def test_routes_scripted_answers_and_records(self):
        h = self.h
        h.serve("/api/x", [harness.json_answer({"n": 1}), harness.json_answer({"n": 2}, status=503)],
                method="POST")
        h.serve(f"https://{harness.OTHER_HOST}/page", "other host")
        h.serve("/page", "any host")
        h.serve("/computed", lambda req: (201, {"X-Seen": req.host}, req.query))
        app = f"https://{harness.APP_HOST}"
        cases = [
            (f"{app}/api/x", b"{}", (200, '{"n": 1}')),
            (f"{app}/api/x", b"{}", (503, '{"n": 2}')),
            (f"{app}/api/x", b"{}", (503, '{"n": 2}')),  # the last answer repeats
            (f"{app}/api/x", None, (404, "not served by the stand-in platform")),  # POST only
            (f"https://{harness.OTHER_HOST}/page", None, (200, "other host")),
            (f"{app}/page", None, (200, "any host")),
            (f"{app}/computed?q=1", None, (201, "q=1")),
        ]
        for url, data, want in cases:
            with self.subTest(url=url, data=data):
                self.assertEqual(fetch(url, data), want)
        posted = h.requests("/api/x", method="POST")
        self.assertEqual(len(posted), 3)
        self.assertEqual(posted[0].json(), {})
        self.assertEqual(posted[0].host, harness.APP_HOST)

    def test_waits_are_bounded(self):
        start = time.monotonic()
        with self.assertRaises(TimeoutError):
            self.h.wait_report("never", timeout=0.5)
        with self.assertRaises(TimeoutError):
            self.h.js("return 1", channel="nobody", timeout=0.5)
        self.assertLess(time.monotonic() - start, 3)


class Programs(harness.TestCase):
    def test_fake_program_comes_first_on_the_path_and_records_its_calls(self):
        h = self.h
        h.fake_program("spd-say", exit_code=3, stdout="said\n")
        res = procs.run(["sh", "-c", 'spd-say -C && exit 9; spd-say -r 10 "two words"; echo "$?"'],
                        env=h.env(), check=False)
        self.assertEqual(res.stdout, "said\nsaid\n3\n")
        self.assertEqual(h.program_calls("spd-say"), [["-C"], ["-r", "10", "two words"]])
        self.assertEqual(h.program_calls("xdg-open"), [])


class BarePeer(harness.TestCase):
    """A stand-in page in the bare peer: the page's early script reports, the agent runs the
    test's scripts, and the peer's script message handler answers."""

    def test_page_loads_reports_and_gets_handler_answers(self):
        h = self.h
        h.serve("/app/field-inventory", harness.page(
            early="report('early', {href: location.href, shell: typeof window.__MV_SHELL__});",
            body="<h1>stand-in panel</h1>"))
        bare = h.start_bare(f"https://{harness.APP_HOST}/app/field-inventory?x=1")
        self.assertEqual(h.wait_report("early"), {
            "href": f"https://{harness.APP_HOST}/app/field-inventory?x=1", "shell": "undefined"})
        self.assertEqual(h.js("return document.querySelector('h1').textContent"), "stand-in panel")
        with self.assertRaises(harness.PageError) as thrown:
            h.js("throw new Error('boom')")
        self.assertIn("boom", str(thrown.exception))
        for message, answer in [({"a": [1, "two"]}, ("ok", {"a": [1, "two"]})), (7, ("ok", 7)),
                                (None, ("ok", None)), ("text", ("ok", "text"))]:
            with self.subTest(message=message):
                self.assertEqual(h.post_message("bare", message), answer)
        self.assertEqual(h.post_message("absent", 1)[0], "error (not a string)")
        self.assertEqual(h.call("anything")[1], "no __MV_SHELL__.core.invoke in this page")

        win = h.wait_window(bare, where=lambda w: w.title == "bare-webview")
        self.assertTrue(win.maximized, win)
        shot = h.screenshot("bare-peer")
        self.assertGreater(os.path.getsize(shot), 1000)
        self.assertEqual(bare.terminate(), -15)


class Cleanup(unittest.TestCase):
    def test_every_process_is_ended_and_the_folder_removed(self):
        with harness.Harness("nested") as inner:
            inner.serve("/p", harness.page(early="report('up', 1);"))
            bare = inner.start_bare(f"https://{harness.APP_HOST}/p")
            inner.wait_report("up")
            web = harness.timing.wait_until(lambda: bare.children_named("WebKitWebProces"), 10,
                                            "a web process")
            home = inner.home
        self.assertFalse(os.path.exists(home))
        self.assertEqual(procs.pids_with_env("HOME", home), [])
        self.assertFalse(any(os.path.exists(f"/proc/{p}") and procs.proc_comm(p) for p in web + [bare.pid]))


if __name__ == "__main__":
    unittest.main()
