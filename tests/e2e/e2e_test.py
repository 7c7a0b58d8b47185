#!/usr/bin/python3
"""End-to-end tests: the real executable against the local HTTPS test site.

The program's site and trusted roots are fixed at build time, so this builds
its own copy of quenlow for a free port on 127.0.0.1 and the test site's CA,
then drives it through pipes (and once through tmux, as a real terminal).

    e2e_test.py --source DIR --work DIR [--cmake-arg ARG ...] [unittest args]

For a cross-built quenlow.exe run under Wine, add
    --toolchain FILE --host localhost --exe-runner WORD [--exe-runner WORD ...]
the runner words (e.g. "env", "WINEPREFIX=...", "wine64") going in front of the
executable. curl's Schannel backend matches a certificate to DNS names only,
hence the host name; the test site's certificate holds both.
"""

import argparse
import base64
import hashlib
import http.server
import itertools
import os
import re
import resource
import select
import shlex
import shutil
import signal
import socket
import stat
import struct
import subprocess
import ssl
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

APP_TITLE = "Quenlow By:Mirsan"
PROMPT = "请输入要下载的小说链接 >> "
REQUEST_FAILED = "请求超时，尝试重新获取中...\n"
# The pause after a failed attempt, and the least a busy site's answer waits.
RETRY_PAUSE_S = 5
WHY_CERTIFICATE = ("原因：网站的证书不被信任、已过期或不属于本站。常见原因：电脑的日期和时间不对；"
                   "系统的根证书太旧；杀毒软件或公司网络在检查 HTTPS 连接，而系统不信任它的证书。\n")
WHY_REDIRECT_TO_HTTP = "原因：网站把请求转到了不加密的 http 地址，为了安全没有跟随。\n"
WHY_TIMED_OUT_5 = "原因：网站 5 秒内没有回应（超时），下次会等更久。\n"
WHY_REFUSED = "原因：网站拒绝了连接，网站可能暂时关闭了。\n"
WHY_BAD_RESPONSE = "原因：网站的回应不完整或有误（也可能是重定向太多）。\n"
# A proxy set, and curl's account cannot tell whether it or the site failed.
WHY_REFUSED_OR_PROXY = "原因：无法连接网站或代理服务器，请检查代理设置；网站也可能暂时关闭了。\n"
WHY_TIMED_OUT_5_OR_PROXY = "原因：网站或代理服务器 5 秒内没有回应（超时），下次会等更久。\n"
WHY_BAD_RESPONSE_OR_PROXY = "原因：网站或代理服务器的回应不完整或有误（也可能是重定向太多）。\n"
WHY_PROXY_CERTIFICATE = "原因：代理服务器的证书不被信任，为了安全没有通过它连接。请检查代理设置。\n"
WHY_PROXY_PASSWORD = "原因：代理服务器要求用户名和密码。\n"
TIME_TAKEN = re.compile(r"下载完成！耗时: (\d+\.\d+) 秒")

OPTIONS = None  # set in main
PORT = None
EXE = None
CERTS = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def build():
    """Builds quenlow for the test site, trusting its CA alone; returns the
    executable's path."""
    global PORT, CERTS
    PORT = free_port()
    CERTS = os.path.join(OPTIONS.work, "certs")
    shutil.rmtree(CERTS, ignore_errors=True)
    test_site.make_certs(CERTS)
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
    subprocess.run(["cmake", "-S", OPTIONS.source, "-B", build_dir, *generator, *toolchain,
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DQUENLOW_TESTS=OFF",
                    "-DQUENLOW_BENCH=OFF", "-DSITE_HOST=%s:%d" % (OPTIONS.host, PORT),
                    "-DCA_BUNDLE=" + ca_bundle, *OPTIONS.cmake_arg],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "2", "--target", "quenlow"],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "quenlow.exe" if OPTIONS.toolchain else "quenlow")


def under_wine():
    return bool(OPTIONS.exe_runner)


