#!/usr/bin/env python3
"""Turns the figures of measure.py, the site's access log and the readers'
benchmark output into the summary table and the picture (via gnuplot)."""

import argparse
import json
import os
import re
import statistics
import subprocess

MIB = 1024.0


def timelines(runs, log_path):
    """Per timed run: the server's clock of each request, from the run's start."""
    entries = []
    with open(log_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3:
                entries.append((float(parts[0]), parts[1], parts[2]))
    entries.sort()
    for r in runs:
        mine = [e for e in entries if r["begin"] <= e[0] <= r["end"] + 0.005]
        r["points"] = [e[0] - r["begin"] for e in mine]
        r["connections"] = len({e[1] for e in mine})
        r["requests"] = len(mine)


def steady_and_startup(runs, who):
    mine = [r for r in runs if r["who"] == who and len(r["points"]) > 2]
    if not mine:
        return None, None
    # First answer after the start: process start, TLS handshake, index page.
    startup = statistics.median(r["points"][0] for r in mine)
    per_chapter = statistics.median(
        (r["points"][-1] - r["points"][0]) / (len(r["points"]) - 1) for r in mine
    )
    return startup, per_chapter


def readers(path):
    """(reader, bytes/s, [(baseline, bytes/s, ratio)]) for each reader benchmark.

    A reader and its memchr baselines scan the same page, which their names end
    with (BM_ParseIndex5000 and BM_MemchrLines_Toc5000, for instance)."""
    if not path or not os.path.exists(path):
        return []
    with open(path) as f:
        data = json.load(f)
    bench = [b for b in data.get("benchmarks", []) if "bytes_per_second" in b]
    medians = [b for b in bench if b.get("aggregate_name") == "median"]
    if medians:
        bench = [dict(b, name=b["run_name"]) for b in medians]

    def page(name):
        m = re.search(r"(\d+K?)$", name)
        return m.group(1) if m else name

    base = [b for b in bench if "memchr" in b["name"].lower()]
    rows = []
    for b in bench:
        if b in base:
            continue
        mine = [m for m in base if page(m["name"]) == page(b["name"])]
        rows.append((b["name"], b["bytes_per_second"],
                     [(m["name"], m["bytes_per_second"],
                       m["bytes_per_second"] / b["bytes_per_second"]) for m in mine]))
    return rows


def write_plot(runs, result, png, work):
    curves = {"quenlow": [], "curl": []}
    for r in runs:
        if r["points"] and r["who"] in curves:
            curves[r["who"]].append(r["points"])
    for who, runs_points in curves.items():
        with open(os.path.join(work, f"{who}.dat"), "w") as f:
            for pts in runs_points:
                for k, t in enumerate(pts):
                    f.write(f"{k} {t:.6f}\n")
                f.write("\n\n")
    with open(os.path.join(work, "bars.dat"), "w") as f:
        n = result["chapters"]
        by_run = {}
        for r in runs:
            by_run.setdefault(r["run"], {})[r["who"]] = r["seconds"] / n * 1000
        for run, v in sorted(by_run.items()):
            f.write(f"{run} {v.get('quenlow', 0):.4f} {v.get('curl', 0):.4f}\n")
    q_ms = result["quenlow_median_s"] / result["chapters"] * 1000
    c_ms = result["curl_median_s"] / result["chapters"] * 1000
    script = f"""
set terminal pngcairo size 1200,520 font "sans,10"
set output "{png}"
set multiplot layout 1,2 title "quenlow vs curl: {result['chapters']} chapters over HTTPS from nginx on loopback (ratio of medians {result['ratio']:.3f})"
set key top left
set grid
set title "Time since the process started, at each page served"
set xlabel "chapter (0 = table of contents)"
set ylabel "seconds"
plot "{work}/quenlow.dat" index 0 using 1:2 with lines lw 2 lc rgb "#d62728" title "quenlow (every run)", \\
     for [i=1:{max(len(curves['quenlow']) - 1, 0)}] "{work}/quenlow.dat" index i using 1:2 with lines lw 1 lc rgb "#d62728" notitle, \\
     "{work}/curl.dat" index 0 using 1:2 with lines lw 2 lc rgb "#1f77b4" title "curl (every run)", \\
     for [i=1:{max(len(curves['curl']) - 1, 0)}] "{work}/curl.dat" index i using 1:2 with lines lw 1 lc rgb "#1f77b4" notitle
set title "Milliseconds per chapter, whole run (medians {q_ms:.3f} and {c_ms:.3f})"
set xlabel "run"
set ylabel "ms per chapter"
set yrange [0:*]
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
plot "{work}/bars.dat" using 2:xtic(1) lc rgb "#d62728" title "quenlow", \\
     "" using 3 lc rgb "#1f77b4" title "curl"
unset multiplot
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--access-log", required=True)
    ap.add_argument("--readers")
    ap.add_argument("--network", help="the figures of network_memory.py")
    ap.add_argument("--png", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()

    with open(args.results) as f:
        result = json.load(f)
    runs = result["runs"]
    timelines(runs, args.access_log)
    write_plot(runs, result, args.png, args.work)

    lines = []
    out = lines.append
    n = result["chapters"]
    q, c = result["quenlow_median_s"], result["curl_median_s"]
    clients = len({r["who"] for r in runs})
    out(f"End to end, {n} chapters + table of contents, {len(runs) // clients} runs each, "
        f"alternating:")
    out(f"  quenlow median {q:.3f} s ({q / n * 1000:.3f} ms per chapter)")
    out(f"  curl    median {c:.3f} s ({c / n * 1000:.3f} ms per chapter)")
    out(f"  RATIO quenlow / curl = {result['ratio']:.3f}   (goal <= 1.05)")
    bd = result.get("bound_disk_median_s")
    if bd:
        out(f"  bound + disk median {bd:.3f} s (libcurl, bodies to a file synced at the end)")
        out(f"  RATIO quenlow / (bound + disk) = {q / bd:.3f}   (goal <= 1.05)")
    qc, cc = result["quenlow_cpu_median_s"], result["curl_cpu_median_s"]
    out(f"  CPU time of the client (user + system): quenlow {qc:.3f} s, curl {cc:.3f} s, "
        f"ratio {qc / cc:.3f}")
    for who in ("quenlow", "curl"):
        startup, per = steady_and_startup(runs, who)
        conns = sorted({r["connections"] for r in runs if r["who"] == who})
        reqs = sorted({r["requests"] for r in runs if r["who"] == who})
        if startup is not None:
            out(f"  {who:8} first page served after {startup * 1000:.1f} ms, then "
                f"{per * 1000:.3f} ms per page; connections per run {conns}, requests seen {reqs}")
    for flood in result.get("floods", []):
        med = {k: statistics.median(r[0] for r in flood[k])
               for k in ("without", "with", "curl_with")}
        cpu = {k: statistics.median(r[1] for r in flood[k])
               for k in ("without", "with", "curl_with")}
        rss = {k: max(r[2] for r in flood[k]) / MIB for k in ("without", "with")}
        server = {k: statistics.median(r[3] for r in flood[k]) if len(flood[k][0]) > 3 else None
                  for k in ("without", "with")}
        out(f"Cookie flood on nginx ({flood['chapters']} chapters; {flood['count']} new cookies "
            f"of {flood['size']} bytes"
            + (f" with a {flood['path']}-byte path" if flood.get("path") else "")
            + f" on every page), medians of {len(flood['with'])}:")
        out(f"  quenlow without {med['without']:.3f} s (CPU {cpu['without']:.3f} s, "
            f"peak RSS {rss['without']:.2f} MiB), with {med['with']:.3f} s "
            f"(CPU {cpu['with']:.3f} s, peak RSS {rss['with']:.2f} MiB)")
        out(f"  curl on the flooded pages, no cookie engine: {med['curl_with']:.3f} s "
            f"(CPU {cpu['curl_with']:.3f} s)")
        if server["with"] is not None:
            out(f"  nginx's own CPU for quenlow's run: without {server['without']:.3f} s, "
                f"with {server['with']:.3f} s")
        out(f"  RATIO quenlow with / without = {med['with'] / med['without']:.3f}   "
            f"(goal <= 3; peak RSS goal <= 32 MiB)")
        out(f"  RATIO quenlow with / curl with = {med['with'] / med['curl_with']:.3f}")
    rss = result["rss_kib"]
    (small_n, small), (large_n, large) = sorted(rss.items(), key=lambda kv: int(kv[0]))
    out("Peak resident memory of quenlow:")
    out(f"  {small_n} chapters: {small / MIB:.2f} MiB; {large_n} chapters: {large / MIB:.2f} MiB")
    out(f"  DIFFERENCE = {(large - small) / MIB:.2f} MiB   (goal < 2 MiB, both < 16 MiB)")
    if args.network and os.path.exists(args.network):
        with open(args.network) as f:
            for line in json.load(f)["lines"]:
                out(line)
    rows = readers(args.readers)
    if rows:
        out("Readers against memchr passes over the same page (medians of 5):")
        for name, bps, bases in rows:
            out(f"  {name}: {bps / 1e6:.0f} MB/s")
            for base_name, base_bps, ratio in bases:
                out(f"    {base_name}: {base_bps / 1e6:.0f} MB/s, RATIO {ratio:.2f}   (goal <= 4)")
    else:
        out("Readers: no benchmark output")
    if bd:
        # Last, where the next change that costs time shows: wall and CPU side by side.
        bd_cpu = result["bound_disk_cpu_median_s"]
        out(f"quenlow / bound+disk, medians of {len(runs) // clients} runs: wall {q / bd:.3f} "
            f"(goal <= 1.05), CPU {qc / bd_cpu:.3f} (goal <= 1.10)")
    print("\n".join(lines))
    with open(os.path.join(args.work, "summary.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
