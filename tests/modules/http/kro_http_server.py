#!/usr/bin/env python3
"""HTTP and HTTPS test servers on 127.0.0.1 for the transfer tests.

One plain server and three TLS servers (certificate from the test CA, one with
a wrong host name, one self-signed), all on free ports, in one process. The
ports go to PORTFILE as KEY=VALUE lines once every server listens.

Paths:
  /files/<name>          a file of ROOT, with Content-Length (GET, HEAD)
  /html/<token>/<name>   a file of ROOT as a UTF-8 HTML page; recorded under token;
                         "?delay=<ms>" answers that much later, "?charset=<label>"
                         names that charset instead ("?charset=" none at all),
                         "?type=plain" serves it as text/plain (not sniffed), "?part=<n>&hold=<ms>"
                         sends its first n bytes, then the rest that much later,
                         "?pieces=<n>&over=<ms>" sends it in n pieces spread over that time
  /bytes/<n>             n pattern bytes with Content-Length
  /nolength/<n>          n bytes, no length header, connection closed
  /lowercase/<n>         n bytes, length sent as "content-length"
  /status/<code>         that status with a small body
  /slow/<n>/<ms>         n bytes in 1024-byte pieces, ms apart
  /short/<n>             announces 2n bytes, sends n, then closes the connection
  /log/<token>...        any method; recorded under token
  /requests/<token>      JSON list of what was recorded under token
"""
import base64
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
CERTS = sys.argv[2]
PORTFILE = sys.argv[3]

LOG = {}
LOG_LOCK = threading.Lock()


def pattern(n):
    block = bytes(range(256)) * 64
    out = bytearray()
    while len(out) < n:
        out += block
    return bytes(out[:n])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self, body=b""):
        parts = self.path.split("/")
        if len(parts) > 2 and parts[1] in ("log", "html", "files", "bytes", "nolength", "slow"):
            token = parts[2] if parts[1] in ("log", "html") else self.path
            with LOG_LOCK:
                LOG.setdefault(token, []).append({
                    "method": self.command,
                    "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": base64.b64encode(body).decode(),
                })

    def send_bytes(self, data, length_header="Content-Length", close=False, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length_header:
            self.send_header(length_header, str(len(data)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        parts = [p for p in self.path.split("?")[0].split("/") if p]
        kind = parts[0] if parts else ""
        try:
            if kind in ("files", "html"):
                names = parts[1:] if kind == "files" else parts[2:]
                path = os.path.realpath(os.path.join(ROOT, *names))
                if not names or not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
                    return self.send_bytes(b"not found", status=404)
                size = os.path.getsize(path)
                query = urllib.parse.parse_qs(self.path.partition("?")[2], keep_blank_values=True)
                content_type = "application/octet-stream"
                if kind == "html":
                    if "delay" in query:
                        time.sleep(int(query["delay"][0]) / 1000.0)
                    charset = query.get("charset", ["utf-8"])[0]
                    if not all(c.isascii() and (c.isalnum() or c in "-_.:") for c in charset):
                        return self.send_bytes(b"bad charset", status=400)
                    mime = "text/plain" if query.get("type", [""])[0] == "plain" else "text/html"
                    content_type = mime + "; charset=" + charset if charset else mime
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                if content_type.startswith("text/plain"):
                    # Shown as text even when its bytes look binary.
                    self.send_header("X-Content-Type-Options", "nosniff")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                if self.command != "HEAD":
                    with open(path, "rb") as f:
                        if kind == "html" and "part" in query:
                            self.wfile.write(f.read(int(query["part"][0])))
                            self.wfile.flush()
                            time.sleep(int(query.get("hold", ["0"])[0]) / 1000.0)
                        if kind == "html" and "pieces" in query:
                            pieces = max(1, int(query["pieces"][0]))
                            pause = int(query.get("over", ["0"])[0]) / 1000.0 / pieces
                            for i in range(pieces):
                                self.wfile.write(f.read(size * (i + 1) // pieces - size * i // pieces))
                                self.wfile.flush()
                                time.sleep(pause)
                        while True:
                            chunk = f.read(1 << 20)
                            if not chunk:
                                break
                            self.wfile.write(chunk)
            elif kind == "bytes":
                self.send_bytes(pattern(int(parts[1])))
            elif kind == "nolength":
                self.send_bytes(pattern(int(parts[1])), length_header=None, close=True)
            elif kind == "lowercase":
                self.send_bytes(pattern(int(parts[1])), length_header="content-length")
            elif kind == "status":
                code = int(parts[1])
                self.send_bytes(("status %d page" % code).encode(), status=code)
            elif kind == "slow":
                n, delay = int(parts[1]), int(parts[2]) / 1000.0
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.end_headers()
                if self.command == "HEAD":
                    return
                sent = 0
                while sent < n:
                    piece = min(1024, n - sent)
                    self.wfile.write(b"s" * piece)
                    self.wfile.flush()
                    sent += piece
                    time.sleep(delay)
            elif kind == "short":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", str(2 * n))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                if self.command != "HEAD":
                    self.wfile.write(pattern(n))
                    self.wfile.flush()
            elif kind == "requests":
                with LOG_LOCK:
                    data = json.dumps(LOG.get(parts[1], [])).encode()
                self.send_bytes(data)
            elif kind == "log":
                self.send_bytes(b"logged")
            else:
                self.send_bytes(b"unknown path", status=404)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = do_HEAD = do_POST = do_PUT = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(cert=None):
    server = Server(("127.0.0.1", 0), Handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(CERTS, cert + ".crt"), os.path.join(CERTS, cert + ".key"))
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


ports = {
    "KRO_HTTP_PORT": serve(),
    "KRO_HTTPS_PORT": serve("server"),
    "KRO_HTTPS_BADNAME_PORT": serve("badname"),
    "KRO_HTTPS_SELFSIGNED_PORT": serve("selfsigned"),
}
tmp = PORTFILE + ".tmp"
with open(tmp, "w") as f:
    for k, v in ports.items():
        f.write("%s=%d\n" % (k, v))
os.rename(tmp, PORTFILE)
while True:
    time.sleep(3600)
