#!/usr/bin/python3
"""A local HTTPS novel site for the tests: generated books and fault modes.

Run it with /usr/bin/python3 (standard library plus Debian's python3-brotli).

    test_site.py serve --certs DIR [--port 0] [options]
    test_site.py certs DIR            # only make the certificates
    test_site.py expected BOOK WHAT   # print what the program should make of a book
    test_site.py run [options] -- COMMAND...
                                      # serve (fresh certificates in a temporary
                                      # folder) while COMMAND runs; exit with its status

Certificates
    `serve` and `certs` create in DIR, with the openssl command line, unless
    they are there already: ca.pem (test CA), server.pem/server.key (for IP
    127.0.0.1 and DNS localhost, signed by the test CA), other_ca.pem and
    other_server.pem/other_server.key (the same names, signed by an unrelated
    CA). Nothing here is meant to be kept.

Start-up
    The server listens on 127.0.0.1 only. Its first three stdout lines are the
    ports of: the main HTTPS listener (--port, 0 = any free port), an HTTPS
    listener with the other CA's certificate, and a plain-HTTP listener (so a
    redirect to http:// has somewhere real to go). All three serve the same site.
    Options:
      --listen-when NAME   the main port is bound (and printed) but only starts
                           listening once a file NAME appears in the certificate
                           folder (the program under test makes it when it is
                           ready): until then connections are refused.
      --refuse-first N     the first N connections to the main port are accepted
                           and closed at once, before TLS.
      --untrusted-first N  the first N connections to the main port get the
                           other CA's certificate, which the program does not trust.
      --require-cookie     each table of contents sets the cookie "visit"; a
                           chapter asked without it gets a page without the
                           content block.
      --fault PATH=MODE[:COUNT]
                           the first COUNT requests (default: all) for PATH get
                           MODE (list below). PATH ending in "*" is a prefix.
                           Repeatable; the first matching rule with uses left wins.
      --random-faults PERCENT
                           each request for a book's page (table of contents or
                           chapter) that no --fault rule took gets, with this
                           chance, one of: closed, cut, 503, or rarely hang; the
                           next request for the same path is then served normally,
                           so a client that tries again always gets through.
      --seed N             seed of the random faults (default 1).
      --hang-seconds S     how long "hang" holds the connection (default 60).
      --slow-seconds S     how long "slow" waits before it answers (default 7.5).
      --defended           answer 403 to a request for a book's page without a
                           User-Agent or with a tool's (curl, wget, python, Go,
                           Java, ...), as the anti-bot rules of real sites do.
      --rate-limit PATH=FORM:SECONDS[:COUNT[:STATUS]]
                           the first COUNT (default 1) requests for PATH get
                           STATUS (429 or 503, default 429) with Retry-After,
                           FORM being "seconds" (the number) or "date" (an HTTP
                           date that many seconds ahead, rounded up to a whole
                           second). Repeatable; rules for one path take turns in
                           the order given.
      --cookie-flood N:SIZE
                           every page of a book sets N new cookies (names never
                           used before) with values of SIZE bytes.
      --cookie-attribute-flood N:SIZE
                           every page of a book sets N new empty cookies, each
                           with Max-Age and Expires texts of SIZE bytes.
      --cookie-chain N:SIZE
                           every request for a chapter goes through a chain of
                           302 redirects, by way of each of CHAIN_HOSTS (names
                           under localhost, in the server certificate) and back
                           to the chapter ("?redirected"); each answer of the
                           chain sets N new empty cookies, each with Max-Age and
                           Expires texts of SIZE bytes (curl takes no more than
                           300 KB of headers for the whole chain).
      --worst-pages KIND:BYTES
                           every chapter's content block holds BYTES bytes of
                           KIND: "invalid" (0xFF, not UTF-8) or "control" (0x01),
                           always sent gzip-compressed; made once, then cached.
      --stop-on-eof        exit when standard input ends (tie it to a parent).
      --link-forms         the contents pages' links in turn as written from the
                           site's root, relative, "./", "../", absolute and
                           "//host/..." (the Host the client sent).
      --long-link N        chapter N's link in the contents list (not the page
                           itself) has its number padded with zeros to 140,000
                           bytes: longer than any address a client sends.
      --paced-seconds S    how long "paced" takes (default 80).
      --moved-books        every table of contents /<A>_<B>/ answers 301 to
                           /book/<A>_<B>/, which lists its chapters relative to
                           itself ("1.html"), served at /book/<A>_<B>/<i>.html
                           (and no longer at /<A>_<B>/<i>.html).
      --verbose            log requests to stderr.
    `run` gives COMMAND, instead of the printed ports, the environment variables
    QUENLOW_TEST_SITE_PORT, QUENLOW_TEST_OTHER_CA_PORT, QUENLOW_TEST_PLAIN_PORT
    and QUENLOW_TEST_CERTS (the certificate folder).

Books
    /<A>_<B>/ with A 1-2 digits and B 1-6 digits is the table of contents of
    book "<A>_<B>" (the key, as written). It has int(B) chapters, /<A>_<B>/<i>.html
    for i = 1..int(B). Everything is generated from the key, deterministically.
    Title "测试之书<A>_<B>"; for A = 99 the title also holds "/", "\\" and ":".
    The chapter page holds its text on one line: paragraphs each written as
    four "&nbsp;" and the text, separated by "<br /><br />".
    Expected results, as UTF-8 bytes, at /_expected/<key>/<what> or from
    `test_site.py expected <key> <what>`, <what> being:
      title      the book title (txtTitle)
      file_name  the book file's name
      chapters   one line per chapter: link (without ".html"), TAB, title, LF
      <i>        the cleaned text of chapter i (LF line breaks)
      book       the whole book file (CR LF line breaks)
    Cleaned text of a chapter = LF LF, then its paragraphs, each preceded by
    two U+3000, joined by LF LF.

Fault modes, at /fault/<mode> (a small fixed body) or on any path by --fault:
    hang           read the request, never answer (holds for --hang-seconds)
    slow           read the request, answer normally after --slow-seconds
    drip           the body in 16 pieces, one every 0.5 s (8 s in all)
    trickle        the head at once, then the body 4 bytes a second: never
                   still for a second, and far below any real line
    paced          the body padded (in a comment before it) to 300 bytes for
                   each of --paced-seconds, sent in that many pieces, one a
                   second: a slow line that never stops
    big-headers    400 header lines of 1,000 bytes: more than curl takes
    cut            Content-Length 1000 bytes more than sent, then close
    closed         close the connection without an answer
    no-status      the page alone, with no status line or headers, then close
                   (a server restarting, a broken box in between)
    redirect-once  302 to the same path with "?redirected" (served normally)
    redirect-loop  302 to the same path, for ever
    redirect-http  302 to the same path on the plain-HTTP port
    redirect-javascript
                   302 to "javascript:history.back()"
    redirect-slow  302 to the same path with "?redirected", whose body of
                   2,000 bytes comes at 200 bytes a second (10 s)
    404, 500, 502, 503
                   that status, with an error page as body
    badutf8        bytes that are not UTF-8 in the body (outside any block)
    gbk            Content-Type declares charset=gbk; the body stays UTF-8
    gbk-body       the body encoded in GBK, and Content-Type says so
    gbk-classes    as gbk-body, every paragraph of the content block in a
                   <span> with a long class attribute (ASCII markup)
    stray-bytes    the content block's text only "请看乱码：" and three bytes
                   that are not UTF-8 (FF FE FD); the page is UTF-8
    gzip, br       the body in that content encoding; 406 if not accepted
    nocontent      a "busy" page with neither a list nor a content block
A request whose query holds "redirected" never gets a fault.

Other paths
    /fault/ok      "ok", plain
    /fault/cookie  the value of the "visit" cookie sent, or "no cookie"
    /fault/headers?count=N&size=S
                   the fixed body, after N header lines "X-Pad: " and S bytes
    /fault/size/N  N bytes "a", gzip-encoded when the client accepts gzip
    /_echo         the request line and headers as received
    <dir>/_redirect?to=LOCATION
                   302 with "Location: LOCATION" (percent-decoded), as given
    /fault/moved?status=S&to=LOCATION[&body=endless|slow]
                   status S with that Location (no body for 204 and 304); with
                   body=endless, a chunked body sent as fast as it goes, for
                   --hang-seconds; with body=slow, as redirect-slow's
    /fault/size/N/ff  N bytes 0xFF, likewise
    /fault/retry-after?status=S&value=V[&location=L]
                   status S with "Retry-After: V" (and "Location: L")
    /fault/cookies?n=N&size=S&page=P[&attributes=A][&refused=R][&location=L]
                   sets N cookies "p<P>c<i>" (i = 0..N-1), values of S bytes,
                   attributes A (default "; Path=/; Secure"), after R lines a
                   client refuses: names without a value, and cookies for
                   another domain, in turn; with L, a 302 to L
    /fault/cookie-names
                   the names of the cookies sent, "p<P>c<i>" ones in the order
                   they were set, one per line
    /_headers      the headers of every request for a book's page (the first
                   2,000), each as "GET <path>" and its header lines, then an
                   empty line
    /_rate_limit   for each rate-limited request: "<path> <unix time of the
                   busy answer> <time asked for> <unix time of the next request for the
                   path, or ->", the times with three decimals
    /_stats        "connections C\\nhandshakes H\\nrequests R\\n", all listeners, then
                   "<listener> requests R\\n" for main, other and plain: what reached
                   each one's request handler (a client that rejects the other
                   CA's certificate must leave "other requests 0")
"""