class Site:
    """The test site on the port the program was built for."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-I", test_site.__file__, "serve", "--certs", CERTS,
             "--port", str(PORT), "--stop-on-eof", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.process.stdout.readline()  # the main port: bound from here on

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def root():
    return "https://%s:%d" % (OPTIONS.host, PORT)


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
    return out + "\n\n下载完成！耗时: 0.00 秒\n请按任意键退出......\n"


class Run:
    def __init__(self, stdin, cwd, env=None, args=(), program=None):
        start = time.monotonic()
        result = subprocess.run([*(program or [*OPTIONS.exe_runner, EXE]), *args],
                                input=stdin.encode(), cwd=cwd, capture_output=True, timeout=120,
                                env=env)
        self.seconds = time.monotonic() - start
        self.status = result.returncode
        self.raw = result.stdout.decode()
        match = TIME_TAKEN.search(self.raw)
        self.taken = float(match.group(1)) if match else None
        self.out = TIME_TAKEN.sub("下载完成！耗时: 0.00 秒", self.raw)
        self.stderr = result.stderr.decode()


class SiteTest(unittest.TestCase):
    """A test with a folder of its own for the book and, once served, the test site."""

    DIR_PREFIX = "quenlow_e2e_"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.DIR_PREFIX)
        self.site = None

    def tearDown(self):
        if self.site:
            self.site.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def serve(self, *options):
        self.site = Site(*options)


class PipedRunTest(SiteTest):
    def run_program(self, stdin):
        return Run(stdin, self.dir)

    def book_file(self, key):
        with open(os.path.join(self.dir, expected(key, "file_name").decode()), "rb") as f:
            return f.read()

    def test_whole_run_is_exact(self):
        self.serve()
        for key in ("1_1", "12_3", "1_8"):
            with self.subTest(key=key):
                run = self.run_program("%s/%s/\nkk" % (root(), key))
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.out, expected_dialogue(key))
                self.assertEqual(self.book_file(key), expected(key, "book"))
                self.assertNotIn("\x1b", run.raw)  # no title sequence into a pipe
                self.assertLess(run.taken, run.seconds + 0.01)

    def test_links_in_every_form_a_page_writes_them(self):
        # Relative, "./", "../", absolute and "//host/..." links lead to the
        # same pages as links from the site's root, and print the same addresses.
        self.serve("--link-forms")
        run = self.run_program("%s/1_8/\nkk" % root())
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue("1_8"))
        self.assertEqual(self.book_file("1_8"), expected("1_8", "book"))

    def test_version_and_help_answer_and_any_other_argument_is_ignored(self):
        with open(os.path.join(OPTIONS.source, "CMakeLists.txt")) as f:
            version = re.search(r"project\(quenlow VERSION ([0-9.]+)", f.read()).group(1)
        site = "%s:%d" % (OPTIONS.host, PORT)
        run = Run("", self.dir, args=["--version"])
        # The site it is built for: two builds for two sites are told apart.
        self.assertEqual((run.status, run.out), (0, "Quenlow %s (%s)\n" % (version, site)))
        package = "quenlow-%s-%d" % (OPTIONS.host.lower(), PORT)
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                run = Run("", self.dir, args=[option])
                self.assertEqual(run.status, 0)
                # In Chinese, then in English, the same on both builds.
                chinese, english = run.out.split("\n\nUsage: quenlow [--version | --help]\n\n")
                self.assertTrue(chinese.startswith("用法：quenlow [--version | --help]\n\n"), run.out)
                self.assertIn("格式为 %s/**_*****/，\n" % root(), chinese)
                self.assertIn("of the form %s/**_*****/, " % root(), english)
                for part in (chinese, english):
                    for named in ("/usr/share/doc/%s/使用说明.txt" % package, "man quenlow",
                                  "man -L zh_CN quenlow", "130", "https_proxy", "Windows"):
                        self.assertIn(named, part)
                self.assertIn("退出状态：0", chinese)
                self.assertIn("Exit status: 0", english)
                self.assertTrue(english.endswith("(Chinese).\n"), english)
        self.assertEqual(os.listdir(self.dir), [])
        # A file dropped onto the program starts the dialogue as if none were.
        self.serve()
        run = Run("%s/1_1/\nkk" % root(), self.dir, args=[os.path.join(self.dir, "书.txt")])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue("1_1"))

    def test_empty_book_leaves_an_empty_file(self):
        self.serve()
        run = self.run_program("%s/1_0/\nkk" % root())
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue("1_0"))
        self.assertEqual(self.book_file("1_0"), b"")

    def test_rejected_addresses_and_a_title_with_path_characters(self):
        self.serve()
        url = "%s/99_2/" % root()
        bad = ["", url + " ", url.replace("https", "http"), url + "?x", url[:-1]]
        run = self.run_program("\n".join(bad + [url]) + "\r\nkk")
        self.assertEqual(run.status, 0, run.stderr)
        rejected = PROMPT + "输入的链接不合法，请重新输入！\n"
        self.assertEqual(run.out, expected_dialogue("99_2").replace(
            banner(), banner() + rejected * len(bad), 1))
        self.assertEqual(os.listdir(self.dir), [expected("99_2", "file_name").decode()])
        self.assertNotIn("/", expected("99_2", "file_name").decode())
        self.assertEqual(self.book_file("99_2"), expected("99_2", "book"))

    def test_failed_request_is_retried_after_five_seconds(self):
        self.serve("--fault", "/1_2/2.html=cut:1")
        run = self.run_program("%s/1_2/\nkk" % root())
        self.assertEqual(run.status, 0, run.stderr)
        text2 = "2/2 " + chapters("1_2")[1][1]
        want = expected_dialogue("1_2")
        at = want.index("\n", want.index(text2)) + 1
        self.assertEqual(run.out, want[:at] + REQUEST_FAILED + WHY_BAD_RESPONSE + want[at:])
        self.assertGreaterEqual(run.seconds, 5.0)
        self.assertGreaterEqual(run.taken, 5.0)
        self.assertEqual(self.book_file("1_2"), expected("1_2", "book"))

    def test_site_features_a_browser_would_handle(self):
        cases = [
            ("cookie", ["--require-cookie"]),
            ("gzip", ["--fault", "/1_3/*=gzip"]),
            ("brotli", ["--fault", "/1_3/*=br"]),
            ("redirect", ["--fault", "/1_3/*=redirect-once"]),
            ("declared gbk", ["--fault", "/1_3/*=gbk"]),
        ]
        for name, options in cases:
            with self.subTest(name):
                # quenlow.exe's libcurl has zlib but no brotli decoder: it never asks for br.
                if under_wine() and name == "brotli":
                    self.skipTest("quenlow.exe does not decode brotli")
                self.serve(*options)
                run = self.run_program("%s/1_3/\nkk" % root())
                self.site.stop()
                self.site = None
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.out, expected_dialogue("1_3"))
                self.assertEqual(self.book_file("1_3"), expected("1_3", "book"))

    def test_end_of_input_before_an_address(self):
        self.serve()
        for stdin in ("", "not a link\n"):
            with self.subTest(stdin=stdin):
                run = self.run_program(stdin)
                self.assertEqual(run.status, 1)
                self.assertIn("输入已结束", run.out)
                self.assertNotIn("解析中", run.out)
                self.assertEqual(os.listdir(self.dir), [])

    def test_closed_standard_output_loses_only_the_screen_text(self):
        # Started as `quenlow >&-`: nothing else may take descriptor 1 (a socket
        # of the HTTP session would fill up and hang the run, or get the text).
        self.serve()
        key = "1_400"
        result = subprocess.run([*OPTIONS.exe_runner, EXE], input=("%s/%s/\nkk" % (root(), key)).encode(),
                                cwd=self.dir, stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1),
                                timeout=90)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(self.book_file(key), expected(key, "book"))
        self.assertEqual(result.stderr, b"")

    def test_page_without_its_markup(self):
        # The table of contents is busy once; chapter 1 never has its text.
        self.serve("--fault", "/1_2/=nocontent:1", "--fault", "/1_2/1.html=nocontent")
        run = self.run_program("%s/1_2/\nkk" % root())
        self.assertEqual(run.status, 1)
        self.assertEqual(run.out.count("目录页中没有找到书名或章节列表"), 1)
        self.assertEqual(run.out.count("章节页中没有找到正文"), 2)
        title1 = chapters("1_2")[0][1]
        self.assertTrue(run.out.endswith(
            "以下章节没有获取到正文，文件中只有标题：\n%s %s/1_2/1.html\n请按任意键退出......\n"
            % (title1, root())), run.out)
        book = expected("1_2", "book").decode()
        self.assertEqual(self.book_file("1_2").decode(),
                         title1 + "\r\n" + book[book.index(chapters("1_2")[1][1]):])


    def test_busy_site_is_not_blamed_on_the_link(self):
        # 503 without Retry-After on every attempt at the table of contents.
        self.serve("--fault", "/1_2/=503")
        run = self.run_program("%s/1_2/\nkk" % root())
        self.assertEqual(run.status, 1)
        self.assertEqual(run.out, banner() + PROMPT + "解析中，请稍后......\n" +
                         "网站繁忙，稍后重新获取目录页...\n" * 2 +
                         "网站繁忙，暂时无法获取目录页，请稍后再试： %s/1_2/\n" % root() +
                         "请按任意键退出......\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_server_error_is_not_blamed_on_the_link(self):
        self.serve("--fault", "/1_2/=500")
        run = self.run_program("%s/1_2/\nkk" % root())
        self.assertEqual(run.status, 1)
        self.assertEqual(run.out, banner() + PROMPT + "解析中，请稍后......\n" +
                         "网站返回了错误（代码 500），稍后重新获取目录页...\n" * 2 +
                         "网站返回了错误（代码 500），无法获取目录页，请稍后再试： %s/1_2/\n"
                         % root() + "请按任意键退出......\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_old_book_survives_a_run_cut_short(self):
        # Last time's book had 30 chapters; now there are 40. This run is killed
        # while chapter 20 hangs, then the next run completes.
        key = "1_40"
        book = expected(key, "book")
        titles = [title.encode() for _, title in chapters(key)]
        old = book[:book.index(titles[30])]
        path = os.path.join(self.dir, expected(key, "file_name").decode())
        with open(path, "wb") as f:
            f.write(old)
        self.serve("--fault", "/%s/20.html=hang" % key)
        program = subprocess.Popen([*OPTIONS.exe_runner, EXE], cwd=self.dir,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            program.stdin.write(("%s/%s/\nkk" % (root(), key)).encode())
            program.stdin.close()
            out = b""
            deadline = time.monotonic() + 60
            while b"\n20/40 " not in out and time.monotonic() < deadline:
                if select.select([program.stdout], [], [], 0.5)[0]:
                    chunk = os.read(program.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    out += chunk
            self.assertIn(b"\n20/40 ", out)
            time.sleep(0.3)  # into the hanging request
        finally:
            program.kill()
            program.wait(timeout=30)
            program.stdout.close()
        with open(path, "rb") as f:
            self.assertEqual(f.read(), old)
        with open(path + ".part", "rb") as f:
            self.assertEqual(f.read(), book[:book.index(titles[19])])  # chapters 1 to 19

        self.site.stop()
        self.serve()
        run = self.run_program("%s/%s/\nkk" % (root(), key))
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue(key))
        self.assertEqual(self.book_file(key), book)
        self.assertEqual(os.listdir(self.dir), [os.path.basename(path)])

LINK_INVALID = "输入的链接不合法，请重新输入！\n"
INPUT_ENDED = "\n输入已结束，未得到小说链接，程序退出。\n"


def sanitized():
    return any(arg.startswith("-DQUENLOW_SANITIZE=") and arg.split("=", 1)[1].upper() in
               ("ON", "1", "TRUE", "YES") for arg in OPTIONS.cmake_arg)


class LongInputLineTest(unittest.TestCase):
    """A line longer than any address is read to its end in bounded memory and
    rejected like any other; what follows it is read as usual.

    Natively the program runs under an address-space limit far below the line's
    size (sanitizers reserve their shadow memory up front: there, and under
    Wine, its peak resident size is held to a bound instead).
    """

    LINE_MIB = 200
    # Address space for the whole run, TLS and all; the line alone is 200 MiB.
    ADDRESS_SPACE_MIB = 96
    PEAK_RSS_MIB = 96

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quenlow_line_")
        self.site = Site()

    def tearDown(self):
        self.site.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_fed(self, head, mib, tail):
        """Runs the program on `head`, then `mib` MiB of "x" without a line break,
        then `tail`; returns (exit status, output, peak resident KiB)."""
        limit = not sanitized() and not under_wine()

        def limit_address_space():
            if limit:
                size = self.ADDRESS_SPACE_MIB << 20
                resource.setrlimit(resource.RLIMIT_AS, (size, size))

        program = subprocess.Popen([*OPTIONS.exe_runner, EXE], cwd=self.dir, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=limit_address_space)

        def feed():
            chunk = b"x" * (1 << 20)
            try:
                program.stdin.write(head.encode())
                for _ in range(mib):
                    program.stdin.write(chunk)
                program.stdin.write(tail.encode())
                program.stdin.close()
            except BrokenPipeError:
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        out = program.stdout.read()
        _, status, usage = os.wait4(program.pid, 0)
        program.returncode = os.waitstatus_to_exitcode(status)
        feeder.join()
        program.stdout.close()
        return program.returncode, TIME_TAKEN.sub("下载完成！耗时: 0.00 秒", out.decode()), usage.ru_maxrss

    def test_endless_line_then_end_of_input(self):
        status, out, peak_kib = self.run_fed("", self.LINE_MIB, "")
        self.assertEqual(status, 1)
        self.assertEqual(out, banner() + PROMPT + LINK_INVALID + PROMPT + INPUT_ENDED)
        self.assertLess(peak_kib, self.PEAK_RSS_MIB << 10)
        self.assertEqual(os.listdir(self.dir), [])

    def test_long_lines_then_an_address(self):
        # The first begins with a valid address: what is kept of it must not pass.
        url = "%s/1_3/" % root()
        status, out, peak_kib = self.run_fed(url, 64, "\r\n" + "y" * 100000 + "\n" + url + "\nkk")
        self.assertEqual(status, 0)
        self.assertEqual(out, expected_dialogue("1_3").replace(
            banner(), banner() + (PROMPT + LINK_INVALID) * 2, 1))
        self.assertLess(peak_kib, self.PEAK_RSS_MIB << 10)
        with open(os.path.join(self.dir, expected("1_3", "file_name").decode()), "rb") as f:
            self.assertEqual(f.read(), expected("1_3", "book"))

class FirstCommandTest(unittest.TestCase):
    """scripts/start.sh on a fresh clone in a terminal (tmux), as a newcomer runs
    it: the sample site's block before the banner, a whole book from the
    address it gives, saved in the clone's books/ with git status clean, the
    terminal's own title back after the run and after Ctrl-C, no program left
    reading the terminal after SIGKILL, two at once, and no site left running.
    Native only: start.sh builds for Linux. One clone, built once, for all.
    """

    SHELL_TITLE = "shell title"
    SHELL = ("env -i TERM=screen PATH=/usr/bin:/bin HOME=%s bash --norc --noprofile"
             % shlex.quote(os.environ.get("HOME", "/")))
    BLOCK = re.compile(
        r"Building quenlow for the local sample site \(a minute or two the first time\)\.\.\.\n"
        r"正在为本机的示例网站构建 quenlow（第一次需要一两分钟）\.\.\.\n"
        r"This is the sample site: a local test site with a sample book, not the novel site\.\n"
        r"Type this address when asked:  (https://127\.0\.0\.1:(\d+)/8_120/)\n"
        r"The book is saved in (\S+)/\n"
        r"To build for the real site:    (\S+) -DSITE_HOST=<host name of the novel site>\n"
        r"这是示例网站：本机上的一个测试网站，只有一本示例书，不是真正的小说网站。\n"
        r"程序要求输入链接时，请输入：  \1\n"
        r"书会保存在 \3/\n"
        r"为真正的小说网站构建：        \4 -DSITE_HOST=<小说网站的域名>\n"
        r"\n"
        r"请务必输入格式为https://127\.0\.0\.1:\2/\*\*_\*\*\*\*\*/的小说目录链接，否则将无法正常解析\n")

    servers = itertools.count()

    @classmethod
    def setUpClass(cls):
        cls.dir = None
        if under_wine():
            raise unittest.SkipTest("start.sh builds and runs the native program")
        if not shutil.which("tmux") or not shutil.which("git"):
            raise unittest.SkipTest("needs tmux and git")
        if subprocess.run(["git", "-C", OPTIONS.source, "rev-parse", "HEAD"],
                          capture_output=True).returncode != 0:
            raise unittest.SkipTest("the source is not a git checkout")
        cls.dir = tempfile.mkdtemp(prefix="quenlow_start_")
        cls.clone = os.path.join(cls.dir, "clone")
        subprocess.run(["git", "clone", "-q", OPTIONS.source, cls.clone], check=True)
        cls.books = os.path.join(cls.clone, "books")
        cls.elsewhere = os.path.join(cls.dir, "elsewhere")
        os.mkdir(cls.elsewhere)
        cls.start_sh = os.path.join(cls.clone, "scripts", "start.sh")

    @classmethod
    def tearDownClass(cls):
        if cls.dir:
            shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        # A server of its own for each test: kill-server returns before the
        # last test's server has gone, and a new session of the same name on
        # the same socket would then be refused.
        self.socket = os.path.join(self.dir, "tmux-%s.sock" % next(self.servers))
        self.session = "quenlow_start_%d" % os.getpid()
        self.tmux("new-session", "-d", "-s", self.session, "-x", "200", "-y", "50",
                  self.SHELL)

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True).stdout.decode()

    def keys(self, *keys, pane=None):
        self.tmux("send-keys", "-t", pane or self.session, *keys)

    def screen(self, pane=None):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", pane or self.session)

    def title(self):
        return self.tmux("display-message", "-p", "-t", self.session, "#{pane_title}").strip()

    def wait_for(self, text, timeout=60, pane=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen(pane)
            if text in screen:
                return screen
            time.sleep(0.1)
        self.fail("%r never appeared on the screen:\n%s" % (text, self.screen(pane)))

    def start(self, pane=None, wait=True):
        """Runs start.sh from another folder; returns the sample address and its port."""
        self.keys("clear", "Enter", pane=pane)
        time.sleep(0.5)
        self.tmux("clear-history", "-t", pane or self.session)
        self.keys("cd %s; %s; echo exit=$?" % (shlex.quote(self.elsewhere),
                                                 shlex.quote(self.start_sh)), "Enter", pane=pane)
        return self.started(pane) if wait else None

    def started(self, pane=None):
        # A fresh clone builds first: minutes on a busy machine.
        screen = self.wait_for(PROMPT.rstrip(), timeout=900, pane=pane)
        block = self.BLOCK.search(screen)
        self.assertIsNotNone(block, screen)
        # Nothing between the command line and the block, and the banner right after.
        command_end = screen.index("\n", screen.index("echo exit=$?")) + 1
        self.assertEqual(block.start(), command_end, screen)
        self.assertEqual(block.group(3), self.books)
        self.assertEqual(block.group(4), self.start_sh)
        return block.group(1), int(block.group(2))

    def assert_clean_tree(self):
        status = subprocess.run(["git", "-C", self.clone, "status", "--porcelain", "--ignored=no"],
                                check=True, capture_output=True).stdout.decode()
        self.assertEqual(status, "")

    def assert_site_gone(self, port):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) != 0:
                    return
            time.sleep(0.1)
        self.fail("the sample site still answers on port %d" % port)

    def test_sample_book_from_the_first_command_and_the_title_given_back(self):
        self.keys("printf '\\033]2;%s\\033\\\\'" % self.SHELL_TITLE, "Enter")
        deadline = time.monotonic() + 10
        while self.title() != self.SHELL_TITLE and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.title(), self.SHELL_TITLE)

        address, port = self.start()
        self.assertEqual(self.title(), APP_TITLE)
        self.keys(address, "Enter")
        self.wait_for("请按任意键开始下载......")
        self.keys("-l", "q")
        self.wait_for("请按任意键退出......", timeout=120)
        self.assertEqual(self.title(), "[100.0%]" + APP_TITLE)
        self.keys("-l", "q")
        self.wait_for("exit=0")
        self.assertEqual(self.title(), self.SHELL_TITLE)
        book = os.path.join(self.books, expected("8_120", "file_name").decode())
        with open(book, "rb") as f:
            self.assertEqual(f.read(), expected("8_120", "book"))
        self.assertEqual(os.listdir(self.elsewhere), [])
        self.assert_clean_tree()
        self.assert_site_gone(port)

        # Ctrl-C at the key prompt: the title comes back all the same.
        address, port = self.start()
        self.assertEqual(self.title(), APP_TITLE)
        self.keys(address, "Enter")
        self.wait_for("请按任意键开始下载......")
        self.keys("C-c")
        deadline = time.monotonic() + 10
        while self.title() != self.SHELL_TITLE and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.title(), self.SHELL_TITLE)
        self.assert_site_gone(port)
        self.assertEqual(os.listdir(self.books), [os.path.basename(book)])

    def test_killed_or_two_at_once(self):
        # Killed at the prompt with SIGKILL: the shell reads its next line itself.
        _, port = self.start()
        shell = int(self.tmux("display-message", "-p", "-t", self.session, "#{pane_pid}"))
        with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
            (child,) = f.read().split()
        os.kill(int(child), signal.SIGKILL)
        self.wait_for("exit=137")
        self.keys("echo $((6 * 7))shell", "Enter")
        self.wait_for("42shell")
        self.assertNotIn("输入的链接不合法", self.screen())
        self.assert_site_gone(port)

        # Two at once, each with its own site, both ended at the prompt.
        first = self.tmux("display-message", "-p", "-t", self.session, "#{pane_id}").strip()
        second = self.tmux("new-window", "-d", "-P", "-F", "#{pane_id}", "-t", self.session,
                           self.SHELL).strip()
        for pane in (first, second):
            self.start(pane, wait=False)
        ports = [self.started(pane)[1] for pane in (first, second)]
        self.assertNotEqual(ports[0], ports[1])
        for pane in (first, second):
            self.keys("C-d", pane=pane)
            self.wait_for("exit=1", pane=pane)
        for port in ports:
            self.assert_site_gone(port)
        self.assert_clean_tree()


class StartScriptOptionsTest(unittest.TestCase):
    """scripts/start.sh takes -DNAME=VALUE and its own --help alone: --help shows
    its usage and anything else is refused in one line, before anything is
    installed or built. On a fresh clone of its own. Native only."""

    @classmethod
    def setUpClass(cls):
        cls.dir = None
        if under_wine():
            raise unittest.SkipTest("start.sh builds and runs the native program")
        if not shutil.which("git"):
            raise unittest.SkipTest("needs git")
        if subprocess.run(["git", "-C", OPTIONS.source, "rev-parse", "HEAD"],
                          capture_output=True).returncode != 0:
            raise unittest.SkipTest("the source is not a git checkout")
        cls.dir = tempfile.mkdtemp(prefix="quenlow_start_options_")
        cls.clone = os.path.join(cls.dir, "clone")
        subprocess.run(["git", "clone", "-q", OPTIONS.source, cls.clone], check=True)
        cls.tree = sorted(os.listdir(cls.clone))

    @classmethod
    def tearDownClass(cls):
        if cls.dir:
            shutil.rmtree(cls.dir, ignore_errors=True)

    def start_sh(self, *args):
        result = subprocess.run([os.path.join(self.clone, "scripts", "start.sh"), *args],
                                cwd=self.dir, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        # Nothing built, no book folder, no sample site's certificates.
        self.assertEqual(sorted(os.listdir(self.clone)), self.tree)
        return result

    def test_help_shows_the_usage_and_builds_nothing(self):
        for option in ("--help", "-h"):
            for args in ([option], ["-DSITE_HOST=www.example.cn", option]):
                with self.subTest(args=args):
                    result = self.start_sh(*args)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertTrue(result.stdout.startswith(
                        "Usage: scripts/start.sh [-DSITE_HOST=<host>] [-DNAME=VALUE ...]\n"
                        "用法：scripts/start.sh [-DSITE_HOST=<网站域名>] [-DNAME=VALUE ...]\n"),
                        result.stdout)

    def test_anything_else_is_refused_in_one_line(self):
        # cmake's own options (which would skip the build or configure another
        # folder), a word, an option without its value.
        for args in (["--version"], ["--frobnicate"], ["-G", "Ninja"], ["-B/tmp/elsewhere"],
                     ["sample"], ["-D", "SITE_HOST=a.cn"], ["-DSITE_HOST"], ["-D=1"],
                     ["-DCMAKE_BUILD_TYPE=Debug", "--trace"]):
            with self.subTest(args=args):
                result = self.start_sh(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                wrong = [a for a in args if not re.match(r"^-D[^=]+=", a)][0]
                self.assertEqual(result.stderr,
                                 "start.sh: unknown argument: %s (scripts/start.sh --help shows "
                                 "what it takes; 不认识的参数)\n" % wrong)


class TerminalTest(unittest.TestCase):
    """The program in a real terminal (tmux): window title, single key, no echo.

    Under Wine this is Wine's console drawing on the terminal: what Windows
    shows is not proven, only that the console calls work and the text is right.
    """

    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="quenlow_tty_")
        self.site = Site()
        self.session = "quenlow_e2e_%d" % os.getpid()
        self.socket = None
        self.open_shell("bash --norc --noprofile")
        self.program = " ".join(shlex.quote(word) for word in OPTIONS.exe_runner + [EXE])

    def open_shell(self, shell):
        """A terminal of 200 x 50 with a clean environment, running `shell`."""
        if self.socket:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        # A server of its own each time: the one just killed may still hold its socket.
        self.servers = getattr(self, "servers", 0) + 1
        self.socket = os.path.join(self.dir, "tmux%d.sock" % self.servers)
        # Wine's console draws in the terminal's character set: it needs a UTF-8 locale.
        wine_env = "LANG=C.UTF-8 HOME=%s " % shlex.quote(os.environ["HOME"]) if under_wine() else ""
        self.tmux("new-session", "-d", "-s", self.session, "-x", "200", "-y", "50",
                  "env -i TERM=screen PATH=/usr/bin:/bin %s%s" % (wine_env, shell))

    def start(self, before=""):
        """Runs the program in the shell, the terminal settings saved around it."""
        self.shell("PS1='$ '; cd %s; stty -g > before; %s%s; echo exit=$?; stty -g > after"
                   % (self.dir, before, self.program))

    def shell(self, line):
        self.tmux("send-keys", "-t", self.session, line, "Enter")

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        self.site.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True).stdout.decode()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-", "-t", self.session)

    def title(self):
        return self.tmux("display-message", "-p", "-t", self.session, "#{pane_title}").strip()

    def wait_for(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.05)
        self.fail("%r never appeared on the screen:\n%s" % (text, self.screen()))

    def settings_file(self, name):
        path = os.path.join(self.dir, name)
        deadline = time.monotonic() + 10
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.1)
        with open(path) as f:
            return f.read()

    def test_title_single_key_no_echo_and_terminal_restored(self):
        self.start()
        self.wait_for(PROMPT.rstrip())  # a trailing blank is not always a drawn cell
        self.assertEqual(self.title(), APP_TITLE)
        self.tmux("send-keys", "-t", self.session, "%s/1_3/" % root(), "Enter")
        self.wait_for("请按任意键开始下载......")
        time.sleep(0.3)
        self.assertFalse(os.path.exists(os.path.join(self.dir, expected("1_3", "file_name").decode())))
        self.tmux("send-keys", "-t", self.session, "-l", "q")  # one key, no Enter
        screen = self.wait_for("请按任意键退出......")
        self.assertIn(expected("1_3", "1").decode().split("\n")[2], screen)  # starts with U+3000
        self.assertEqual(self.title(), "[100.0%]" + APP_TITLE)
        after_prompt = screen[screen.index("请按任意键开始下载......"):]
        self.assertNotIn("q", after_prompt.splitlines()[1])
        self.tmux("send-keys", "-t", self.session, "Up")  # an arrow key: several bytes
        screen = self.wait_for("exit=0")
        self.assertNotIn("[A", screen)
        self.wait_for("$ ")
        self.assertEqual(self.settings_file("after"), self.settings_file("before"))

    def still_waiting(self, not_yet):
        """The program waits: after a while nothing past the prompt has come."""
        time.sleep(0.5)
        screen = self.screen()
        self.assertNotIn(not_yet, screen)
        self.assertNotRegex(screen, r"exit=\d")

    def test_non_blocking_terminal_still_waits_at_every_prompt(self):
        # An earlier program left the terminal's open file non-blocking; the
        # shell shares it with the program.
        self.start("python3 -c 'import fcntl, os; "
                   "fcntl.fcntl(0, fcntl.F_SETFL, fcntl.fcntl(0, fcntl.F_GETFL) | os.O_NONBLOCK)'; ")
        self.wait_for(PROMPT.rstrip())
        if not under_wine():
            self.assertTrue(self.program_input_non_blocking())
        self.still_waiting("输入已结束")
        self.shell("%s/1_3/" % root())
        self.wait_for("请按任意键开始下载......")
        self.still_waiting("1/3 ")
        self.tmux("send-keys", "-t", self.session, "-l", "q")
        self.wait_for("请按任意键退出......")
        self.still_waiting("never shown")
        self.tmux("send-keys", "-t", self.session, "-l", "q")
        self.wait_for("exit=0")
        self.assertEqual(self.book_file(), expected("1_3", "book"))

    def test_ctrl_z_at_the_key_prompt_gives_the_shell_its_terminal_back(self):
        if under_wine():
            self.skipTest("a Windows console has no job control: Ctrl-Z is a key there")
        # bash puts its own terminal settings back when a job stops, dash does
        # not: only dash shows what the stopped program left behind.
        for shell in ("bash --norc --noprofile", "dash -i"):
            with self.subTest(shell=shell):
                if not shell.startswith("bash"):
                    self.open_shell(shell)
                for name in ("before", "stopped", "after"):
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
                for name in os.listdir(self.dir):
                    if name.endswith(".txt"):
                        os.remove(os.path.join(self.dir, name))
                self.ctrl_z_then_fg()

    def wait_for_title(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while self.title() != title and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.title(), title)

    def ctrl_z_then_fg(self):
        shell_title = "shell title"
        self.shell("printf '\\033]2;%s\\033\\\\'" % shell_title)
        self.wait_for_title(shell_title)
        self.shell("PS1='$ '; cd %s; stty -g > before; %s" % (self.dir, self.program))
        self.wait_for(PROMPT.rstrip())
        self.shell("%s/1_3/" % root())
        self.wait_for("请按任意键开始下载......")
        self.wait_for_key_mode(True)
        self.assertEqual(self.title(), APP_TITLE)
        self.tmux("send-keys", "-t", self.session, "C-z")
        self.wait_for("Stopped")
        # Stopped, the shell has its terminal and its title back.
        self.wait_for_title(shell_title)
        self.shell("stty -g > stopped")
        self.assertEqual(self.settings_file("stopped"), self.settings_file("before"))
        self.shell("fg")
        # The shell names the job once the line is taken: the key mode seen
        # from then on is the program's, not the shell's line editor's.
        self.wait_for("$ fg\n" + self.program.split()[0])
        self.wait_for_key_mode(True)
        # Continued: our title again, and the prompt shown again below the shell's lines.
        self.wait_for_title(APP_TITLE)
        deadline = time.monotonic() + 10
        while ("请按任意键开始下载......" not in self.screen().rsplit("$ fg\n", 1)[-1]
               and time.monotonic() < deadline):
            time.sleep(0.05)
        self.assertIn("请按任意键开始下载......", self.screen().rsplit("$ fg\n", 1)[-1])
        self.tmux("send-keys", "-t", self.session, "-l", "q")  # one key
        self.wait_for("请按任意键退出......")
        self.assertEqual(self.book_file(), expected("1_3", "book"))
        self.tmux("send-keys", "-t", self.session, "-l", "q")
        # Typed before the program is gone, the next line would be taken as the
        # rest of that key.
        deadline = time.monotonic() + 30
        while self.shell_children() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.shell("echo exit=$?; stty -g > after")
        self.wait_for("exit=0")
        self.assertEqual(self.settings_file("after"), self.settings_file("before"))

    def book_file(self):
        with open(os.path.join(self.dir, expected("1_3", "file_name").decode()), "rb") as f:
            return f.read()

    def wait_for_key_mode(self, on, timeout=30):
        tty = self.tmux("display-message", "-p", "-t", self.session, "#{pane_tty}").strip()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            settings = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True).stdout.decode()
            if ("-icanon" in settings.split()) == on:
                return
            time.sleep(0.05)
        self.fail("the terminal never went %s key mode" % ("into" if on else "out of"))

    def shell_children(self):
        """Process ids of the programs the shell runs (from /proc)."""
        shell = self.tmux("display-message", "-p", "-t", self.session, "#{pane_pid}").strip()
        with open("/proc/%s/task/%s/children" % (shell, shell)) as f:
            return f.read().split()

    def program_input_non_blocking(self):
        """Whether the program's standard input is open non-blocking (from /proc)."""
        for pid in self.shell_children():
            with open("/proc/%s/fdinfo/0" % pid) as f:
                for line in f:
                    if line.startswith("flags:"):
                        return int(line.split()[1], 8) & os.O_NONBLOCK != 0
        self.fail("no program found under the shell")


