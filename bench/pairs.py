#!/usr/bin/env python3
"""Runs one benchmark and its anchor in alternating processes and prints the median ratio.

    bench/pairs.py build/bench/radevu_bench BM_RadevuStamp/process_time \
        BM_NlohmannParseDumpHistory/process_time [--pairs 7] [--wall] [-- extra bench arguments]

Each run is a fresh process running only the named benchmark; the CPU time Google Benchmark
reports is the main thread's, or the whole process's for benchmarks that measure process time.
Alternating the two sides keeps a change in the machine's load from landing on one side only.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


def run_one(program, name, extra):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        command = [program, "--benchmark_filter=^" + re.escape(name) + "$",
                   "--benchmark_out=" + report.name, "--benchmark_out_format=json"] + extra
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = json.load(open(report.name))
    for entry in out["benchmarks"]:
        if entry["name"] == name and entry.get("run_type", "iteration") == "iteration":
            if entry.get("error_occurred"):
                sys.exit(name + " failed: " + entry.get("error_message", ""))
            return entry["cpu_time"], entry["real_time"], entry["time_unit"]
    sys.exit(name + " was not run; names: " + ", ".join(e["name"] for e in out["benchmarks"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("measured")
    parser.add_argument("anchor")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--wall", action="store_true",
                        help="compare the reported real time (a manual-time benchmark's own clock) instead of CPU time")
    parser.add_argument("extra", nargs="*")
    args, unknown = parser.parse_known_args()
    args.extra = [a for a in args.extra + unknown if a != "--"]
    ratios, measured, anchored = [], [], []
    loads = [os.getloadavg()[0]]
    for _ in range(args.pairs):
        m = run_one(args.program, args.measured, args.extra)
        a = run_one(args.program, args.anchor, args.extra)
        pick = 1 if args.wall else 0
        if m[2] != a[2]:
            sys.exit("the two benchmarks report in different units")
        measured.append(m[pick])
        anchored.append(a[pick])
        ratios.append(m[pick] / a[pick])
        loads.append(os.getloadavg()[0])
    kind = "real" if args.wall else "CPU"
    unit = m[2]
    print(f"{args.measured}: {statistics.median(measured):.3f} {unit} {kind}, "
          f"{args.anchor}: {statistics.median(anchored):.3f} {unit}")
    print(f"ratio median {statistics.median(ratios):.2f} (pairs {', '.join(f'{r:.2f}' for r in ratios)}); "
          f"load average {min(loads):.1f} to {max(loads):.1f}")


if __name__ == "__main__":
    main()
