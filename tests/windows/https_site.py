#!/usr/bin/env python3
"""A small HTTPS site on 127.0.0.1 for the WinHTTP session tests.

Makes a test CA (and a second, untrusted one) in a temporary folder, serves
the paths below with a certificate from each, then runs the command given
after "--" with QUENLOW_TEST_SITE, QUENLOW_TEST_OTHER_SITE and QUENLOW_TEST_CA
set, and exits with its status.
"""
import gzip
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

PAGE = "页面 text\u3000ok".encode()


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca_and_server(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            f"/CN={name} root", "-keyout", f"{name}-ca.key", "-out", f"{name}-ca.pem",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
            "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=folder)
    with open(os.path.join(folder, f"{name}.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost\n"
                  "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{name}-ca.pem", "-CAkey",
            f"{name}-ca.key", "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext",
            "-out", f"{name}.pem", cwd=folder)
    return os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send(302, b"moved", [("Location", location)])

    def do_GET(self):
        # One handler serves one connection, however many requests come over it.
        self.served = getattr(self, "served", 0) + 1
        own = f"https://localhost:{self.server.server_port}"
        path = self.path
        if path == "/page":
            self.send(200, PAGE, [("Content-Type", "text/html; charset=gbk")])
        elif path == "/dir/page":
            self.send(200, b"in dir")
        elif path == "/missing":
            self.send(404, b"not here")
        elif path == "/error":
            self.send(500, b"broken")
        elif path == "/redirect":
            self.redirect("/page")
        elif path == "/redirect-full":
            self.redirect(own + "/page")
        elif path == "/dir/redirect-relative":
            self.redirect("page")
        elif path == "/loop":
            self.redirect("/loop")
        elif path == "/to-http":
            self.redirect(f"http://localhost:{self.server.server_port}/page")
        elif path == "/to-other-ca":
            self.redirect(f"https://localhost:{other_port}/page")
        elif path == "/gzip":
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.send(200, gzip.compress(PAGE), [("Content-Encoding", "gzip")])
            else:
                self.send(200, b"gzip not offered")
        elif path == "/set-cookie":
            self.send(200, b"set", [("Set-Cookie", "reader=r1; Path=/")])
        elif path == "/need-cookie":
            self.send(200, b"cookie " + self.headers.get("Cookie", "none").encode())
        elif path == "/served":
            self.send(200, str(self.served).encode())
        elif path == "/hang":
            time.sleep(8)
            self.close_connection = True
        elif path == "/drip":
            # Seven seconds in all, but never five without data.
            body = b"0123456"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"only the start")
            self.wfile.flush()
            self.close_connection = True
        elif path == "/too-big":
            chunk = b"x" * (1 << 20)
            self.send_response(200)
            self.send_header("Content-Length", str(64 * len(chunk) + 1))
            self.end_headers()
            try:
                for _ in range(64):
                    self.wfile.write(chunk)
                self.wfile.write(b"x")
            except OSError:
                pass
            self.close_connection = True
        else:
            self.send(404, b"unknown test path")


def serve(cert, key, host="127.0.0.1", port=0):
    server = http.server.ThreadingHTTPServer((host, port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_port


def main():
    global other_port
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as folder:
        good = make_ca_and_server(folder, "test")
        bad = make_ca_and_server(folder, "other")
        port = serve(*good)
        other_port = serve(*bad)
        env = dict(os.environ, QUENLOW_TEST_SITE=f"localhost:{port}",
                   QUENLOW_TEST_OTHER_SITE=f"localhost:{other_port}",
                   QUENLOW_TEST_CA=os.path.join(folder, "test-ca.pem"))
        sys.exit(subprocess.run(command, env=env).returncode)


if __name__ == "__main__":
    main()
