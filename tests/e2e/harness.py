"""What every end-to-end suite shares: the program built for the local HTTPS
test site, the site itself, runs of the program and what they should print,
the test proxies, the Wine prefix's settings, a terminal in tmux, and the
runner that every suite file ends with.

The program's site and trusted roots are fixed at build time, so the harness
builds its own copy of quenlow for a free port on 127.0.0.1 and the test
site's CA (kept in the work folder and reused by the next suite while the
port is free), then drives it through pipes, proxies and terminals.

    <suite>_test.py --source DIR --work DIR [--cmake-arg ARG ...] [unittest names]
    harness.py --source DIR --work DIR [--cmake-arg ARG ...] --build-only

For a cross-built quenlow.exe run under Wine, add
    --toolchain FILE --host localhost --exe-runner WORD [--exe-runner WORD ...]
the runner words (e.g. "env", "WINEPREFIX=...", "wine64") going in front of the
executable. curl's Schannel backend matches a certificate to DNS names only,
hence the host name; the test site's certificate holds both.

E2E_SHUFFLE=SEED in the environment runs the cases in an order drawn from the
seed (the classes, and the cases within each class); E2E_SHUFFLE=random draws
the seed. The seed is printed first. E2E_CASES="Class.case ..." runs only the
cases named, as names on the command line do.
"""

import argparse
import atexit
import base64
import fcntl
import hashlib
import http.server
import json
import os
import random
import re
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "site"))
import test_site  # noqa: E402

# Every run of the program here, and of the harnesses built on this one, goes
# without the machine's proxy; the proxy tests set their own.
for variable in test_site.PROXY_VARIABLES:
    os.environ.pop(variable, None)

# ---------------------------------------------------------------- what the program prints

APP_TITLE = "Quenlow By:Mirsan"
PROMPT = "请输入要下载的小说链接 >> "
LINK_INVALID = "输入的链接不合法，请重新输入！\n"
INPUT_ENDED = "\n输入已结束，未得到小说链接，程序退出。\n"
REQUEST_FAILED = "请求超时，尝试重新获取中...\n"
# The pause after a failed attempt, and the least a busy site's answer waits.
RETRY_PAUSE_S = 5
WHY_CERTIFICATE = ("原因：网站的证书不被信任、已过期或不属于本站。常见原因：电脑的日期和时间不对；"
                   "系统的根证书太旧；杀毒软件或公司网络在检查 HTTPS 连接，而系统不信任它的证书。\n")
WHY_REDIRECT_TO_HTTP = "原因：网站把请求转到了不加密的 http 地址，为了安全没有跟随。\n"
WHY_TIMED_OUT_5 = "原因：网站 5 秒内没有回应（超时），下次会等更久。\n"
WHY_REFUSED = "原因：网站拒绝了连接，网站可能暂时关闭了。\n"
WHY_BAD_RESPONSE = "原因：网站的回应不完整或有误。\n"
# Outages that are the site's answers: waited out, the code named.
WHY_SERVER_ERROR = "原因：网站暂时出错（代码 %d）。\n"
WHY_BUSY_5 = "原因：网站繁忙，5 秒后重试。\n"
# Cut for the rate floor: fewer than 1024 bytes in 20 seconds.
WHY_TOO_SLOW = "原因：网页传得太慢：20 秒内收到的数据不到 1024 字节。\n"
# The site's own wrong answers, given up once they have lasted a minute: at
# the fifth attempt, the pauses between 5, 10, 20 and 25 s.
WHY_REDIRECT_LOOP = "原因：网站的重定向太多（可能在循环转向），无法打开这个网页。\n"
WHY_REDIRECT_TO_OTHER_SCHEME = ("原因：网站把请求转到了不是 https 的地址（如 javascript: 或 data:），"
                                "为了安全没有跟随。\n")
WHY_HEADERS_TOO_LARGE = "原因：网站回应的头部信息太长，无法读取。\n"
WHY_ADDRESS_TOO_LONG = "原因：网址太长（超过 32768 字节），没有发出请求。\n"
CHAPTER_GIVEN_UP = "网站对这一章的请求 5 次都回应有误（原因见上），没有获取到正文： %s\n"
INDEX_GIVEN_UP = "网站对目录页的请求 5 次都回应有误（原因见上），无法获取目录页： %s\n"
# An address that cannot be sent: given up at once.
CHAPTER_NOT_SENT = "这一章的网址无法发出请求（原因见上），没有获取到正文： %s\n"
# A proxy set, and curl's account cannot tell whether it or the site failed.
WHY_REFUSED_OR_PROXY = "原因：无法连接网站或代理服务器，请检查代理设置；网站也可能暂时关闭了。\n"
WHY_TIMED_OUT_5_OR_PROXY = "原因：网站或代理服务器 5 秒内没有回应（超时），下次会等更久。\n"
WHY_BAD_RESPONSE_OR_PROXY = "原因：网站或代理服务器的回应不完整或有误。\n"
WHY_PROXY_CANNOT_REACH_SITE = ("原因：代理服务器无法连接网站：网站可能暂时关闭了，"
                               "也可能是代理服务器有问题。\n")
