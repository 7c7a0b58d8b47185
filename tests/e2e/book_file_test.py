#!/usr/bin/python3
"""The book file's safety: what a run cut short, a hostile folder, a second
run of the same book or a full disk can do to the book, and what an
incomplete run leaves.

    book_file_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import os
import resource
import signal
import stat
import subprocess

import harness
from harness import SiteTest, Started, address, chapters, expected, root
from harness import test_site


class BookFileSafetyTest(SiteTest):
    DIR_PREFIX = "quenlow_e2e_files_"

    def test_old_book_survives_a_run_cut_short(self):
        # Last time's book had 30 chapters; now there are 40. This run is killed
        # while chapter 20 hangs, then the next run completes.
        key = "1_40"
        book = expected(key, "book")
        titles = [title.encode() for _, title in chapters(key)]
        old = book[:book.index(titles[30])]
        with open(self.path(key), "wb") as f:
            f.write(old)
        self.serve("--fault", "/%s/20.html=hang" % key)
        with Started(address(key), self.dir) as run:
            self.assertTrue(run.read_until(b"\n20/40 "), run.out.decode())
            # Into the hanging request: the site has it.
            self.assertTrue(harness.site_requested("/%s/20.html" % key))
        self.assertEqual(self.book_file(key), old)
        with open(self.path(key, ".part"), "rb") as f:
            self.assertEqual(f.read(), book[:book.index(titles[19])])  # chapters 1 to 19

        self.serve()
        self.assert_whole_book(self.run_book(key), key)
        self.assertEqual(os.listdir(self.dir), [os.path.basename(self.path(key))])

    def test_nothing_planted_at_the_partial_file_name_is_written_through(self):
        key = "1_3"
        part = self.path(key, ".part")
        precious = os.path.join(self.folder("outside"), "precious")
        plants = {
            "symbolic link": lambda: os.symlink(precious, part),
            "hard link": lambda: os.link(precious, part),
            "link to a device": lambda: os.symlink("/dev/null", part),
            "FIFO": lambda: os.mkfifo(part),
        }
        if harness.under_wine():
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
                run = self.run_book(key)
                self.assertEqual(run.status, 0, run.out + run.stderr)
                self.assert_whole_book(run, key)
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
        run = self.run_book(key)
        self.assertEqual(run.status, 1)
        name = os.path.basename(self.path(key))
        self.assertTrue(run.out.endswith(
            "\n请按任意键开始下载......\n无法创建文件 %s.part：这是一个文件夹\n原有的 %s 未被改动。\n"
            "请按任意键退出......\n" % (name, name)), run.out)
        self.assertEqual(self.book_file(key), b"old")
        self.assertEqual(os.listdir(self.path(key, ".part")), [])

    def test_a_second_run_of_the_same_book_is_turned_away(self):
        # Every chapter page differs from the last, so a book mixed from two
        # runs would show. The first run is held at chapter 10 while the
        # second one starts.
        key = "1_20"
        with open(self.path(key), "wb") as f:
            f.write(b"old")
        self.serve("--varying-pages", "--fault", "/%s/10.html=drip" % key)
        with Started(address(key), self.dir) as first:
            self.assertTrue(first.read_until(b"\n10/20 "), first.out.decode())
            with open(self.path(key, ".part"), "rb") as f:
                part_before = f.read()
            second = self.run_book(key)
            with open(self.path(key, ".part"), "rb") as f:
                self.assertEqual(f.read(), part_before)
            self.assertTrue(first.running(), "the first run was disturbed")
            self.assertEqual(first.finish(timeout=120), 0)
        out = first.out.decode()
        name = os.path.basename(self.path(key))
        self.assertEqual(second.status, 1)
        self.assertTrue(second.out.endswith(
            "\n请按任意键开始下载......\n同一文件夹中另一个下载正在写入 %s，本次未做任何改动。\n"
            "请按任意键退出......\n" % name), second.out)
        self.assertNotIn("1/20", second.out)
        book = self.book_file(key).decode()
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
                run = self.run_book(key)
                self.assertEqual(run.status, 1, run.stderr)
                name = os.path.basename(self.path(key))
                self.assertEqual(self.book_file(key), b"the whole old book")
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
        if harness.under_wine():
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
        result = subprocess.run([harness.EXE], input=address(key).encode(), cwd=self.dir,
                                capture_output=True, timeout=120, preexec_fn=limited)
        out = result.stdout.decode()
        name = os.path.basename(self.path(key))
        self.assertEqual(result.returncode, 1)
        self.assertTrue(out.endswith(
            "写入文件失败 %s.part：文件太大\n原有的 %s 未被改动。\n已下载的章节保留在 %s.part\n"
            "请按任意键退出......\n" % (name, name, name)), out)
        self.assertEqual(self.book_file(key), b"old")
        with open(self.path(key, ".part"), "rb") as f:
            self.assertEqual(f.read(), book[:book.index(titles[12])])  # chapters 1 to 12


class OtherEncodingTest(SiteTest):
    """A page in another encoding (GBK) is read as UTF-8 all the same, and its
    text would be U+FFFD: a chapter without text, said at once, and the old
    book stays, however much ASCII markup stands around its text; a contents
    page so gives up. A few stray bytes in a UTF-8 page are damage, not an
    encoding: the text, with U+FFFD for them."""

    DIR_PREFIX = "quenlow_e2e_encoding_"
    CHAPTER_NOT_UTF8 = "章节页不是 UTF-8 编码（可能是 GBK 等其他编码），无法读取正文，已跳过："
    INDEX_NOT_UTF8 = "目录页不是 UTF-8 编码（可能是 GBK 等其他编码），无法读取："

    def test_chapter_in_gbk_keeps_the_old_book(self):
        for mode in ("gbk-body", "gbk-classes"):
            with self.subTest(mode):
                self.chapter_in_gbk_keeps_the_old_book(mode)

    def chapter_in_gbk_keeps_the_old_book(self, mode):
        key = "1_3"
        for name in os.listdir(self.dir):  # the last case's book and part
            os.remove(os.path.join(self.dir, name))
        with open(self.path(key), "wb") as f:
            f.write(b"the whole old book")
        self.serve("--fault", "/1_3/2.html=" + mode)
        run = self.run_book(key)
        self.assertEqual(run.status, 1, run.stderr)
        name = os.path.basename(self.path(key))
        _, (_, title2), _ = chapters(key)
        progress = "2/3 %s %s/%s/2.html\n" % (title2, root(), key)
        self.assertIn(progress + "%s %s\n3/3 " % (self.CHAPTER_NOT_UTF8, title2), run.out)
        self.assertEqual(run.out.count(self.CHAPTER_NOT_UTF8), 1)
        self.assertTrue(run.out.endswith(
            "以下章节没有获取到正文，文件中只有标题：\n%s %s/%s/2.html\n"
            "本次下载不完整，原有的 %s 未被改动。\n已下载的章节保留在 %s.part\n"
            "请按任意键退出......\n" % (title2, root(), key, name, name)), run.out)
        self.assertEqual(self.book_file(key), b"the whole old book")
        book = expected(key, "book").decode()
        with open(self.path(key, ".part"), "rb") as f:
            self.assertEqual(f.read().decode(), book[:book.index(title2)] + title2 + "\r\n" +
                             book[book.index(chapters(key)[2][1]):])

    def test_chapter_with_three_stray_bytes_is_written_with_them(self):
        self.serve("--fault", "/1_3/2.html=stray-bytes")
        run = self.run_book("1_3")
        dialogue, book = harness.with_stray_bytes("1_3", 2)
        self.assert_whole_book(run, "1_3", dialogue, book)

    def test_contents_page_in_gbk_gives_up(self):
        self.serve("--fault", "/1_3/=gbk-body")
        run = self.run_book("1_3")
        self.assertEqual(run.status, 1, run.stderr)
        self.assertTrue(run.out.endswith("解析中，请稍后......\n%s %s/1_3/\n请按任意键退出......\n"
                                         % (self.INDEX_NOT_UTF8, root())), run.out)
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    harness.main()
