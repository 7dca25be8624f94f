"""The desktop around the shell: Xvfb, a private D-Bus session, an unlocked gnome-keyring
Secret Service, and what a test asks of the X server (top-level windows, their titles and
_NET_WM_STATE, screenshots)."""

import ctypes
import ctypes.util
import os
import select
import subprocess
import time

from . import procs, timing


class Display:
    """Xvfb on a display number it picks itself (-displayfd), so parallel runs never clash."""

    def __init__(self, log_dir, screen="1920x1080x24"):
        r, w = os.pipe()
        try:
            self.proc = procs.Proc("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", screen,
                                            "-nolisten", "tcp", "-noreset", "-nolock"],
                                   {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, log_dir,
                                   pass_fds=(w,))
        finally:
            os.close(w)
        try:
            number = _read_line(r, 15, "Xvfb did not report its display")
        finally:
            os.close(r)
        self.name = f":{number}"

    def stop(self):
        self.proc.terminate()


def _read_line(fd, timeout, what):
    deadline = time.monotonic() + timing.scaled(timeout)
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"{what} within {timeout}s")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                raise RuntimeError(what + " (it exited)")
            data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


class Session:
    """A private D-Bus session bus and an unlocked gnome-keyring (Secret Service on
    org.freedesktop.secrets), for one test's HOME and XDG_RUNTIME_DIR."""

    PASSWORD = b"stand-in"

    def __init__(self, env, log_dir, keyring=True):
        self.env = dict(env)
        self.log_dir = log_dir
        self.keyring_pids = []
        bus_path = os.path.join(env["XDG_RUNTIME_DIR"], "bus")
        self.bus = procs.Proc("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address=1", f"--address=unix:path={bus_path}"],
                              self.env, log_dir)
        self.address = self.bus.wait_line(r"^unix:", 10, stream="stdout").strip()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        if keyring:
            self._start_keyring()

    def _start_keyring(self):
        env = self.env
        # The login call creates and unlocks the login keyring; the start call (which finds
        # the first through XDG_RUNTIME_DIR) adds the secrets component.
        login = procs.run(["gnome-keyring-daemon", "--daemonize", "--login"], env=env,
                          input=self.PASSWORD.decode(), timeout=15, check=False)
        start = procs.run(["gnome-keyring-daemon", "--start", "--components=secrets"], env=env,
                          timeout=15, check=False)
        with open(os.path.join(self.log_dir, "keyring.log"), "w") as f:
            f.write(login.stdout + login.stderr + start.stdout + start.stderr)
        timing.wait_until(lambda: self._name_has_owner("org.freedesktop.secrets"), 15,
                          "org.freedesktop.secrets on the private session bus")
        # The daemon forks away; it is ours when it serves our runtime folder.
        self.keyring_pids = procs.pids_with_env("XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"])
        self.keyring_pids = [p for p in self.keyring_pids if procs.proc_comm(p) == "gnome-keyring-d"]

    def _name_has_owner(self, name):
        res = procs.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         f"string:{name}"], env=self.env, timeout=5, check=False)
        return "boolean true" in res.stdout

    def stop(self):
        procs.end_pids(self.keyring_pids)
        self.bus.terminate()
        procs.end_pids(procs.pids_with_env("DBUS_SESSION_BUS_ADDRESS", self.address))


# -- the X server, as a test sees it ----------------------------------------------------

class XWindow:
    """One top-level window as X knows it."""

    def __init__(self, wid, props, mapped, width, height):
        self.id = wid
        self.title = props.get("_NET_WM_NAME") or props.get("WM_NAME")
        self.wm_name = props.get("WM_NAME")
        self.net_wm_name = props.get("_NET_WM_NAME")
        self.pid = props.get("_NET_WM_PID")
        self.states = props.get("_NET_WM_STATE") or []
        self.mapped = mapped
        self.width, self.height = width, height
        hints = props.get("WM_NORMAL_HINTS") or []
        # XSizeHints: flags, 4 obsolete, min_width, min_height, ...; PMinSize is bit 4.
        self.min_size = (hints[5], hints[6]) if len(hints) > 6 and hints[0] & 16 else None

    @property
    def maximized(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= set(self.states)

    def __repr__(self):
        return (f"XWindow(0x{self.id:x}, title={self.title!r}, pid={self.pid}, mapped={self.mapped}, "
                f"{self.width}x{self.height}, states={self.states})")


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_IS_VIEWABLE = 2
_x11 = None


def _lib():
    global _x11
    if _x11 is None:
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetAtomName.restype = ctypes.c_void_p
        x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_XWindowAttributes)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        _x11 = x
        # A window may vanish between listing and reading it; ignore X errors instead of exiting.
        _x11._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(_x11._handler)
    return _x11