WHY_PROXY_CERTIFICATE = "原因：代理服务器的证书不被信任，为了安全没有通过它连接。请检查代理设置。\n"
WHY_PROXY_PASSWORD = "原因：代理服务器要求用户名和密码。\n"
WHY_PROXY_REFUSED = "原因：代理服务器拒绝了这个请求。\n"
TIME_TAKEN = re.compile(r"下载完成！耗时: (\d+\.\d+) 秒")
NO_TIME = "下载完成！耗时: 0.00 秒"

OPTIONS = None  # set by main()
PORT = None
EXE = None
CERTS = None


def under_wine():
    return bool(OPTIONS.exe_runner)


def sanitized():
    return any(arg.startswith("-DQUENLOW_SANITIZE=") and arg.split("=", 1)[1].upper() in
               ("ON", "1", "TRUE", "YES") for arg in OPTIONS.cmake_arg)


def version():
    with open(os.path.join(OPTIONS.source, "CMakeLists.txt")) as f:
        return re.search(r"project\(quenlow VERSION ([0-9.]+)", f.read()).group(1)


# ---------------------------------------------------------------- building the program

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_is_free(port):
    """Whether the site could listen on `port`: as the site binds, with
    SO_REUSEADDR, so that the last suite's closed connections do not count."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def site_port():
    """A free port for the site below the range the system hands out for
    port 0 and for outgoing connections, so that nothing else on the machine
    takes it while the suites leave it idle between tests."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    rng = random.SystemRandom()
    for _ in range(100):
        port = rng.randrange(max(1024, low - 10000), low)
        if port_is_free(port):
            return port
    return free_port()


# The certificates last a week; a day is left for the longest run.
CERTS_DAYS = 6


def build():
    """Builds quenlow for the test site, trusting its CA alone; returns the
    executable's path. The port and the certificates of the last build in
    the work folder are kept while the port is free and the certificates are
    young, so that the suites of one test run share one build."""
    global PORT, CERTS
    CERTS = os.path.join(OPTIONS.work, "certs")
    state_path = os.path.join(OPTIONS.work, "site.json")
    try:
        with open(state_path) as f:
            state = json.load(f)
    except (OSError, ValueError):
        state = {}
    fresh = time.time() - state.get("made", 0) < CERTS_DAYS * 86400
    if fresh and state.get("port") and port_is_free(state["port"]) and \
            os.path.exists(os.path.join(CERTS, "ca.pem")):
        PORT = state["port"]
    else:
        PORT = site_port()
        shutil.rmtree(CERTS, ignore_errors=True)
        test_site.make_certs(CERTS)
        state = {"port": PORT, "made": time.time()}
        with open(state_path + ".new", "w") as f:
            json.dump(state, f)
        os.replace(state_path + ".new", state_path)
    return build_into(os.path.join(OPTIONS.work, "build"), os.path.join(CERTS, "ca.pem"))


SYSTEM_ROOTS_EXE = None


def system_roots_exe():
    """quenlow for the test site as releases are built, without CA_BUNDLE:
    trusting the system's roots. Built on first use."""
    global SYSTEM_ROOTS_EXE
    if not SYSTEM_ROOTS_EXE:
        SYSTEM_ROOTS_EXE = build_into(os.path.join(OPTIONS.work, "build-system-roots"), "")
    return SYSTEM_ROOTS_EXE


