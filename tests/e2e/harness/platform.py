"""The stand-in platform: HTTPS on 127.0.0.1:443 (and 8443), plain HTTP on 80, one routing
table for all of them, every request recorded.

Answers given to `serve` may be:
  "text" or b"bytes"               200, text/html
  (status, headers, body)          as given; body str, bytes, or a dict/list sent as JSON
  json_answer(obj, status=200)     the same tuple with a JSON body
  a function(request) -> answer    computed per request
  a list of answers                one per request in order, the last one repeated
Targets are a path ("/app/field-inventory", every host) or a whole origin and path
("https://zefo.movri.io/x"); the query is not part of the match.

Built in, on every host: POST /__report (test pages report what they saw, JSON
{"name": ..., "value": ...}), /__agent.js with /__agent/next and /__agent/result (a page
agent that runs the test's scripts, see pages.py), and /favicon.ico (204)."""

import http.server
import json
import os
import select
import socketserver
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

from . import pages, timing


@dataclass
class Request:
    method: str
    scheme: str
    host: str  # the Host header without the port, lowercased
    port: int  # the port the request came in on
    path: str  # without the query
    query: str
    headers: dict  # names lowercased; the last value of a repeated header
    body: bytes
    at: float = field(default_factory=time.monotonic)

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    @property
    def url(self):
        default = {"https": 443, "http": 80}[self.scheme]
        port = "" if self.port == default else f":{self.port}"
        return f"{self.scheme}://{self.host}{port}{self.path}" + (f"?{self.query}" if self.query else "")


def json_answer(obj, status=200, headers=None):
    return (status, dict(headers or {}), obj)


def _normalise(answer, request):
    while callable(answer):
        answer = answer(request)
    if isinstance(answer, (str, bytes)):
        answer = (200, {}, answer)
    status, headers, body = answer
    headers = dict(headers)
    if body is None:
        body = b""
    elif isinstance(body, (dict, list, bool, int, float)):
        body = json.dumps(body).encode("utf-8")
        headers.setdefault("Content-Type", "application/json")
    elif isinstance(body, str):
        body = body.encode("utf-8")
    headers.setdefault("Content-Type", "text/html; charset=utf-8")
    headers.setdefault("Cache-Control", "no-store")
    return status, headers, body


class _Scripted:
    """A list of answers handed out one per request; the last one repeats."""

    def __init__(self, answers):
        self._answers = list(answers)
        self._lock = threading.Lock()

    def __call__(self, request):
        with self._lock:
            return self._answers.pop(0) if len(self._answers) > 1 else self._answers[0]


