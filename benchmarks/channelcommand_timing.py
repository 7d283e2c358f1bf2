#!/usr/bin/env python3
"""Wall time of `railmeas stagger` and `railmeas height` on a long noisy
recording, beside the copy floor: copying the same input and output bytes
with cp. Runs each command several times (on the processors given) and
prints medians and the ratio to the floor.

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


def timed(cmd, cpus):
    full = (["taskset", "-c", cpus] if cpus else []) + cmd
    start = time.perf_counter()
    subprocess.run(full, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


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
        floor = []
        for _ in range(args.runs):
            for b in args.bins:
                times[b].append(timed([os.path.join(b, "railmeas"), kind, "-o", outs[b], src], args.cpus))
            # The floor: cp of the input and of as many bytes as the outputs hold.
            first = outs[args.bins[0]]
            blob = os.path.join(work, "floor-out.bin")
            with open(blob, "wb") as f:
                for name in sorted(os.listdir(first)):
                    with open(os.path.join(first, name), "rb") as g:
                        shutil.copyfileobj(g, f)
            dst = os.path.join(work, "floor-copy")
            start = time.perf_counter()
            subprocess.run((["taskset", "-c", args.cpus] if args.cpus else []) +
                           ["sh", "-c", 'cp "$0" "$2.in" && cp "$1" "$2.out"', src, blob, dst], check=True)
            floor.append(time.perf_counter() - start)
        f = statistics.median(floor)
        print("%s: copy floor %.3f s (runs %s)" % (kind, f, " ".join("%.3f" % t for t in floor)))
        for b in args.bins:
            m = statistics.median(times[b])
            print("  %-40s median %.3f s = %.2fx floor (runs %s)" %
                  (b, m, m / f, " ".join("%.3f" % t for t in times[b])))
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])


if __name__ == "__main__":
    sys.exit(main())
