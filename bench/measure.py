#!/usr/bin/env python3
"""Times quenlow against curl on the local site, alternating, and measures
quenlow's peak memory for a small and a large book. Writes the figures as JSON.

The site (nginx) must already be serving the books made by make_book.py.
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# What is measured goes straight to the local site, whatever proxy the machine sets.
for variable in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "http_proxy",
                 "HTTP_PROXY", "no_proxy", "NO_PROXY"):
    os.environ.pop(variable, None)


def book_url(port, book):
    return f"https://127.0.0.1:{port}/{book}/"


def chapter_urls(port, book, chapters):
    return [f"https://127.0.0.1:{port}/{book}/{i}.html" for i in range(1, chapters + 1)]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_quenlow(exe, port, book, chapters, wrapper=()):
    """One whole run in a fresh folder; returns (wall seconds, CPU seconds)."""
    # The address, then one byte for each of the two key prompts.
    stdin = (book_url(port, book) + "\n\n\n").encode()
    with tempfile.TemporaryDirectory(prefix="quenlow-book-") as out:
        cpu = children_cpu()
        start = time.perf_counter()
        done = subprocess.run(
            [*wrapper, exe],
            input=stdin,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            cwd=out,
        )
        seconds = time.perf_counter() - start
        cpu = children_cpu() - cpu
        if done.returncode != 0:
            sys.exit(f"quenlow exited with {done.returncode}: {done.stderr.decode(errors='replace')}")
        books = os.listdir(out)
        if len(books) != 1:
            sys.exit(f"expected one book file, found {books}")
        with open(os.path.join(out, books[0]), "rb") as f:
            text = f.read()
        # Every chapter title must be there, the last one included.
        last = f"第{chapters}章 ".encode()
        if text.count("章 ".encode()) < chapters or last not in text:
            sys.exit(f"book file {books[0]} is incomplete ({len(text)} bytes)")
        return seconds, cpu


def curl_command(ca, urls, write_out=None):
    cmd = ["curl", "--silent", "--show-error", "--fail", "--cacert", ca]
    if write_out:
        cmd += ["--write-out", write_out]
    for u in urls:
        cmd += [u, "--output", "/dev/null"]
    return cmd


def run_bound_disk(exe, ca, urls):
    """libcurl fetching the same addresses on one handle, the bodies to a file synced at the end."""
    with tempfile.TemporaryDirectory(prefix="quenlow-bound-") as out:
        cpu = children_cpu()
        start = time.perf_counter()
        subprocess.run([exe, ca, os.path.join(out, "bodies"), *urls], check=True)
        return time.perf_counter() - start, children_cpu() - cpu


def run_curl(ca, urls):
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(curl_command(ca, urls), check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def run_quenlow_rss(exe, port, book, chapters):
    """(wall seconds, CPU seconds, peak RSS in KiB) of one whole run. GNU time's
    %M: the largest resident set of the process. Not wait4's, which for a child
    spawned by this script counts this script's own memory before the exec."""
    with tempfile.NamedTemporaryFile(mode="r", prefix="quenlow-rss-") as rss:
        seconds, cpu = run_quenlow(exe, port, book, chapters,
                                   wrapper=["/usr/bin/time", "-o", rss.name, "-f", "%M"])
        return seconds, cpu, int(rss.read().split()[-1])


def server_cpu(pid):
    """CPU seconds the server's processes (the master given, and its workers) have used."""
    if not pid:
        return 0.0
    pids = [pid]
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        pids += [int(p) for p in f.read().split()]
    ticks = 0
    for p in pids:
        with open(f"/proc/{p}/stat") as f:
            fields = f.read().rpartition(")")[2].split()
        ticks += int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def with_server_cpu(pid, run):
    """run() with the server's CPU time for it added to what it returns."""
    before = server_cpu(pid)
    result = run()
    return (*result, server_cpu(pid) - before)


