"""The platform's sign-on side on the stand-in server: the four sign-on endpoints, the hand-off
page, and a panel page that tells the test which shell it is in.

    sso = sso_platform.SsoPlatform(h)          # registers its handlers with h's platform
    access = sso.sign_in("user-1")             # an access token a signed-in page would hold
    sso.script("/api/auth/refresh", [harness.json_answer({}, 500)])   # the next answer(s)

The endpoints behave like a small platform: access tokens buy one-time tickets, a ticket buys a
client session (user, access token, refresh token) at "/api/sso/client-session" or a web
session at "/api/sso/session" (cookie "mv_session", then a redirect to `next`), refresh tokens
rotate, and a logout everywhere revokes all of the user's tokens. Unknown or spent tokens and
tickets are answered 401. `script` puts answers in front of that behaviour, one per request.
Every request stays in the harness's request log (h.requests)."""

import json
import os
import secrets
import threading
import time
import urllib.parse

import harness

TICKET = "/api/sso/ticket"
CLIENT_SESSION = "/api/sso/client-session"
REFRESH = "/api/auth/refresh"
LOGOUT = "/api/auth/logout"
SESSION_PAGE = "/api/sso/session"
COOKIE = "mv_session"


def hang(seconds):
    """An answer that comes only after `seconds` (past the client's time-outs)."""
    def answer(_request):
        time.sleep(seconds)
        return harness.json_answer({"error": "late"}, 504)
    return answer


class SsoPlatform:
    def __init__(self, h):
        self.h = h
        self._lock = threading.Lock()
        self._scripted = {}
        self.access = {}  # access token -> user id
        self.refresh = {}  # refresh token -> user id
        self.tickets = {}  # unspent ticket -> user id
        self.sessions = {}  # web session cookie value -> user id
        self.logouts = []  # user ids signed out everywhere
        self.answered = []  # (path, JSON body) of every answer the behaviour gave
        for path, handler in ((TICKET, self._ticket), (CLIENT_SESSION, self._client_session),
                              (REFRESH, self._refresh), (LOGOUT, self._logout)):
            h.serve(path, self._scriptable(path, handler), method="POST")
        h.serve(SESSION_PAGE, self._scriptable(SESSION_PAGE, self._session_page), method="GET")

    # -- for tests ----------------------------------------------------------------------

    def sign_in(self, user_id):
        """An access token of `user_id`, as the panel page holds it after its own sign-in."""
        with self._lock:
            return self._new(self.access, "access-", user_id)

    def grant_refresh(self, user_id):
        """A live refresh token of `user_id` (for records a test writes itself)."""
        with self._lock:
            return self._new(self.refresh, "refresh-", user_id)

    def issue_ticket(self, user_id):
        """A one-time ticket of `user_id`, as the platform hands one to a page."""
        with self._lock:
            return self._new(self.tickets, "ticket-", user_id)

    def script(self, path, answers):
        """The next requests to `path` get these answers (harness answers or functions of the
        request), one each; afterwards the endpoint behaves as usual again."""
        with self._lock:
            self._scripted.setdefault(path, []).extend(answers)

    def bodies(self, path):
        """The JSON bodies of the requests to `path` so far."""
        return [r.json() for r in self.h.requests(path, method="POST")]

    # -- the endpoints ------------------------------------------------------------------

    def answers(self, path):
        """The JSON bodies the usual behaviour answered at `path` (scripted answers not)."""
        with self._lock:
            return [body for p, body in self.answered if p == path]

    def _scriptable(self, path, handler):
        def answer(request):
            with self._lock:
                queue = self._scripted.get(path)
                scripted = queue.pop(0) if queue else None
            if scripted is not None:
                return scripted
            got = handler(request)
            with self._lock:
                self.answered.append((path, got[2]))
            return got
        return answer

    @staticmethod
    def _new(table, prefix, user_id):
        token = prefix + secrets.token_hex(12)
        table[token] = user_id
        return token

    def _ticket(self, request):
        auth = request.headers.get("authorization", "")
        with self._lock:
            user = self.access.get(auth[len("Bearer "):]) if auth.startswith("Bearer ") else None
            if user is None:
                return harness.json_answer({"error": "not signed in"}, 401)
            return harness.json_answer({"ticket": self._new(self.tickets, "ticket-", user)})

    def _client_session(self, request):
        ticket = _member(request, "ticket")
        with self._lock:
            user = self.tickets.pop(ticket, None) if isinstance(ticket, str) else None
            if user is None:
                return harness.json_answer({"error": "bad ticket"}, 401)
            return harness.json_answer({
                "user": {"id": user, "name": "Stand-in User"},
                "token": self._new(self.access, "access-", user),
                "refreshToken": self._new(self.refresh, "refresh-", user),
            })

    def _refresh(self, request):
        old = _member(request, "refreshToken")
        with self._lock:
            user = self.refresh.pop(old, None) if isinstance(old, str) else None
            if user is None:
                return harness.json_answer({"error": "expired"}, 401)
            return harness.json_answer({"token": self._new(self.access, "access-", user),
                                        "refreshToken": self._new(self.refresh, "refresh-", user)})

    def _logout(self, request):
        token = _member(request, "refreshToken")
        with self._lock:
            user = self.refresh.get(token) if isinstance(token, str) else None
            if user is not None and _member(request, "everywhere") is True:
                self.logouts.append(user)
                for table in (self.access, self.refresh, self.tickets, self.sessions):
                    for key in [k for k, u in table.items() if u == user]:
                        del table[key]
        return harness.json_answer({})

    def _session_page(self, request):
        query = urllib.parse.parse_qs(request.query)
        ticket = query.get("ticket", [""])[0]
        next_path = query.get("next", ["/"])[0]
        # Only a path on this host: never a redirect to another site.
        if not next_path.startswith("/") or next_path.startswith("//"):
            next_path = "/"
        with self._lock:
            user = self.tickets.pop(ticket, None)
            if user is None:
                return (401, {}, "ticket not valid")
            sid = self._new(self.sessions, "s-", user)
        return (302, {"Location": next_path, "Set-Cookie": f"{COOKIE}={sid}; Path=/; Secure"}, "")


