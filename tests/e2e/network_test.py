#!/usr/bin/python3
"""Network faults and what the site sees: failed attempts retried after the
pause, with the reason said once per new kind; outages (server errors, busy
sites, broken answers) waited out and never blamed on the link; wrong answers
that pass waited out, and those that last given up; the requests' headers;
waits a busy site asks for; a flood of cookies.

    network_test.py --source DIR --work DIR [harness options] [unittest names]
"""

import collections
import os
import re
import subprocess
import sys

import harness
import test_site
from harness import (CHAPTER_GIVEN_UP, CHAPTER_NOT_SENT, INDEX_GIVEN_UP, NO_TIME,
                     REQUEST_FAILED, RETRY_PAUSE_S, WHY_ADDRESS_TOO_LONG, WHY_BAD_RESPONSE,
                     WHY_BUSY_5, WHY_CERTIFICATE, WHY_HEADERS_TOO_LARGE, WHY_REDIRECT_LOOP,
                     WHY_REDIRECT_TO_HTTP, WHY_REDIRECT_TO_OTHER_SCHEME, WHY_REFUSED,
                     WHY_SERVER_ERROR, WHY_TIMED_OUT_5, PROMPT, SiteTest, Started, address,
                     after_chapter_line, banner, chapters, expected, expected_dialogue, root,
                     site_text)


class FailedAttemptTest(SiteTest):
    """Each failed request says why, once per new kind, and the run goes on."""

    DIR_PREFIX = "quenlow_e2e_why_"

    def test_failed_request_is_retried_after_five_seconds(self):
        self.serve("--fault", "/1_2/2.html=cut:1")
        run = self.run_book("1_2")
        want = expected_dialogue("1_2")
        at = after_chapter_line(want, "1_2", 2)
        self.assert_whole_book(run, "1_2", want[:at] + REQUEST_FAILED + WHY_BAD_RESPONSE + want[at:])
        self.assertGreaterEqual(run.seconds, 5.0)
        self.assertGreaterEqual(run.taken, 5.0)

    def test_certificate_redirect_to_http_and_time_out(self):
        # The index's first connection shows a certificate from another CA;
        # chapter 1 once redirects to http://; chapter 2 answers after 7.5 s
        # twice: the first attempt (5 s) times out, the second (10 s) gets it.
        self.serve("--untrusted-first", "1", "--fault", "/1_3/1.html=redirect-http:1",
                   "--fault", "/1_3/2.html=slow:2", "--slow-seconds", "7.5")
        want = expected_dialogue("1_3", between=REQUEST_FAILED + WHY_CERTIFICATE)
        for i, why in ((1, WHY_REDIRECT_TO_HTTP), (2, WHY_TIMED_OUT_5)):
            at = after_chapter_line(want, "1_3", i)
            want = want[:at] + REQUEST_FAILED + why + want[at:]
        self.assert_whole_book(self.run_book("1_3"), "1_3", want)

    def test_refused_connection(self):
        # Nothing listens on the site's port until the program has said why.
        with Started(address("1_2"), self.dir, stderr=subprocess.PIPE) as run:
            self.assertTrue(run.read_until(WHY_REFUSED.encode()), run.out.decode())
            self.serve()
            status = run.finish()
        self.assertEqual(status, 0, run.stderr.decode())
        out = run.text()
        # Another attempt may still have met the closed port: same kind, no new reason.
        failures = out.count(REQUEST_FAILED)
        self.assertGreaterEqual(failures, 1)
        self.assertEqual(out, expected_dialogue(
            "1_2", between=REQUEST_FAILED + WHY_REFUSED + REQUEST_FAILED * (failures - 1)))

    def test_outages_are_waited_out(self):
        # Chapter 1 answers 502 four times (a proxy whose backend is down),
        # chapter 2 four times with no status line at all (a server
        # restarting): more attempts than a page not there gets, and the
        # whole book all the same.
        self.serve("--fault", "/1_3/1.html=502:4", "--fault", "/1_3/2.html=no-status:4")
        want = expected_dialogue("1_3")
        for i, why in ((1, WHY_SERVER_ERROR % 502), (2, WHY_BAD_RESPONSE)):
            at = after_chapter_line(want, "1_3", i)
            want = want[:at] + REQUEST_FAILED + why + REQUEST_FAILED * 3 + want[at:]
        self.assert_whole_book(self.run_book("1_3"), "1_3", want)

    def test_redirect_loop_during_a_deploy_costs_a_wait(self):
        # Chapter 1 redirects to itself for three attempts (each the 11
        # requests of curl's 10 redirects), some 20 s: then the page.
        self.serve("--fault", "/1_2/1.html=redirect-loop:33")
        want = expected_dialogue("1_2")
        at = after_chapter_line(want, "1_2", 1)
        want = want[:at] + REQUEST_FAILED + WHY_REDIRECT_LOOP + REQUEST_FAILED * 2 + want[at:]
        self.assert_whole_book(self.run_book("1_2"), "1_2", want)