def build_into(build_dir, ca_bundle):
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    toolchain = ["-DCMAKE_TOOLCHAIN_FILE=" + OPTIONS.toolchain] if OPTIONS.toolchain else []
    configure = ["cmake", "-S", OPTIONS.source, "-B", build_dir, *generator, *toolchain,
                 "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQUENLOW_TESTS=OFF",
                 "-DQUENLOW_BENCH=OFF", "-DSITE_HOST=%s:%d" % (OPTIONS.host, PORT),
                 "-DCA_BUNDLE=" + ca_bundle, *OPTIONS.cmake_arg]
    # Configured once for the same settings: the build step configures again
    # by itself when a CMakeLists.txt changes.
    stamp = os.path.join(build_dir, "e2e-configure.json")
    try:
        with open(stamp) as f:
            configured = json.load(f) == configure
    except (OSError, ValueError):
        configured = False
    if not configured:
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        with open(stamp, "w") as f:
            json.dump(configure, f)
    subprocess.run(["cmake", "--build", build_dir, "-j", "2", "--target", "quenlow"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "quenlow.exe" if OPTIONS.toolchain else "quenlow")


def program_command():
    """The command that runs the program under test."""
    return [*OPTIONS.exe_runner, EXE]


# ---------------------------------------------------------------- the site and what it serves

class Site:
    """The test site on the port the program was built for."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-I", test_site.__file__, "serve", "--certs", CERTS,
             "--port", str(PORT), "--stop-on-eof", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if not self.process.stdout.readline():  # the main port: bound from here on
            self.stop()
            raise RuntimeError("the test site did not start on port %d" % PORT)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def root():
    return "https://%s:%d" % (OPTIONS.host, PORT)


def address(key):
    """What the reader types for book `key`, and the key to start the download and to leave."""
    return "%s/%s/\nkk" % (root(), key)


def banner():
    return "请务必输入格式为%s/**_*****/的小说目录链接，否则将无法正常解析\n" % root()


def expected(key, what):
    return test_site.expected(key, what)


def chapters(key):
    lines = expected(key, "chapters").decode().splitlines()
    return [tuple(line.split("\t", 1)) for line in lines]


def expected_dialogue(key, between=""):
    """Standard output of a whole run of book `key`, the time taken as 0.00."""
    entries = chapters(key)
    n = len(entries)
    out = banner() + PROMPT + "解析中，请稍后......\n" + between
    out += "\n解析成功！文章标题：%s 章节数: %d\n" % (expected(key, "title").decode(), n)
    out += "\n请按任意键开始下载......\n"
    for i, (link, title) in enumerate(entries, 1):
        out += "%d/%d %s %s%s.html\n" % (i, n, title, root(), link)
        out += expected(key, str(i)).decode() + "\n"
    return out + "\n\n" + NO_TIME + "\n请按任意键退出......\n"


def with_stray_bytes(key, i):
    """Standard output and book file of a whole run of book `key` whose chapter
    `i` is the site's "stray-bytes": its text, each stray byte U+FFFD."""
    text = expected(key, str(i)).decode()
    stray = "\n\n\u3000\u3000" + test_site.STRAY_BYTES.decode(errors="replace")
    dialogue = expected_dialogue(key)
    at = dialogue.index(text, after_chapter_line(dialogue, key, i))
    book = expected(key, "book").decode()
    book_at = book.index(text.replace("\n", "\r\n"), book.index(chapters(key)[i - 1][1]))
    return (dialogue[:at] + stray + dialogue[at + len(text):],
            (book[:book_at] + stray.replace("\n", "\r\n") + book[book_at + len(text) + text.count("\n"):]).encode())


def after_chapter_line(dialogue, key, i):
    """Where in `dialogue` the progress line of chapter `i` of `key` ends."""
    n = len(chapters(key))
    return dialogue.index("\n", dialogue.index("%d/%d %s" % (i, n, chapters(key)[i - 1][1]))) + 1


def site_text(path):
    """A page of the site's own account (/_headers, /_stats, ...)."""
    context = ssl.create_default_context(cafile=os.path.join(CERTS, "ca.pem"))
    with urllib.request.urlopen("https://127.0.0.1:%d%s" % (PORT, path), context=context,
                                timeout=10) as answer:
        return answer.read().decode()


def site_requested(path, timeout=30):
    """Waits until the site has had a request for `path` (a book's page);
    says whether it came."""
    deadline = time.monotonic() + timeout
    while "GET %s\n" % path not in site_text("/_headers"):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


# ---------------------------------------------------------------- runs of the program

class Run:
    """A whole run, its input given at once; the time taken printed as 0.00 in `out`."""

    def __init__(self, stdin, cwd, env=None, args=(), program=None):
        start = time.monotonic()
        result = subprocess.run([*(program or program_command()), *args],
                                input=stdin.encode(), cwd=cwd, capture_output=True, timeout=120,
                                env=env)
        self.seconds = time.monotonic() - start
        self.status = result.returncode
        self.raw = result.stdout.decode()
        match = TIME_TAKEN.search(self.raw)
        self.taken = float(match.group(1)) if match else None
        self.out = TIME_TAKEN.sub(NO_TIME, self.raw)
        self.stderr = result.stderr.decode()


class Started:
    """The program running, its input given whole, its output read as it comes:
    up to a marker, then either to its end or killed. Killed on leaving the
    `with` block if still running."""

    def __init__(self, stdin, cwd, env=None, program=None, stderr=subprocess.DEVNULL):
        self.process = subprocess.Popen(program or program_command(), cwd=cwd, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr)
        self.out = b""
        self.stderr = b""
        self.process.stdin.write(stdin.encode())
        self.process.stdin.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def read_until(self, marker, timeout=60):
        """Reads until `marker` (bytes, or a compiled pattern of bytes) is in the
        output, the output ends or `timeout` passes; says whether it came."""
        found = marker.search if hasattr(marker, "search") else lambda out: marker in out
        deadline = time.monotonic() + timeout
        while not found(self.out):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if select.select([self.process.stdout], [], [], min(left, 0.5))[0]:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    return bool(found(self.out))
                self.out += chunk
        return True

    def finish(self, timeout=60):
        """Reads the rest of the output and waits for the end; the exit status."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise subprocess.TimeoutExpired(self.process.args, timeout)
            if select.select([self.process.stdout], [], [], min(left, 0.5))[0]:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.out += chunk
        if self.process.stderr:
            self.stderr = self.process.stderr.read()
        return self.process.wait(timeout=max(deadline - time.monotonic(), 1))

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()

    def text(self):
        return TIME_TAKEN.sub(NO_TIME, self.out.decode())


FAILED_ATTEMPT = re.compile((re.escape(REQUEST_FAILED) + "原因：[^\n]*\n").encode())


def until_failed_attempt(stdin, cwd, env=None, program=None):
    """Standard output up to the first failed attempt and its reason; the run
    is then killed."""
    with Started(stdin, cwd, env=env, program=program) as run:
        run.read_until(FAILED_ATTEMPT, timeout=30)
    return run.out.decode()


class SiteTest(unittest.TestCase):
    """A test with a folder of its own for the book and, once served, the test site."""

    DIR_PREFIX = "quenlow_e2e_"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.DIR_PREFIX)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.site = None
        self.addCleanup(self.stop_site)

    def serve(self, *options):
        self.stop_site()
        self.site = Site(*options)

    def stop_site(self):
        if self.site:
            self.site.stop()
            self.site = None

    def folder(self, name):
        """A folder of the test's own beside the book's, removed after it."""
        path = os.path.join(self.dir + "_" + name)
        os.makedirs(path, exist_ok=True)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def path(self, key, suffix=""):
        return os.path.join(self.dir, expected(key, "file_name").decode() + suffix)

    def book_file(self, key):
        with open(self.path(key), "rb") as f:
            return f.read()

    def run_book(self, key, env=None, program=None):
        return Run(address(key), self.dir, env=env, program=program)

    def assert_whole_book(self, run, key, dialogue=None, book=None):
        self.assertEqual(run.status, 0, run.out + run.stderr)
        self.assertEqual(run.out, dialogue or expected_dialogue(key))
        self.assertEqual(self.book_file(key), book or expected(key, "book"))


# ---------------------------------------------------------------- test proxies

def wait_for_port(port, process):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("the proxy ended at once: %s" % process.args)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the proxy never listened: %s" % process.args)


class Tinyproxy:
    """Debian's tinyproxy on loopback (HTTP CONNECT), optionally asking for a password."""

    def __init__(self, folder, auth=None):
        self.port = free_port()
        self.log_path = os.path.join(folder, "tinyproxy.log")
        conf = os.path.join(folder, "tinyproxy.conf")
        with open(conf, "w") as f:
            f.write('Port %d\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nLogFile "%s"\n'
                    'MaxClients 8\nDisableViaHeader Yes\n' % (self.port, self.log_path))
            if auth:
                f.write("BasicAuth %s %s\n" % auth)
        self.process = subprocess.Popen(["tinyproxy", "-d", "-c", conf], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for_port(self.port, self.process)

    def address(self):
        return "http://127.0.0.1:%d" % self.port

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def tunnels(self):
        """The targets of the CONNECT requests it opened a connection for."""
        opened, asked = [], None
        for line in self.log().splitlines():
            request = re.search(r"Request \(file descriptor \d+\): CONNECT (\S+) HTTP", line)
            if request:
                asked = request.group(1)
            elif asked and "Established connection to host" in line:
                opened.append(asked)
                asked = None
        return opened

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Microsocks:
    """Debian's microsocks on loopback: SOCKS5 with a user and a password."""

    def __init__(self, folder, user, password):
        self.port = free_port()
        self.log_path = os.path.join(folder, "microsocks.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["microsocks", "-i", "127.0.0.1", "-p", str(self.port), "-u", user, "-P", password],
                stdout=log, stderr=subprocess.STDOUT)
        wait_for_port(self.port, self.process)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def tunnels(self):
        return re.findall(r"connected to (\S+)", self.log())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def other_ca_context():
    """A TLS server context with a certificate of the CA the program does not trust."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(CERTS, "other_server.pem"),
                            os.path.join(CERTS, "other_server.key"))
    return context


def read_head(connection, data=b""):
    """The next HTTP head from `connection`, `data` being what was already read
    of it, and what came after the head; an empty head if the peer closed first."""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(4096)
        if not chunk:
            return b"", b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head, rest


class LoopbackProxy:
    """A small proxy of the tests' own on loopback: each connection it takes
    is counted and given to handle(), which says how this proxy behaves. It
    answers one connection at a time unless THREADED."""

    THREADED = False
    SCHEME = "http"

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = 0
        self.held = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            if self.THREADED:
                threading.Thread(target=self.take, args=(connection,), daemon=True).start()
            else:
                self.take(connection)

    def take(self, connection):
        try:
            if self.handle(connection) == "hold":
                self.held.append(connection)  # open, unanswered, until stop()
                return
        except (OSError, ssl.SSLError, ValueError):
            pass
        connection.close()

    def handle(self, connection):
        raise NotImplementedError

    def address(self):
        return "%s://127.0.0.1:%d" % (self.SCHEME, self.port)

    def stop(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class SilentProxy(LoopbackProxy):
    """Takes the connection and never answers."""

    def handle(self, connection):
        return "hold"


class GarbageProxy(LoopbackProxy):
    """Answers what is no HTTP."""

    def handle(self, connection):
        connection.settimeout(10)
        connection.recv(65536)
        connection.sendall(b"\x16\x03 no proxy speaks like this\r\n\r\n")


class ClosingProxy(LoopbackProxy):
    """Closes the connection after reading."""

    def handle(self, connection):
        connection.settimeout(10)
        connection.recv(65536)


class UntrustedProxy(LoopbackProxy):
    """An https:// proxy whose certificate is of a CA the program does not trust."""

    SCHEME = "https"

    def __init__(self):
        self.context = other_ca_context()
        super().__init__()

    def handle(self, connection):
        connection.settimeout(10)
        with self.context.wrap_socket(connection, server_side=True) as tls:
            tls.recv(65536)


class TunnelingHttpsProxy(LoopbackProxy):
    """An https:// proxy with a certificate of the test CA: it opens the
    CONNECT tunnels asked for on loopback and keeps their targets."""

    SCHEME = "https"
    THREADED = True

    def __init__(self):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(CERTS, "server.pem"),
                                     os.path.join(CERTS, "server.key"))
        self.tunnels = []
        super().__init__()

    def handle(self, connection):
        connection.settimeout(10)
        with self.context.wrap_socket(connection, server_side=True) as tls:
            head, rest = read_head(tls)
            method, target = head.decode("latin-1").split(" ")[:2]
            host, port = target.rsplit(":", 1)
            if method != "CONNECT" or host not in ("127.0.0.1", "localhost"):
                return  # loopback only, never a name to look up
            self.tunnels.append(target)
            tls.settimeout(None)
            with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as upstream:
                tls.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                upstream.sendall(rest)
                relay(tls, upstream)


class ForgingProxy(LoopbackProxy):
    """Answers CONNECT, then speaks TLS itself with a certificate of a CA the
    program does not trust, and keeps whatever it reads inside the tunnel."""

    def __init__(self):
        self.context = other_ca_context()
        self.connects = 0
        self.received = b""
        super().__init__()

    def handle(self, connection):
        head, _ = read_head(connection)
        if not head.startswith(b"CONNECT "):
            return
        self.connects += 1
        connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with self.context.wrap_socket(connection, server_side=True) as tls:
            self.received += tls.recv(65536)


class AuthProxy(LoopbackProxy):
    """A proxy that opens a CONNECT tunnel only for one user, answering
    anything else with 407: Digest (MD5, qop=auth, the password checked), or
    NTLM (the handshake to its third message, whose user name is checked: no
    MD4 here to check the password). It keeps the tunnels it opened and the
    wrong answers it was given."""

    THREADED = True
    REALM = "quenlow test proxy"

    def __init__(self, scheme, user, password):
        self.scheme, self.user, self.password = scheme, user, password
        self.nonce = os.urandom(16).hex()
        self.tunnels, self.challenges, self.wrong = [], 0, 0
        super().__init__()

    def valid_digest(self, credentials):
        if not credentials.startswith("Digest "):
            return False
        fields = {m.group(1).lower(): m.group(3) if m.group(3) is not None else m.group(4)
                  for m in re.finditer(r'(\w+)=("([^"]*)"|([^,\s]*))', credentials[7:])}
        md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
        ha1 = md5("%s:%s:%s" % (self.user, self.REALM, self.password))
        ha2 = md5("CONNECT:%s" % fields.get("uri", ""))
        want = md5(":".join((ha1, self.nonce, fields.get("nc", ""), fields.get("cnonce", ""),
                             "auth", ha2)))
        return (fields.get("username") == self.user and fields.get("nonce") == self.nonce
                and fields.get("qop") == "auth" and fields.get("response") == want)

    def ntlm_step(self, credentials):
        """The next challenge for an NTLM message, or True for a third message
        of the user, False for anything else."""
        if not credentials.startswith("NTLM "):
            return False
        try:
            message = base64.b64decode(credentials[5:])
        except ValueError:
            return False
        if message[:8] != b"NTLMSSP\0" or len(message) < 12:
            return False
        kind = struct.unpack_from("<I", message, 8)[0]
        if kind == 1:
            # Unicode and NTLM, no target information: an 8-byte challenge.
            flags = 0x00000001 | 0x00000200
            return "NTLM " + base64.b64encode(
                b"NTLMSSP\0" + struct.pack("<IHHII", 2, 0, 0, 32, flags) + os.urandom(8)).decode()
        if kind == 3 and len(message) >= 44:
            length, _, offset = struct.unpack_from("<HHI", message, 36)
            user = message[offset:offset + length]
            return self.user in (user.decode("utf-16-le", "replace"), user.decode("latin-1"))
        return False

    def challenge(self, credentials):
        """None to open the tunnel, else the Proxy-Authenticate value of a 407."""
        if self.scheme == "Digest":
            if self.valid_digest(credentials):
                return None
            self.wrong += bool(credentials)
            return 'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (self.REALM,
                                                                                 self.nonce)
        step = self.ntlm_step(credentials)
        if step is True:
            return None
        self.wrong += bool(credentials) and step is False
        return step or "NTLM"

    def handle(self, connection):
        data = b""
        while True:
            head, data = read_head(connection, data)
            if not head:
                return
            lines = head.decode("latin-1").split("\r\n")
            method, target = lines[0].split(" ")[:2]
            headers = dict((name.strip().lower(), value.strip()) for name, value in
                           (line.split(":", 1) for line in lines[1:] if ":" in line))
            if method != "CONNECT":
                return
            asked = self.challenge(headers.get("proxy-authorization", ""))
            if asked is None:
                break
            self.challenges += 1
            connection.sendall(
                ("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: "
                 "%s\r\nContent-Length: 0\r\n\r\n" % asked).encode())
        host, port = target.rsplit(":", 1)
        if host not in ("127.0.0.1", "localhost"):
            return  # loopback only, never a name to look up
        self.tunnels.append(target)
        with socket.create_connection(("127.0.0.1", int(port)), timeout=30) as upstream:
            connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            upstream.sendall(data)
            relay(connection, upstream)


