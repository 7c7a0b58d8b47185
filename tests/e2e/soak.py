#!/usr/bin/python3
"""Kill-and-rerun soak: the program is killed with SIGKILL at random points of
a long book, many times, and run again in the same folder each time.

    soak.py --source DIR --work DIR [--cycles 200] [--faults 2] [--seed N]

Builds its own copy of quenlow for the local test site (127.0.0.1 only), which
serves a book of 1,500 chapters with random faults (closed connections, cut
bodies, 503 pages, hangs). The folder starts with last time's complete book (the
first 1,400 chapters). After every kill:
  - the book is byte for byte last time's, or the whole new book if the kill
    came after the replacement (then no partial file is left);
  - the partial file, if there is one, is the new book cut at a chapter's end.
A run that ends by itself must leave exactly the new book and no partial file;
the folder then gets last time's book back, so later kills have something to
lose. A last run without a kill must give the book the site serves.
Prints one summary line: runs, kills, faults met, bytes compared, mismatches.

The program's 5-second pause between attempts is cut to 50 ms by a preloaded
library (the soak's own), so faults at a few percent do not turn the soak into
hours; the client's own time-outs (a hang costs 5 s) are untouched.
"""

import argparse
import os
import random
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "site"))
import test_site  # noqa: E402

KEY = "5_1500"
OLD_CHAPTERS = 1400
# The program's lines for a failed request and for a page without its markup.
FAULT_LINES = ("请求超时".encode(), "没有找到".encode())

SHORT_SLEEP_C = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

/* Pauses of a second or more last a hundredth as long. */
static struct timespec shortened(const struct timespec *t) {
  if (t->tv_sec < 1) return *t;
  long long ns = ((long long)t->tv_sec * 1000000000LL + t->tv_nsec) / 100;
  struct timespec s = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
  return s;
}

int nanosleep(const struct timespec *req, struct timespec *rem) {
  static int (*real)(const struct timespec *, struct timespec *);
  if (!real) real = (int (*)(const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "nanosleep");
  struct timespec s = shortened(req);
  return real(&s, rem);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem) {
  static int (*real)(clockid_t, int, const struct timespec *, struct timespec *);
  if (!real) real = (int (*)(clockid_t, int, const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "clock_nanosleep");
  if (flags & TIMER_ABSTIME) return real(clock, flags, req, rem);
  struct timespec s = shortened(req);
  return real(clock, flags, &s, rem);
}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def build(options, port, certs):
    build_dir = os.path.join(options.work, "build")
    generator = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run(["cmake", "-S", options.source, "-B", build_dir, *generator,
                    "-DCMAKE_BUILD_TYPE=Release", "-DQUENLOW_TESTS=OFF", "-DQUENLOW_BENCH=OFF",
                    "-DSITE_HOST=127.0.0.1:%d" % port, "-DCA_BUNDLE=" + os.path.join(certs, "ca.pem")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "2", "--target", "quenlow"],
                   check=True, stdout=subprocess.DEVNULL)
    shim_c = os.path.join(options.work, "short_sleep.c")
    shim = os.path.join(options.work, "short_sleep.so")
    with open(shim_c, "w") as f:
        f.write(SHORT_SLEEP_C)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, shim_c, "-ldl"], check=True)
    return os.path.join(build_dir, "quenlow"), shim


