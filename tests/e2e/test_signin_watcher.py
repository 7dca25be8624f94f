"""The signed-out-elsewhere watcher of the real shell: a marker from before the start is never
acted on, the focus handler acts before the next tick, and the thread ends with the main
window while another window stays open."""

import errno
import math
import os
import subprocess
import time
import unittest

import harness
import sso_platform as sso
from harness import procs
from sso_platform import lines

PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"
W_START = "https://app.movri.io/app/w"
SECOND = "https://app.movri.io/app/second"
WATCHER = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
TICK = 1.5


def now_ms():
    return int(time.time() * 1000)


def raise_marker(h):
    sso.write_marker(h, max(now_ms(), sso.read_marker(h) + 1))


def wait_watcher(shell, count, timeout):
    """The moment the watcher's line was seen for the `count`-th time."""
    return harness.timing.wait_until(lambda: lines(shell, WATCHER) >= count and time.monotonic(),
                                     timeout, f"watcher line #{count}", interval=0.01)


def unnamed_threads(pid):
    """Threads that kept the process's own name: the watcher and the shell's worker pools
    (every library thread names itself)."""
    name = procs.proc_comm(pid)
    count = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                count += f.read().strip() == name
        except OSError:
            pass
    return count


class Watcher(harness.TestCase):
    def test_marker_focus_and_the_end_of_the_main_window(self):
        h = self.h
        sso.SsoPlatform(h)
        for path in ("/app/w", "/app/second"):
            h.serve(path, sso.panel_page())

        # A sign-out that happened before this start is already seen.
        raise_marker(h)
        shell = h.start_shell(args=[W_START])
        self.assertEqual(shell.wait_line(r"\[movri-signin\] start: ", 30),
                         "[movri-signin] start: own sign-in (no-record)")
        load = sso.wait_load(h, W_START, 1)
        time.sleep(harness.timing.scaled(2 * TICK + 0.5))
        self.assertEqual((lines(shell, WATCHER), len(sso.loads(h, W_START))), (0, 1))

        # A second window takes the focus; windows opened for the page carry PANEL_ADDRESS.
        self.assertEqual(sso.call(h, load, "movri_open_window", {"url": SECOND, "label": "private-second"}),
                         ("ok", None))
        second = sso.wait_load(h, PANEL, 1)
        self.assertEqual(second["href"], SECOND)

        # A sign-out elsewhere: the next tick acts; its moment gives the ticks' phase.
        raise_marker(h)
        ticked = wait_watcher(shell, 1, TICK + 2)
        load = sso.wait_load(h, W_START, 2)
        self.assertEqual((load["href"], load["cookie"]), (W_START, ""))

        # Another, half a tick after a tick, and the main window gains the focus at once: the
        # focus handler acts long before the next tick would.
        now = time.monotonic()
        target = ticked + math.ceil((now - ticked) / TICK + 0.1) * TICK + 0.5
        time.sleep(target - now)
        raise_marker(h)
        written = time.monotonic()
        self.assertEqual(sso.call(h, load, "movri_window_ctl", {"op": "front"}), ("ok", None))
        acted = wait_watcher(shell, 2, TICK + 2)
        self.assertLess(acted - written, 0.8, "the line came with the tick, not with the focus")
        load = sso.wait_load(h, W_START, 3)
        time.sleep(harness.timing.scaled(TICK + 0.5))
        self.assertEqual((lines(shell, WATCHER), len(sso.loads(h, W_START))), (2, 3))

        # The main window closes, the second stays: the watcher's next tick ends its thread.
        before = unnamed_threads(shell.pid)
        h.js("setTimeout(() => __t.call('movri_window_ctl', {op: 'close'}, 2000), 300);", channel=load["channel"])
        harness.timing.wait_until(lambda: unnamed_threads(shell.pid) == before - 1, TICK + 3,
                                  "the watcher thread's end")
        raise_marker(h)
        time.sleep(harness.timing.scaled(TICK + 1))
        self.assertTrue(shell.alive())
        self.assertEqual(unnamed_threads(shell.pid), before - 1)
        self.assertEqual(lines(shell, WATCHER), 2)
        self.assertEqual(sso.call(h, second, "plugin:app|version"), ("ok", "1.0.0"))


class MarkerOnAFullDisk(harness.TestCase):
    """The runtime folder on a small tmpfs: a sign-out whose marker cannot be written is a
    failure, and the running shell's session stays; with space again the next one reaches it."""

    def test_the_command_line_fails_then_the_running_shell_signs_out(self):
        h = self.h
        platform = sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        folder = sso.runtime_folder(h)
        os.makedirs(folder, mode=0o700)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)

        shell = h.start_shell()
        shell.wait_line(r"\[movri-signin\] start: ", 30)
        load = sso.wait_load(h, PANEL, 1)
        self.assertEqual(sso.call(h, load, "movri_signin_mint", {"access": platform.sign_in("user-1")}),
                         ("ok", True))

        filler = os.path.join(folder, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"x" * 4096):
                pass
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        finally:
            os.close(fd)

        def signout():
            proc = h.start("signout", [harness.shell_binary(), "--movri-signout"])
            return proc.wait_exit(20), proc.stdout_lines(), proc.stderr_lines()

        self.assertEqual(signout(), (2, [], ["shared sign-in: sign-out failed (busy)"]))
        self.assertEqual(sorted(os.listdir(folder)), ["filler"], "a marker or temporary file was left")
        time.sleep(harness.timing.scaled(2 * TICK + 0.5))
        self.assertEqual((lines(shell, WATCHER), len(sso.loads(h, PANEL))), (0, 1))

        os.remove(filler)
        self.assertEqual(signout(), (0, ["shared sign-in: signed out (no record)"], []))
        signed_out = time.monotonic()
        self.assertGreater(sso.read_marker(h), 0)
        wait_watcher(shell, 1, TICK + 2)
        again = sso.wait_load(h, PANEL, 2, timeout=4)
        self.assertLess(time.monotonic() - signed_out, harness.timing.scaled(TICK + 2.5))
        self.assertEqual((again["href"], again["cookie"]), (PANEL, ""))


class FifoInPlaceOfTheMarker(harness.TestCase):
    def test_start_up_and_the_command_line_do_not_wait_on_it(self):
        h = self.h
        sso.SsoPlatform(h)
        h.serve("/app/field-inventory", sso.panel_page())
        folder = sso.runtime_folder(h)
        os.makedirs(folder, mode=0o700)
        os.mkfifo(os.path.join(folder, "signed-out-at"))

        shell = h.start_shell()
        self.assertEqual(shell.wait_line(r"\[movri-signin\] start: ", 15),
                         "[movri-signin] start: own sign-in (no-record)")
        sso.wait_load(h, PANEL, 1)
        proc = h.start("signout", [harness.shell_binary(), "--movri-signout"])
        self.assertEqual(proc.wait_exit(10), 0)
        self.assertEqual(proc.stdout_lines(), ["shared sign-in: signed out (no record)"])
        # The sign-out put a marker in its place, and the running shell acts on it.
        self.assertGreater(sso.read_marker(h), 0)
        wait_watcher(shell, 1, TICK + 2)
        sso.wait_load(h, PANEL, 2, timeout=4)


if __name__ == "__main__":
    unittest.main()
