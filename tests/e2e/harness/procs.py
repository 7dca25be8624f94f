"""Child processes of the harness: started in their own process group, their output kept,
every wait bounded, every one ended (also on exit and on SIGTERM)."""

import atexit
import os
import re
import signal
import subprocess
import threading
import time

from . import timing

_live = set()
_live_lock = threading.Lock()


class Proc:
    """One started program. Output lines are collected as they come and also written to
    `<log_dir>/<name>.stdout|.stderr` so that a person can read them after a failure."""

    def __init__(self, name, argv, env, log_dir, cwd=None, stdin_data=None, pass_fds=()):
        self.name = name
        self.argv = list(argv)
        self._lines = {"stdout": [], "stderr": []}
        self._cond = threading.Condition()
        os.makedirs(log_dir, exist_ok=True)
        self.started_at = time.monotonic()  # comparable with Request.at
        self.popen = subprocess.Popen(
            self.argv,
            env=env,
            cwd=cwd,
            stdin=subprocess.PIPE if stdin_data is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
            pass_fds=pass_fds,
        )
        self.pid = self.popen.pid
        self.terminated = False  # set once terminate() was asked for
        self.watched = False
        with _live_lock:
            _live.add(self)
        self._readers = []
        for stream in ("stdout", "stderr"):
            path = os.path.join(log_dir, f"{name}.{stream}")
            t = threading.Thread(target=self._read, args=(stream, path), daemon=True)
            t.start()
            self._readers.append(t)
        if stdin_data is not None:
            try:
                self.popen.stdin.write(stdin_data)
                self.popen.stdin.close()
            except BrokenPipeError:
                pass

    def _read(self, stream, path):
        pipe = getattr(self.popen, stream)
        with open(path, "wb") as log:
            for raw in iter(pipe.readline, b""):
                log.write(raw)
                log.flush()
                line = raw.decode("utf-8", "replace").rstrip("\n")
                with self._cond:
                    self._lines[stream].append(line)
                    self._cond.notify_all()
        pipe.close()

    # -- output -------------------------------------------------------------------------

    def stdout_lines(self):
        with self._cond:
            return list(self._lines["stdout"])

    def stderr_lines(self):
        with self._cond:
            return list(self._lines["stderr"])

    def wait_line(self, pattern, timeout, stream="stderr"):
        """The first line of `stream` that matches the regular expression `pattern`;
        TimeoutError when none has come within `timeout` seconds."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timing.scaled(timeout)
        with self._cond:
            while True:
                for line in self._lines[stream]:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0:
                    tail = "\n  ".join(self._lines[stream][-15:])
                    raise TimeoutError(
                        f"{self.name}: no {stream} line matching {pattern!r} within "
                        f"{timeout}s; last lines:\n  {tail}")
                self._cond.wait(min(left, 0.2))

    # -- state --------------------------------------------------------------------------

    def alive(self):
        return self.popen.poll() is None

    @property
    def returncode(self):
        return self.popen.poll()

    def wait_exit(self, timeout):
        """The exit status; TimeoutError when still running after `timeout` seconds."""
        try:
            code = self.popen.wait(timing.scaled(timeout))
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) still running after {timeout}s")
        self._finish_readers()
        return code

    def descendants(self):
        """Pids of every living process below this one (children, grandchildren, ...)."""
        return descendants_of(self.pid)

    def children_named(self, comm):
        """Living descendants whose command name (/proc/<pid>/comm) is `comm`."""
        return [p for p in self.descendants() if proc_comm(p) == comm]

    def environ(self, pid=None):
        return proc_environ(self.pid if pid is None else pid)

    # -- ending -------------------------------------------------------------------------

    def signal(self, sig):
        if self.alive():
            os.kill(self.pid, sig)

    def terminate(self, timeout=5):
        """SIGTERM to the process group (the program and what it started), a bounded wait,
        then SIGKILL. Returns the exit status."""
        group = self.pid
        self.terminated = True
        if self.alive():
            _killpg(group, signal.SIGTERM)
            try:
                self.popen.wait(timing.scaled(timeout))
            except subprocess.TimeoutExpired:
                pass
        _killpg(group, signal.SIGKILL)
        try:
            self.popen.wait(10)
        except subprocess.TimeoutExpired:
            pass
        self._finish_readers()
        with _live_lock:
            _live.discard(self)
        return self.popen.returncode

    def _finish_readers(self):
        for t in self._readers:
            t.join(2)


def _killpg(group, sig):
    try:
        os.killpg(group, sig)
    except (ProcessLookupError, PermissionError):
        pass


def run(argv, env=None, timeout=30, input=None, check=True):
    """A short helper command, bounded; CompletedProcess with text output."""
    res = subprocess.run(argv, env=env, input=input, capture_output=True, text=True,
                         timeout=timing.scaled(timeout))
    if check and res.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} exited {res.returncode}: {res.stderr.strip()}")
    return res


# -- /proc ------------------------------------------------------------------------------


def _stat(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read().decode("utf-8", "replace")
    except OSError:
        return None
    # The command name is in parentheses and may itself hold them: split at the last one.
    rest = data[data.rindex(")") + 2:].split()
    return rest[0], int(rest[1])  # state, ppid


def all_pids():
    return [int(n) for n in os.listdir("/proc") if n.isdigit()]


def descendants_of(root):
    parents = {}
    for pid in all_pids():
        st = _stat(pid)
        if st and st[0] != "Z":
            parents[pid] = st[1]
    found, frontier = [], {root}
    while frontier:
        nxt = {p for p, pp in parents.items() if pp in frontier and p not in found}
        found.extend(sorted(nxt))
        frontier = nxt
    return found


def proc_comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def proc_environ(pid):
    """The environment a process started with (what it inherited, not later setenv calls)."""
    with open(f"/proc/{pid}/environ", "rb") as f:
        items = f.read().split(b"\0")
    env = {}
    for item in items:
        if b"=" in item:
            k, v = item.split(b"=", 1)
            env[k.decode("utf-8", "replace")] = v.decode("utf-8", "replace")
    return env


def pids_with_env(name, value):
    """Living processes whose inherited environment holds name=value."""
    out = []
    for pid in all_pids():
        if pid == os.getpid():
            continue
        st = _stat(pid)
        if not st or st[0] == "Z":
            continue
        try:
            if proc_environ(pid).get(name) == value:
                out.append(pid)
        except OSError:
            pass
    return out


def end_pids(pids, timeout=3):
    """SIGTERM, a bounded wait, SIGKILL: for processes that are not our children
    (daemons that forked away)."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and any(_running(p) for p in pids):
        reap_orphans()
        time.sleep(0.05)
    for pid in pids:
        if _running(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    reap_orphans()


def _running(pid):
    st = _stat(pid)
    return st is not None and st[0] != "Z"


def reap_orphans():
    """Inside the private pid namespace the harness is pid 1, so daemons that forked away
    become its children; collect those that ended without touching our own Popen children."""
    ours = {p.pid for p in list(_live)}
    for pid in all_pids():
        st = _stat(pid)
        if st and st[0] == "Z" and st[1] == os.getpid() and pid not in ours:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def end_all():
    with _live_lock:
        live = list(_live)
    for p in live:
        try:
            p.terminate(timeout=2)
        except Exception:  # noqa: BLE001 - best effort at exit
            pass


atexit.register(end_all)