class NetworkTest(SiteTest):
    """What the site sees of the program's requests, and sites that defend themselves."""

    DIR_PREFIX = "quenlow_e2e_net_"

    def run_program(self, key):
        return Run("%s/%s/\nkk" % (root(), key), self.dir)

    def site_text(self, path):
        context = ssl.create_default_context(cafile=os.path.join(CERTS, "ca.pem"))
        with urllib.request.urlopen("https://127.0.0.1:%d%s" % (PORT, path), context=context,
                                    timeout=10) as answer:
            return answer.read().decode()

    def assert_whole_book(self, run, key, dialogue=None):
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, dialogue or expected_dialogue(key))
        with open(os.path.join(self.dir, expected(key, "file_name").decode()), "rb") as f:
            self.assertEqual(f.read(), expected(key, "book"))

    def test_defended_site_gets_the_same_headers_on_every_request(self):
        self.serve("--defended")
        run = self.run_program("1_4")
        self.assert_whole_book(run, "1_4")
        requests = [block.split("\n") for block in self.site_text("/_headers").split("\n\n")
                    if block]
        self.assertEqual([r[0] for r in requests],
                         ["GET /1_4/"] + ["GET /1_4/%d.html" % i for i in range(1, 5)])
        with open(os.path.join(OPTIONS.source, "CMakeLists.txt")) as f:
            version = re.search(r"project\(quenlow VERSION ([0-9.]+)", f.read()).group(1)
        for request in requests:
            headers = dict(line.split(": ", 1) for line in request[1:])
            self.assertEqual(headers.pop("User-Agent"),
                             "Mozilla/5.0 (compatible; Quenlow/%s)" % version)
            self.assertEqual(headers.pop("Accept"), "text/html,application/xhtml+xml,*/*;q=0.8")
            self.assertEqual(headers.pop("Accept-Language"), "zh-CN,zh;q=0.9")
            # Nothing invented beyond those: the host, and the encodings it can undo.
            self.assertEqual(sorted(headers), ["Accept-Encoding", "Host"], request)
        if OPTIONS.show_headers:
            sys.stderr.write("\nheaders received (%s):\n%s\n" % (
                "Wine" if under_wine() else "native", "\n".join(requests[1][1:])))

    def test_busy_pages_are_fetched_again_no_sooner_than_asked_nor_than_the_usual_pause(self):
        # The index once with 503 and no wait asked; chapter 1 three times (more
        # than the attempts a page without its markup gets), two of them asking
        # for less than the usual pause, the last with a date.
        self.serve("--rate-limit", "/1_3/=seconds:0:1:503",
                   "--rate-limit", "/1_3/1.html=seconds:1:2",
                   "--rate-limit", "/1_3/1.html=date:2")
        run = self.run_program("1_3")
        # The reason, at each page's first failure, gives the wait in seconds.
        busy = REQUEST_FAILED + "原因：网站繁忙，N 秒后重试。\n"
        want = expected_dialogue("1_3", between=busy)
        at = want.index("\n", want.index("1/3 %s" % chapters("1_3")[0][1])) + 1
        want = want[:at] + busy + REQUEST_FAILED * 2 + want[at:]
        self.assertEqual(len(re.findall(r"原因：网站繁忙，[1-9]\d* 秒后重试。", run.out)), 2)
        run.out = re.sub(r"(原因：网站繁忙，)\d+( 秒后重试。)", r"\1N\2", run.out)
        self.assert_whole_book(run, "1_3", want)
        limited = [line.split() for line in self.site_text("/_rate_limit").splitlines()]
        self.assertEqual([entry[0] for entry in limited], ["/1_3/"] + ["/1_3/1.html"] * 3)
        for path, at, until, next_request in limited:
            self.assertNotEqual(next_request, "-", path)
            self.assertGreaterEqual(float(next_request),
                                    max(float(until), float(at) + RETRY_PAUSE_S), path)
            if OPTIONS.show_headers:
                sys.stderr.write("\n%s: asked for %.3f s, came back after %.3f s\n"
                                 % (path, float(until) - float(at), float(next_request) - float(at)))

    def test_cookie_flood(self):
        # Forty new cookies of 3.9 KB on every page: the jar keeps its bounds and
        # the requests stay small enough for the site to take.
        self.serve("--cookie-flood", "40:3900")
        run = self.run_program("1_30")
        self.assert_whole_book(run, "1_30")