def _prop(x, dpy, wid, name):
    atom = x.XInternAtom(dpy, name.encode(), 1)
    if not atom:
        return None
    actual, fmt, n, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                   ctypes.c_ulong(), ctypes.c_void_p())
    # AnyPropertyType = 0; up to 64 KiB of 32-bit units.
    if x.XGetWindowProperty(dpy, wid, atom, 0, 16384, 0, 0, ctypes.byref(actual), ctypes.byref(fmt),
                            ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0:
        return None
    if not data.value:
        return None
    try:
        count = n.value
        if fmt.value == 8:
            raw = ctypes.string_at(data.value, count)
            return raw.decode("utf-8", "replace") if name != "WM_NAME" else raw.decode("latin-1")
        if fmt.value == 32:
            # 32-bit items are longs in Xlib's memory.
            return list((ctypes.c_ulong * count).from_address(data.value))
        return None
    finally:
        x.XFree(data)


def _atom_name(x, dpy, atom):
    p = x.XGetAtomName(dpy, atom)
    if not p:
        return str(atom)
    try:
        return ctypes.string_at(p).decode()
    finally:
        x.XFree(p)


def top_level_windows(display):
    """The children of the root window (under a window manager, the clients it lists in
    _NET_CLIENT_LIST, since it puts each into a frame of its own) that carry a title or a
    _NET_WM_PID (what GTK gives a toplevel), with their titles, pid, map state, size and
    _NET_WM_STATE. "Mapped" means viewable: an iconified client is not."""
    x = _lib()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {display}")
    try:
        root = x.XDefaultRootWindow(dpy)
        wids = _prop(x, dpy, root, "_NET_CLIENT_LIST")
        if wids is None:
            r, parent, children, n = (ctypes.c_ulong(), ctypes.c_ulong(),
                                      ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint())
            if not x.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(parent),
                                ctypes.byref(children), ctypes.byref(n)):
                return []
            wids = [children[i] for i in range(n.value)]
            if children:
                x.XFree(children)
        out = []
        for wid in wids:
            props = {}
            for name in ("WM_NAME", "_NET_WM_NAME"):
                props[name] = _prop(x, dpy, wid, name)
            pid = _prop(x, dpy, wid, "_NET_WM_PID")
            props["_NET_WM_PID"] = pid[0] if pid else None
            if props["WM_NAME"] is None and props["_NET_WM_PID"] is None:
                continue
            props["WM_NORMAL_HINTS"] = _prop(x, dpy, wid, "WM_NORMAL_HINTS")
            state = _prop(x, dpy, wid, "_NET_WM_STATE") or []
            props["_NET_WM_STATE"] = [_atom_name(x, dpy, a) for a in state]
            attrs = _XWindowAttributes()
            if not x.XGetWindowAttributes(dpy, wid, ctypes.byref(attrs)):
                continue
            out.append(XWindow(wid, props, attrs.map_state == _IS_VIEWABLE, attrs.width, attrs.height))
        return out
    finally:
        x.XCloseDisplay(dpy)


def iconify(display, wid):
    """Asks the window manager to iconify (minimize) a client window, as its own button would:
    the manager unmaps it, while to the program it stays a shown window."""
    x = _lib()
    x.XIconifyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    x.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        if not x.XIconifyWindow(dpy, wid, x.XDefaultScreen(dpy)):
            raise RuntimeError(f"XIconifyWindow failed for 0x{wid:x}")
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


def screenshot(display, path, window=None):
    """A PNG of the whole screen (or of one window id) under Xvfb."""
    target = hex(window) if window else "root"
    procs.run(["import", "-display", display, "-window", target, path],
              env={"PATH": os.environ.get("PATH", ""), "DISPLAY": display}, timeout=30)
    return path

