#!/usr/bin/python3
"""The dialogue and the book: whole runs through pipes, exact to the byte, the
addresses refused, input that ends or never ends, pages without their markup,
the command line, and the warning in the temporary folder.

    dialogue_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import shutil
import subprocess
import tempfile
import threading
import resource

import harness
from harness import (INPUT_ENDED, LINK_INVALID, NO_TIME, PROMPT, TIME_TAKEN, Run, SiteTest,
                     address, banner, chapters, expected, expected_dialogue, root)


class DialogueTest(SiteTest):
    def test_whole_run_is_exact(self):
        self.serve()
        for key in ("1_1", "12_3", "1_8"):
            with self.subTest(key=key):
                run = self.run_book(key)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.out, expected_dialogue(key))
                self.assertEqual(self.book_file(key), expected(key, "book"))
                self.assertNotIn("\x1b", run.raw)  # no title sequence into a pipe
                self.assertLess(run.taken, run.seconds + 0.01)

    def test_links_in_every_form_a_page_writes_them(self):
        # Relative, "./", "../", absolute and "//host/..." links lead to the
        # same pages as links from the site's root, and print the same addresses.
        self.serve("--link-forms")
        self.assert_whole_book(self.run_book("1_8"), "1_8")

    def test_version_and_help_answer_and_any_other_argument_is_ignored(self):
        host, port = harness.OPTIONS.host, harness.PORT
        run = Run("", self.dir, args=["--version"])
        # The site it is built for: two builds for two sites are told apart.
        self.assertEqual((run.status, run.out),
                         (0, "Quenlow %s (%s:%d)\n" % (harness.version(), host, port)))
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                run = Run("", self.dir, args=[option])
                self.assertEqual(run.status, 0)
                # In Chinese, then in English, the same on both builds.
                chinese, english = run.out.split("\n\nUsage: quenlow [--version | --help]\n\n")
                self.assertTrue(chinese.startswith("用法：quenlow [--version | --help]\n\n"), run.out)
                self.assertIn("格式为 %s/**_*****/，\n" % root(), chinese)
                self.assertIn("of the form %s/**_*****/, " % root(), english)
                # A build from the clone names the clone's guide (and, natively, the
                # manual pages built beside it) by paths that are there.
                guide = os.path.join(harness.OPTIONS.source, "README.zh-CN.md")
                named_files = [guide]
                if not harness.under_wine():
                    pages = os.path.join(harness.OPTIONS.work, "build", "packaging")
                    named_files += [os.path.join(pages, "quenlow.1"),
                                    os.path.join(pages, "quenlow.zh_CN.1")]
                for path in named_files:
                    self.assertTrue(os.path.isfile(path), path)
                for part in (chinese, english):
                    for named in ["130", "https_proxy", "Windows"] + named_files:
                        self.assertIn(named, part)
                    self.assertNotIn("/usr/share/doc/", part)
                    self.assertNotIn("man quenlow", part)
                self.assertIn("退出状态：0", chinese)
                self.assertIn("Exit status: 0", english)
        self.assertEqual(os.listdir(self.dir), [])
        # A file dropped onto the program starts the dialogue as if none were.
        self.serve()
        run = Run(address("1_1"), self.dir, args=[os.path.join(self.dir, "书.txt")])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue("1_1"))

    def test_empty_book_leaves_an_empty_file(self):
        self.serve()
        run = self.run_book("1_0")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.out, expected_dialogue("1_0"))
        self.assertEqual(self.book_file("1_0"), b"")

    def test_rejected_addresses_and_a_title_with_path_characters(self):
        self.serve()
        url = "%s/99_2/" % root()
        bad = ["", url + " ", url.replace("https", "http"), url + "?x", url[:-1]]
        run = Run("\n".join(bad + [url]) + "\r\nkk", self.dir)
        self.assertEqual(run.status, 0, run.stderr)
        rejected = PROMPT + LINK_INVALID
        self.assertEqual(run.out, expected_dialogue("99_2").replace(
            banner(), banner() + rejected * len(bad), 1))
        self.assertEqual(os.listdir(self.dir), [expected("99_2", "file_name").decode()])
        self.assertNotIn("/", expected("99_2", "file_name").decode())
        self.assertEqual(self.book_file("99_2"), expected("99_2", "book"))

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
                if harness.under_wine() and name == "brotli":
                    self.skipTest("quenlow.exe does not decode brotli")
                self.serve(*options)
                run = self.run_book("1_3")
                self.stop_site()
                self.assert_whole_book(run, "1_3")

    def test_end_of_input_before_an_address(self):
        self.serve()
        for stdin in ("", "not a link\n"):
            with self.subTest(stdin=stdin):
                run = Run(stdin, self.dir)
                self.assertEqual(run.status, 1)
                self.assertIn("输入已结束", run.out)
                self.assertNotIn("解析中", run.out)
                self.assertEqual(os.listdir(self.dir), [])

    def test_closed_standard_output_loses_only_the_screen_text(self):
        # Started as `quenlow >&-`: nothing else may take descriptor 1 (a socket
        # of the HTTP session would fill up and hang the run, or get the text).
        self.serve()
        key = "1_400"
        result = subprocess.run(harness.program_command(), input=address(key).encode(),
                                cwd=self.dir, stderr=subprocess.PIPE,
                                preexec_fn=lambda: os.close(1), timeout=90)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(self.book_file(key), expected(key, "book"))
        self.assertEqual(result.stderr, b"")

    def test_page_without_its_markup(self):
        # The table of contents is busy once; chapter 1 never has its text.
        self.serve("--fault", "/1_2/=nocontent:1", "--fault", "/1_2/1.html=nocontent")
        run = self.run_book("1_2")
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


class LongInputLineTest(SiteTest):
    """A line longer than any address is read to its end in bounded memory and
    rejected like any other; what follows it is read as usual.

    Natively the program runs under an address-space limit far below the line's
    size (sanitizers reserve their shadow memory up front: there, and under
    Wine, its peak resident size is held to a bound instead).
    """

    DIR_PREFIX = "quenlow_line_"
    LINE_MIB = 200
    # Address space for the whole run, TLS and all; the line alone is 200 MiB.
    ADDRESS_SPACE_MIB = 96
    PEAK_RSS_MIB = 96

    def setUp(self):
        super().setUp()
        self.serve()

    def run_fed(self, head, mib, tail):
        """Runs the program on `head`, then `mib` MiB of "x" without a line break,
        then `tail`; returns (exit status, output, peak resident KiB)."""
        limit = not harness.sanitized() and not harness.under_wine()

        def limit_address_space():
            if limit:
                size = self.ADDRESS_SPACE_MIB << 20
                resource.setrlimit(resource.RLIMIT_AS, (size, size))

        program = subprocess.Popen(harness.program_command(), cwd=self.dir, stdin=subprocess.PIPE,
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
        return program.returncode, TIME_TAKEN.sub(NO_TIME, out.decode()), usage.ru_maxrss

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
        self.assertEqual(self.book_file("1_3"), expected("1_3", "book"))


class StartFolderTest(SiteTest):
    """Started in the user's temporary folder, where Explorer runs a program
    double-clicked in a zip, quenlow.exe warns first and goes on; elsewhere, and
    anywhere on Linux (/tmp included), it says nothing about the folder."""

    WARNING = ("注意：程序正在临时文件夹中运行（多半是在压缩包里直接打开的），"
               "书会保存在这个临时文件夹里。请先解压，再运行解压出来的程序。\n")

    def wine_temporary_folder(self):
        """The Wine prefix's temporary folder, as a path on this machine."""
        def wine(*args):
            return harness.wine(*args).stdout.decode().strip()
        return wine("winepath", "-u", wine("cmd", "/c", "echo %TEMP%"))

    def test_warning_only_inside_the_temporary_folder(self):
        cases = [(self.dir, False)]  # under /tmp: on Windows not the temporary folder
        if harness.under_wine():
            inside = tempfile.mkdtemp(prefix="Temp1_quenlow.zip_", dir=self.wine_temporary_folder())
            self.addCleanup(shutil.rmtree, inside, True)
            cases.append((inside, True))
        self.serve()
        for folder, warned in cases:
            with self.subTest(folder=folder):
                run = Run(address("1_2"), folder)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.out, (self.WARNING if warned else "") + expected_dialogue("1_2"))
                with open(os.path.join(folder, expected("1_2", "file_name").decode()), "rb") as f:
                    self.assertEqual(f.read(), expected("1_2", "book"))


class MovedContentsPageTest(SiteTest):
    """A contents page that answers with a redirect to a new path: its relative
    links lead under the new path, where the chapters are, and the progress
    lines show the addresses fetched."""

    DIR_PREFIX = "quenlow_e2e_moved_"

    def test_relative_links_are_read_against_the_page_they_came_from(self):
        self.serve("--moved-books")
        run = self.run_book("1_3")
        want = expected_dialogue("1_3")
        for i in range(1, 4):
            want = want.replace("%s/1_3/%d.html\n" % (root(), i),
                                "%s/book/1_3/%d.html\n" % (root(), i))
        self.assert_whole_book(run, "1_3", want)
        fetched = [line for line in harness.site_text("/_headers").splitlines()
                   if line.startswith("GET ")]
        self.assertEqual(fetched, ["GET /1_3/", "GET /book/1_3/"] +
                         ["GET /book/1_3/%d.html" % i for i in (1, 2, 3)])


if __name__ == "__main__":
    harness.main()