class SiteAnswerTest(SiteTest):
    """What the site sees of the program's requests, and sites that defend
    themselves or cannot serve."""

    DIR_PREFIX = "quenlow_e2e_net_"

    def test_busy_or_broken_site_is_not_blamed_on_the_link(self):
        # The table of contents answered 503 without Retry-After twice, then
        # 500 twice: waited out, each reason said once, then the book.
        self.serve("--fault", "/1_2/=503:2", "--fault", "/1_2/=500:2")
        self.assert_whole_book(self.run_book("1_2"), "1_2", expected_dialogue(
            "1_2", between=REQUEST_FAILED + WHY_BUSY_5 + REQUEST_FAILED + REQUEST_FAILED +
            WHY_SERVER_ERROR % 500 + REQUEST_FAILED))

    def test_defended_site_gets_the_same_headers_on_every_request(self):
        self.serve("--defended")
        self.assert_whole_book(self.run_book("1_4"), "1_4")
        requests = [block.split("\n") for block in site_text("/_headers").split("\n\n") if block]
        self.assertEqual([r[0] for r in requests],
                         ["GET /1_4/"] + ["GET /1_4/%d.html" % i for i in range(1, 5)])
        for request in requests:
            headers = dict(line.split(": ", 1) for line in request[1:])
            self.assertEqual(headers.pop("User-Agent"),
                             "Mozilla/5.0 (compatible; Quenlow/%s)" % harness.version())
            self.assertEqual(headers.pop("Accept"), "text/html,application/xhtml+xml,*/*;q=0.8")
            self.assertEqual(headers.pop("Accept-Language"), "zh-CN,zh;q=0.9")
            # Nothing invented beyond those: the host, and the encodings it can undo.
            self.assertEqual(sorted(headers), ["Accept-Encoding", "Host"], request)
        if harness.OPTIONS.show_headers:
            sys.stderr.write("\nheaders received (%s):\n%s\n" % (
                "Wine" if harness.under_wine() else "native", "\n".join(requests[1][1:])))

    def test_busy_pages_are_fetched_again_no_sooner_than_asked_nor_than_the_usual_pause(self):
        # The index once with 503 and no wait asked; chapter 1 three times (more
        # than the attempts a page without its markup gets), two of them asking
        # for less than the usual pause, the last with a date.
        self.serve("--rate-limit", "/1_3/=seconds:0:1:503",
                   "--rate-limit", "/1_3/1.html=seconds:1:2",
                   "--rate-limit", "/1_3/1.html=date:2")
        run = self.run_book("1_3")
        # The reason, at each page's first failure, gives the wait in seconds.
        busy = REQUEST_FAILED + "原因：网站繁忙，N 秒后重试。\n"
        want = expected_dialogue("1_3", between=busy)
        at = after_chapter_line(want, "1_3", 1)
        want = want[:at] + busy + REQUEST_FAILED * 2 + want[at:]
        self.assertEqual(len(re.findall(r"原因：网站繁忙，[1-9]\d* 秒后重试。", run.out)), 2)
        run.out = re.sub(r"(原因：网站繁忙，)\d+( 秒后重试。)", r"\1N\2", run.out)
        self.assert_whole_book(run, "1_3", want)
        limited = [line.split() for line in site_text("/_rate_limit").splitlines()]
        self.assertEqual([entry[0] for entry in limited], ["/1_3/"] + ["/1_3/1.html"] * 3)
        for path, at, until, next_request in limited:
            self.assertNotEqual(next_request, "-", path)
            self.assertGreaterEqual(float(next_request),
                                    max(float(until), float(at) + RETRY_PAUSE_S), path)
            if harness.OPTIONS.show_headers:
                sys.stderr.write("\n%s: asked for %.3f s, came back after %.3f s\n"
                                 % (path, float(until) - float(at), float(next_request) - float(at)))

    def test_wrong_answers_that_last_are_given_up_after_a_minute(self):
        # Chapter 1 redirects to itself, then to javascript:, then answers
        # headers over curl's limit, then redirects to itself for good: each
        # reason said, and the chapter given up at the fifth attempt, a
        # minute after the first. Chapter 4's link is longer than any address
        # the program sends: given up at once. The old book stays.
        key = "1_5"
        chapter = "/%s/1.html" % key
        self.serve("--long-link", "4", "--fault", chapter + "=redirect-loop:11",
                   "--fault", chapter + "=redirect-javascript:1",
                   "--fault", chapter + "=big-headers:1", "--fault", chapter + "=redirect-loop")
        with open(self.path(key), "wb") as f:
            f.write(b"the whole old book")
        run = self.run_book(key)
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(self.book_file(key), b"the whole old book")
        self.assertGreaterEqual(run.seconds, 60)
        entries = chapters(key)
        long_address = "%s/%s/%s.html" % (root(), key, "4".rjust(test_site.LONG_LINK_BYTES, "0"))
        lines = {1: (REQUEST_FAILED + WHY_REDIRECT_LOOP + REQUEST_FAILED +
                     WHY_REDIRECT_TO_OTHER_SCHEME + REQUEST_FAILED + WHY_HEADERS_TOO_LARGE +
                     REQUEST_FAILED + WHY_REDIRECT_LOOP + CHAPTER_GIVEN_UP),
                 4: WHY_ADDRESS_TOO_LONG + CHAPTER_NOT_SENT}
        want = expected_dialogue(key)
        missing = ""
        for i, given_up in sorted(lines.items()):
            link, title = entries[i - 1]
            progress = "%d/%d %s " % (i, len(entries), title)
            at = want.index(progress)
            text = expected(key, str(i)).decode() + "\n"
            chapter_address = long_address if i == 4 else root() + link + ".html"
            want = (want[:at] + progress + chapter_address + "\n" + given_up % title +
                    want[want.index(text, at) + len(text):])
            missing += "%s %s\n" % (title, chapter_address)
        name = os.path.basename(self.path(key))
        want = want.replace(
            NO_TIME + "\n", NO_TIME + "\n以下章节没有获取到正文，文件中只有标题：\n" + missing +
            "本次下载不完整，原有的 %s 未被改动。\n已下载的章节保留在 %s.part\n" % (name, name))
        self.assertEqual(run.out, want)
        # Five attempts reached the site, two of them with no redirect to
        # follow; the long link never did.
        asked = collections.Counter(
            block.split("\n")[0] for block in site_text("/_headers").split("\n\n") if block)
        self.assertEqual(asked, {"GET /%s/" % key: 1, "GET " + chapter: 3 * 11 + 2,
                                 "GET /%s/2.html" % key: 1, "GET /%s/3.html" % key: 1,
                                 "GET /%s/5.html" % key: 1})

    def test_contents_page_that_redirects_to_itself_ends_the_run(self):
        self.serve("--fault", "/1_2/=redirect-loop")
        run = self.run_book("1_2")
        self.assertEqual(run.status, 1, run.stderr)
        # The reason again once a minute has gone, just before the end.
        self.assertEqual(run.out, banner() + PROMPT + "解析中，请稍后......\n" + REQUEST_FAILED +
                         WHY_REDIRECT_LOOP + REQUEST_FAILED * 3 + WHY_REDIRECT_LOOP +
                         INDEX_GIVEN_UP % (root() + "/1_2/") + "请按任意键退出......\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_cookie_flood(self):
        # Forty new cookies of 3.9 KB on every page: the jar keeps its bounds and
        # the requests stay small enough for the site to take; the reader is
        # told once that cookies were dropped.
        self.serve("--cookie-flood", "40:3900")
        run = self.run_book("1_30")
        self.assertEqual(run.out.count(CookieStormTest.DROPPED), 1, run.out)
        run.out = run.out.replace(CookieStormTest.DROPPED, "")
        self.assert_whole_book(run, "1_30")


class HeldInput(Started):
    """The program running with its input open: more is written as the test goes."""

    def __init__(self, cwd):
        self.process = subprocess.Popen(harness.program_command(), cwd=cwd,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.out = b""
        self.stderr = b""

    def write(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def kill(self):
        super().kill()
        if not self.process.stdin.closed:
            self.process.stdin.close()


class CookieStormTest(SiteTest):
    """Sites that set more cookies than any reader needs. The jar is bounded by
    what curl keeps of each cookie, its attributes' texts included, so the
    program stays small; when the jar must shrink, the cookies curl has sent
    back to the site stay (here the one the site checks before it serves a
    chapter), and the reader is told once."""

    DIR_PREFIX = "quenlow_e2e_cookies_"
    PEAK_RSS_MIB = 32
    DROPPED = "网站设置的 Cookie 太多，已丢弃其中一部分（网站正在使用的 Cookie 已保留）。\n"

    def run_measured(self, key):
        """A whole run of book `key`: (exit status, output, peak resident MiB
        as the program's own memory counts it, or None under Wine or the
        sanitizers, where it is not the program's alone)."""
        measured = not harness.under_wine() and not harness.sanitized()
        with HeldInput(self.dir) as run:
            run.write("%s/%s/\nk" % (root(), key))
            self.assertTrue(run.read_until("请按任意键退出".encode(), timeout=100), run.text())
            peak = None
            if measured:
                # The high-water mark of the program's own memory, read while it
                # waits for the last key.
                with open("/proc/%d/status" % run.process.pid) as f:
                    kib = re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1)
                peak = int(kib) / 1024
            run.write("k")
            run.process.stdin.close()
            status = run.finish()
        return status, run.text(), peak

    def assert_storm_weathered(self, key, *site_options):
        self.serve("--require-cookie", *site_options)
        status, out, peak = self.run_measured(key)
        if peak is not None:
            sys.stderr.write("peak RSS %.1f MiB ... " % peak)
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count(self.DROPPED), 1, out)
        self.assertEqual(out.replace(self.DROPPED, ""), expected_dialogue(key))
        self.assertEqual(self.book_file(key), harness.expected(key, "book"))
        if peak is not None:
            self.assertLess(peak, self.PEAK_RSS_MIB)

    def test_cookies_with_long_attributes(self):
        # 50 empty cookies a page, each with 2.4 KB texts of Max-Age and Expires.
        self.assert_storm_weathered("1_100", "--cookie-attribute-flood", "50:2400")

    def test_cookies_set_along_a_redirect_chain_through_ten_hosts(self):
        # Each chapter by way of nine other hosts and back, every answer
        # setting 6 such cookies: as many as curl takes in the chain's headers.
        self.assert_storm_weathered("1_80", "--cookie-chain", "6:2400")


if __name__ == "__main__":
    harness.main()