def relay(a, b):
    """Copies bytes both ways until either side closes; either may be TLS."""
    while True:
        # What TLS has read and not yet handed on is no longer the socket's to signal.
        ready = [s for s in (a, b) if isinstance(s, ssl.SSLSocket) and s.pending()]
        ready = ready or select.select([a, b], [], [], 60)[0]
        if not ready:
            return
        for source in ready:
            chunk = source.recv(65536)
            if not chunk:
                return
            (b if source is a else a).sendall(chunk)


class PacServer:
    """Serves a proxy auto-configuration script on loopback."""

    def __init__(self, script):
        body = script.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class ProxyTestBase(SiteTest):
    """Real proxies on loopback, started for a test and stopped after it."""

    USER = "reader"
    # tinyproxy takes letters and digits only; microsocks gets one that must be
    # percent-encoded in the proxy's address.
    PASSWORD = "s3cretPw"
    SOCKS_PASSWORD = "p@ss:w0rd"
    ENCODED_SOCKS_PASSWORD = "p%40ss%3Aw0rd"

    def start(self, proxy):
        self.addCleanup(proxy.stop)
        return proxy

    def program(self):
        """The command that runs the program under test."""
        return program_command()

    def run_with(self, key, variables):
        return Run(address(key), self.dir, env=dict(os.environ, **variables),
                   program=self.program())

    def run_until_failed_attempt(self, key, variables):
        return until_failed_attempt(address(key), self.dir, env=dict(os.environ, **variables),
                                    program=self.program())