# ---------------------------------------------------------------- proxies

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


class ForgingProxy:
    """Answers CONNECT, then speaks TLS itself with a certificate of a CA the
    program does not trust, and keeps whatever it reads inside the tunnel."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connects = 0
        self.received = b""
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(CERTS, "other_server.pem"),
                                     os.path.join(CERTS, "other_server.key"))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                try:
                    head = b""
                    while b"\r\n\r\n" not in head:
                        chunk = connection.recv(4096)
                        if not chunk:
                            break
                        head += chunk
                    if not head.startswith(b"CONNECT "):
                        continue
                    self.connects += 1
                    connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    with self.context.wrap_socket(connection, server_side=True) as tls:
                        self.received += tls.recv(65536)
                except (OSError, ssl.SSLError):
                    pass

    def stop(self):
        self.listener.close()


class MisbehavingProxy:
    """A proxy that fails in one way: "silent" takes the connection and never
    answers, "garbage" answers what is no HTTP, "close" closes after reading,
    "untrusted" is an https:// proxy whose certificate is of a CA the program
    does not trust. It counts the connections it took."""

    def __init__(self, mode):
        self.mode = mode
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = 0
        self.held = []
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(CERTS, "other_server.pem"),
                                     os.path.join(CERTS, "other_server.key"))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            try:
                if self.mode == "silent":
                    self.held.append(connection)  # open, unanswered, until stop()
                    continue
                if self.mode == "untrusted":
                    connection.settimeout(10)
                    with self.context.wrap_socket(connection, server_side=True) as tls:
                        tls.recv(65536)
                    continue
                connection.settimeout(10)
                connection.recv(65536)
                if self.mode == "garbage":
                    connection.sendall(b"\x16\x03 no proxy speaks like this\r\n\r\n")
                connection.close()
            except (OSError, ssl.SSLError):
                connection.close()

    def address(self):
        scheme = "https" if self.mode == "untrusted" else "http"
        return "%s://127.0.0.1:%d" % (scheme, self.port)

    def stop(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class ProxyTestBase(SiteTest):
    """Real proxies on loopback, started for a test and stopped after it."""

    USER = "reader"
    # tinyproxy takes letters and digits only; microsocks gets one that must be
    # percent-encoded in the proxy's address.
    PASSWORD = "s3cretPw"
    SOCKS_PASSWORD = "p@ss:w0rd"
    ENCODED_SOCKS_PASSWORD = "p%40ss%3Aw0rd"

    assert_whole_book = NetworkTest.assert_whole_book

    def setUp(self):
        super().setUp()
        self.proxies = []

    def tearDown(self):
        for proxy in self.proxies:
            proxy.stop()
        super().tearDown()

    def start(self, proxy):
        self.proxies.append(proxy)
        return proxy

    def folder(self, name):
        path = os.path.join(self.dir, "..", os.path.basename(self.dir) + "_" + name)
        os.makedirs(path, exist_ok=True)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def program(self):
        """The command that runs the program under test."""
        return [*OPTIONS.exe_runner, EXE]

    def run_with(self, key, variables):
        return Run("%s/%s/\nkk" % (root(), key), self.dir, env=dict(os.environ, **variables),
                   program=self.program())

    def run_until_failed_attempt(self, key, variables):
        """Standard output up to the first failed attempt and its reason; the
        run is then killed."""
        program = subprocess.Popen(self.program(), cwd=self.dir,
                                   env=dict(os.environ, **variables), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = b""
        try:
            program.stdin.write(("%s/%s/\nkk" % (root(), key)).encode())
            program.stdin.close()
            deadline = time.monotonic() + 30
            reason = re.compile((re.escape(REQUEST_FAILED) + "原因：[^\n]*\n").encode())
            while not reason.search(out) and time.monotonic() < deadline:
                if select.select([program.stdout], [], [], 0.5)[0]:
                    chunk = os.read(program.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    out += chunk
        finally:
            program.kill()
            program.wait(timeout=30)
            program.stdout.close()
        return out.decode()

    def path(self, key):
        return os.path.join(self.dir, expected(key, "file_name").decode())


class ProxyTest(ProxyTestBase):
    """The reader's proxy from the variables curl and wget read, each proxy's
    own log showing the tunnel."""

    DIR_PREFIX = "quenlow_e2e_proxy_"

    def setUp(self):
        if under_wine():
            self.skipTest("quenlow.exe takes Windows's proxy settings (WineProxyTest)")
        super().setUp()

    def test_book_through_each_kind_of_proxy(self):
        site = "127.0.0.1:%d" % PORT
        http_secret = "%s:%s@" % (self.USER, self.PASSWORD)
        socks_secret = "%s:%s@" % (self.USER, self.ENCODED_SOCKS_PASSWORD)
        cases = [
            ("tinyproxy", lambda f: Tinyproxy(f), "https_proxy", "http://127.0.0.1:PORT"),
            ("tinyproxy, no scheme", lambda f: Tinyproxy(f), "HTTPS_PROXY", "127.0.0.1:PORT"),
            ("tinyproxy with a password", lambda f: Tinyproxy(f, (self.USER, self.PASSWORD)),
             "https_proxy", "http://" + http_secret + "127.0.0.1:PORT"),
            ("microsocks", lambda f: Microsocks(f, self.USER, self.SOCKS_PASSWORD), "all_proxy",
             "socks5://" + socks_secret + "127.0.0.1:PORT"),
            ("microsocks, the proxy resolves", lambda f: Microsocks(f, self.USER, self.SOCKS_PASSWORD),
             "ALL_PROXY", "socks5h://" + socks_secret + "127.0.0.1:PORT"),
        ]
        for name, make, variable, address in cases:
            with self.subTest(name):
                self.serve()
                proxy = self.start(make(self.folder(name.replace(" ", "_").replace(",", ""))))
                run = self.run_with("1_4", {variable: address.replace("PORT", str(proxy.port))})
                self.site.stop()
                self.site = None
                self.assert_whole_book(run, "1_4")
                # One connection carried the run (curl keeps it), through the proxy.
                self.assertEqual(proxy.tunnels(), [site], proxy.log())
                for secret in (self.PASSWORD, self.SOCKS_PASSWORD, self.ENCODED_SOCKS_PASSWORD):
                    self.assertNotIn(secret, run.raw + run.stderr)
                if OPTIONS.show_headers:
                    sys.stderr.write("\n%s log:\n%s" % (name, proxy.log()))
                os.remove(self.path("1_4"))

    def test_no_proxy_bypasses_the_proxy(self):
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        address = "http://127.0.0.1:%d" % proxy.port
        cases = [
            {"https_proxy": address, "no_proxy": "127.0.0.1"},
            {"all_proxy": address, "NO_PROXY": "example.com,127.0.0.1"},
            {"https_proxy": address, "no_proxy": "*"},
            # curl's own rules: address ranges, blanks, an empty lower-case name.
            {"https_proxy": address, "no_proxy": "127.0.0.0/8"},
            {"https_proxy": address, "no_proxy": "other.test 127.0.0.1"},
            {"https_proxy": address, "no_proxy": "", "NO_PROXY": "127.0.0.1"},
        ]
        for variables in cases:
            with self.subTest(variables):
                run = self.run_with("1_3", variables)
                self.assert_whole_book(run, "1_3")
                os.remove(self.path("1_3"))
        self.assertEqual(proxy.tunnels(), [])

    def test_empty_lower_case_variable_leaves_the_upper_case_one(self):
        # As curl reads them: an empty https_proxy is no proxy, HTTPS_PROXY is.
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        run = self.run_with("1_3", {"https_proxy": "",
                                    "HTTPS_PROXY": "http://127.0.0.1:%d" % proxy.port})
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels(), ["127.0.0.1:%d" % PORT], proxy.log())

    def test_each_failure_names_the_party_that_can_have_failed(self):
        # The site is down where curl goes direct, so only a reason that
        # blames the proxy alone would be untrue.
        tiny = self.start(Tinyproxy(self.folder("tinyproxy")))
        socks = self.start(Microsocks(self.folder("microsocks"), self.USER, self.SOCKS_PASSWORD))
        misbehaving = {mode: self.start(MisbehavingProxy(mode))
                       for mode in ("silent", "garbage", "close", "untrusted")}
        tiny_address = "http://127.0.0.1:%d" % tiny.port
        cases = [
            ("no_proxy as an address range", False,
             {"https_proxy": tiny_address, "no_proxy": "127.0.0.0/8"}, WHY_REFUSED_OR_PROXY),
            ("no_proxy with blanks", False,
             {"https_proxy": tiny_address, "no_proxy": "other.test 127.0.0.1"},
             WHY_REFUSED_OR_PROXY),
            ("no_proxy empty, NO_PROXY set", False,
             {"https_proxy": tiny_address, "no_proxy": "", "NO_PROXY": "127.0.0.1"},
             WHY_REFUSED_OR_PROXY),
            ("no answer to CONNECT", True,
             {"https_proxy": misbehaving["silent"].address()}, WHY_TIMED_OUT_5_OR_PROXY),
            ("garbage for CONNECT", True,
             {"https_proxy": misbehaving["garbage"].address()}, WHY_BAD_RESPONSE_OR_PROXY),
            ("closed on CONNECT", True,
             {"https_proxy": misbehaving["close"].address()}, WHY_BAD_RESPONSE_OR_PROXY),
            ("an https:// proxy's own certificate", True,
             {"https_proxy": misbehaving["untrusted"].address()}, WHY_PROXY_CERTIFICATE),
            ("SOCKS without a password", True,
             {"all_proxy": "socks5h://127.0.0.1:%d" % socks.port}, WHY_PROXY_PASSWORD),
            ("SOCKS with a wrong password", True,
             {"all_proxy": "socks5://%s:wrong@127.0.0.1:%d" % (self.USER, socks.port)},
             WHY_PROXY_PASSWORD),
        ]
        for name, site_up, variables, why in cases:
            with self.subTest(name):
                if site_up and not self.site:
                    self.serve()
                out = self.run_until_failed_attempt("1_3", variables)
                self.assertTrue(out.endswith("解析中，请稍后......\n" + REQUEST_FAILED + why), out)
                self.assertNotIn("wrong", out)
        # curl went direct wherever no_proxy said so; nothing reached the site
        # through a misbehaving proxy.
        self.assertNotIn("CONNECT 127.0.0.1:%d " % PORT, tiny.log())
        self.assertEqual(socks.tunnels(), [])
        for mode, proxy in misbehaving.items():
            self.assertGreaterEqual(proxy.connections, 1, mode)

    def test_failing_proxy_is_a_failed_attempt(self):
        self.serve()
        dead = free_port()
        forging = self.start(ForgingProxy())
        tiny = self.start(Tinyproxy(self.folder("tinyproxy"), (self.USER, self.PASSWORD)))
        socks = self.start(Microsocks(self.folder("microsocks"), self.USER, self.SOCKS_PASSWORD))
        proxy_password = "原因：代理服务器要求用户名和密码。\n"
        cases = [
            # curl cannot tell a refused proxy from a refused site (no_proxy is its call).
            ("refused", "http://127.0.0.1:%d" % dead, WHY_REFUSED_OR_PROXY),
            ("its own certificate", "http://127.0.0.1:%d" % forging.port, WHY_CERTIFICATE),
            ("no password for it", "http://127.0.0.1:%d" % tiny.port, proxy_password),
            # tinyproxy answers a wrong password with a refusal, not with 407.
            ("wrong password", "http://%s:wrong@127.0.0.1:%d" % (self.USER, tiny.port),
             "原因：代理服务器拒绝了这个请求。\n"),
            ("wrong SOCKS password", "socks5h://%s:wrong@127.0.0.1:%d" % (self.USER, socks.port),
             None),
        ]
        for name, address, why in cases:
            with self.subTest(name):
                out = self.run_until_failed_attempt("1_3", {"https_proxy": address})
                start = "解析中，请稍后......\n" + REQUEST_FAILED
                self.assertIn(start + "原因：", out)
                self.assertTrue(out.endswith(why) if why else "代理" in out[out.index(start):], out)
                self.assertNotIn("wrong", out)
                self.assertFalse(os.path.exists(self.path("1_3")))
        # The forged tunnel was opened, and not one byte of a request went into it.
        self.assertGreaterEqual(forging.connects, 1)
        self.assertEqual(forging.received, b"")
        # Both password cases asked tinyproxy, which opened nothing for them: the
        # wrong password twice, since the password goes only to a proxy that
        # asked for it (and said how).
        self.assertEqual(tiny.log().count("CONNECT 127.0.0.1:%d " % PORT), 3, tiny.log())
        self.assertEqual(tiny.tunnels(), [])
        self.assertEqual(socks.tunnels(), [])
        if OPTIONS.show_headers:
            sys.stderr.write("\ntinyproxy asking for a password:\n%s\nmicrosocks:\n%s"
                             % (tiny.log(), socks.log()))


INTERNET_SETTINGS = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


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


def windows_path(path):
    """The path as Wine's programs take it: Wine's Z: drive is the root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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


