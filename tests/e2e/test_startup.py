"""Start-up of the real shell: the main window, its first page, the page globals, the title
and the web-view environment, seen from outside (the stand-in platform, X, /proc)."""

import time
import unittest

import harness
from harness import procs

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
ENGLISH = "Field Inventory"
PERSIAN = "انبار میدانی"

# The first script of every test page: what the shell injected before it.
EARLY = ("report('early', {href: location.href, at: location.origin + location.pathname,"
         " panel: window.__MV_PANEL_URL, lang: window.__MV_BOOT_LANG, api: typeof window.__MV_SHELL__});")


def serve_pages(h):
    """The panel and one other page on every host and port of the stand-in platform."""
    body = "<h1>Stand-in panel</h1><p>A page of the stand-in platform.</p>"
    h.serve("/app/field-inventory", harness.page(early=EARLY, body=body))
    h.serve("/app/other", harness.page(early=EARLY, body=body))


class MainWindow(harness.TestCase):
    def test_opens_the_panel_with_its_globals_before_page_scripts(self):
        h = self.h
        serve_pages(h)
        shell = h.start_shell()
        self.assertEqual(h.wait_report("early"), {"href": PANEL, "at": "https://app.movri.io/app/field-inventory",
                                                  "panel": PANEL, "lang": "", "api": "object"})
        first = h.requests("/app/field-inventory")[0]
        self.assertEqual((first.method, first.url), ("GET", PANEL))

        win = h.wait_window(shell, where=lambda w: w.title == ENGLISH, what="the main window")
        self.assertTrue(win.maximized, win)
        self.assertEqual(win.min_size, (480, 360), win)
        h.wait_painted()
        h.screenshot("main-window", win)

        # The globals come again on every load of the main window.
        h.reload()
        self.assertEqual(h.wait_report("early", count=2)["panel"], PANEL)

    def test_title_and_boot_language_follow_the_locale(self):
        h = self.h
        serve_pages(h)
        cases = [
            # environment, window title, __MV_BOOT_LANG
            ({"LANG": "fa_IR.UTF-8"}, PERSIAN, "fa"),
            ({"LANG": "C"}, ENGLISH, ""),
            ({"LANG": None}, ENGLISH, ""),
            # LANGUAGE counts for the title only, and only past a C locale.
            ({"LANG": "en_US.UTF-8", "LANGUAGE": ":fa:en"}, PERSIAN, "en"),
            ({"LC_ALL": "C.UTF-8", "LANGUAGE": "fa", "LANG": "fa_IR.UTF-8"}, ENGLISH, "fa"),
        ]
        for n, (env, title, lang) in enumerate(cases, 1):
            with self.subTest(env=env):
                count = len(h.reports("early")) + 1
                shell = h.start_shell(env=env, name=f"shell-{n}")
                try:
                    self.assertEqual(h.wait_report("early", count=count)["lang"], lang)
                    win = h.wait_window(shell, where=lambda w: w.title is not None, what="the main window")
                    self.assertEqual(win.title, title)
                    self.assertTrue(win.maximized, win)
                    if n == 1:
                        h.wait_painted()
                        h.screenshot("main-window-fa", win)
                finally:
                    shell.terminate()

    def test_start_address_argument(self):
        h = self.h
        serve_pages(h)
        cases = [
            # first argument, __MV_PANEL_URL (the argument exactly as typed when accepted),
            # the page the window opened
            ('https://app.movri.io/app/field-inventory?q="x\\', 'https://app.movri.io/app/field-inventory?q="x\\',
             "https://app.movri.io/app/field-inventory"),
            ("https://app.movri.io/app/other?t='انبار'&c=\x7f\u2028\t#frag",
             "https://app.movri.io/app/other?t='انبار'&c=\x7f\u2028\t#frag", "https://app.movri.io/app/other"),
            ("https://app.movri.io:8443/app/other", "https://app.movri.io:8443/app/other",
             "https://app.movri.io:8443/app/other"),
            # Refused (other host, not https, no address): the panel address, silently.
            ("https://zefo.movri.io/app/other", PANEL, "https://app.movri.io/app/field-inventory"),
            ("http://app.movri.io/app/other", PANEL, "https://app.movri.io/app/field-inventory"),
            ("not an address", PANEL, "https://app.movri.io/app/field-inventory"),
        ]
        for n, (arg, panel, opened) in enumerate(cases, 1):
            with self.subTest(arg=arg):
                count = len(h.reports("early")) + 1
                shell = h.start_shell([arg], name=f"shell-{n}")
                try:
                    seen = h.wait_report("early", count=count)
                    self.assertEqual((seen["panel"], seen["at"]), (panel, opened))
                finally:
                    shell.terminate()

    def test_capitalised_scheme_loads_the_built_in_page(self):
        h = self.h
        serve_pages(h)
        shell = h.start_shell(["HTTPS://app.movri.io/app/other"])
        win = h.wait_window(shell, what="the main window")
        # A page of the platform would have been asked for within a second or two.
        time.sleep(harness.timing.scaled(4))
        self.assertEqual([r.url for r in h.requests()], [])
        self.assertTrue(shell.alive(), shell.stderr_lines())
        h.screenshot("built-in-page", win)

    def test_webkit_variables_are_set_only_when_absent(self):
        h = self.h
        serve_pages(h)
        dmabuf, compositing = "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"
        cases = [
            ({dmabuf: None, compositing: None}, {dmabuf: "1", compositing: "1"}),
            ({dmabuf: None, compositing: "0"}, {dmabuf: "1", compositing: "0"}),
            ({dmabuf: "", compositing: None}, {dmabuf: "", compositing: "1"}),
            ({dmabuf: "yes", compositing: "no"}, {dmabuf: "yes", compositing: "no"}),
        ]
        for n, (env, inherited) in enumerate(cases, 1):
            with self.subTest(env=env):
                count = len(h.reports("early")) + 1
                shell = h.start_shell(env=env, name=f"shell-{n}")
                try:
                    h.wait_report("early", count=count)
                    # The shell sets them in-process, so its own /proc environ does not show
                    # them; the web process, started afterwards, inherits what it set.
                    web = harness.timing.wait_until(lambda: shell.children_named("WebKitWebProces"), 10,
                                                    "the shell's web process")
                    env_of_web = procs.proc_environ(web[0])
                    self.assertEqual({k: env_of_web.get(k) for k in inherited}, inherited)
                finally:
                    shell.terminate()

    def test_each_instance_runs_its_own_main_window(self):
        h = self.h
        serve_pages(h)
        first = h.start_shell(name="first")
        h.wait_window(first, what="the first main window")
        second = h.start_shell(name="second")
        h.wait_window(second, what="the second main window")
        h.wait_report("early", count=2)
        self.assertTrue(first.alive() and second.alive())


if __name__ == "__main__":
    unittest.main()