import argparse
import brotli
import gzip
import http.server
import itertools
import os
import random
import re
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

FAULT_BODY = "fault body 故障页 " * 4
COOKIE_NAME = "visit"
COOKIE_VALUE = "t0ken"
CHARS = ("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动"
         "同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二"
         "理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社")
PUNCT = "，，，。。！？"


# ---------------------------------------------------------------- certificates

# Host names of a redirect chain through other hosts (--cookie-chain): curl
# takes every name under "localhost" to be loopback, with no lookup.
CHAIN_HOSTS = ["h%d.localhost" % i for i in range(1, 10)]
SERVER_EXT = ("basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost,%s\n"
              % ",".join("DNS:" + host for host in CHAIN_HOSTS))


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    ext = os.path.join(folder, "server.ext")
    if all(os.path.exists(os.path.join(folder, n))
           for n in ("ca.pem", "server.pem", "server.key", "other_ca.pem",
                     "other_server.pem", "other_server.key")):
        try:
            with open(ext) as f:
                if f.read() == SERVER_EXT:
                    return
        except OSError:
            pass
        # The servers' names have changed since: new server certificates from
        # the same CAs, which programs built for them keep trusting.
        if all(os.path.exists(os.path.join(folder, n)) for n in ("ca.key", "other_ca.key")):
            with open(ext, "w") as f:
                f.write(SERVER_EXT)
            for prefix in ("", "other_"):
                issue_server_certificate(folder, prefix, ext)
            return
    with open(ext, "w") as f:
        f.write(SERVER_EXT)
    # RSA, not ECDSA: Wine 8's crypt32 hands an ECDSA signature to bcrypt without
    # padding r and s, so a chain whose r or s happens to be shorter than 32 bytes
    # (about one start in 60) fails to verify in quenlow.exe under Wine,
    # and every connection of that run with it. Real Windows is not affected.
    for prefix, name in (("", "Test CA"), ("other_", "Other Test CA")):
        p = lambda n: os.path.join(folder, prefix + n)
        run_openssl("req", "-x509", "-newkey", "rsa:2048",
                    "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "7",
                    "-subj", "/CN=Quenlow " + name,
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        issue_server_certificate(folder, prefix, ext)


def issue_server_certificate(folder, prefix, ext):
    p = lambda n: os.path.join(folder, prefix + n)
    run_openssl("req", "-newkey", "rsa:2048",
                "-nodes", "-keyout", p("server.key"), "-out", p("server.csr"),
                "-subj", "/CN=127.0.0.1")
    run_openssl("x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"),
                "-CAkey", p("ca.key"), "-set_serial", str(random.getrandbits(63)),
                "-days", "7", "-extfile", ext, "-out", p("server.pem"))


