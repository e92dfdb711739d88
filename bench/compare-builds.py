#!/usr/bin/env python3
"""Compares the benchmarks of two builds on one machine in one run.

Runs the same benchmark program of two builds (say build/default/bench/playback_modes_bench of two
worktrees) in turn, the order swapped every round, each pinned to one processor, and prints for
every benchmark the median over the rounds of its processor time and of its block counters
(mean_block_ms, p99_block_ms, worst_block_ms where it reports them), before, after and their
ratio, with the rounds' smallest and largest value. A shared machine's load moves single runs by
tens of per cent: the interleaving gives both builds the same load, the rounds and the median take
its bursts out. Say how loaded the machine was (the load averages printed) with the figures.

    bench/compare-builds.py BEFORE AFTER [--filter REGEX] [--rounds N] [--cpu N] [--json FILE]

To compare a change against an older commit: a second worktree of that commit
(`git worktree add --detach ../old COMMIT`), the benchmark file copied in where its rows are new
(adapted where the older code lacks a call), both built with the default preset, then e.g.
    bench/compare-builds.py ../old/build/default/bench/playback_modes_bench \\
        build/default/bench/playback_modes_bench --filter 'GrainRecording|VoiceCost/pitch_grain/' --rounds 5
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

COUNTERS = ("mean_block_ms", "p99_block_ms", "worst_block_ms")


def run(program, pattern, cpu, out):
    command = [program, f"--benchmark_filter={pattern}", f"--benchmark_out={out}", "--benchmark_out_format=json"]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        report = json.load(f)
    figures = {}
    for b in report.get("benchmarks", []):
        if b.get("error_occurred"):
            sys.exit(f"{program}: {b['name']}: {b.get('error_message', '')}")
        row = {"cpu_ms": b["cpu_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]}
        for c in COUNTERS:
            if c in b:
                row[c] = b[c]
        figures[b["name"]] = row
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=2, help="the processor both run on (-1: not pinned)")
    parser.add_argument("--json", help="writes every round's figures here too")
    args = parser.parse_args()
    cpu = None if args.cpu < 0 else args.cpu
    rounds = {"before": [], "after": []}
    print(f"load average at the start: {os.getloadavg()}", flush=True)
    with tempfile.TemporaryDirectory() as tmp:
        for r in range(args.rounds):
            order = ["before", "after"] if r % 2 == 0 else ["after", "before"]
            for which in order:
                program = getattr(args, which)
                rounds[which].append(run(program, args.filter, cpu, os.path.join(tmp, "out.json")))
                print(f"round {r + 1}/{args.rounds}: {which} done, load {os.getloadavg()[0]:.1f}", flush=True)
    print(f"load average at the end: {os.getloadavg()}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rounds, f, indent=1)
    names = [n for n in rounds["before"][0] if n in rounds["after"][0]]
    print(f"{'benchmark':<84} {'figure':<15} {'before':>9} {'after':>9} {'after/before':>12}  before min-max, after min-max")
    for name in names:
        for figure in ("cpu_ms",) + COUNTERS:
            if figure not in rounds["before"][0][name]:
                continue
            b = [x[name][figure] for x in rounds["before"]]
            a = [x[name][figure] for x in rounds["after"]]
            mb, ma = statistics.median(b), statistics.median(a)
            ratio = ma / mb if mb > 0 else float("nan")
            print(f"{name:<84} {figure:<15} {mb:9.3f} {ma:9.3f} {ratio:12.2f}  "
                  f"{min(b):.3f}-{max(b):.3f}, {min(a):.3f}-{max(a):.3f}")


if __name__ == "__main__":
    main()