class Platform:
    LISTENERS = (("https", 443), ("https", 8443), ("http", 80))

    def __init__(self, cert, key, log_path):
        self._routes = {}
        self._requests = []
        self._reports = []
        self._jobs = {}  # agent channel -> list of pending jobs
        # A job goes only to a request of the channel's newest page: a page that has gone (a
        # reload, a navigation, a closed window) may still have a request waiting here.
        self._newest_page = {}  # agent channel -> page id
        self._retired = set()  # pages sent away by the harness (navigate, reload)
        self._results = {}
        self._next_job = 1
        self._cond = threading.Condition()
        self._servers = []
        self._log = open(log_path, "a", buffering=1)
        # Called while a wait goes on; raises to end the wait early (a program under test died).
        self.check = lambda: None
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert, key)
        self._tls.set_alpn_protocols(["http/1.1"])

    # -- configuration ------------------------------------------------------------------

    def serve(self, target, answer, method=None):
        """Routes `target` (path, or origin + path) to `answer`; `method` limits it to one
        HTTP method. A later call for the same target replaces the earlier one."""
        if isinstance(answer, list):
            answer = _Scripted(answer)
        if "://" in target:
            u = urllib.parse.urlsplit(target)
            default = {"https": 443, "http": 80}[u.scheme]
            key = (u.scheme, u.hostname, u.port or default, u.path or "/")
        else:
            key = (None, None, None, target)
        with self._cond:
            self._routes[(key, method)] = answer

    def _route(self, req):
        candidates = [
            ((req.scheme, req.host, req.port, req.path), req.method),
            ((req.scheme, req.host, req.port, req.path), None),
            ((None, None, None, req.path), req.method),
            ((None, None, None, req.path), None),
        ]
        with self._cond:
            for c in candidates:
                if c in self._routes:
                    return self._routes[c]
        return None

    # -- what happened ------------------------------------------------------------------

    def requests(self, path=None, host=None, method=None):
        with self._cond:
            return [r for r in self._requests
                    if (path is None or r.path == path) and (host is None or r.host == host)
                    and (method is None or r.method == method)]

    def wait_request(self, path, timeout=10, host=None, method=None, count=1):
        """The `count`-th request for `path`; TimeoutError when it has not come."""
        def found():
            got = self.requests(path, host, method)
            return got[count - 1] if len(got) >= count else None
        return self._wait(found, timeout, f"request #{count} for {path}")

    def reports(self, name):
        with self._cond:
            return [v for n, v in self._reports if n == name]

    def wait_report(self, name, timeout=10, count=1):
        """The value of the `count`-th report called `name`."""
        def found():
            got = [v for n, v in self._reports if n == name]
            return (got[count - 1],) if len(got) >= count else None
        return self._wait(found, timeout, f"report {name!r} #{count}")[0]

    def _wait(self, found, timeout, what):
        deadline = time.monotonic() + timing.scaled(timeout)
        with self._cond:
            while True:
                got = found()
                if got is not None:
                    return got
                self.check()
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = ", ".join(sorted({n for n, _ in self._reports})) or "none"
                    paths = ", ".join(r.url for r in self._requests[-8:]) or "none"
                    raise TimeoutError(f"{what} not within {timeout}s "
                                       f"(reports so far: {seen}; last requests: {paths})")
                self._cond.wait(min(left, 0.5))

    # -- the page agent -----------------------------------------------------------------

    def run_js(self, code, channel, timeout, retire=False):
        """Runs `code` (the body of an async function) in the page whose agent listens on
        `channel`; returns (ok, value_or_error). TimeoutError when no page answered. With
        `retire`, the page that answered gets no further job (the job sends it away)."""
        with self._cond:
            job = self._next_job
            self._next_job += 1
            self._jobs.setdefault(channel, []).append({"id": job, "code": code})
            self._cond.notify_all()
        try:
            res = self._wait(lambda: self._results.pop(job, None), timeout,
                             f"answer of the page agent on channel {channel!r}")
        except TimeoutError:
            with self._cond:  # never let a stale job run in a later page
                pending = self._jobs.get(channel, [])
                self._jobs[channel] = [j for j in pending if j["id"] != job]
            raise
        if retire:
            with self._cond:
                self._retired.add(res.get("page"))
                self._cond.notify_all()
        return res.get("ok", False), res.get("value") if res.get("ok") else res.get("error")

    def _take_job(self, channel, page, wait, connection):
        deadline = time.monotonic() + wait
        with self._cond:
            if page not in self._retired and self._newest_page.get(channel) != page:
                self._newest_page[channel] = page  # the first poll of a new page
                self._cond.notify_all()
            while True:
                if page in self._retired or self._newest_page.get(channel) != page:
                    return None
                # Readable while it waits for its answer: the page closed the connection.
                if select.select([connection], [], [], 0)[0]:
                    return None
                pending = self._jobs.get(channel)
                if pending:
                    return pending.pop(0)
                left = deadline - time.monotonic()
                if left <= 0 or self._closing:
                    return None
                self._cond.wait(min(left, 0.5))

    # -- life ---------------------------------------------------------------------------

    _closing = False

    def start(self):
        for scheme, port in self.LISTENERS:
            srv = _Server(("127.0.0.1", port), _Handler, self, scheme,
                          self._tls if scheme == "https" else None)
            t = threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.1},
                                 name=f"platform-{port}", daemon=True)
            t.start()
            self._servers.append((srv, t))

    def stop(self):
        with self._cond:
            self._closing = True
            self._cond.notify_all()
        for srv, t in self._servers:
            srv.shutdown()
            srv.server_close()
            t.join(5)
        self._servers.clear()
        self._log.close()

    # -- called by the handler ----------------------------------------------------------

    def _handle(self, req, connection=None):
        with self._cond:
            self._requests.append(req)
            self._cond.notify_all()
        self._log.write(f"{req.method} {req.url}\n")
        if req.path == "/__report" and req.method == "POST":
            try:
                msg = req.json()
                with self._cond:
                    self._reports.append((msg["name"], msg.get("value")))
                    self._cond.notify_all()
            except (ValueError, KeyError, TypeError):
                return 400, {}, "bad report"
            return 204, {}, None
        if req.path == "/__agent.js":
            return 200, {"Content-Type": "text/javascript"}, pages.AGENT_JS
        if req.path == "/__agent/next":
            query = urllib.parse.parse_qs(req.query)
            channel, page = query.get("ch", ["main"])[0], query.get("page", [""])[0]
            job = self._take_job(channel, page, 5, connection)
            return (200, {}, job) if job else (204, {}, None)
        if req.path == "/__agent/result" and req.method == "POST":
            try:
                res = req.json()
                with self._cond:
                    self._results[int(res["id"])] = res
                    self._cond.notify_all()
            except (ValueError, KeyError, TypeError):
                return 400, {}, "bad result"
            return 204, {}, None
        answer = self._route(req)
        if answer is None:
            if req.path == "/favicon.ico":
                return 204, {}, None
            return 404, {"Content-Type": "text/plain"}, "not served by the stand-in platform"
        return answer


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, handler, platform, scheme, tls):
        self.platform = platform
        self.scheme = scheme
        self.tls = tls
        super().__init__(addr, handler)

    def get_request(self):
        sock, addr = super().get_request()
        sock.settimeout(30)
        if self.tls:
            # Handshake in the connection's own thread, so a slow client stalls only itself.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if self.server.tls:
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError):
                self.close_connection = True
        super().setup()

    def handle(self):
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError, TimeoutError, OSError):
            pass

    def _any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = self.headers.get("Host") or ""
        host = host[:host.index("]") + 1] if host.startswith("[") else host.split(":")[0]
        u = urllib.parse.urlsplit(self.path)
        req = Request(method=self.command, scheme=self.server.scheme, host=host.lower(),
                      port=self.server.server_address[1], path=u.path, query=u.query,
                      headers={k.lower(): v for k, v in self.headers.items()}, body=body)
        try:
            status, headers, payload = _normalise(self.server.platform._handle(req, self.connection), req)
        except Exception as e:  # noqa: BLE001 - a broken test handler answers 500, visibly
            status, headers, payload = 500, {"Content-Type": "text/plain"}, f"handler failed: {e!r}".encode()
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _any

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass
