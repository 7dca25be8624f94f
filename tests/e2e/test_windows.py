"""Window commands of the real shell, from the panel page and from windows it opens: the
caller's own window (sizes, frames), further windows by label, and further instances."""

import os
import shutil
import signal
import time
import unittest

import harness
from harness import desktop, procs

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
DEFAULT_TITLE = "مووری"
UNKNOWN_OP = ("error", "movri_window_ctl: unknown op")
OK = ("ok", None)

# What a page opened for the panel saw before its own scripts ran.
EARLY = ("report('opened', {href: location.href, panel: window.__MV_PANEL_URL,"
         " hasLang: '__MV_BOOT_LANG' in window, api: typeof window.__MV_SHELL__});")


def acl(key):
    return ("error", f"Command {key} not allowed by ACL")


class WindowTest(harness.TestCase):
    """The panel in a running shell, pages for further windows, and ways to read windows."""

    def setUp(self):
        super().setUp()
        h = self.h
        self.before_shell()
        h.serve("/app/field-inventory", harness.page())
        for name in ("battle", "game", "other"):
            h.serve(f"/app/{name}", harness.page(early=EARLY, channel=name, title=name))
        self.shell = h.start_shell()
        self.assertEqual(h.call("movri_app_ready"), OK)  # the panel page is up

    def before_shell(self):
        pass

    # -- helpers ------------------------------------------------------------------------

    def scale(self, channel="main", label=None):
        args = {"label": label} if label else {}
        state, value = self.h.call("plugin:window|scale_factor", args, channel=channel)
        self.assertEqual(state, "ok", value)
        return value

    def wait_inner_size(self, width, height, channel="main", label=None):
        """Waits until the window's inner size, read through the window group, is the given
        logical size; the size as last read."""
        scale = self.scale(channel, label)
        want = {"width": round(width * scale), "height": round(height * scale)}
        args = {"label": label} if label else {}
        seen = []

        def settled():
            got = self.h.call("plugin:window|inner_size", args, channel=channel)
            seen.append(got)
            return got == ("ok", want)
        try:
            harness.timing.wait_until(settled, 10, f"inner size {want}", interval=0.1)
        except TimeoutError:
            self.fail(f"inner size never became {want}; last read {seen[-1]}")

    def open(self, args, channel="main"):
        return self.h.call("movri_open_window", args, channel=channel, wait=15)

    def labels(self):
        state, value = self.h.call("plugin:window|get_all_windows")
        self.assertEqual(state, "ok", value)
        return sorted(value)

    def wait_state(self, query, value, channel="main"):
        harness.timing.wait_until(lambda: self.h.call(f"plugin:window|{query}", channel=channel) == ("ok", value),
                                  10, f"{query} {value}")

    def assert_centered(self, channel="main"):
        h = self.h
        scale = self.scale(channel)
        state, pos = h.call("plugin:window|outer_position", channel=channel)
        self.assertEqual(state, "ok", pos)
        state, outer = h.call("plugin:window|outer_size", channel=channel)
        self.assertEqual(state, "ok", outer)
        # On the 1920x1080 screen, allowing for a frame that is not even on every side.
        self.assertLessEqual(abs(pos["x"] + outer["width"] / 2 - 960 * scale), 16 * scale, (pos, outer))
        self.assertLessEqual(abs(pos["y"] + outer["height"] / 2 - 540 * scale), 16 * scale, (pos, outer))


