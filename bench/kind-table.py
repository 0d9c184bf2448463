#!/usr/bin/env python3
"""Runs the per-kind benchmarks several times and prints the cost table as
Markdown: the least CPU time per 256-sample block of each kind over the runs
(on a shared machine the least is the one least disturbed), and how many could run in real time on one core (a block lasts 256 / 44100 s = 5.8 ms).

    bench/kind-table.py [TW_BENCH] [--repetitions N]
"""
import argparse
import json
import os
import subprocess

BLOCK_SECONDS = 256 / 44100.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("bench", nargs="?", default=os.path.join(here, "..", "build", "release", "bench", "tw_bench"))
    ap.add_argument("--repetitions", type=int, default=5)
    a = ap.parse_args()
    out = subprocess.run([a.bench, "--benchmark_filter=^BM_Kind/", "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % a.repetitions, "--benchmark_min_time=0.1"],
                         check=True, capture_output=True, text=True).stdout
    best = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        kind = b["run_name"].split("/", 1)[1]
        ns = b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        best[kind] = min(best.get(kind, ns), ns)
    print("| kind | ns per block | instances in real time on one core |")
    print("|---|---:|---:|")
    for kind, ns in best.items():
        print("| %s | %.0f | %.0f |" % (kind, ns, BLOCK_SECONDS / (ns * 1e-9)))


if __name__ == "__main__":
    main()