def wine(*command):
    subprocess.run([*OPTIONS.exe_runner, *command], check=True, capture_output=True, timeout=60)


def keep_wine_proxy_settings(test):
    """The prefix's proxy settings come back after the test."""
    saved = test.dir + "_saved.reg"
    wine("reg", "export", INTERNET_SETTINGS, windows_path(saved), "/y")
    test.addCleanup(os.remove, saved)
    test.addCleanup(wine, "reg", "import", windows_path(saved))
    test.addCleanup(wine, "reg", "delete", INTERNET_SETTINGS, "/f")


def set_wine_proxy(path, **settings):
    with open(path, "w", newline="") as f:
        f.write(internet_settings_reg(**settings))
    try:
        wine("reg", "import", windows_path(path))
    finally:
        os.remove(path)


class WineProxyTest(ProxyTestBase):
    """quenlow.exe takes the proxy from the Wine prefix's registry, written as
    Internet Options writes it; the prefix's own settings come back after."""

    DIR_PREFIX = "quenlow_e2e_wine_proxy_"

    def setUp(self):
        if not under_wine():
            self.skipTest("Windows's proxy settings: quenlow.exe under Wine")
        super().setUp()
        keep_wine_proxy_settings(self)

    def set_proxy(self, **settings):
        set_wine_proxy(self.dir + ".reg", **settings)

    def test_registry_proxy_and_its_bypass_list(self):
        self.serve()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        manual = "http=127.0.0.1:9;https=127.0.0.1:%d" % proxy.port
        pac = PacServer('function FindProxyForURL(url, host) {\n'
                        '  if (host == "localhost") return "PROXY 127.0.0.1:%d; DIRECT";\n'
                        '  return "DIRECT";\n}\n' % proxy.port)
        self.addCleanup(pac.stop)
        script = "http://127.0.0.1:%d/proxy.pac" % pac.port
        site = "localhost:%d" % PORT
        cases = [
            ("per-scheme proxy", dict(proxy=manual, bypass="*.example.org;10.*"), [site]),
            ("<local> bypasses a name without a dot", dict(proxy=manual, bypass="<local>"), []),
            ("a wildcard bypasses", dict(proxy=manual, bypass="*.example.org;LOCAL*"), []),
            # The manual proxy is a dead port: the script's answer comes first.
            ("setup script", dict(proxy="127.0.0.1:9", script=script), [site]),
        ]
        for name, settings, tunnels in cases:
            with self.subTest(name):
                self.set_proxy(**settings)
                before = len(proxy.tunnels())
                run = self.run_with("1_3", {})
                self.assert_whole_book(run, "1_3")
                self.assertEqual(proxy.tunnels()[before:], tunnels, proxy.log())
                os.remove(self.path("1_3"))
        if OPTIONS.show_headers:
            sys.stderr.write("\ntinyproxy log (Wine registry):\n%s" % proxy.log())

    def test_registry_proxy_that_shows_its_own_certificate_is_refused(self):
        self.serve()
        forging = self.start(ForgingProxy())
        self.set_proxy(proxy="https=127.0.0.1:%d" % forging.port)
        out = self.run_until_failed_attempt("1_3", {})
        self.assertTrue(out.endswith("解析中，请稍后......\n" + REQUEST_FAILED + WHY_CERTIFICATE),
                        out)
        self.assertGreaterEqual(forging.connects, 1)
        self.assertEqual(forging.received, b"")


    def test_each_registry_proxy_failure_names_the_party_that_can_have_failed(self):
        # Windows's settings name no https:// proxy and speak SOCKS4 without a
        # password: those cases are the environment's (ProxyTest).
        misbehaving = {mode: self.start(MisbehavingProxy(mode))
                       for mode in ("silent", "garbage", "close")}
        dead = free_port()
        cases = [
            ("refused", False, dict(proxy="https=127.0.0.1:%d" % dead), WHY_REFUSED_OR_PROXY),
            # A bypassed site is reached directly, and down: the site's alone.
            ("bypassed, the site down", False,
             dict(proxy="https=127.0.0.1:%d" % dead, bypass="<local>;%s" % OPTIONS.host),
             WHY_REFUSED),
            ("no answer to CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["silent"].port),
             WHY_TIMED_OUT_5_OR_PROXY),
            ("garbage for CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["garbage"].port),
             WHY_BAD_RESPONSE_OR_PROXY),
            ("closed on CONNECT", True,
             dict(proxy="https=127.0.0.1:%d" % misbehaving["close"].port),
             WHY_BAD_RESPONSE_OR_PROXY),
        ]
        for name, site_up, settings, why in cases:
            with self.subTest(name):
                if site_up and not self.site:
                    self.serve()
                self.set_proxy(**settings)
                out = self.run_until_failed_attempt("1_3", {})
                self.assertTrue(out.endswith("解析中，请稍后......\n" + REQUEST_FAILED + why), out)
        for mode, proxy in misbehaving.items():
            self.assertGreaterEqual(proxy.connections, 1, mode)

