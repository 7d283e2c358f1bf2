#!/usr/bin/env python3
"""Wall time of `railmeas stagger` and `railmeas height` on a long noisy
recording, beside the copy floor: copying the same input and output bytes
with cp. Runs each command several times (on the processors given) and
prints medians and the ratio to the floor, of the wall time and of the CPU
time (user + system over all threads, which the machine's load moves less).

    python3 benchmarks/channelcommand_timing.py BIN_DIR [BIN_DIR ...]
        [--cpus 4,5] [--runs 7] [--samples 5000000] [--work DIR]

Each BIN_DIR holds a railmeas binary (a build folder, or copies of an
earlier build): several of them are timed in turns, in the same run, so the
machine's load falls on all alike. The recordings: a stagger zigzag and a
wire height, both with gaussian noise (so the raw copy needs up to nine
digits per sample), 1 % missing and 0.5 % spikes.
"""

import argparse
import math
import os
import random
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def make_recording(path, kind, n, seed):
    rng = random.Random(seed)
    values = []
    for i in range(n):
        if kind == "stagger":
            phase = (i % 400) / 400.0
            v = 300.0 * (4 * abs(phase - 0.5) - 1) + rng.gauss(0, 3)
        else:
            v = 5500.0 + 200.0 * math.sin(i / 700.0) + rng.gauss(0, 2)
        r = rng.random()
        if r < 0.01:
            v = float("nan")
        elif r < 0.015:
            v += 5000.0
        values.append(v)
    with open(path, "wb") as f:
        f.write(bytes(8192))
        f.write(struct.pack("<%df" % n, *values))


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(cmd, cpus, cpu_times):
    """Wall time of cmd; its CPU time (user + system, all threads) goes to
    cpu_times, which the machine's load changes far less."""
    full = (["taskset", "-c", cpus] if cpus else []) + cmd
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(full, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    cpu_times.append(children_cpu() - cpu)
    return wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bins", nargs="+")
    parser.add_argument("--cpus", default="")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--samples", type=int, default=5_000_000)
    parser.add_argument("--work", default="")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="railmeas-channeltiming-")
    os.makedirs(work, exist_ok=True)
    for kind, seed in (("stagger", 1), ("height", 2)):
        path = os.path.join(work, kind + ".dat")
        if not os.path.exists(path) or os.path.getsize(path) != 8192 + 4 * args.samples:
            make_recording(path, kind, args.samples, seed)

    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cpus:", args.cpus or "all")
    for kind in ("stagger", "height"):
        src = os.path.join(work, kind + ".dat")
        outs = {b: os.path.join(work, "out-%d-%s" % (n, kind)) for n, b in enumerate(args.bins)}
        for d in outs.values():
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        times = {b: [] for b in args.bins}
        cpu = {b: [] for b in args.bins}
        floor, floor_cpu = [], []
        for _ in range(args.runs):
            for b in args.bins:
                times[b].append(timed([os.path.join(b, "railmeas"), kind, "-o", outs[b], src], args.cpus, cpu[b]))
            # The floor: cp of the input and of as many bytes as the outputs hold.
            first = outs[args.bins[0]]
            blob = os.path.join(work, "floor-out.bin")
            with open(blob, "wb") as f:
                for name in sorted(os.listdir(first)):
                    with open(os.path.join(first, name), "rb") as g:
                        shutil.copyfileobj(g, f)
            dst = os.path.join(work, "floor-copy")
            floor.append(timed(["sh", "-c", 'cp "$0" "$2.in" && cp "$1" "$2.out"', src, blob, dst],
                               args.cpus, floor_cpu))
        f = statistics.median(floor)
        fc = statistics.median(floor_cpu)
        print("%s: copy floor %.3f s (runs %s); cpu median %.3f s" %
              (kind, f, " ".join("%.3f" % t for t in floor), fc))
        for b in args.bins:
            m = statistics.median(times[b])
            c = statistics.median(cpu[b])
            print("  %-40s median %.3f s = %.2fx floor (runs %s); cpu median %.3f s = %.2fx floor's" %
                  (b, m, m / f, " ".join("%.3f" % t for t in times[b]), c, c / fc))
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])


if __name__ == "__main__":
    sys.exit(main())