class Soak:
    def __init__(self, options, exe, shim, port):
        self.options = options
        self.exe, self.shim, self.port = exe, shim, port
        self.random = random.Random(options.seed)
        self.folder = os.path.join(options.work, "folder")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.book_path = os.path.join(self.folder, test_site.expected(KEY, "file_name").decode())
        self.part_path = self.book_path + ".part"
        self.new = test_site.expected(KEY, "book")
        self.n = test_site.chapter_count(KEY)
        # Where each chapter ends in the new book: the only lengths a partial file may have.
        self.ends = [0]
        for i in range(1, self.n + 1):
            title = test_site.chapter(KEY, i)[0]
            piece = title + "\n" + test_site.chapter_text(KEY, i) + "\n\n"
            self.ends.append(self.ends[-1] + len(piece.replace("\n", "\r\n").encode()))
        assert self.ends[-1] == len(self.new)
        self.old = self.new[:self.ends[OLD_CHAPTERS]]
        self.runs = self.kills = self.faults = self.compared = self.mismatches = 0

    def mismatch(self, what):
        self.mismatches += 1
        print("MISMATCH after run %d: %s" % (self.runs, what), flush=True)

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def put_old_book(self):
        with open(self.book_path, "wb") as f:
            f.write(self.old)

    def run(self, kill_after):
        """One run; kill_after is None (let it end) or (chapter, seconds after its line)."""
        env = dict(test_site.without_proxy(os.environ), LD_PRELOAD=self.shim)
        program = subprocess.Popen([self.exe], cwd=self.folder, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        program.stdin.write(b"https://127.0.0.1:%d/%s/\nkk" % (self.port, KEY.encode()))
        program.stdin.close()
        self.runs += 1
        out = b""
        killed = False
        if kill_after is None:
            out = program.stdout.read()
        else:
            chapter, delay = kill_after
            marker = b"\n%d/%d " % (chapter, self.n) if chapter else b""
            while marker not in out:
                if not select.select([program.stdout], [], [], 1)[0]:
                    continue
                chunk = os.read(program.stdout.fileno(), 1 << 16)
                if not chunk:
                    break
                out += chunk
            time.sleep(delay)
            killed = program.poll() is None
            program.kill()
            out += program.stdout.read()
        status = program.wait()
        program.stdout.close()
        self.faults += sum(out.count(line) for line in FAULT_LINES)
        return killed, status

    def check_after_kill(self, previous):
        book, part = self.read(self.book_path), self.read(self.part_path)
        self.compared += len(book or b"")
        if book == self.new and part is None:
            return "replaced"  # the kill came after the replacement
        if book != previous:
            self.mismatch("book changed: %s bytes, not the %d of the previous book"
                          % (None if book is None else len(book), len(previous)))
        if part is not None:
            self.compared += len(part)
            if len(part) not in self.ends or part != self.new[:len(part)]:
                self.mismatch("partial file of %d bytes is not whole chapters" % len(part))
        return "kept"

    def check_complete(self, status):
        book, part = self.read(self.book_path), self.read(self.part_path)
        self.compared += len(book or b"")
        if status != 0:
            self.mismatch("a complete run ended with status %d" % status)
        if book != self.new:
            self.mismatch("complete run: the book is not what the site serves")
        if part is not None:
            self.mismatch("complete run left a partial file")

    def kill_point(self):
        """A chapter whose progress line starts the countdown (0: the start), and the delay."""
        roll = self.random.random()
        if roll < 0.05:
            return 0, self.random.uniform(0, 0.3)  # before or around the table of contents
        if roll < 0.15:
            return self.n, self.random.uniform(0, 0.15)  # the last chapter, close, replacement
        # Spread over the book, more often early: every run starts from chapter 1.
        chapter = 1 + int((self.n - 1) * self.random.random() ** 3)
        return chapter, self.random.uniform(0, 0.004)

    def soak(self):
        self.put_old_book()
        previous = self.old
        for cycle in range(self.options.cycles):
            killed, status = self.run(self.kill_point())
            if killed:
                self.kills += 1
                outcome = self.check_after_kill(previous)
            else:
                self.check_complete(status)
                outcome = "replaced"
            if outcome == "replaced":
                self.put_old_book()  # something to lose again
                previous = self.old
            if (cycle + 1) % 20 == 0:
                print("  %d cycles, %d kills, %d faults met, %d mismatches"
                      % (cycle + 1, self.kills, self.faults, self.mismatches), flush=True)
        _, status = self.run(None)
        self.check_complete(status)
        print("soak: runs %d, kills %d, faults met %d, bytes compared %d, mismatches %d"
              % (self.runs, self.kills, self.faults, self.compared, self.mismatches), flush=True)
        return self.mismatches == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cycles", type=int, default=200)
    parser.add_argument("--faults", type=float, default=2.0, help="percent of page requests")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    options = parser.parse_args()
    options.source = os.path.abspath(options.source)
    options.work = os.path.abspath(options.work)
    os.makedirs(options.work, exist_ok=True)
    print("soak: %d cycles, faults at %g%%, seed %d" % (options.cycles, options.faults, options.seed),
          flush=True)

    certs = os.path.join(options.work, "certs")
    shutil.rmtree(certs, ignore_errors=True)
    test_site.make_certs(certs)
    port = free_port()
    exe, shim = build(options, port, certs)
    site = subprocess.Popen(
        ["/usr/bin/python3", "-I", test_site.__file__, "serve", "--certs", certs,
         "--port", str(port), "--stop-on-eof", "--random-faults", str(options.faults),
         "--seed", str(options.seed), "--hang-seconds", "8"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    site.stdout.readline()
    try:
        ok = Soak(options, exe, shim, port).soak()
    finally:
        site.stdin.close()
        site.wait(timeout=10)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
