"""Start-up of the real shell: the main window, its first page, the page globals, the title
and the web-view environment, seen from outside (the stand-in platform, X, /proc)."""

import os
import stat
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


IDENTIFIER = "io.movri.desktop.field-inventory"


def process_umask(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1], 8) for line in f if line.startswith("Umask:"))


class WebData(harness.TestCase):
    """What WebKit writes for the web views: where, and readable by whom."""

    def test_stores_are_the_users_alone_and_none_lands_in_the_working_folder(self):
        h = self.h
        h.serve("/app/field-inventory",
                (200, {"Set-Cookie": "sid=s1; Path=/; Max-Age=86400; Secure"}, harness.page()))
        umask_record = os.path.join(h.dir, "child.umask")
        h.fake_program("spd-say")
        with open(os.path.join(h.bin, "which"), "w") as f:  # a child of the shell, telling its umask
            f.write(f"#!/bin/sh\numask > '{umask_record}'\nexit 0\n")
        os.chmod(os.path.join(h.bin, "which"), 0o755)
        work = os.path.join(h.dir, "work")
        os.makedirs(work)
        self.addCleanup(os.umask, os.umask(0o022))  # the usual one; the shell's children get it back
        # Relative XDG folders are not to be used: the data and the caches go to the home folder.
        shell = h.start_shell(cwd=work, env={"XDG_DATA_HOME": "rel-data", "XDG_CACHE_HOME": "rel-cache"})
        self.assertTrue(h.js("localStorage.setItem('k', 'v'); indexedDB.open('db');"
                             "return document.cookie === 'sid=s1';"))
        self.assertEqual(h.call("tts_available"), ("ok", True))
        data = os.path.join(h.home, ".local", "share", IDENTIFIER)
        cache = os.path.join(h.home, ".cache", IDENTIFIER)
        stores = [os.path.join(data, "cookies.sqlite"),
                  os.path.join(data, "localstorage", "https_app.movri.io_0.localstorage"),
                  os.path.join(cache, "hsts-storage.sqlite")]
        harness.timing.wait_until(lambda: all(os.path.exists(p) for p in stores), 20,
                                  "the cookie, local-storage and HSTS stores")

        modes = {}
        for top in (data, cache):
            modes[top] = stat.S_IMODE(os.lstat(top).st_mode)
            for root, dirs, files in os.walk(top):
                for name in dirs + files:
                    path = os.path.join(root, name)
                    modes[path] = stat.S_IMODE(os.lstat(path).st_mode)
        print("(modes: " + ", ".join(f"{os.path.relpath(p, h.home)} {m:o}" for p, m in modes.items()
                                     if p in stores or p in (data, cache)) + ")")
        self.assertEqual(modes[data], 0o700)
        self.assertEqual(modes[cache], 0o700)
        self.assertEqual({p: m for p, m in modes.items() if m & 0o077}, {}, "open to others")
        self.assertEqual(os.listdir(work), [], "written into the working folder")

        self.assertEqual(process_umask(shell.pid), 0o077)
        harness.timing.wait_until(lambda: os.path.exists(umask_record), 10, "the child's umask")
        with open(umask_record) as f:
            self.assertEqual(f.read().strip(), "0022", "a child of the shell kept its narrow umask")


if __name__ == "__main__":
    unittest.main()