# ---------------------------------------------------------------- trust and proxy logons

class AuthProxy:
    """A proxy that opens a CONNECT tunnel only for one user, answering
    anything else with 407: Digest (MD5, qop=auth, the password checked), or
    NTLM (the handshake to its third message, whose user name is checked: no
    MD4 here to check the password). It keeps the tunnels it opened and the
    wrong answers it was given."""

    REALM = "quenlow test proxy"

    def __init__(self, scheme, user, password):
        self.scheme, self.user, self.password = scheme, user, password
        self.nonce = os.urandom(16).hex()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.tunnels, self.challenges, self.wrong = [], 0, 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(connection,), daemon=True).start()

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
        with connection:
            data = b""
            try:
                while True:
                    while b"\r\n\r\n" not in data:
                        chunk = connection.recv(4096)
                        if not chunk:
                            return
                        data += chunk
                    head, data = data.split(b"\r\n\r\n", 1)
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
            except (OSError, ValueError):
                pass

    def stop(self):
        self.listener.close()


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    while True:
        ready, _, _ = select.select([a, b], [], [], 60)
        if not ready:
            return
        for source in ready:
            chunk = source.recv(65536)
            if not chunk:
                return
            (b if source is a else a).sendall(chunk)


ROOT_STORE_EXE = None
# Where Windows keeps the current user's roots, each under its SHA-1 thumbprint.
ROOT_CERTIFICATES = r"HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates"


