#!/usr/bin/env python3
"""How Python's railmeas.distances scales with the processors: the same call
on 10 M points in scanner order (an ellipse of 2,000 pieces, points up to 5
cm off it) pinned to 1 processor and to K, in turns in one run, medians of
the repeats; beside it the points' copy alone (numpy, the floor of reading
them once) on one processor.

    PYTHONPATH=build/release/python /usr/bin/python3 benchmarks/python_distances_scaling.py
        [--cpus 0-7] [--points 10000000] [--runs 5] [--order scanner|fortran|float32]

--order fortran passes the points in column order (read in place),
float32 as float32 rows (converted on the parts).
"""
import argparse
import os
import statistics
import time

import numpy as np

import railmeas


def cpu_list(text):
    cpus = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.extend(range(int(lo), int(hi or lo) + 1))
    return cpus


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpus", default="0-7")
    parser.add_argument("--points", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--order", default="scanner", choices=["scanner", "fortran", "float32"])
    args = parser.parse_args()
    cpus = cpu_list(args.cpus)

    t = 2 * np.pi * np.arange(2001) / 2000
    reference = np.c_[3 * np.cos(t), 1 + 2 * np.sin(t)]
    rng = np.random.default_rng(7)
    a = 2 * np.pi * np.arange(args.points) / args.points
    grow = rng.uniform(-0.05, 0.05, args.points)
    points = np.c_[(3 + grow) * np.cos(a), 1 + (2 + grow) * np.sin(a)]
    if args.order == "fortran":
        points = np.asfortranarray(points)
    elif args.order == "float32":
        points = points.astype(np.float32)

    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cpus:", args.cpus, "order:", args.order)
    times = {1: [], len(cpus): []}
    copies = []
    results = {}
    for _ in range(args.runs):
        for k in times:
            os.sched_setaffinity(0, cpus[:k])
            start = time.perf_counter()
            d, _ = railmeas.distances(reference, points)
            times[k].append(time.perf_counter() - start)
            results.setdefault(k, d)
        os.sched_setaffinity(0, cpus[:1])
        start = time.perf_counter()
        copy = np.array(points, order="C", copy=True)
        copies.append(time.perf_counter() - start)
        del copy
    os.sched_setaffinity(0, cpus)
    same = all(np.array_equal(results[1], r, equal_nan=True) for r in results.values())
    one, many = statistics.median(times[1]), statistics.median(times[len(cpus)])
    print("points: %d, copy of the points on 1 processor %.3f s" % (args.points, statistics.median(copies)))
    print("1 processor:  median %.3f s (runs %s)" % (one, " ".join("%.3f" % x for x in times[1])))
    print("%d processors: median %.3f s (runs %s)" % (len(cpus), many, " ".join("%.3f" % x for x in times[len(cpus)])))
    print("speed-up %.2fx on %d processors; results %s" % (one / many, len(cpus), "identical" if same else "DIFFER"))
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])


if __name__ == "__main__":
    main()
