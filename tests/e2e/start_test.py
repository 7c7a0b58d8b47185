#!/usr/bin/python3
"""scripts/start.sh on a fresh clone in a terminal (tmux), as a newcomer runs
it: the sample site's block before the banner, a whole book from the address
it gives, saved in the clone's books/ with git status clean, the terminal's
own title back after the run and after Ctrl-C, no program left reading the
terminal after SIGKILL, two at once, and no site left running. Native only:
start.sh builds for Linux. One clone, built once, for all.

    start_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import harness
from harness import APP_TITLE, PROMPT, TerminalTestBase, Tmux, expected


class FreshCloneTest(unittest.TestCase):
    """A fresh clone of the source for the class, in a folder of its own
    removed after it: start.sh as a newcomer meets it. Native only, since
    start.sh builds and runs the native program."""

    TOOLS = ("git",)
    dir = None

    @classmethod
    def setUpClass(cls):
        if harness.under_wine():
            raise unittest.SkipTest("start.sh builds and runs the native program")
        if not all(shutil.which(tool) for tool in cls.TOOLS):
            raise unittest.SkipTest("needs " + " and ".join(cls.TOOLS))
        if subprocess.run(["git", "-C", harness.OPTIONS.source, "rev-parse", "HEAD"],
                          capture_output=True).returncode != 0:
            raise unittest.SkipTest("the source is not a git checkout")
        cls.dir = tempfile.mkdtemp(prefix="quenlow_start_")
        cls.clone = os.path.join(cls.dir, "clone")
        subprocess.run(["git", "clone", "-q", harness.OPTIONS.source, cls.clone], check=True)

    @classmethod
    def tearDownClass(cls):
        if cls.dir:
            shutil.rmtree(cls.dir, ignore_errors=True)


class FirstCommandTest(TerminalTestBase, FreshCloneTest):
    SHELL_TITLE = "shell title"
    SHELL = ("env -i TERM=screen PATH=/usr/bin:/bin HOME=%s bash --norc --noprofile"
             % shlex.quote(os.environ.get("HOME", "/")))
    BLOCK = re.compile(
        r"正在为本机的示例网站构建 quenlow（第一次需要一两分钟）\.\.\.\n"
        r"Building quenlow for the local sample site \(a minute or two the first time\)\.\.\.\n"
        r"这是示例网站：本机上的一个测试网站，只有一本示例书，不是真正的小说网站。\n"
        r"程序要求输入链接时，请输入：  (https://127\.0\.0\.1:(\d+)/8_120/)\n"
        r"书会保存在 (\S+)/\n"
        r"为真正的小说网站构建：        (\S+) -DSITE_HOST=<小说网站的域名>\n"
        r"This is the sample site: a local test site with a sample book, not the novel site\.\n"
        r"Type this address when asked:  \1\n"
        r"The book is saved in \3/\n"
        r"To build for the real site:    \4 -DSITE_HOST=<host name of the novel site>\n"
        r"\n"
        r"请务必输入格式为https://127\.0\.0\.1:\2/\*\*_\*\*\*\*\*/的小说目录链接，否则将无法正常解析\n")

    TOOLS = ("git", "tmux")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.books = os.path.join(cls.clone, "books")
        cls.elsewhere = os.path.join(cls.dir, "elsewhere")
        os.mkdir(cls.elsewhere)
        cls.start_sh = os.path.join(cls.clone, "scripts", "start.sh")

    def setUp(self):
        self.term = Tmux(self.dir, self.SHELL, name="quenlow_start")
        self.addCleanup(self.term.kill)

    def start(self, pane=None, wait=True):
        """Runs start.sh from another folder; returns the sample address and its port."""
        # The screen cleared (the shell's prompt back on its first line) before
        # its history is: the command's own lines are then all there is.
        self.term.line("clear", pane=pane)
        deadline = time.monotonic() + 30
        while self.term.show("#{cursor_y} #{cursor_x}", pane).split()[0] != "0" or \
                self.term.show("#{cursor_x}", pane) == "0":
            self.assertLess(time.monotonic(), deadline, "the screen was never cleared")
            time.sleep(0.05)
        self.term.tmux("clear-history", "-t", pane or self.term.session)
        self.term.line("cd %s; %s; echo exit=$?" % (shlex.quote(self.elsewhere),
                                                    shlex.quote(self.start_sh)), pane=pane)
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
        self.term.line("printf '\\033]2;%s\\033\\\\'" % self.SHELL_TITLE)
        self.wait_for_title(self.SHELL_TITLE)

        address, port = self.start()
        self.assertEqual(self.term.title(), APP_TITLE)
        self.term.line(address)
        self.wait_for("请按任意键开始下载......", timeout=60)
        self.term.keys("-l", "q")
        self.wait_for("请按任意键退出......", timeout=120)
        self.assertEqual(self.term.title(), "[100.0%]" + APP_TITLE)
        self.term.keys("-l", "q")
        self.wait_for("exit=0", timeout=60)
        self.assertEqual(self.term.title(), self.SHELL_TITLE)
        book = os.path.join(self.books, expected("8_120", "file_name").decode())
        with open(book, "rb") as f:
            self.assertEqual(f.read(), expected("8_120", "book"))
        self.assertEqual(os.listdir(self.elsewhere), [])
        self.assert_clean_tree()
        self.assert_site_gone(port)

        # Ctrl-C at the key prompt: the title comes back all the same.
        address, port = self.start()
        self.assertEqual(self.term.title(), APP_TITLE)
        self.term.line(address)
        self.wait_for("请按任意键开始下载......", timeout=60)
        self.term.keys("C-c")
        self.wait_for_title(self.SHELL_TITLE)
        self.assert_site_gone(port)
        self.assertEqual(os.listdir(self.books), [os.path.basename(book)])

    def test_killed_or_two_at_once(self):
        # Killed at the prompt with SIGKILL: the shell reads its next line itself.
        _, port = self.start()
        (child,) = self.term.shell_children()
        os.kill(int(child), signal.SIGKILL)
        self.wait_for("exit=137", timeout=60)
        self.term.line("echo $((6 * 7))shell")
        self.wait_for("42shell", timeout=60)
        self.assertNotIn("输入的链接不合法", self.term.screen())
        self.assert_site_gone(port)

        # Two at once, each with its own site, both ended at the prompt.
        first = self.term.show("#{pane_id}")
        second = self.term.tmux("new-window", "-d", "-P", "-F", "#{pane_id}", "-t",
                                self.term.session, self.SHELL).strip()
        for pane in (first, second):
            self.start(pane, wait=False)
        ports = [self.started(pane)[1] for pane in (first, second)]
        self.assertNotEqual(ports[0], ports[1])
        for pane in (first, second):
            self.term.keys("C-d", pane=pane)
            self.wait_for("exit=1", timeout=60, pane=pane)
        for port in ports:
            self.assert_site_gone(port)
        self.assert_clean_tree()


class StartScriptOptionsTest(FreshCloneTest):
    """scripts/start.sh takes -DNAME=VALUE and its own --help alone: --help shows
    its usage and anything else is refused in one line, before anything is
    installed or built. On a fresh clone of its own. Native only."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tree = sorted(os.listdir(cls.clone))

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
                        "用法：scripts/start.sh [-DSITE_HOST=<网站域名>] [-DNAME=VALUE ...]\n"
                        "Usage: scripts/start.sh [-DSITE_HOST=<host>] [-DNAME=VALUE ...]\n"),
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
                                 "start.sh：不认识的参数：%s（scripts/start.sh --help 会说明它接受什么）\n"
                                 "start.sh: unknown argument: %s (scripts/start.sh --help shows "
                                 "what it takes)\n" % (wrong, wrong))

    def test_a_host_that_is_no_host_is_refused_in_chinese_then_english(self):
        # The guide's own placeholder, as a reader copying its command types it.
        result = self.start_sh("-DSITE_HOST=网站域名")
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        lines = result.stderr.splitlines()
        self.assertEqual(lines[0][:lines[0].index("（")], 'SITE_HOST "网站域名" 不是域名或 IP 地址')
        self.assertTrue(lines[1].startswith('SITE_HOST "网站域名" is not a host name'), lines)
        self.assertIn("  -DSITE_HOST=www.example.cn", lines)
        self.assertNotIn("CMake", result.stderr)


if __name__ == "__main__":
    harness.main()