# ---------------------------------------------------------------- the Wine prefix's settings

INTERNET_SETTINGS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
# Where Windows keeps the current user's roots, each under its SHA-1 thumbprint.
ROOT_CERTIFICATES = r"HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates"
DIRECT_CONNECTION_REG = os.path.join(HERE, "wine_direct_connection.reg")


def wine(*command, check=True):
    return subprocess.run([*OPTIONS.exe_runner, *command], check=check, capture_output=True,
                          timeout=60)


def windows_path(path):
    """The path as Wine's programs take it: Wine's Z: drive is the root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def internet_settings_reg(proxy="", bypass="", script=""):
    """A .reg file of the proxy settings as Internet Options writes them: the
    values, and the binary record WinHTTP reads (flags: 1 direct, 2 manual
    proxy, 4 setup script)."""
    flags = 1 | (2 if proxy else 0) | (4 if script else 0)
    record = struct.pack("<III", 0x46, 3, flags)
    for text in (proxy, bypass, script):
        record += struct.pack("<I", len(text)) + text.encode()
    record += bytes(32)
    quoted = lambda text: '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')
    lines = ["REGEDIT4", "", "[%s]" % INTERNET_SETTINGS,
             '"ProxyEnable"=dword:%08x' % (1 if proxy else 0),
             '"ProxyServer"=' + quoted(proxy), '"ProxyOverride"=' + quoted(bypass)]
    if script:
        lines.append('"AutoConfigURL"=' + quoted(script))
    lines += ["", "[%s\\Connections]" % INTERNET_SETTINGS,
              '"DefaultConnectionSettings"=hex:' + ",".join("%02x" % b for b in record), ""]
    return "\r\n".join(lines)


# How long the suite's Wine server outlives its last program: long enough to
# bridge the gap between two runs, short enough that a suite killed by its time
# limit leaves no server behind for long.
WINE_SERVER_LINGER_S = 20


def wine_server(*options):
    """The prefix's wineserver, which lies beside the runner's wine."""
    words = list(OPTIONS.exe_runner)
    words[-1] = os.path.join(os.path.dirname(words[-1]), "wineserver")
    return subprocess.run([*words, *options], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def keep_wine_server():
    """Starts the prefix's Wine server and its system programs for the suite;
    whether it was started here. Left to itself, Wine stops them when a run
    ends and starts them again for the next, 4 s a run; a Windows system keeps
    them. Started with no output of ours, so that no system program holds a
    run's pipes open."""
    started = wine_server("-p%d" % WINE_SERVER_LINGER_S).returncode == 0
    subprocess.run([*OPTIONS.exe_runner, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return started


def stop_wine_server():
    """Stops the suite's Wine server and every program of the prefix."""
    wine_server("-k")
    wine_server("-w")


def direct_connection():
    """Puts the prefix's proxy settings in the one known state: a direct
    connection, whatever a test left or removed."""
    wine("reg", "import", windows_path(DIRECT_CONNECTION_REG))


def set_wine_proxy(test, **settings):
    """Sets the prefix's proxy settings for this test, a WineSettingsTest,
    which puts the known direct connection back after it."""
    assert isinstance(test, WineSettingsTest)
    path = test.dir + ".reg"
    with open(path, "w", newline="") as f:
        f.write(internet_settings_reg(**settings))
    try:
        wine("reg", "import", windows_path(path))
    finally:
        os.remove(path)


class WineSettingsTest(unittest.TestCase):
    """A test that may change the Wine prefix's proxy settings: it starts from
    the known direct connection and puts it back after, whatever happened."""

    def setUp(self):
        super().setUp()
        if under_wine():
            direct_connection()
            self.addCleanup(direct_connection)


ROOT_STORE_EXE = None


def test_ca_thumbprint():
    with open(os.path.join(CERTS, "ca.pem")) as f:
        return hashlib.sha1(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest().upper()


def remove_test_ca_from_wine_root_store():
    # Absent is the state wanted: reg's failure to find it is no error.
    wine("reg", "delete", ROOT_CERTIFICATES + "\\" + test_ca_thumbprint(), "/f", check=False)


def add_to_wine_root_store(test):
    """Adds the test CA to the Wine prefix's root store with a small helper
    calling the Windows certificate API (built on first use); takes it out
    after the test."""
    global ROOT_STORE_EXE
    if not ROOT_STORE_EXE:
        ROOT_STORE_EXE = os.path.join(OPTIONS.work, "root_store.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", ROOT_STORE_EXE,
                        os.path.join(HERE, "root_store_win32.c"), "-lcrypt32"], check=True)
    test.addCleanup(remove_test_ca_from_wine_root_store)
    wine(ROOT_STORE_EXE, "add", windows_path(os.path.join(CERTS, "ca.pem")))


# ---------------------------------------------------------------- a terminal

class Tmux:
    """A terminal of 200 x 50 in a tmux server of its own (its socket in
    `folder`), running a shell with a clean environment."""

    def __init__(self, folder, shell, name="quenlow_e2e"):
        # A server of its own each time: kill-server returns before the last
        # one has gone, and a new session on the same socket would be refused.
        self.socket = tempfile.mktemp(prefix="tmux", suffix=".sock", dir=folder)
        self.session = "%s_%d" % (name, os.getpid())
        self.tmux("new-session", "-d", "-s", self.session, "-x", "200", "-y", "50", shell)

    def kill(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True).stdout.decode()

    def keys(self, *keys, pane=None):
        self.tmux("send-keys", "-t", pane or self.session, *keys)

    def line(self, text, pane=None):
        self.keys(text, "Enter", pane=pane)

    def screen(self, pane=None):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", pane or self.session)

    def show(self, what, pane=None):
        return self.tmux("display-message", "-p", "-t", pane or self.session, what).strip()

    def title(self):
        return self.show("#{pane_title}")

    def shell_children(self, pane=None):
        """Process ids of the programs the pane's shell runs (from /proc)."""
        shell = self.show("#{pane_pid}", pane)
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            return f.read().split()


# x86_64's numbers of the calls a program blocks in to wait for its input.
SYSCALL_READ, SYSCALL_POLL, SYSCALL_PPOLL = 0, 7, 271
NO_LIMIT = 0xFFFFFFFF  # poll's timeout of -1, an int


def blocked_on_input(pid):
    """Whether process `pid` is blocked waiting for its standard input, from
    /proc: in a read of descriptor 0, or in a poll of one descriptor without a
    time limit."""
    try:
        with open("/proc/%s/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    if len(fields) < 4 or not fields[0].isdigit():
        return False  # "running", or not in a call
    call, args = int(fields[0]), [int(a, 16) for a in fields[1:4]]
    return ((call == SYSCALL_READ and args[0] == 0) or
            (call == SYSCALL_POLL and args[1] == 1 and args[2] & NO_LIMIT == NO_LIMIT) or
            (call == SYSCALL_PPOLL and args[1] == 1 and args[2] == 0))


class TerminalTestBase(unittest.TestCase):
    """Tests in a real terminal (tmux); `self.term` is set by the test."""

    term = None

    def wait_for(self, text, timeout=30, pane=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.term.screen(pane)
            if text in screen:
                return screen
            time.sleep(0.05)
        self.fail("%r never appeared on the screen:\n%s" % (text, self.term.screen(pane)))

    def wait_for_title(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while self.term.title() != title and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.term.title(), title)


# ---------------------------------------------------------------- the runner

def shuffled(suite, seed):
    """The suite's cases in an order drawn from `seed`: the classes in a
    random order, and the cases of each class, kept together so that a
    class's own set-up runs once."""
    rng = random.Random(seed)
    classes = {}

    def gather(tests):
        for test in tests:
            if isinstance(test, unittest.TestSuite):
                gather(test)
            else:
                classes.setdefault(type(test), []).append(test)

    gather(suite)
    order = list(classes.values())
    rng.shuffle(order)
    for cases in order:
        rng.shuffle(cases)
    return unittest.TestSuite(case for cases in order for case in cases)


def shuffle_seed():
    value = os.environ.get("E2E_SHUFFLE", "")
    if not value:
        return None
    if value == "random":
        return random.SystemRandom().randrange(1, 1 << 31)
    try:
        return int(value)
    except ValueError:
        sys.exit("E2E_SHUFFLE is a number, or \"random\": %r" % value)


def parse_options(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake-arg", action="append", default=[])
    parser.add_argument("--toolchain", help="CMake toolchain file for a cross-build")
    parser.add_argument("--host", default="127.0.0.1", help="host name the program is built for")
    parser.add_argument("--show-headers", action="store_true",
                        help="print the headers the site received and the waits measured")
    parser.add_argument("--exe-runner", action="append", default=[],
                        help="a word of the command that runs the executable (repeatable)")
    parser.add_argument("--build-only", action="store_true",
                        help="build the program for the test site, run no test")
    options, rest = parser.parse_known_args(argv)
    options.source = os.path.abspath(options.source)
    options.work = os.path.abspath(options.work)
    return options, rest


class TimedResult(unittest.TextTestResult):
    """Each case's wall time after its verdict, so that a slow case is seen."""

    def startTest(self, test):
        self._started = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        self.stream.writeln("    (%.1f s)" % (time.monotonic() - self._started))
        self.stream.flush()


def main(module="__main__"):
    """Builds the program, then runs the suite of `module` (or the cases named
    on the command line), shuffled if E2E_SHUFFLE asks."""
    global OPTIONS, EXE
    OPTIONS, names = parse_options(sys.argv[1:])
    os.makedirs(OPTIONS.work, exist_ok=True)
    # One suite at a time per work folder: they share its build, port and CA.
    lock = open(os.path.join(OPTIONS.work, "lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    EXE = build()
    if OPTIONS.build_only:
        system_roots_exe()  # the trust suite's, built here so that its limit is its own
        return
    seed = shuffle_seed()
    if seed is not None:
        print("E2E_SHUFFLE=%d: the cases run in an order drawn from it" % seed, file=sys.stderr,
              flush=True)
    if under_wine():
        # The tests that share the prefix run one at a time (ctest's lock),
        # so a server started here serves no one else.
        if keep_wine_server():
            atexit.register(stop_wine_server)
        # Whatever a suite cut short left in the prefix, this one starts direct.
        direct_connection()
    loader = unittest.TestLoader()
    module = sys.modules[module]
    # Cases may also be named in the environment, for a run through ctest.
    names = names or os.environ.get("E2E_CASES", "").split()
    suite = loader.loadTestsFromNames(names, module) if names else \
        loader.loadTestsFromModule(module)
    if seed is not None:
        suite = shuffled(suite, seed)
    result = unittest.TextTestRunner(verbosity=2, resultclass=TimedResult).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
