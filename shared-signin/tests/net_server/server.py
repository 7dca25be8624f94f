#!/usr/bin/env python3
"""A scripted HTTPS server on loopback for the sign-on client's tests.

    server.py --certs CERTS --dir DIR --script FILE

Makes a test CA (CERTS/ca.pem) and a certificate for 127.0.0.1 in CERTS with openssl, unless
they are there, listens on 127.0.0.1 on a free port and prints "PORT <n>" on its standard
output. It ends on SIGTERM, when its standard input closes (its test is gone) or after
--lifetime seconds (120). The i-th
connection gets the i-th reply of the script (the last one repeats). Each request is written,
raw, to DIR/request-<i>.bin before its reply starts; each accepted connection adds a line to
DIR/connections.

A reply of the script (JSON), every field optional:
    status       200
    reason       the standard phrase of the status
    headers      [[name, value], ...]; in a value "{origin}" becomes https://127.0.0.1:<port>
                 and "{port}" the port
    body         text, sent as UTF-8; Content-Length is added unless "no_length" is true
    head_delay   seconds to wait before the status line
    trickle      seconds to wait between the body's bytes
    pause        [n, seconds]: send the body's first n bytes, then wait before the rest
    silent       accept the connection and never answer, not even the TLS handshake
"""

import argparse
import http
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(folder):
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, pem = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
    if all(os.path.exists(p) for p in (ca_pem, key, pem)):
        return pem, key
    csr, ext = os.path.join(folder, "server.csr"), os.path.join(folder, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", *curve, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
        "-subj", "/CN=Sign-on test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *curve, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", pem, "-days", "2", "-extfile", ext)
    return pem, key


def read_request(conn):
    """The raw bytes of one request: head, then Content-Length bytes of body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def phrase(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Unknown"


def write_atomic(path, data):
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.rename(path + ".part", path)


class Server:
    def __init__(self, certs, folder, replies):
        self.folder = folder
        self.replies = replies or [{}]
        self.count = 0
        self.lock = threading.Lock()
        pem, key = make_certificates(certs)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(pem, key)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.origin = "https://127.0.0.1:%d" % self.port

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            with self.lock:
                self.count += 1
                index = self.count
            with open(os.path.join(self.folder, "connections"), "a") as f:
                f.write("%d\n" % index)
            reply = self.replies[min(index, len(self.replies)) - 1]
            threading.Thread(target=self.answer, args=(conn, index, reply), daemon=True).start()

    def answer(self, raw, index, reply):
        try:
            if reply.get("silent"):
                time.sleep(3600)
                return
            conn = self.tls.wrap_socket(raw, server_side=True)
            request = read_request(conn)
            write_atomic(os.path.join(self.folder, "request-%d.bin" % index), request)
            time.sleep(reply.get("head_delay", 0))
            status = reply.get("status", 200)
            reason = reply.get("reason") or phrase(status)
            body = reply.get("body", "").encode("utf-8")
            head = "HTTP/1.1 %d %s\r\n" % (status, reason)
            for name, value in reply.get("headers", []):
                head += "%s: %s\r\n" % (name, value.replace("{origin}", self.origin).replace("{port}", str(self.port)))
            if not reply.get("no_length"):
                head += "Content-Length: %d\r\n" % len(body)
            head += "Connection: close\r\n\r\n"
            conn.sendall(head.encode("latin-1"))
            trickle = reply.get("trickle")
            pause = reply.get("pause")
            if pause:
                conn.sendall(body[:pause[0]])
                time.sleep(pause[1])
                conn.sendall(body[pause[0]:])
            elif trickle:
                for i in range(len(body)):
                    time.sleep(trickle)
                    conn.sendall(body[i:i + 1])
            else:
                conn.sendall(body)
            conn.close()
        except (OSError, ssl.SSLError):
            pass  # the client went away or refused the handshake


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    with open(args.script) as f:
        replies = json.load(f)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server = Server(args.certs, args.dir, replies)
    print("PORT %d" % server.port, flush=True)
    server.serve()


if __name__ == "__main__":
    sys.exit(main())