class Windows(WindowTest):
    # -- the caller's own window --------------------------------------------------------

    def test_size_with_and_without_width_and_height(self):
        h = self.h
        win = h.wait_window(self.shell, what="the main window")
        self.assertTrue(win.maximized, win)
        cases = [
            # arguments, logical inner size that follows (above the main window's minimum)
            ({"op": "size", "width": 900, "height": 700}, (900, 700)),
            ({"op": "size"}, (1280, 800)),
            ({"op": "size", "width": 1000.4}, (1000, 800)),
            ({"op": "size", "height": 600, "width": None}, (1280, 600)),
        ]
        for args, (width, height) in cases:
            with self.subTest(args=args):
                self.assertEqual(h.call("movri_window_ctl", args), OK)
                self.wait_inner_size(width, height)
        self.assert_centered()
        h.screenshot("after-size", h.wait_window(self.shell, what="the main window"))

    def test_ops_match_exactly_and_arguments_are_read_for_every_op(self):
        h = self.h
        cases = [
            ({"op": "Size"}, UNKNOWN_OP),
            ({"op": "close "}, UNKNOWN_OP),
            ({"op": ""}, UNKNOWN_OP),
            ({"op": "minimize"}, UNKNOWN_OP),
            ({}, ("error", "invalid args `op` for command `movri_window_ctl`: "
                           "command movri_window_ctl missing required key op")),
        ]
        for args, answer in cases:
            with self.subTest(args=args):
                self.assertEqual(h.call("movri_window_ctl", args), answer)
        # A bad width fails "close" too, and the window stays.
        state, text = h.call("movri_window_ctl", {"op": "close", "width": "wide"})
        self.assertEqual(state, "error")
        self.assertTrue(text.startswith("invalid args `width` for command `movri_window_ctl`: "), text)
        self.assertEqual(h.call("movri_app_ready"), OK)
        self.assertEqual(self.labels(), ["main"])

    def test_frameless_and_framed(self):
        h = self.h
        self.assertEqual(h.call("plugin:window|is_decorated"), ("ok", True))
        for op, decorated in (("frameless", False), ("framed", True), ("frameless", False)):
            with self.subTest(op=op):
                self.assertEqual(h.call("movri_window_ctl", {"op": op}), OK)
                self.assertEqual(h.call("plugin:window|is_decorated"), ("ok", decorated))

    def test_front_and_close_from_an_opened_window(self):
        h = self.h
        self.assertEqual(self.open({"url": "https://app.movri.io/app/battle", "label": "movri-battle-1"}), OK)
        self.assertEqual(h.call("movri_window_ctl", {"op": "front"}, channel="battle"), OK)
        # The page goes with its window, so neither its call nor this script can be answered:
        # send the call once the script has returned.
        h.js("setTimeout(() => __MV_SHELL__.core.invoke('movri_window_ctl', {op: 'close'}), 200);",
             channel="battle")
        harness.timing.wait_until(lambda: self.labels() == ["main"], 10, "the battle window gone")
        self.assertEqual(h.call("movri_app_ready"), OK)  # the main window is not affected

    # -- further windows ----------------------------------------------------------------

    def test_a_battle_window_can_call_commands(self):
        h = self.h
        self.assertEqual(self.open({"url": "https://app.movri.io/app/battle#x", "label": "movri-battle-7"}), OK)
        self.assertEqual(h.wait_report("opened"), {"href": "https://app.movri.io/app/battle#x", "panel": PANEL,
                                                   "hasLang": False, "api": "object"})
        self.assertEqual(h.call("plugin:app|version", channel="battle"), ("ok", "1.0.0"))
        self.assertEqual(h.call("plugin:window|title", channel="battle"), ("ok", DEFAULT_TITLE))
        self.assertEqual(self.labels(), ["main", "movri-battle-7"])
        # Opened at 1280x800; its own size commands hold the size within 320..7680 x 240..4320.
        self.wait_inner_size(1280, 800, channel="battle")
        self.assertEqual(h.call("movri_window_ctl", {"op": "size", "width": 100, "height": 100},
                                channel="battle"), OK)
        self.wait_inner_size(320, 240, channel="battle")
        # The window commands of the opened window act on that window only.
        self.assertEqual(h.call("plugin:window|is_decorated", {"label": "main"}), ("ok", True))
        self.assertEqual(h.call("movri_window_ctl", {"op": "frameless"}, channel="battle"), OK)
        self.assertEqual(h.call("plugin:window|is_decorated", channel="battle"), ("ok", False))
        self.assertEqual(h.call("plugin:window|is_decorated"), ("ok", True))
        win = h.wait_window(self.shell, where=lambda w: w.title == DEFAULT_TITLE, what="the battle window")
        h.screenshot("battle-window", win)

    def test_sizes_and_title_of_an_opened_window(self):
        h = self.h
        self.assertEqual(self.open({"url": "https://app.movri.io/app/battle", "label": "movri-battle-small",
                                    "width": 100, "height": 100, "title": "Small"}), OK)
        self.wait_inner_size(480, 360, channel="battle")
        self.assertEqual(h.call("plugin:window|title", channel="battle"), ("ok", "Small"))
        h.wait_window(self.shell, where=lambda w: w.title == "Small", what="the window titled Small")

    def test_windows_with_the_default_label_have_their_calls_refused(self):
        h = self.h
        # No label, and a label with no allowed character, both give "movri-game".
        self.assertEqual(self.open({"url": "https://app.movri.io/app/game"}), OK)
        report = h.wait_report("opened")
        self.assertEqual((report["panel"], report["hasLang"]), (PANEL, False))
        for key in ("plugin:app|version", "movri_window_ctl", "tts_available"):
            with self.subTest(key=key):
                self.assertEqual(h.call(key, {"op": "close"}, channel="game"), acl(key))
        self.assertEqual(self.open({"url": "https://app.movri.io/app/other", "label": ". /."}), OK)
        self.assertEqual(self.labels(), ["main", "movri-game"])
        self.assertEqual(h.requests("/app/other"), [], "the existing movri-game window was reloaded")

    def test_the_same_label_brings_the_first_window_forward_without_reload(self):
        h = self.h
        first = {"url": "https://app.movri.io/app/battle", "label": "movri-battle-x", "title": "First"}
        self.assertEqual(self.open(first), OK)
        h.wait_report("opened")
        self.assertEqual(h.call("movri_window_ctl", {"op": "size", "width": 700, "height": 500},
                                channel="battle"), OK)
        self.wait_inner_size(700, 500, channel="battle")
        # The panel page takes the focus back, then asks for the label again, elsewhere on the host.
        self.assertEqual(h.call("movri_window_ctl", {"op": "front"}), OK)
        harness.timing.wait_until(lambda: h.call("plugin:window|is_focused") == ("ok", True), 10,
                                  "the main window focused")
        again = {"url": "https://app.movri.io/app/other", "label": "movri-battle-x", "title": "Second",
                 "width": 1500, "height": 900}
        self.assertEqual(self.open(again), OK)
        harness.timing.wait_until(
            lambda: h.call("plugin:window|is_focused", {"label": "movri-battle-x"}) == ("ok", True), 10,
            "the first window focused again")
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(len(h.requests("/app/battle")), 1, "the first window was reloaded")
        self.assertEqual(h.requests("/app/other"), [])
        self.assertEqual(h.call("plugin:window|title", channel="battle"), ("ok", "First"))
        self.wait_inner_size(700, 500, channel="battle")
        self.assertEqual(self.labels(), ["main", "movri-battle-x"])

    def test_refusals_open_nothing(self):
        h = self.h
        cases = [
            ("movri_open_window", "https://foreign.example/app/battle", "movri_open_window: foreign host refused"),
            ("movri_open_window", "https://zefo.movri.io/app/battle", "movri_open_window: foreign host refused"),
            ("movri_open_window", "http://app.movri.io/app/battle", "movri_open_window: foreign host refused"),
            ("movri_open_window", "app/battle", "movri_open_window: bad address"),
            ("movri_open_app_window", "https://foreign.example/app/battle", "foreign host refused"),
            ("movri_open_app_window", "http://app.movri.io/app/battle", "foreign host refused"),
            ("movri_open_app_window", "not an address", "bad address"),
        ]
        for key, url, text in cases:
            with self.subTest(key=key, url=url):
                self.assertEqual(h.call(key, {"url": url, "label": "movri-battle-r"}, wait=10), ("error", text))
        time.sleep(harness.timing.scaled(0.5))
        self.assertEqual(self.labels(), ["main"])
        self.assertEqual(h.requests("/app/battle"), [])
        self.assertEqual(self.shell.children_named("movri-field-inv"), [])

    # -- further instances --------------------------------------------------------------

    def test_open_app_window_starts_a_second_instance_on_the_address(self):
        h = self.h
        address = "https://APP.movri.io/app/other?from=panel"
        self.assertEqual(h.call("movri_open_app_window", {"url": address}), OK)
        # The second instance's main window loads the address as the parser writes it, and
        # carries it as its start address.
        seen = h.wait_report("opened")
        self.assertEqual(seen["href"], "https://app.movri.io/app/other?from=panel")
        self.assertEqual(seen["panel"], "https://app.movri.io/app/other?from=panel")
        self.assertTrue(seen["hasLang"])
        second = harness.timing.wait_until(lambda: self.shell.children_named("movri-field-inv"), 10,
                                           "the second instance")
        self.assertEqual(len(second), 1, second)
        pid = second[0]
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = f.read().split(b"\0")[:-1]
        self.assertEqual(argv[1:], [b"https://app.movri.io/app/other?from=panel"])
        self.assertEqual(os.path.realpath(argv[0].decode()), os.path.realpath(self.shell.popen.args[0]))
        self.assertEqual(h.call("movri_app_ready", channel="other"), OK)
        win = h.wait_window(procs_like(pid), what="the second main window")
        self.assertTrue(win.maximized, win)

        # Ended from outside, the second instance does not linger as a zombie of the first.
        os.kill(pid, signal.SIGTERM)
        harness.timing.wait_until(lambda: procs._stat(pid) is None, 10, f"instance {pid} reaped")
        self.assertTrue(self.shell.alive())
        self.assertEqual(h.call("movri_app_ready"), OK)


class UnderWindowManager(WindowTest):
    """Maximized and full-screen states need a window manager to change once a window is on
    screen; without one X keeps only what GTK asked for before mapping."""

    def before_shell(self):
        if not shutil.which("openbox"):
            raise unittest.SkipTest("openbox is not installed (tools/debian-packages)")
        self.h.start("openbox", ["openbox", "--sm-disable"], watch=True)
        harness.timing.wait_until(lambda: _root_has(self.h.display.name, "_NET_SUPPORTING_WM_CHECK"), 10,
                                  "the window manager")

    def test_size_leaves_maximized_and_full_screen_and_centers(self):
        h = self.h
        self.wait_state("is_maximized", True)  # the main window is maximized at creation
        cases = [
            # op that comes first, the state it sets; then "size" with these arguments
            (None, None, {"op": "size"}, (1280, 800)),
            ("fullscreen", "is_fullscreen", {"op": "size", "width": 800, "height": 600}, (800, 600)),
            ("maximize", "is_maximized", {"op": "size", "width": 1000, "height": 700}, (1000, 700)),
        ]
        for op, query, args, (width, height) in cases:
            with self.subTest(op=op):
                if op:
                    self.assertEqual(h.call("movri_window_ctl", {"op": op}), OK)
                    self.wait_state(query, True)
                self.assertEqual(h.call("movri_window_ctl", args), OK)
                self.wait_state("is_fullscreen", False)
                self.wait_state("is_maximized", False)
                self.wait_inner_size(width, height)
                harness.timing.wait_until(lambda: self._centered(), 10, "the window centered")
        h.screenshot("centered-under-a-window-manager")

    def test_gate_show_shows_a_hidden_main_window(self):
        h = self.h
        main = h.wait_window(self.shell)
        desktop.iconify(h.display.name, main.id)
        harness.timing.wait_until(lambda: not any(w.mapped for w in h.windows(self.shell)), 10,
                                  "the main window hidden by the window manager")
        self.wait_state("is_minimized", True)
        self.assertEqual(h.call("movri_gate_show"), OK)
        shown = h.wait_window(self.shell, what="the main window shown again")
        self.assertEqual(shown.id, main.id)
        self.assertTrue(shown.maximized, shown)  # shown as it was, not resized
        self.wait_state("is_minimized", False)
        self.assertEqual(h.call("movri_gate_show"), OK)  # a shown window stays as it is
        self.assertTrue(h.wait_window(self.shell).maximized)

    def test_front_focuses_the_caller(self):
        h = self.h
        self.assertEqual(h.call("movri_open_window", {"url": "https://app.movri.io/app/battle",
                                                      "label": "movri-battle-f"}, wait=15), OK)
        self.wait_state("is_focused", True, channel="battle")  # built focused
        self.wait_state("is_focused", False)
        self.assertEqual(h.call("movri_window_ctl", {"op": "front"}), OK)
        self.wait_state("is_focused", True)
        self.wait_state("is_focused", False, channel="battle")

    def _centered(self):
        try:
            self.assert_centered()
            return True
        except AssertionError:
            return False


class AfterAnUpgrade(harness.TestCase):
    """A new instance while the program file the shell runs from has been replaced by an
    upgrade, or removed: the kernel then names the running image "... (deleted)"."""

    def test_open_app_window_still_starts_an_instance(self):
        h = self.h
        h.serve("/app/field-inventory", harness.page())
        h.serve("/app/other", harness.page(early=EARLY, channel="other", title="other"))
        address = "https://app.movri.io/app/other?from=panel"
        for upgrade in ("replaced", "removed"):
            with self.subTest(upgrade=upgrade):
                folder = os.path.join(h.dir, upgrade)
                os.makedirs(folder)
                binary = os.path.join(folder, "movri-field-inventory")
                shutil.copy2(harness.shell_binary(), binary)
                shell = h.start_shell(binary=binary, name=f"shell-{upgrade}")
                self.assertEqual(h.call("movri_app_ready"), OK)
                os.unlink(binary)
                if upgrade == "replaced":
                    shutil.copy2(harness.shell_binary(), binary)
                before = len(h.reports("opened"))

                self.assertEqual(h.call("movri_open_app_window", {"url": address}), OK)
                seen = h.wait_report("opened", count=before + 1)
                self.assertEqual(seen["href"], address)
                second = harness.timing.wait_until(lambda: [p for p in shell.descendants()
                                                            if _argv(p)[1:] == [address]],
                                                   10, "the second instance")
                self.assertEqual(_argv(second[0])[0], binary)
                self.assertEqual(h.call("movri_app_ready", channel="other"), OK)
                shell.terminate()
                os.kill(second[0], signal.SIGTERM)


def _argv(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode() for a in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


def _root_has(display, prop):
    x = desktop._lib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        return desktop._prop(x, dpy, x.XDefaultRootWindow(dpy), prop) is not None
    finally:
        x.XCloseDisplay(dpy)


class procs_like:
    """Enough of a Proc for Harness.wait_window: a pid that is not one of the harness's own."""

    def __init__(self, pid):
        self.pid = pid
        self.name = f"pid {pid}"

    def alive(self):
        st = procs._stat(self.pid)
        return st is not None and st[0] != "Z"

    returncode = None


if __name__ == "__main__":
    unittest.main()
