#!/usr/bin/python3
"""Peer figures for bench/dataimport, measured by hand beside the benchmark.

Runs bench_dataimport with its files kept, then times pandas' C reader (at
its defaults) and numpy.loadtxt on the same files and prints medians with
the ratios (peer time / Pravix time).
Not run by the tests.

    /usr/bin/python3 bench/peers/dataimport_peers.py build/bench/dataimport/bench_dataimport [repeats] [--keep]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
import pandas


def median_seconds(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/bench/dataimport/bench_dataimport"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    keep = len(sys.argv) > 3 and sys.argv[3] == "--keep"
    env = dict(os.environ, PRAVIX_BENCH_KEEP_FILES="1")
    out = subprocess.run(
        [bench, "--benchmark_filter=Read(Csv|ShortNumbers)/", "--benchmark_format=json",
         f"--benchmark_repetitions={repeats}", "--benchmark_report_aggregates_only=true"],
        env=env, check=True, capture_output=True, text=True).stdout
    ours = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            ours[b["run_name"].split("/iterations")[0]] = (b["real_time"] / 1e3, b.get("peak_rss_per_file", 0))
    tmp = tempfile.gettempdir()
    digits17 = os.path.join(tmp, "pravix-bench-dataimport.csv")
    short = os.path.join(tmp, "pravix-bench-dataimport-short.csv")

    pandas_short = median_seconds(lambda: pandas.read_csv(short, engine="c"), repeats)
    pandas_17 = median_seconds(lambda: pandas.read_csv(digits17, engine="c"), repeats)
    loadtxt_17 = median_seconds(lambda: numpy.loadtxt(digits17, delimiter=",", skiprows=1), max(1, repeats // 2))

    print(f"load average: {os.getloadavg()[0]:.1f}, numpy {numpy.__version__}, pandas {pandas.__version__}")
    print(f"{'case':40s} {'Pravix':>10s} {'peak/file':>10s} {'peer':>10s} {'ratio':>7s}")
    for name, (sec, peak) in ours.items():
        if "Short" in name:
            peer, label = pandas_short, "pandas C"
        else:
            peer, label = loadtxt_17, "loadtxt"
        print(f"{name:40s} {sec * 1e3:8.1f}ms {peak:10.2f} {peer * 1e3:8.1f}ms {peer / sec:6.1f}x  ({label})")
    print(f"{'pandas C on the 17-digit file':40s} {'':10s} {'':10s} {pandas_17 * 1e3:8.1f}ms")
    for path in (digits17, short, os.path.join(tmp, "pravix-bench-dataimport.tsv")):
        if not keep and os.path.exists(path):
            os.remove(path)


if __name__ == "__main__":
    main()