def add_to_wine_root_store(test):
    """Adds the test CA to the Wine prefix's root store with a small helper
    calling the Windows certificate API (built on first use); takes it out
    after the test."""
    global ROOT_STORE_EXE
    if not ROOT_STORE_EXE:
        ROOT_STORE_EXE = os.path.join(OPTIONS.work, "root_store.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", ROOT_STORE_EXE,
                        os.path.join(HERE, "root_store_win32.c"), "-lcrypt32"], check=True)
    pem = os.path.join(CERTS, "ca.pem")
    wine(ROOT_STORE_EXE, "add", windows_path(pem))
    with open(pem) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    test.addCleanup(wine, "reg", "delete",
                    ROOT_CERTIFICATES + "\\" + hashlib.sha1(der).hexdigest().upper(), "/f")


def linux_store():
    """A folder to stand in for /etc/ssl/certs: the test CA as the system's
    bundle, and under its hash for a CA folder."""
    folder = os.path.join(OPTIONS.work, "system-store")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy(os.path.join(CERTS, "ca.pem"), os.path.join(folder, "ca-certificates.crt"))
    subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
    return folder


class SystemRootsTest(ProxyTestBase):
    """quenlow built as releases are, without CA_BUNDLE, trusts the system's
    roots: on Linux the CA bundle the system's libcurl reads (here a private
    mount namespace in which /etc/ssl/certs holds the test CA alone), under
    Wine the prefix's root store (the test CA added for the test)."""

    DIR_PREFIX = "quenlow_e2e_system_roots_"

    def setUp(self):
        super().setUp()
        self.exe = system_roots_exe()
        self.store = None
        if under_wine():
            keep_wine_proxy_settings(self)

    def trust_the_test_ca(self):
        if under_wine():
            add_to_wine_root_store(self)
            self.store = "wine"
        else:
            self.store = linux_store()

    def program(self):
        if self.store and not under_wine():
            # Its own mounts: the machine's /etc/ssl/certs is never touched.
            return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/ssl/certs && exec "$@"',
                    self.store, self.exe]
        return [*OPTIONS.exe_runner, self.exe]

    def main_requests(self):
        stats = NetworkTest.site_text(self, "/_stats")
        return int(re.search(r"^main requests (\d+)$", stats, re.M).group(1))

    def test_the_test_ca_is_trusted_once_the_system_trusts_it(self):
        self.serve()
        before = self.main_requests()
        out = self.run_until_failed_attempt("1_3", {})
        self.assertTrue(out.endswith(REQUEST_FAILED + WHY_CERTIFICATE), out)
        self.assertEqual(self.main_requests(), before + 1)  # its own request only
        self.trust_the_test_ca()
        run = self.run_with("1_3", {})
        self.assert_whole_book(run, "1_3")

    def test_a_server_of_another_ca_is_refused_before_any_request(self):
        # The site's first connection shows the other CA's certificate: refused,
        # then the whole book on the next. Directly, then through tinyproxy.
        self.trust_the_test_ca()
        proxy = self.start(Tinyproxy(self.folder("tinyproxy")))
        site = "%s:%d" % (OPTIONS.host, PORT)
        for through_proxy in (False, True):
            with self.subTest(through_proxy=through_proxy):
                variables = {}
                if through_proxy and under_wine():
                    set_wine_proxy(self.dir + ".reg", proxy="https=127.0.0.1:%d" % proxy.port)
                elif through_proxy:
                    variables["https_proxy"] = "http://127.0.0.1:%d" % proxy.port
                self.serve("--untrusted-first", "1")
                try:
                    run = self.run_with("1_3", variables)
                    self.assert_whole_book(run, "1_3", expected_dialogue(
                        "1_3", between=REQUEST_FAILED + WHY_CERTIFICATE))
                    # The index and three chapters, then this count: nothing
                    # reached the site over the untrusted connection.
                    self.assertEqual(self.main_requests(), 4 + 1)
                    self.assertEqual(proxy.tunnels(), [site, site] if through_proxy else [])
                finally:
                    self.site.stop()
                    self.site = None
                    if os.path.exists(self.path("1_3")):
                        os.remove(self.path("1_3"))


class ProxyLogonTest(ProxyTestBase):
    """Proxies that ask for Digest or NTLM: the user and password of the
    proxy's address (the variables on Linux; Windows's proxy setting under
    Wine)."""

    DIR_PREFIX = "quenlow_e2e_proxy_logon_"

    def setUp(self):
        super().setUp()
        if under_wine():
            keep_wine_proxy_settings(self)

    def use(self, proxy, secret):
        if under_wine():
            set_wine_proxy(self.dir + ".reg", proxy="https=%s127.0.0.1:%d" % (secret, proxy.port))
            return {}
        return {"https_proxy": "http://%s127.0.0.1:%d" % (secret, proxy.port)}

    def test_digest_proxy(self):
        if under_wine():
            self.skipTest("curl's Digest on Windows is SSPI's WDigest, which Wine lacks (see README)")
        self.serve()
        proxy = self.start(AuthProxy("Digest", self.USER, self.PASSWORD))
        site = "%s:%d" % (OPTIONS.host, PORT)
        run = self.run_with("1_3", self.use(proxy, "%s:%s@" % (self.USER, self.PASSWORD)))
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels, [site])
        self.assertEqual(proxy.wrong, 0)
        self.assertNotIn(self.PASSWORD, run.raw + run.stderr)
        os.remove(self.path("1_3"))
        for name, secret, wrong in (("wrong password", self.USER + ":wrong@", True),
                                    ("no password", "", False)):
            with self.subTest(name):
                before = proxy.wrong
                out = self.run_until_failed_attempt("1_3", self.use(proxy, secret))
                self.assertTrue(out.endswith(REQUEST_FAILED + "原因：代理服务器要求用户名和密码。\n"),
                                out)
                self.assertNotIn("wrong", out)
                self.assertEqual(proxy.wrong > before, wrong)
                self.assertEqual(proxy.tunnels, [site])
                self.assertFalse(os.path.exists(self.path("1_3")))

    def test_ntlm_proxy(self):
        if under_wine():
            self.skipTest("Wine's NTLM needs Samba's ntlm_auth and a domain logon (see README)")
        self.serve()
        proxy = self.start(AuthProxy("NTLM", self.USER, self.PASSWORD))
        run = self.run_with("1_3", self.use(proxy, "%s:%s@" % (self.USER, self.PASSWORD)))
        self.assert_whole_book(run, "1_3")
        self.assertEqual(proxy.tunnels, ["%s:%d" % (OPTIONS.host, PORT)])
        self.assertEqual(proxy.wrong, 0)


