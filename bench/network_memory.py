#!/usr/bin/env python3
"""Peak memory and time of quenlow against the pages of a hostile site: the
worst pages (text that is not UTF-8, or control bytes, gzip-compressed) and
cookie floods. Serves them with tests/site/test_site.py on the port quenlow was
built for (nginx must be stopped by then). Prints the figures, writes them as JSON.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

# What is measured goes straight to the local site, whatever proxy the machine sets.
for variable in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy",
                 "HTTP_PROXY", "no_proxy", "NO_PROXY"):
    os.environ.pop(variable, None)

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(HERE, "..", "tests", "site", "test_site.py")
MIB = 1024.0 * 1024.0


class Site:
    def __init__(self, port, certs, *options):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-I", SITE, "serve", "--certs", certs, "--port", str(port),
             "--stop-on-eof", *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.process.stdout.readline()

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def run(exe, port, book, limit_s):
    """(peak RSS in bytes, seconds, exit status or None when stopped at limit_s)."""
    with tempfile.TemporaryDirectory(prefix="quenlow-net-") as out:
        stdin = ("https://127.0.0.1:%d/%s/\n\n\n" % (port, book)).encode()
        start = time.perf_counter()
        p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=out)
        p.stdin.write(stdin)
        p.stdin.close()
        status = None
        while time.perf_counter() - start < limit_s:
            pid, wait_status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                status = os.waitstatus_to_exitcode(wait_status)
                break
            time.sleep(0.02)
        else:
            p.kill()
            _, _, usage = os.wait4(p.pid, 0)
        p.returncode = status if status is not None else -9
        return usage.ru_maxrss * 1024, time.perf_counter() - start, status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quenlow", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--certs", required=True, help="folder with the site's certificates")
    ap.add_argument("--worst-bytes", type=int, default=30_000_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--worst-seconds", type=float, default=12,
                    help="how long a run on the worst pages may take before it is stopped")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    lines, result = [], {}
    out = lambda line: (lines.append(line), print(line, flush=True))

    out("Worst pages (one chapter, its content block filled, sent gzip-compressed):")
    # The largest pages that still fit the limit of 8 MiB of text, and the 30 MB ones.
    cases = [("invalid", args.worst_bytes), ("control", args.worst_bytes),
             ("invalid", 2_790_000), ("control", 8_300_000)]
    for kind, size in cases:
        site = Site(args.port, args.certs, "--worst-pages", "%s:%d" % (kind, size))
        # A page over the limit fails every attempt (one every 5 s): two attempts show the peak.
        rss, seconds, status = run(args.quenlow, args.port, "1_1", args.worst_seconds)
        site.stop()
        name = "%s %d bytes" % (kind, size)
        result[name] = {"rss": rss, "seconds": seconds, "status": status}
        out("  %-24s peak RSS %7.2f MiB  %s" % (
            name, rss / MIB, "stopped after %g s (still retrying)" % args.worst_seconds
            if status is None
            else "exit %d after %.2f s" % (status, seconds)))

    # 40 or 60 new cookies of 3.9 KB a page, or 200 of 1.2 KB: curl takes no
    # more than 300 KB of headers a response.
    result["cookie_floods"] = []
    for count, size in ((40, 3900), (60, 3900), (200, 1200)):
        out("Cookie flood (400 chapters; %d new cookies of %d bytes on every page), %d runs each:"
            % (count, size, args.runs))
        times = {"without": [], "with": []}
        peaks = {"without": [], "with": []}
        for _ in range(args.runs):
            for which, options in (("without", []),
                                   ("with", ["--cookie-flood", "%d:%d" % (count, size)])):
                site = Site(args.port, args.certs, *options)
                rss, seconds, status = run(args.quenlow, args.port, "1_400", 300)
                site.stop()
                if status != 0:
                    sys.exit("cookie flood run (%s) ended with %s" % (which, status))
                times[which].append(seconds)
                peaks[which].append(rss)
        for which in ("without", "with"):
            out("  %-8s cookies: median %.3f s, peak RSS %.2f MiB (largest of the runs)"
                % (which, statistics.median(times[which]), max(peaks[which]) / MIB))
        ratio = statistics.median(times["with"]) / statistics.median(times["without"])
        out("  RATIO of times with / without = %.3f   (goal <= 3; RSS goal <= 32 MiB)" % ratio)
        result["cookie_floods"].append(
            {"count": count, "size": size, "times": times, "rss": peaks, "ratio": ratio})
    result["lines"] = lines
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