def run_openssl(*args):
    subprocess.run(("openssl",) + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


# ---------------------------------------------------------------- books

BOOK_PATH = re.compile(r"/(\d{1,2})_(\d{1,6})/")
CHAPTER_PATH = re.compile(r"/(\d{1,2}_\d{1,6})/(\d+)\.html")


def book_title(key):
    if key.startswith("99_"):
        return "书名/斜线\\反斜线:冒号" + key
    return "测试之书" + key


def chapter_count(key):
    return int(key.split("_")[1])


def chapter(key, i):
    """(title, paragraphs) of chapter i of the book."""
    rnd = random.Random("%s/%d" % (key, i))
    words = "".join(rnd.choice(CHARS) for _ in range(rnd.randint(2, 6)))
    paragraphs = []
    for _ in range(rnd.randint(3, 8)):
        text = ""
        for _ in range(rnd.randint(1, 4)):
            text += "".join(rnd.choice(CHARS) for _ in range(rnd.randint(4, 20)))
            text += rnd.choice(PUNCT)
        paragraphs.append(text)
    return "第%d章 %s" % (i, words), paragraphs


# --link-forms: the list's links in turn in each form a page may write them,
# all leading to the same chapter pages (HOST is the Host the client sent).
LINK_FORMS = ("/{key}/{i}.html", "{i}.html", "./{i}.html", "../{key}/{i}.html",
              "https://{host}/{key}/{i}.html", "//{host}/{key}/{i}.html")


def toc_page(key, host=None, long_link=None, relative=False):
    """The contents page; with host, its list's links in every LINK_FORMS form;
    relative, its list's links relative to the page ("1.html"); with
    long_link, that chapter's link padded (see --long-link)."""
    title = book_title(key)
    n = chapter_count(key)
    out = ["<!DOCTYPE html>", "<html>", "<head>",
           '<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />',
           "<title>%s最新章节列表</title>" % title, "</head>", "<body>",
           '<div id="wrapper">', '<div id="info">', "\t<h1>%s</h1>" % title,
           "\t<p>作者：测试</p>", "</div>", '<div id="latest">', "\t<dl>",
           "\t\t<dt>《%s》最新章节</dt>" % title]
    for i in range(n, max(n - 6, 0), -1):
        out.append('\t\t<dd><a href="/%s/%d.html">%s</a></dd>' % (key, i, chapter(key, i)[0]))
    out += ["\t</dl>", "</div>", '<div id="list">', "\t<dl>",
            "\t\t<dt>《%s》正文</dt>" % title]
    for i in range(1, n + 1):
        link = "/%s/%d.html" % (key, i)
        if host:
            link = LINK_FORMS[(i - 1) % len(LINK_FORMS)].format(key=key, i=i, host=host)
        elif relative:
            link = "%d.html" % i
        if i == long_link:
            link = "/%s/%s.html" % (key, str(i).rjust(LONG_LINK_BYTES, "0"))
        out.append('\t\t<dd><a href="%s">%s</a></dd>' % (link, chapter(key, i)[0]))
    out += ["\t</dl>", "</div>", "</div>", "</body>", "</html>", ""]
    return "\r\n".join(out)


def chapter_page(key, i, with_content=True):
    title, paragraphs = chapter(key, i)
    body = "<br /><br />".join("&nbsp;" * 4 + p for p in paragraphs)
    block = ('<div id="content">%s</div>' % body if with_content
             else '<div id="tip">请从目录页进入本章</div>')
    return "\r\n".join([
        "<!DOCTYPE html>", "<html>", "<head>",
        '<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />',
        "<title>%s_%s</title>" % (title, book_title(key)), "</head>", "<body>",
        '<div class="bookname">', "\t<h1>%s</h1>" % title, "</div>", block,
        '<div class="bottem"><a href="/%s/">章节目录</a></div>' % key,
        "</body>", "</html>", ""])


def busy_page():
    return ("<!DOCTYPE html>\r\n<html>\r\n<body>\r\n<p>服务器繁忙，请稍后再试</p>\r\n"
            "</body>\r\n</html>\r\n")


def expected(key, what):
    """What the program should make of the book, as bytes."""
    n = chapter_count(key)
    if what == "title":
        return book_title(key).encode()
    if what == "file_name":
        name = book_title(key)
        for c in "/\\:":
            name = name.replace(c, "_")
        return (name + ".txt").encode()
    if what == "chapters":
        return "".join("/%s/%d\t%s\n" % (key, i, chapter(key, i)[0])
                       for i in range(1, n + 1)).encode()
    if what == "book":
        out = ""
        for i in range(1, n + 1):
            out += chapter(key, i)[0] + "\n" + chapter_text(key, i) + "\n\n"
        return out.replace("\n", "\r\n").encode()
    if what.isdigit() and 1 <= int(what) <= n:
        return chapter_text(key, int(what)).encode()
    return None


def chapter_text(key, i):
    return "\n\n" + "\n\n".join("\u3000\u3000" + p for p in chapter(key, i)[1])


# ---------------------------------------------------------------- server

class Stats:
    lock = threading.Lock()
    connections = 0
    handshakes = 0
    requests = 0
    requests_by_listener = {"main": 0, "other": 0, "plain": 0}

    @classmethod
    def add(cls, name):
        with cls.lock:
            setattr(cls, name, getattr(cls, name) + 1)

    @classmethod
    def add_request(cls, listener):
        with cls.lock:
            cls.requests += 1
            cls.requests_by_listener[listener] += 1

    @classmethod
    def text(cls):
        with cls.lock:
            return ("connections %d\nhandshakes %d\nrequests %d\n"
                    % (cls.connections, cls.handshakes, cls.requests)
                    + "".join("%s requests %d\n" % item
                              for item in cls.requests_by_listener.items()))


class FaultRule:
    def __init__(self, text):
        path, _, mode = text.partition("=")
        mode, _, count = mode.partition(":")
        if not path or mode not in FAULT_MODES:
            raise argparse.ArgumentTypeError("bad fault rule: " + text)
        self.path, self.mode = path, mode
        self.left = int(count) if count else None
        self.lock = threading.Lock()

    def take(self, path):
        hit = path.startswith(self.path[:-1]) if self.path.endswith("*") else path == self.path
        if not hit:
            return False
        with self.lock:
            if self.left == 0:
                return False
            if self.left is not None:
                self.left -= 1
            return True


FAULT_MODES = ("hang", "slow", "drip", "cut", "closed", "no-status", "redirect-once",
               "redirect-loop", "redirect-http", "404", "500", "502", "503", "badutf8", "gbk", "gzip", "br",
               "nocontent", "trickle", "paced", "big-headers", "redirect-javascript",
               "gbk-body", "redirect-slow", "gbk-classes", "stray-bytes")

# --long-link: what the padded link's chapter number is padded to.
LONG_LINK_BYTES = 140000
# "paced": bytes a second, a poor mobile line's.
PACED_RATE = 300
# "redirect-slow": the redirect's body, and the bytes a second it comes at.
SLOW_REDIRECT_BODY = 2000
SLOW_REDIRECT_RATE = 200
# "stray-bytes": the content block's text.
STRAY_BYTES = "请看乱码：".encode() + b"\xff\xfe\xfd"


class RandomFaults:
    """Faults at a given rate on the book's pages, never twice in a row on one path."""

    # A hang costs the client its whole stall time-out: keep it the rare one.
    MODES = ("closed",) * 6 + ("cut",) * 6 + ("503",) * 6 + ("hang",)

    def __init__(self, percent, seed):
        self.rate = percent / 100.0
        self.random = random.Random(seed)
        self.last_hit = set()
        self.lock = threading.Lock()

    def take(self, path):
        if not self.rate or not (BOOK_PATH.fullmatch(path) or CHAPTER_PATH.fullmatch(path)):
            return None
        with self.lock:
            if path in self.last_hit:
                self.last_hit.discard(path)
                return None
            if self.random.random() >= self.rate:
                return None
            self.last_hit.add(path)
            return self.random.choice(self.MODES)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestSite"
    sys_version = ""

    def log_message(self, fmt, *args):
        if self.server.options.verbose:
            sys.stderr.write("%s %s\n" % (self.server.name, fmt % args))

    def parse_request(self):
        # Counted here, before the method is known: any request line at all counts.
        Stats.add_request(self.server.name)
        return super().parse_request()

    def do_GET(self):
        path, _, query = self.path.partition("?")
        options = self.server.options
        if BOOK_PATH.fullmatch(path) or CHAPTER_PATH.fullmatch(path) or \
                (options.moved_books and path.startswith("/book/")):
            Record.request(path, self.headers)
            if options.defended and is_tool(self.headers.get("User-Agent")):
                self.answer(403, "<html><body><h1>403 Forbidden</h1></body></html>")
                return
            for rule in options.rate_limit:
                retry_after = rule.take(path)
                if retry_after:
                    self.answer(rule.status, "<html><body><h1>%d %s</h1></body></html>"
                                % (rule.status, self.responses[rule.status][0]),
                                {"Retry-After": retry_after})
                    return
        mode = None
        if path.startswith("/fault/") and path[7:] in FAULT_MODES:
            mode = path[7:]
        elif "redirected" not in query:
            for rule in options.fault:
                if rule.take(path):
                    mode = rule.mode
                    break
            else:
                mode = self.server.random_faults.take(path)
        if "redirected" in query:
            mode = None
        if path.endswith("/_redirect") and query.startswith("to="):
            location = urllib.parse.unquote(query[3:])
            self.answer(302, "moved", {"Location": location})
            return
        if path == "/fault/moved":
            self.moved(urllib.parse.parse_qs(query, keep_blank_values=True))
            return
        if options.cookie_chain and CHAPTER_PATH.fullmatch(path) and "redirected" not in query:
            self.cookie_chain(path, urllib.parse.parse_qs(query))
            return
        if options.moved_books and BOOK_PATH.fullmatch(path):
            self.answer(301, "moved", {"Location": "/book" + path})
            return
        page, status, headers = self.page(path)
        if options.cookie_flood and (BOOK_PATH.fullmatch(path) or CHAPTER_PATH.fullmatch(path)):
            headers = dict(headers)
            headers["Set-Cookie"] = CookieFlood.cookies(*options.cookie_flood)
        if options.cookie_attribute_flood and (BOOK_PATH.fullmatch(path) or
                                               CHAPTER_PATH.fullmatch(path)):
            headers = dict(headers)
            headers["Set-Cookie"] = (as_list(headers.get("Set-Cookie")) +
                                     CookieFlood.with_attributes(*options.cookie_attribute_flood))
        if options.worst_pages and CHAPTER_PATH.fullmatch(path) and status == 200:
            page = worst_page(*options.worst_pages)
            headers = dict(headers, **{"Content-Encoding": "gzip"})
        if mode:
            self.fault(mode, path, page, status, headers)
        else:
            self.answer(status, page, headers)

    def page(self, path):
        """(body, status, extra headers) of the normal answer."""
        options = self.server.options
        if path.startswith("/fault/"):
            extra = self.network_paths(path)
            if extra:
                return extra
            if path == "/fault/cookie":
                return self.cookie() or "no cookie", 200, {}
            if path.startswith("/fault/size/") and path[12:].isdigit():
                body = b"a" * int(path[12:])
                if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                    return gzip.compress(body, 1), 200, {"Content-Encoding": "gzip"}
                return body, 200, {}
            return ("ok" if path == "/fault/ok" else FAULT_BODY), 200, {}
        if path == "/_echo":
            return self.requestline + "\r\n" + str(self.headers), 200, {}
        if path == "/_stats":
            return Stats.text(), 200, {}
        if path == "/_headers":
            return Record.headers_text(), 200, {"Content-Type": "text/plain; charset=utf-8"}
        if path == "/_rate_limit":
            return Record.rate_limit_text(), 200, {"Content-Type": "text/plain; charset=utf-8"}
        if path.startswith("/_expected/"):
            key, _, what = path[len("/_expected/"):].partition("/")
            if BOOK_PATH.fullmatch("/%s/" % key):
                body = expected(key, what)
                if body is not None:
                    return body, 200, {"Content-Type": "text/plain; charset=utf-8"}
        if options.moved_books and path.startswith("/book/"):
            if BOOK_PATH.fullmatch(path[5:]):
                return toc_page(path[6:-1], relative=True), 200, {}
            m = CHAPTER_PATH.fullmatch(path[5:])
            if m and 1 <= int(m.group(2)) <= chapter_count(m.group(1)):
                return chapter_page(m.group(1), int(m.group(2))), 200, {}
        if options.moved_books and CHAPTER_PATH.fullmatch(path):
            return error_page(404), 404, {}  # moved with their book
        m = BOOK_PATH.fullmatch(path)
        if m:
            headers = {}
            if options.require_cookie:
                headers["Set-Cookie"] = "%s=%s; Path=/; Secure; HttpOnly" % (
                    COOKIE_NAME, COOKIE_VALUE)
            host = self.headers.get("Host") if options.link_forms else None
            return toc_page(path[1:-1], host, options.long_link), 200, headers
        m = CHAPTER_PATH.fullmatch(path)
        if m and 1 <= int(m.group(2)) <= chapter_count(m.group(1)):
            allowed = not options.require_cookie or self.cookie() == COOKIE_VALUE
            page = chapter_page(m.group(1), int(m.group(2)), allowed)
            if options.varying_pages:
                page = varying(page)
            return page, 200, {}
        return error_page(404), 404, {}

    def network_paths(self, path):
        """The answers of the paths for the client's network side, or None."""
        query = urllib.parse.parse_qs(self.path.partition("?")[2], keep_blank_values=True)
        arg = lambda name: query.get(name, [""])[0]
        if path.startswith("/fault/size/") and path.endswith("/ff") and path[12:-3].isdigit():
            body = b"\xff" * int(path[12:-3])
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                return gzip.compress(body, 1), 200, {"Content-Encoding": "gzip"}
            return body, 200, {}
        if path == "/fault/headers":
            return FAULT_BODY, 200, {"X-Pad": ["p" * int(arg("size"))] * int(arg("count"))}
        if path == "/fault/retry-after":
            headers = {"Retry-After": arg("value")}
            if arg("location"):
                headers["Location"] = arg("location")
            return "busy", int(arg("status")), headers
        if path == "/fault/cookies":
            n, size, page = int(arg("n")), int(arg("size")), arg("page")
            attributes = query.get("attributes", ["; Path=/; Secure"])[0]
            refused = ["p%sr%d; Path=/" % (page, i) if i % 2 == 0 else
                       "p%sr%d=v; Domain=elsewhere.example; Path=/" % (page, i)
                       for i in range(int(arg("refused") or 0))]
            headers = {"Set-Cookie": refused + [
                "p%sc%d=%s%s" % (page, i, "v" * size, attributes) for i in range(n)]}
            if arg("location"):
                headers["Location"] = arg("location")
                return "set", 302, headers
            return "set", 200, headers
        if path == "/fault/cookie-names":
            names = [part.strip().partition("=")[0]
                     for part in (self.headers.get("Cookie") or "").split(";") if part.strip()]
            order = lambda name: tuple(int(x) for x in re.findall(r"\d+", name))
            return "".join(n + "\n" for n in sorted(names, key=order)), 200, {}
        return None

    def cookie_chain(self, path, query):
        """--cookie-chain: the next host of the chain, or back where it began."""
        hop = int(query.get("hop", ["0"])[0])
        origin = query.get("from", [self.headers.get("Host")])[0]
        if hop < len(CHAIN_HOSTS):
            location = "https://%s:%d%s?%s" % (
                CHAIN_HOSTS[hop], self.server.server_address[1], path,
                urllib.parse.urlencode({"hop": hop + 1, "from": origin}))
        else:
            location = "https://%s%s?redirected" % (origin, path)
        self.answer(302, "moved", {"Location": location,
                                   "Set-Cookie": CookieFlood.with_attributes(
                                       *self.server.options.cookie_chain)})

    def moved(self, query):
        """/fault/moved: a status with a Location, and a body that may never end."""
        status = int(query.get("status", ["302"])[0])
        location = query.get("to", [""])[0]
        if status in (204, 304):  # no body, as the protocol has it
            self.send_response(status)
            self.send_header("Location", location)
            self.end_headers()
            return
        body = query.get("body", [""])[0]
        if body == "slow":
            self.slow_redirect(status, location)
            return
        if body != "endless":
            self.answer(status, "moved", {"Location": location})
            return
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = b"<p>moved</p>" * 80
        deadline = time.monotonic() + self.server.options.hang_seconds
        try:
            while time.monotonic() < deadline and not self.server.stopping:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def slow_redirect(self, status, location):
        """A redirect whose body comes steadily, SLOW_REDIRECT_RATE bytes a second."""
        body = b"<!-- " + b"." * (SLOW_REDIRECT_BODY - 9) + b" -->"
        self.send_response(status)
        self.send_header("Location", location)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        piece = SLOW_REDIRECT_RATE // 2
        try:
            for at in range(0, len(body), piece):
                if self.server.stopping:
                    self.close_connection = True  # the body cut short
                    return
                time.sleep(0.5)
                self.wfile.write(body[at:at + piece])
                self.wfile.flush()
        except OSError:
            self.close_connection = True

    def cookie(self):
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == COOKIE_NAME:
                return value
        return None

    def send_head(self, status, headers, length):
        self.send_response(status)
        headers = dict(headers)
        headers.setdefault("Content-Type", "text/html; charset=utf-8")
        headers["Content-Length"] = str(length)
        for name, value in headers.items():
            for one in value if isinstance(value, list) else [value]:
                self.send_header(name, one)
        self.end_headers()

    def answer(self, status, body, headers=None):
        body = as_bytes(body)
        self.send_head(status, headers or {}, len(body))
        self.wfile.write(body)

    def fault(self, mode, path, page, status, headers):
        if mode == "hang":
            deadline = time.monotonic() + self.server.options.hang_seconds
            while time.monotonic() < deadline and not self.server.stopping:
                time.sleep(0.1)
            self.close_connection = True
        elif mode == "slow":
            deadline = time.monotonic() + self.server.options.slow_seconds
            while time.monotonic() < deadline and not self.server.stopping:
                time.sleep(0.1)
            self.answer(status, page, headers)
        elif mode == "closed":
            self.close_connection = True
        elif mode == "no-status":
            self.wfile.write(as_bytes(page))
            self.close_connection = True
        elif mode == "drip":
            body = as_bytes(page)
            self.send_head(status, headers, len(body))
            for piece in range(16):
                time.sleep(0.5)
                self.wfile.write(body[piece * len(body) // 16:(piece + 1) * len(body) // 16])
        elif mode == "trickle":
            body = as_bytes(page)
            self.send_head(status, headers, len(body))
            self.wfile.flush()
            deadline = time.monotonic() + self.server.options.hang_seconds
            for i in range(0, len(body), 4):
                if time.monotonic() > deadline or self.server.stopping:
                    break
                time.sleep(1)
                self.wfile.write(body[i:i + 4])
                self.wfile.flush()
            self.close_connection = True
        elif mode == "paced":
            seconds = int(self.server.options.paced_seconds)
            body = as_bytes(page)
            padding = max(0, seconds * PACED_RATE - len(body) - 9)
            body = b"<!-- " + b"." * padding + b" -->" + body
            self.send_head(status, headers, len(body))
            self.wfile.flush()
            for piece in range(seconds):
                time.sleep(1)
                self.wfile.write(body[piece * len(body) // seconds:
                                      (piece + 1) * len(body) // seconds])
                self.wfile.flush()
        elif mode == "big-headers":
            self.answer(status, page, dict(headers, **{"X-Pad": ["p" * 1000] * 400}))
        elif mode == "cut":
            body = as_bytes(page)
            self.send_head(status, headers, len(body) + 1000)
            self.wfile.write(body)
            self.close_connection = True
        elif mode.startswith("redirect"):
            if mode == "redirect-once":
                target = path + "?redirected"
            elif mode == "redirect-loop":
                target = path
            elif mode == "redirect-javascript":
                target = "javascript:history.back()"
            elif mode == "redirect-slow":
                self.slow_redirect(302, path + "?redirected")
                return
            else:
                target = "http://127.0.0.1:%d%s?redirected" % (self.server.plain_port, path)
            self.answer(302, "<a href=\"%s\">moved</a>" % target, {"Location": target})
        elif mode in ("404", "500", "502", "503"):
            self.answer(int(mode), error_page(int(mode)))
        elif mode == "badutf8":
            body = as_bytes(page)
            self.answer(status, body + b"<!-- A\xff\xfeB\xc3(C\xed\xa0\x80 -->\r\n", headers)
        elif mode == "gbk":
            headers = dict(headers, **{"Content-Type": "text/html; charset=gbk"})
            self.answer(status, page, headers)
        elif mode == "gbk-body":
            headers = dict(headers, **{"Content-Type": "text/html; charset=gbk"})
            self.answer(status, as_bytes(page).decode().encode("gbk"), headers)
        elif mode == "gbk-classes":
            # Far more ASCII in the block than text: a share over all its
            # characters would call it UTF-8.
            span = '<span class="%s">' % " ".join(["chapter-paragraph-text"] * 40)
            text = as_bytes(page).decode().replace("&nbsp;" * 4, "&nbsp;" * 4 + span)
            text = text.replace("<br /><br />", "</span><br /><br />")
            text = text.replace("</div>\r\n<div class=\"bottem\">",
                                "</span></div>\r\n<div class=\"bottem\">")
            headers = dict(headers, **{"Content-Type": "text/html; charset=gbk"})
            self.answer(status, text.encode("gbk"), headers)
        elif mode == "stray-bytes":
            body = as_bytes(page)
            start = body.index(b'<div id="content">') + len(b'<div id="content">')
            end = body.index(b"</div>", start)
            self.answer(status, body[:start] + b"&nbsp;" * 4 + STRAY_BYTES + body[end:], headers)
        elif mode in ("gzip", "br"):
            accepted = [e.strip().split(";")[0]
                        for e in (self.headers.get("Accept-Encoding") or "").split(",")]
            if mode not in accepted:
                self.answer(406, "encoding %s not accepted" % mode)
                return
            body = as_bytes(page)
            body = gzip.compress(body) if mode == "gzip" else brotli.compress(body)
            headers = dict(headers, **{"Content-Encoding": mode})
            self.answer(status, body, headers)
        elif mode == "nocontent":
            self.answer(200, busy_page())

# ---------------------------------------------------------------- network side

TOOL_AGENT = re.compile(r"curl|wget|python|go-http-client|java|libwww|okhttp|httpclient|"
                        r"aiohttp|httpie|scrapy|node-fetch|axios", re.I)


def is_tool(user_agent):
    return not user_agent or bool(TOOL_AGENT.search(user_agent))


class Record:
    """What reached the book's pages: headers, and the rate-limited requests."""
    lock = threading.Lock()
    headers = []
    limited = []  # [path, time of the busy answer, time asked for, time of the next request]

    @classmethod
    def request(cls, path, headers):
        now = time.time()
        with cls.lock:
            if len(cls.headers) < 2000:
                cls.headers.append("GET %s\n%s" % (path, "".join(
                    "%s: %s\n" % item for item in headers.items())))
            for entry in cls.limited:
                if entry[0] == path and entry[3] is None:
                    entry[3] = now

    @classmethod
    def limit(cls, path, at, until):
        with cls.lock:
            cls.limited.append([path, at, until, None])

    @classmethod
    def headers_text(cls):
        with cls.lock:
            return "".join(h + "\n" for h in cls.headers)

    @classmethod
    def rate_limit_text(cls):
        with cls.lock:
            return "".join("%s %.3f %.3f %s\n" % (p, at, until, "-" if n is None else "%.3f" % n)
                           for p, at, until, n in cls.limited)


class RateLimit:
    def __init__(self, text):
        path, _, rest = text.partition("=")
        form, _, rest = rest.partition(":")
        seconds, _, rest = rest.partition(":")
        count, _, status = rest.partition(":")
        if (not path or form not in ("seconds", "date") or not seconds.isdigit()
                or status not in ("", "429", "503")):
            raise argparse.ArgumentTypeError("bad rate limit: " + text)
        self.path, self.form, self.seconds = path, form, int(seconds)
        self.left = int(count) if count else 1
        self.status = int(status) if status else 429
        self.lock = threading.Lock()

    def take(self, path):
        """The Retry-After value for this request, or None when it goes through."""
        if path != self.path:
            return None
        with self.lock:
            if self.left == 0:
                return None
            self.left -= 1
        now = time.time()
        if self.form == "seconds":
            Record.limit(path, now, now + self.seconds)
            return str(self.seconds)
        until = int(now) + 1 + self.seconds
        Record.limit(path, now, until)
        return time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(until))


class CookieFlood:
    lock = threading.Lock()
    made = 0

    @classmethod
    def cookies(cls, count, size):
        with cls.lock:
            first = cls.made
            cls.made += count
        return ["f%d=%s; Path=/; Secure" % (first + i, "c" * size) for i in range(count)]

    @classmethod
    def with_attributes(cls, count, size):
        """Empty cookies whose Max-Age (a day, in leading zeros) and Expires
        texts take `size` bytes each."""
        with cls.lock:
            first = cls.made
            cls.made += count
        max_age = "86400".rjust(size, "0")
        expires = "Thu, 01 Jan 2099 00:00:00 GMT".ljust(size, "x")
        return ["a%d=; Max-Age=%s; Expires=%s; Path=/; Secure" % (first + i, max_age, expires)
                for i in range(count)]


def as_list(value):
    return [] if value is None else value if isinstance(value, list) else [value]


def cookie_flood(text):
    count, _, size = text.partition(":")
    if not count.isdigit() or not size.isdigit():
        raise argparse.ArgumentTypeError("bad cookie flood: " + text)
    return int(count), int(size)


WORST = {}
WORST_LOCK = threading.Lock()


def worst_page(kind, size):
    """A chapter page whose content block holds `size` bytes of `kind`, gzip-compressed."""
    with WORST_LOCK:
        if (kind, size) not in WORST:
            fill = b"\xff" if kind == "invalid" else b"\x01"
            page = (b"<html>\r\n<body>\r\n<div class=\"bookname\">\r\n\t<h1>worst</h1>\r\n"
                    b"</div>\r\n<div id=\"content\">" + fill * size + b"</div>\r\n</body>\r\n"
                    b"</html>\r\n")
            WORST[(kind, size)] = gzip.compress(page, 6)
        return WORST[(kind, size)]


def worst_pages(text):
    kind, _, size = text.partition(":")
    if kind not in ("invalid", "control") or not size.isdigit():
        raise argparse.ArgumentTypeError("bad worst pages: " + text)
    return kind, int(size)


# --varying-pages: every chapter page served is different from the last, so
# that text from two fetches of the same chapter can be told apart.
VARYING_MARK = re.compile(r"\[fetch \d+\]")
varying_count = itertools.count(1)


def varying(page):
    mark = "[fetch %d]" % next(varying_count)
    start = '<div id="content">' + "&nbsp;" * 4
    return page.replace(start, start + mark, 1)


def error_page(status):
    text = {404: "404 Not Found 页面不存在", 500: "500 Internal Server Error 服务器错误",
            502: "502 Bad Gateway 网关错误", 503: "503 Service Unavailable 服务器繁忙"}[status]
    return "<html>\r\n<body>\r\n<h1>%s</h1>\r\n</body>\r\n</html>\r\n" % text


def as_bytes(body):
    return body.encode() if isinstance(body, str) else body


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64
    lock = threading.Lock()

    def __init__(self, name, options, tls, refuse_first=0, untrusted_tls=None):
        super().__init__(("127.0.0.1", 0 if name != "main" else options.port), Handler,
                         bind_and_activate=False)
        self.name, self.options, self.tls = name, options, tls
        self.refuse_left = refuse_first
        self.untrusted_tls = untrusted_tls
        self.untrusted_left = options.untrusted_first if untrusted_tls else 0
        self.stopping = False
        self.plain_port = 0
        self.random_faults = RandomFaults(options.random_faults, options.seed)
        self.server_bind()

    def finish_request(self, request, client_address):
        Stats.add("connections")
        with self.lock:
            refuse = self.refuse_left > 0
            if refuse:
                self.refuse_left -= 1
        if refuse:
            request.close()
            return
        # Head and body go out in separate writes: without this, Nagle's rule
        # and the client's delayed ACK cost 40 ms per page.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            untrusted = self.untrusted_left > 0
            if untrusted:
                self.untrusted_left -= 1
        if self.tls:
            try:
                request.settimeout(10)
                tls = self.untrusted_tls if untrusted else self.tls
                request = tls.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (OSError, ssl.SSLError):
                request.close()
                return
            Stats.add("handshakes")
        try:
            self.RequestHandlerClass(request, client_address, self)
        except (OSError, ssl.SSLError):
            pass

    def handle_error(self, request, client_address):
        if self.options.verbose:
            super().handle_error(request, client_address)


def tls_context(certs, prefix):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(certs, prefix + "server.pem"),
                        os.path.join(certs, prefix + "server.key"))
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


def start(options):
    """Binds the three listeners and starts the other-CA and plain ones."""
    make_certs(options.certs)
    main = Server("main", options, tls_context(options.certs, ""), options.refuse_first,
                  tls_context(options.certs, "other_"))
    other = Server("other", options, tls_context(options.certs, "other_"))
    plain = Server("plain", options, None)
    for s in (main, other, plain):
        s.plain_port = plain.server_address[1]
    for s in (other, plain) if options.listen_when else (main, other, plain):
        s.server_activate()
    for s in (other, plain):
        threading.Thread(target=s.serve_forever, daemon=True).start()
    return main, other, plain


def serve_main(main, options):
    if options.listen_when:
        # Told by the program, not timed: a program under Wine may take many
        # seconds to start on a busy machine.
        flag = os.path.join(options.certs, options.listen_when)
        while not os.path.exists(flag):
            time.sleep(0.05)
        main.server_activate()
    main.serve_forever()


def serve(options):
    main, other, plain = start(options)
    print(main.server_address[1], flush=True)
    print(other.server_address[1], flush=True)
    print(plain.server_address[1], flush=True)
    if options.stop_on_eof:
        def watch():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()
    try:
        serve_main(main, options)
    except KeyboardInterrupt:
        pass


# The variables curl and wget take a proxy from. The program under test uses
# them, so the tests run it without the machine's own: a test that means a
# proxy sets one.
PROXY_VARIABLES = ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                   "NO_PROXY", "http_proxy", "HTTP_PROXY")


def without_proxy(env):
    """env without any proxy variable."""
    return {name: value for name, value in env.items() if name not in PROXY_VARIABLES}


def run(options):
    """Runs a command while the site serves, with fresh certificates; its status is ours."""
    command = options.program[1:] if options.program[:1] == ["--"] else options.program
    if not command:
        sys.exit("run: no command given")
    with tempfile.TemporaryDirectory(prefix="quenlow-site-") as folder:
        options.certs = folder
        servers = start(options)
        threading.Thread(target=serve_main, args=(servers[0], options), daemon=True).start()
        env = dict(without_proxy(os.environ), QUENLOW_TEST_CERTS=folder)
        for name, server in zip(("SITE", "OTHER_CA", "PLAIN"), servers):
            env["QUENLOW_TEST_%s_PORT" % name] = str(server.server_address[1])
        status = subprocess.run(command, env=env).returncode
    # Threads may still hold a hanging answer: leave without waiting for them.
    sys.stdout.flush()
    os._exit(status)


def add_site_options(p):
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--listen-when", default=None, metavar="NAME")
    p.add_argument("--refuse-first", type=int, default=0)
    p.add_argument("--require-cookie", action="store_true")
    p.add_argument("--fault", type=FaultRule, action="append", default=[])
    p.add_argument("--random-faults", type=float, default=0, metavar="PERCENT")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--hang-seconds", type=float, default=60)
    p.add_argument("--slow-seconds", type=float, default=7.5)
    p.add_argument("--untrusted-first", type=int, default=0)
    p.add_argument("--defended", action="store_true")
    p.add_argument("--rate-limit", type=RateLimit, action="append", default=[])
    p.add_argument("--cookie-flood", type=cookie_flood, default=None, metavar="N:SIZE")
    p.add_argument("--cookie-attribute-flood", type=cookie_flood, default=None, metavar="N:SIZE")
    p.add_argument("--cookie-chain", type=cookie_flood, default=None, metavar="N:SIZE")
    p.add_argument("--worst-pages", type=worst_pages, default=None, metavar="KIND:BYTES")
    p.add_argument("--stop-on-eof", action="store_true")
    p.add_argument("--link-forms", action="store_true")
    p.add_argument("--long-link", type=int, default=None, metavar="N")
    p.add_argument("--paced-seconds", type=float, default=80)
    p.add_argument("--moved-books", action="store_true")
    p.add_argument("--varying-pages", action="store_true",
                   help="chapter text starts with a mark counting the pages served")
    p.add_argument("--verbose", action="store_true")


def main():
    parser = argparse.ArgumentParser(description="Local HTTPS novel site for the tests.")
    sub = parser.add_subparsers(dest="command", required=True)
    serve_parser = sub.add_parser("serve")
    serve_parser.add_argument("--certs", required=True)
    run_parser = sub.add_parser("run")
    for p in (serve_parser, run_parser):
        add_site_options(p)
    run_parser.add_argument("program", nargs=argparse.REMAINDER,
                            help="-- and the command to run while the site serves")
    p = sub.add_parser("certs")
    p.add_argument("folder")
    p = sub.add_parser("expected")
    p.add_argument("book", help="the book key, e.g. 1_5")
    p.add_argument("what", help="title, file_name, chapters, book or a chapter number")
    options = parser.parse_args()
    if options.command == "certs":
        make_certs(options.folder)
    elif options.command == "expected":
        if not BOOK_PATH.fullmatch("/%s/" % options.book):
            parser.error("a book key is <1-2 digits>_<1-6 digits>")
        body = expected(options.book, options.what)
        if body is None:
            parser.error("nothing called " + options.what)
        sys.stdout.buffer.write(body)
    elif options.command == "run":
        run(options)
    else:
        serve(options)


if __name__ == "__main__":
    main()
