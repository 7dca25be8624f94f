"""End-to-end harness: the real shell binary against a stand-in platform, inside private
namespaces, under Xvfb with a private D-Bus session and keyring. See tests/e2e/README.md.

    class Startup(harness.TestCase):
        def test_opens(self):
            h = self.h
            h.serve("/app/field-inventory", harness.page(early="report('seen', location.href)"))
            shell = h.start_shell()
            self.assertEqual(h.wait_report("seen"), "https://app.movri.io/app/field-inventory?...")
"""

import json
import os
import re
import shutil
import sys
import tempfile
import unittest

from . import desktop, procs, sandbox, timing
from .pages import origin_page, page  # noqa: F401 - part of the API
from .platform import Platform, Request, json_answer  # noqa: F401 - part of the API
from .sandbox import APP_HOST, BARE_DOMAIN, FOREIGN_HOST, OTHER_HOST, SUB_HOST  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BUILD = os.environ.get("MV_BUILD_DIR") or os.path.join(REPO, "build")
ARTIFACTS = os.environ.get("MV_E2E_ARTIFACTS") or os.path.join(BUILD, "tests", "e2e", "artifacts")

# What a command call settles into (Harness.call, Harness.post_message).
NO_ANSWER = ("no answer", None)


def shell_binary():
    return os.environ.get("MOVRI_BINARY") or os.path.join(BUILD, "src", "desktop", "movri-field-inventory")


def bare_binary():
    return os.environ.get("MV_BARE_BINARY") or os.path.join(BUILD, "bench", "bare", "bare-webview")


class ProgramDied(Exception):
    """A watched program under test exited while the test waited for something."""


class PageError(Exception):
    """A script run by Harness.js threw (or its promise rejected); the text is the reason."""