class FailureReasonTest(SiteTest):
    """Each failed request says why, once per new kind, and the run goes on."""

    DIR_PREFIX = "quenlow_e2e_why_"

    def test_certificate_redirect_to_http_and_time_out(self):
        # The index's first connection shows a certificate from another CA;
        # chapter 1 once redirects to http://; chapter 2 answers after 7.5 s
        # twice: the first attempt (5 s) times out, the second (10 s) gets it.
        self.serve("--untrusted-first", "1", "--fault", "/1_3/1.html=redirect-http:1",
                   "--fault", "/1_3/2.html=slow:2", "--slow-seconds", "7.5")
        run = Run("%s/1_3/\nkk" % root(), self.dir)
        want = expected_dialogue("1_3", between=REQUEST_FAILED + WHY_CERTIFICATE)
        for i, why in ((1, WHY_REDIRECT_TO_HTTP), (2, WHY_TIMED_OUT_5)):
            at = want.index("\n", want.index("%d/3 %s" % (i, chapters("1_3")[i - 1][1]))) + 1
            want = want[:at] + REQUEST_FAILED + why + want[at:]
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, want)
        with open(os.path.join(self.dir, expected("1_3", "file_name").decode()), "rb") as f:
            self.assertEqual(f.read(), expected("1_3", "book"))

    def test_refused_connection(self):
        # Nothing listens on the site's port until the program has said why.
        process = subprocess.Popen([*OPTIONS.exe_runner, EXE], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        try:
            process.stdin.write(("%s/1_2/\nkk" % root()).encode())
            process.stdin.close()
            process.stdin = None  # all given: communicate() has nothing to send
            out = b""
            deadline = time.monotonic() + 60
            while WHY_REFUSED.encode() not in out and time.monotonic() < deadline:
                ready, _, _ = select.select([process.stdout], [], [], deadline - time.monotonic())
                piece = os.read(process.stdout.fileno(), 4096) if ready else b""
                if not piece:
                    break
                out += piece
            self.assertIn(WHY_REFUSED.encode(), out)
            self.serve()
            rest, err = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        out = (out + rest).decode()
        self.assertEqual(process.returncode, 0, err.decode())
        # Another attempt may still have met the closed port: same kind, no new reason.
        failures = (len(out) - len(out.replace(REQUEST_FAILED, ""))) // len(REQUEST_FAILED)
        self.assertGreaterEqual(failures, 1)
        self.assertEqual(TIME_TAKEN.sub("下载完成！耗时: 0.00 秒", out), expected_dialogue(
            "1_2", between=REQUEST_FAILED + WHY_REFUSED + REQUEST_FAILED * (failures - 1)))


# ---------------------------------------------------------------- the book's files

class BookFileSafetyTest(SiteTest):
    """What a hostile folder or a second run can do to the book file."""

    DIR_PREFIX = "quenlow_e2e_files_"

    def path(self, key, suffix=""):
        return os.path.join(self.dir, expected(key, "file_name").decode() + suffix)

    def test_nothing_planted_at_the_partial_file_name_is_written_through(self):
        key = "1_3"
        part = self.path(key, ".part")
        outside = tempfile.mkdtemp(prefix="quenlow_e2e_outside_")
        self.addCleanup(shutil.rmtree, outside, True)
        precious = os.path.join(outside, "precious")
        plants = {
            "symbolic link": lambda: os.symlink(precious, part),
            "hard link": lambda: os.link(precious, part),
            "link to a device": lambda: os.symlink("/dev/null", part),
            "FIFO": lambda: os.mkfifo(part),
        }
        if under_wine():
            # Wine sees a Linux link or pipe as what it leads to, never as the
            # Windows link the program guards against (deleting one "link"
            # removes its target): only the hard link means the same there.
            for what in ("symbolic link", "link to a device", "FIFO"):
                del plants[what]
        self.serve()
        for what, plant in plants.items():
            with self.subTest(what):
                with open(precious, "wb") as f:
                    f.write(b"someone else's\n")
                for left in (self.path(key), part):
                    if os.path.lexists(left):
                        os.remove(left)
                plant()
                run = Run("%s/%s/\nkk" % (root(), key), self.dir)
                self.assertEqual(run.status, 0, run.out + run.stderr)
                self.assertEqual(run.out, expected_dialogue(key))
                with open(self.path(key), "rb") as f:
                    self.assertEqual(f.read(), expected(key, "book"))
                st = os.lstat(self.path(key))
                self.assertTrue(stat.S_ISREG(st.st_mode))
                self.assertEqual(st.st_nlink, 1)
                with open(precious, "rb") as f:
                    self.assertEqual(f.read(), b"someone else's\n")
                self.assertEqual(os.stat(precious).st_nlink, 1)
                self.assertEqual(sorted(os.listdir(self.dir)), [os.path.basename(self.path(key))])

    def test_folder_at_the_partial_file_name_stops_before_the_first_chapter(self):
        key = "1_3"
        with open(self.path(key), "wb") as f:
            f.write(b"old")
        os.mkdir(self.path(key, ".part"))
        self.serve()
        run = Run("%s/%s/\nkk" % (root(), key), self.dir)
        self.assertEqual(run.status, 1)
        name = os.path.basename(self.path(key))
        self.assertTrue(run.out.endswith(
            "\n请按任意键开始下载......\n无法创建文件 %s.part：这是一个文件夹\n原有的 %s 未被改动。\n"
            "请按任意键退出......\n" % (name, name)), run.out)
        with open(self.path(key), "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(os.listdir(self.path(key, ".part")), [])

    def test_a_second_run_of_the_same_book_is_turned_away(self):
        # Every chapter page differs from the last, so a book mixed from two
        # runs would show. The first run is held at chapter 10 while the
        # second one starts.
        key = "1_20"
        with open(self.path(key), "wb") as f:
            f.write(b"old")
        self.serve("--varying-pages", "--fault", "/%s/10.html=drip" % key)
        first = subprocess.Popen([*OPTIONS.exe_runner, EXE], cwd=self.dir, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            first.stdin.write(("%s/%s/\nkk" % (root(), key)).encode())
            first.stdin.close()
            out = b""
            deadline = time.monotonic() + 60
            while b"\n10/20 " not in out and time.monotonic() < deadline:
                if select.select([first.stdout], [], [], 0.5)[0]:
                    chunk = os.read(first.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    out += chunk
            self.assertIn(b"\n10/20 ", out)
            with open(self.path(key, ".part"), "rb") as f:
                part_before = f.read()
            second = Run("%s/%s/\nkk" % (root(), key), self.dir)
            with open(self.path(key, ".part"), "rb") as f:
                self.assertEqual(f.read(), part_before)
            self.assertIsNone(first.poll(), "the first run was disturbed")
            rest = first.stdout.read()
            self.assertEqual(first.wait(timeout=60), 0)
            out = (out + rest).decode()
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
            first.stdout.close()
        name = os.path.basename(self.path(key))
        self.assertEqual(second.status, 1)
        self.assertTrue(second.out.endswith(
            "\n请按任意键开始下载......\n同一文件夹中另一个下载正在写入 %s，本次未做任何改动。\n"
            "请按任意键退出......\n" % name), second.out)
        self.assertNotIn("1/20", second.out)
        with open(self.path(key), "rb") as f:
            book = f.read().decode()
        marks = test_site.VARYING_MARK.findall(book)
        self.assertEqual(len(marks), 20)
        for mark in marks:
            self.assertIn(mark, out)  # each chapter as the first run fetched it
        self.assertEqual(test_site.VARYING_MARK.sub("", book).encode(), expected(key, "book"))
        self.assertEqual(os.listdir(self.dir), [name])

    def test_incomplete_book_never_replaces_the_old_one(self):
        # Chapter 1 of 1_2 never has its text; 1_0 has no chapters this time.
        self.serve("--fault", "/1_2/1.html=nocontent")
        for key in ("1_2", "1_0"):
            with self.subTest(key=key):
                with open(self.path(key), "wb") as f:
                    f.write(b"the whole old book")
                run = Run("%s/%s/\nkk" % (root(), key), self.dir)
                self.assertEqual(run.status, 1, run.stderr)
                name = os.path.basename(self.path(key))
                with open(self.path(key), "rb") as f:
                    self.assertEqual(f.read(), b"the whole old book")
                if key == "1_0":
                    self.assertTrue(run.out.endswith(
                        "秒\n目录页中没有章节，原有的 %s 未被改动。\n请按任意键退出......\n" % name),
                        run.out)
                    self.assertFalse(os.path.exists(self.path(key, ".part")))
                    continue
                title1 = chapters(key)[0][1]
                self.assertTrue(run.out.endswith(
                    "以下章节没有获取到正文，文件中只有标题：\n%s %s/%s/1.html\n"
                    "本次下载不完整，原有的 %s 未被改动。\n已下载的章节保留在 %s.part\n"
                    "请按任意键退出......\n" % (title1, root(), key, name, name)), run.out)
                book = expected(key, "book").decode()
                with open(self.path(key, ".part"), "rb") as f:
                    self.assertEqual(f.read().decode(),
                                     title1 + "\r\n" + book[book.index(chapters(key)[1][1]):])

    def test_failed_write_names_the_partial_file_and_keeps_whole_chapters(self):
        if under_wine():
            self.skipTest("a file size limit is a POSIX resource limit")
        key = "1_30"
        with open(self.path(key), "wb") as f:
            f.write(b"old")
        book = expected(key, "book")
        titles = [title.encode() for _, title in chapters(key)]
        limit = book.index(titles[12]) + 100  # chapter 13 is cut short

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.serve()
        result = subprocess.run([EXE], input=("%s/%s/\nkk" % (root(), key)).encode(),
                                cwd=self.dir, capture_output=True, timeout=120,
                                preexec_fn=limited)
        out = result.stdout.decode()
        name = os.path.basename(self.path(key))
        self.assertEqual(result.returncode, 1)
        self.assertTrue(out.endswith(
            "写入文件失败 %s.part：文件太大\n原有的 %s 未被改动。\n已下载的章节保留在 %s.part\n"
            "请按任意键退出......\n" % (name, name, name)), out)
        with open(self.path(key), "rb") as f:
            self.assertEqual(f.read(), b"old")
        with open(self.path(key, ".part"), "rb") as f:
            self.assertEqual(f.read(), book[:book.index(titles[12])])  # chapters 1 to 12


class StartFolderTest(SiteTest):
    """Started in the user's temporary folder, where Explorer runs a program
    double-clicked in a zip, quenlow.exe warns first and goes on; elsewhere, and
    anywhere on Linux (/tmp included), it says nothing about the folder."""

    WARNING = ("注意：程序正在临时文件夹中运行（多半是在压缩包里直接打开的），"
               "书会保存在这个临时文件夹里。请先解压，再运行解压出来的程序。\n")

    def wine_temporary_folder(self):
        """The Wine prefix's temporary folder, as a path on this machine."""
        def wine(*args):
            return subprocess.run([*OPTIONS.exe_runner, *args], capture_output=True, check=True,
                                  timeout=60).stdout.decode().strip()
        return wine("winepath", "-u", wine("cmd", "/c", "echo %TEMP%"))

    def test_warning_only_inside_the_temporary_folder(self):
        cases = [(self.dir, False)]  # under /tmp: on Windows not the temporary folder
        if under_wine():
            inside = tempfile.mkdtemp(prefix="Temp1_quenlow.zip_", dir=self.wine_temporary_folder())
            self.addCleanup(shutil.rmtree, inside, True)
            cases.append((inside, True))
        self.serve()
        for folder, warned in cases:
            with self.subTest(folder=folder):
                run = Run("%s/1_2/\nkk" % root(), folder)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.out, (self.WARNING if warned else "") + expected_dialogue("1_2"))
                with open(os.path.join(folder, expected("1_2", "file_name").decode()), "rb") as f:
                    self.assertEqual(f.read(), expected("1_2", "book"))


def main():
    global OPTIONS, EXE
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
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.source = os.path.abspath(OPTIONS.source)
    OPTIONS.work = os.path.abspath(OPTIONS.work)
    os.makedirs(OPTIONS.work, exist_ok=True)
    EXE = build()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