def _member(request, name):
    try:
        body = request.json()
    except ValueError:
        return None
    return body.get(name) if isinstance(body, dict) else None


# -- the panel page ------------------------------------------------------------------------

# Every load reports once, under "load", which shell it is in (its start address, which the
# shell injects as __MV_PANEL_URL), where it is, the cookies it has, and the agent channel it
# listens on: one channel per load, so a job never goes to a page that is going away.
PANEL_HEAD = """<script>(function () {
  var start = window.__MV_PANEL_URL || '';
  var channel = start + '|' + location.pathname + '|' + Date.now() + '-' + Math.random();
  var s = document.createElement('script');
  s.src = '/__agent.js';
  s.dataset.channel = channel;
  document.head.appendChild(s);
  report('load', {start: start, href: location.href, cookie: document.cookie, channel: channel});
})();</script>"""


def panel_page():
    return harness.page(early="window.report = report;", head=PANEL_HEAD, agent=False)


def signed_in_with_slow_logout(h, platform, load, seconds=3):
    """A shared sign-in minted from the page of `load`, and a platform that takes `seconds` to
    sign it out: a forget started now is still running while the page goes elsewhere. The
    mint's answer."""
    minted = call(h, load, "movri_signin_mint", {"access": platform.sign_in("user-1")})

    def slow_logout(_request):
        time.sleep(seconds)
        return harness.json_answer({})
    platform.script(LOGOUT, [slow_logout])
    return minted


class HeldPanel:
    """The panel page, its every load after the first held for `delay` seconds, so that a page
    the main window shows keeps running while the shell loads the panel."""

    def __init__(self, delay):
        self.delay = delay
        self.loads = 0
        self._lock = threading.Lock()

    def __call__(self, request):
        with self._lock:
            self.loads += 1
            k = self.loads
        if k > 1:
            time.sleep(self.delay)
        return panel_page()


def runtime_folder(h):
    """The shells' runtime folder for the test's HOME inside its XDG_RUNTIME_DIR."""
    digest = 0x84222325
    for byte in h.home.encode():
        digest = ((digest ^ byte) * 0x1B3) & 0xFFFFFFFF
    return os.path.join(h.runtime_dir, f"movri-signin-{digest:08x}")


def write_marker(h, value):
    folder = runtime_folder(h)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "signed-out-at"), "w") as f:
        f.write(f"{value}\n")


def read_marker(h):
    try:
        with open(os.path.join(runtime_folder(h), "signed-out-at")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return 0


def signin_state(h):
    """What `movri-field-inventory --movri-signin-state` says about the keyring."""
    binary = harness.shell_binary()
    proc = h.start("signin-state", [binary, "--movri-signin-state"])
    code = proc.wait_exit(20)
    lines = proc.stdout_lines()
    if code != 0 or len(lines) != 1:
        raise AssertionError(f"--movri-signin-state exited {code} with {lines}")
    return lines[0]


def loads(h, start):
    """The load reports of the main window of the shell started on `start`, oldest first."""
    return [r for r in h.reports("load") if r.get("start") == start]


def wait_load(h, start, count, timeout=20):
    """The `count`-th load report of the shell started on `start`."""
    def found():
        got = loads(h, start)
        return got[count - 1] if len(got) >= count else None
    return harness.timing.wait_until(found, timeout, f"load #{count} of the shell on {start}")


def call(h, load, key, args=None, wait=10):
    """One command from the page of that load (see Harness.call)."""
    return h.call(key, args, channel=load["channel"], wait=wait)


def lines(proc, text):
    """How many standard-error lines of `proc` are exactly "[movri-signin] " + text."""
    return proc.stderr_lines().count("[movri-signin] " + text)


def call_leaving(h, load, key, args=None, wait=10):
    """The same for a command after which the page goes away (it reloads the calling web
    view): the answer comes back in a beacon, which outlives the page."""
    name = f"answer-{key}-{len(h.reports('load'))}-{time.monotonic()}"
    h.js(f"""
        __t.call({json.dumps(key)}, {json.dumps(args or {})}, {int(harness.timing.scaled(wait) * 1000)})
          .then(r => navigator.sendBeacon('/__report', JSON.stringify({{name: {json.dumps(name)}, value: r}})));
    """, channel=load["channel"])
    got = h.wait_report(name, timeout=wait + 5)
    if got.get("state") == "ok":
        return ("ok", got.get("value"))
    if got.get("state") == "error":
        return ("error" if not got.get("nonString") else "error (not a string)", got.get("reason"))
    return harness.NO_ANSWER


def navigate(h, load, url):
    """Sends the page of that load to `url`, after its agent has answered the job."""
    h.js(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 300);", channel=load["channel"],
         retire=True)