def peak_rss_kib(exe, port, book, chapters):
    return run_quenlow_rss(exe, port, book, chapters)[2]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quenlow", required=True)
    ap.add_argument("--ca", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--book", default="12_345")
    ap.add_argument("--chapters", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--small", default="1_100:100")
    ap.add_argument("--large", default="2_10000:10000")
    ap.add_argument("--bound-disk", help="the quenlow_bound_disk program")
    ap.add_argument("--flood", action="append", default=[],
                    help="PLAIN:FLOODED:CHAPTERS:COUNT:SIZE[:PATH], two books alike but for the "
                    "COUNT new cookies of SIZE bytes (with a Path attribute of PATH bytes) that "
                    "each page of FLOODED sets; repeatable")
    ap.add_argument("--server-pid", type=int, help="nginx's master process, for its CPU time")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    urls = [book_url(args.port, args.book)] + chapter_urls(args.port, args.book, args.chapters)

    # curl must do the whole chain over one connection, or it is no bound.
    check = subprocess.run(
        curl_command(args.ca, urls, "%{num_connects}\n"), check=True, capture_output=True, text=True
    )
    connects = sum(int(x) for x in check.stdout.split())
    print(f"curl: {len(urls)} addresses over {connects} connection(s)")

    # One unmeasured round of each warms the page cache and the binaries.
    run_quenlow(args.quenlow, args.port, args.book, args.chapters)
    run_curl(args.ca, urls)
    clients = ["quenlow", "curl"]
    if args.bound_disk:
        run_bound_disk(args.bound_disk, args.ca, urls)
        clients.append("bound+disk")

    runs = []
    for i in range(args.runs):
        # Rotate which goes first so that drift hits all alike.
        order = clients[i % len(clients):] + clients[:i % len(clients)]
        for who in order:
            begin = time.time()
            if who == "quenlow":
                seconds, cpu = run_quenlow(args.quenlow, args.port, args.book, args.chapters)
            elif who == "curl":
                seconds, cpu = run_curl(args.ca, urls)
            else:
                seconds, cpu = run_bound_disk(args.bound_disk, args.ca, urls)
            runs.append({"who": who, "run": i + 1, "seconds": seconds, "cpu": cpu,
                         "begin": begin, "end": time.time()})
            print(f"run {i + 1} {who:8} {seconds:.3f} s, CPU {cpu:.3f} s", flush=True)

    q = statistics.median(r["seconds"] for r in runs if r["who"] == "quenlow")
    c = statistics.median(r["seconds"] for r in runs if r["who"] == "curl")
    q_cpu = statistics.median(r["cpu"] for r in runs if r["who"] == "quenlow")
    c_cpu = statistics.median(r["cpu"] for r in runs if r["who"] == "curl")
    bound_disk = [r["seconds"] for r in runs if r["who"] == "bound+disk"]

    floods = []
    for spec in args.flood:
        # quenlow on the same book without and with the flood, alternating, and
        # curl (no cookie engine) on the flooded pages: what receiving them costs;
        # and the server's own CPU time for each, what sending them costs.
        plain, flooded, n, count, size, *path = spec.split(":")
        n = int(n)
        flood_urls = [book_url(args.port, flooded)] + chapter_urls(args.port, flooded, n)
        flood = {"count": int(count), "size": int(size), "chapters": n,
                 "path": int(path[0]) if path else 0,
                 "without": [], "with": [], "curl_with": []}
        for i in range(args.runs):
            flood["without"].append(with_server_cpu(
                args.server_pid, lambda: run_quenlow_rss(args.quenlow, args.port, plain, n)))
            flood["with"].append(with_server_cpu(
                args.server_pid, lambda: run_quenlow_rss(args.quenlow, args.port, flooded, n)))
            flood["curl_with"].append(run_curl(args.ca, flood_urls))
            print("flood of %s x %s B, run %d: quenlow without %.3f s, with %.3f s; curl with %.3f s"
                  % (count, size, i + 1, flood["without"][-1][0], flood["with"][-1][0],
                     flood["curl_with"][-1][0]), flush=True)
        floods.append(flood)

    small_book, small_n = args.small.split(":")
    large_book, large_n = args.large.split(":")
    rss_small = peak_rss_kib(args.quenlow, args.port, small_book, int(small_n))
    rss_large = peak_rss_kib(args.quenlow, args.port, large_book, int(large_n))

    result = {
        "chapters": args.chapters,
        "requests": len(urls),
        "curl_connections": connects,
        "runs": runs,
        "quenlow_median_s": q,
        "curl_median_s": c,
        "ratio": q / c,
        "quenlow_cpu_median_s": q_cpu,
        "curl_cpu_median_s": c_cpu,
        "rss_kib": {small_n: rss_small, large_n: rss_large},
        "bound_disk_median_s": statistics.median(bound_disk) if bound_disk else None,
        "bound_disk_cpu_median_s": statistics.median(
            r["cpu"] for r in runs if r["who"] == "bound+disk") if bound_disk else None,
        "floods": floods,
    }
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
