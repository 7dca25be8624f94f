"""The private network and mount namespace the tests run in.

`enter()` re-executes the current command under `unshare` (outside), and `setup()` prepares
the inside once per process: loopback and a veth pair with a documentation-range address
(GLib's resolver asks with AI_ADDRCONFIG and finds nothing while only loopback has an
address), a hosts file that sends the platform's names to 127.0.0.1, and a test CA that
stands in for the system's CA bundle, which WebKit (GnuTLS) and libcurl both read."""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile

INSIDE_FLAG = "MV_E2E_INSIDE"
USERNS_FLAG = "MV_E2E_USERNS"

# Every name the stand-in platform answers for. "foreign.example" is a site outside the
# platform's domain; the bare domain "movri.io" is there for refusal tests.
APP_HOST = "app.movri.io"
OTHER_HOST = "zefo.movri.io"
SUB_HOST = "deep.test.movri.io"
BARE_DOMAIN = "movri.io"
FOREIGN_HOST = "foreign.example"
HOSTS = [APP_HOST, OTHER_HOST, SUB_HOST, BARE_DOMAIN, FOREIGN_HOST, "localhost"]
CERT_NAMES = HOSTS + ["*.movri.io", "*.test.movri.io"]

SYSTEM_HOSTS = "/etc/hosts"
X_SOCKETS = "/tmp/.X11-unix"
SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

REQUIRED_TOOLS = ["unshare", "ip", "mount", "openssl", "Xvfb", "dbus-daemon", "dbus-send",
                  "gnome-keyring-daemon", "import"]


class Unavailable(Exception):
    """The environment cannot run the harness at all (the runner exits 77 with the text)."""


def inside():
    return os.environ.get(INSIDE_FLAG) == "1"


def in_user_namespace():
    """Whether the harness maps an unprivileged user to root (not the case in CI)."""
    return os.environ.get(USERNS_FLAG) == "1"


def unshare_argv():
    # --pid --fork with --kill-child: the harness is pid 1 of its own pid namespace, so
    # every process it starts dies with it even when the harness itself is killed.
    argv = ["unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        argv[1:1] = ["--user", "--map-root-user"]
    return argv


def check_environment():
    missing = [t for t in REQUIRED_TOOLS if shutil.which(t) is None]
    if missing:
        raise Unavailable("missing tools: " + ", ".join(missing))
    if not os.path.exists(SYSTEM_CA_BUNDLE):
        raise Unavailable(f"no system CA bundle at {SYSTEM_CA_BUNDLE} to stand in for")
    probe = subprocess.run(unshare_argv() + ["sh", "-c", "mount --make-rprivate / && ip link set lo up"],
                           capture_output=True, text=True, timeout=20)
    if probe.returncode != 0:
        raise Unavailable("cannot make a private network and mount namespace: "
                          + (probe.stderr.strip() or f"exit {probe.returncode}"))


def enter(argv):
    """Replaces this process with `argv` run inside fresh namespaces (does not return)."""
    env = dict(os.environ)
    env[INSIDE_FLAG] = "1"
    env[USERNS_FLAG] = "1" if os.geteuid() != 0 else "0"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe("unshare", unshare_argv() + argv, env)


_state = None


class State:
    """What `setup()` made: the folder holding the CA and server key, and their paths."""

    def __init__(self, root):
        self.root = root
        self.ca_cert = os.path.join(root, "ca.crt")
        self.server_cert = os.path.join(root, "server.crt")
        self.server_key = os.path.join(root, "server.key")
        self.hosts_file = os.path.join(root, "hosts")


def setup():
    """Once per process, inside the namespaces. Safe to call again."""
    global _state
    if _state is not None:
        return _state
    if not inside():
        raise Unavailable("not inside the harness's namespaces (run the test through tests/e2e/run.py)")
    _sh(["mount", "--make-rprivate", "/"])
    # Private X sockets (Xvfb runs with -nolock: its lock files would name pids of this pid
    # namespace, which other namespaces take for stale ones), and a private folder in memory
    # for everything the tests leave, gone with the namespace even when the harness is killed.
    os.makedirs(X_SOCKETS, mode=0o1777, exist_ok=True)
    _sh(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", X_SOCKETS])
    root = tempfile.mkdtemp(prefix="mv-e2e-")
    _sh(["mount", "-t", "tmpfs", "-o", "mode=0700", "tmpfs", root])
    atexit.register(_remove_root, root)
    st = State(root)
    _sh(["ip", "link", "set", "lo", "up"])
    _sh(["ip", "link", "add", "mv-e2e0", "type", "veth", "peer", "name", "mv-e2e1"])
    _sh(["ip", "addr", "add", "192.0.2.1/24", "dev", "mv-e2e0"])
    _sh(["ip", "link", "set", "mv-e2e0", "up"])
    _sh(["ip", "link", "set", "mv-e2e1", "up"])
    with open(st.hosts_file, "w") as f:
        f.write("127.0.0.1 " + " ".join(HOSTS) + "\n")
    _make_certificates(st)
    _sh(["mount", "--bind", st.hosts_file, SYSTEM_HOSTS])
    _sh(["mount", "--bind", st.ca_cert, SYSTEM_CA_BUNDLE])
    _state = st
    return st


def _remove_root(root):
    subprocess.run(["umount", "-l", root], capture_output=True, timeout=10)
    shutil.rmtree(root, ignore_errors=True)


def _make_certificates(st):
    d = st.root
    ca_key = os.path.join(d, "ca.key")
    csr = os.path.join(d, "server.csr")
    ext = os.path.join(d, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + ",".join(f"DNS:{n}" for n in CERT_NAMES) + ",IP:127.0.0.1\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _sh(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", st.ca_cert, "-days", "3",
         "-subj", "/CN=Stand-in platform test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    _sh(["openssl", "req", *ec, "-keyout", st.server_key, "-out", csr,
         "-subj", f"/CN={APP_HOST}"])
    _sh(["openssl", "x509", "-req", "-in", csr, "-CA", st.ca_cert, "-CAkey", ca_key,
         "-CAcreateserial", "-out", st.server_cert, "-days", "3", "-extfile", ext])


def _sh(argv):
    res = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    if res.returncode != 0:
        raise Unavailable(f"{' '.join(argv)}: {res.stderr.strip() or res.returncode}")