class Harness:
    """One test's world. Use as a context manager (or through TestCase, which does it)."""

    def __init__(self, name="harness", keyring=True, screen="1920x1080x24"):
        self.name = name
        self._keyring = keyring
        self._screen = screen
        self._procs = []

    # -- life ---------------------------------------------------------------------------

    def __enter__(self):
        try:
            st = sandbox.setup()
        except sandbox.Unavailable as e:
            raise unittest.SkipTest(str(e))
        self.sandbox = st
        self.artifacts = os.path.join(ARTIFACTS, re.sub(r"[^A-Za-z0-9_.-]+", "_", self.name))
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.dir = tempfile.mkdtemp(prefix="test-", dir=st.root)
        self.home = os.path.join(self.dir, "home")
        self.runtime_dir = os.path.join(self.dir, "run")
        self.tmp = os.path.join(self.dir, "tmp")
        self.bin = os.path.join(self.dir, "bin")
        for d in (self.home, self.runtime_dir, self.tmp, self.bin):
            os.makedirs(d, mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        try:
            self.platform = Platform(st.server_cert, st.server_key,
                                     os.path.join(self.artifacts, "platform.log"))
            self.platform.check = self._check_watched
            self.platform.start()
            self.display = desktop.Display(self.artifacts, self._screen)
            self.session = desktop.Session(self._base_env(), self.artifacts, keyring=self._keyring)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for p in reversed(self._procs):
            p.terminate()
        self._procs.clear()
        for part in ("session", "display", "platform"):
            obj = getattr(self, part, None)
            if obj is not None:
                try:
                    obj.stop()
                finally:
                    setattr(self, part, None)
        if getattr(self, "dir", None):
            # Anything still holding this test's HOME is ours and outlived its parent.
            procs.end_pids(procs.pids_with_env("HOME", self.home))
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    # -- environment --------------------------------------------------------------------

    def _base_env(self):
        return {
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "TMPDIR": self.tmp,
            "DISPLAY": self.display.name,
            "LANG": "C.UTF-8",
        }

    def env(self, extra=None):
        """The environment a program under test gets: the test's own HOME, XDG folders and
        TMPDIR, the display, the session bus, LANG=C.UTF-8, and `extra` on top (a value of
        None removes the variable)."""
        env = self._base_env()
        env.update({
            "DBUS_SESSION_BUS_ADDRESS": self.session.address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
        })
        if sandbox.in_user_namespace():
            # WebKit's web-process sandbox cannot nest in a user namespace mapped from an
            # unprivileged user; this is the test environment only, never the product's.
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        return env

    # -- programs under test ------------------------------------------------------------

    def start(self, name, argv, env=None, watch=False, cwd=None):
        """Starts any program in the test's environment (in `cwd`, else HOME); ended with the
        test. While a watched program is expected to run, every wait of the harness fails at
        once when it exits (with its last lines of standard error), instead of running into its
        timeout."""
        p = procs.Proc(name, argv, self.env(env), self.artifacts, cwd=cwd or self.home)
        p.watched = watch
        self._procs.append(p)
        return p

    def start_shell(self, args=(), env=None, binary=None, name="shell", watch=True, cwd=None):
        """The shell under test (MOVRI_BINARY), with `args` after the program name. Pass
        watch=False when the test expects it to exit."""
        binary = binary or shell_binary()
        if not os.access(binary, os.X_OK):
            raise unittest.SkipTest(f"the shell is not built at {binary}")
        return self.start(name, [binary, *args], env, watch, cwd)

    def start_bare(self, url, env=None, watch=True):
        """The bare WebKitGTK peer (bench/bare) on `url`."""
        binary = bare_binary()
        if not os.access(binary, os.X_OK):
            raise unittest.SkipTest(f"the bare peer is not built at {binary}")
        return self.start("bare", [binary, url], env, watch)

    def _check_watched(self):
        for p in self._procs:
            if getattr(p, "watched", False) and not p.alive() and not p.terminated:
                tail = "\n  ".join(p.stderr_lines()[-15:])
                raise ProgramDied(f"{p.name} (pid {p.pid}) exited with {p.returncode}; "
                                  f"last lines of its standard error:\n  {tail}")

    def fake_program(self, name, exit_code=0, stdout=""):
        """Puts a stand-in program `name` first on the PATH of every program under test; it
        records each call's arguments (see program_calls), prints `stdout`, exits `exit_code`."""
        path = os.path.join(self.bin, name)
        calls = os.path.join(self.bin, name + ".calls")
        with open(path, "w") as f:
            f.write(f"#!{sys.executable}\n"
                    "import json, sys\n"
                    f"with open({calls!r}, 'a') as f:\n"
                    "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n"
                    f"sys.stdout.write({stdout!r})\n"
                    f"sys.exit({int(exit_code)})\n")
        os.chmod(path, 0o755)
        return path

    def program_calls(self, name):
        """The argument lists of every call of the stand-in program `name`, in order."""
        try:
            with open(os.path.join(self.bin, name + ".calls")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    # -- the stand-in platform ----------------------------------------------------------

    def serve(self, target, answer, method=None):
        """See harness/platform.py for targets and answers."""
        self.platform.serve(target, answer, method)

    def requests(self, path=None, host=None, method=None):
        return self.platform.requests(path, host, method)

    def wait_request(self, path, timeout=20, host=None, method=None, count=1):
        return self.platform.wait_request(path, timeout, host, method, count)

    def reports(self, name):
        return self.platform.reports(name)

    def wait_report(self, name, timeout=20, count=1):
        return self.platform.wait_report(name, timeout, count)

    # -- the page -----------------------------------------------------------------------

    def js(self, code, channel="main", timeout=20, retire=False):
        """Runs `code` as the body of an async function in the page whose agent listens on
        `channel` (waiting for such a page up to `timeout`); returns what it returns (JSON),
        raises PageError with the reason when it throws. With `retire` (the code sends the
        page away), later jobs of the channel wait for the next page."""
        ok, value = self.platform.run_js(code, channel, timeout, retire)
        if not ok:
            raise PageError(value)
        return value

    def navigate(self, url, channel="main", timeout=20):
        """Sends the page on `channel` to `url` (after its agent has answered)."""
        self.js(f"__t.after = () => {{ location.href = {json.dumps(url)}; }};", channel, timeout,
                retire=True)

    def wait_painted(self, channel="main", timeout=20):
        """Returns once the page on `channel` has drawn two frames (before a screenshot)."""
        self.js("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                "await __t.sleep(300);", channel, timeout)

    def reload(self, channel="main", timeout=20):
        self.js("__t.after = () => location.reload();", channel, timeout, retire=True)

    def call(self, key, args=None, channel="main", wait=5, timeout=20):
        """One page command through __MV_SHELL__.core.invoke: ("ok", value), ("error", text),
        ("error (not a string)", text) when the promise rejects with something other than a
        text, or NO_ANSWER when it does not settle within `wait` seconds."""
        code = (f"return await __t.call({json.dumps(key)}, {json.dumps(args if args is not None else {})}, "
                f"{int(timing.scaled(wait) * 1000)});")
        return _settled(self.js(code, channel, timeout + wait))

    def post_message(self, handler, message, channel="main", wait=5, timeout=20):
        """A raw message to window.webkit.messageHandlers[handler], settled like call()."""
        code = (f"return await __t.post({json.dumps(handler)}, {json.dumps(message)}, "
                f"{int(timing.scaled(wait) * 1000)});")
        return _settled(self.js(code, channel, timeout + wait))

    # -- the desktop --------------------------------------------------------------------

    def windows(self, proc=None):
        """Top-level X windows (of `proc` when given, by _NET_WM_PID)."""
        wins = desktop.top_level_windows(self.display.name)
        return [w for w in wins if proc is None or w.pid == proc.pid]

    def wait_window(self, proc, timeout=20, where=lambda w: True, what="a mapped window"):
        """The first mapped top-level window of `proc` for which `where` holds."""
        def found():
            self._check_watched()
            if not proc.alive():
                raise ProgramDied(f"{proc.name} exited with {proc.returncode} while waiting for {what}")
            for w in self.windows(proc):
                if w.mapped and where(w):
                    return w
            return None
        return timing.wait_until(found, timeout, f"{what} of {proc.name}", interval=0.1)

    def screenshot(self, name, window=None):
        """A PNG of the screen (or of one XWindow) saved under the artifacts folder; its path."""
        if not name.endswith(".png"):
            name += ".png"
        wid = window.id if isinstance(window, desktop.XWindow) else window
        return desktop.screenshot(self.display.name, os.path.join(self.artifacts, name), wid)


def _settled(res):
    state = res.get("state")
    if state == "ok":
        return ("ok (undefined)", None) if res.get("undefined") else ("ok", res.get("value"))
    if state == "error":
        return ("error (not a string)" if res.get("nonString") else "error", res.get("reason"))
    return NO_ANSWER


class TestCase(unittest.TestCase):
    """A test case with a fresh Harness in self.h for every test."""

    harness_options = {}

    def setUp(self):
        self.h = Harness(self.id(), **self.harness_options)
        self.h.__enter__()
        self.addCleanup(self.h.__exit__, None, None, None)
