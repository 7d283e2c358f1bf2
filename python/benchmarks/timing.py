#!/usr/bin/env python3
"""Timing of the Python package against its peers, in one run; prints medians.

    timing.py [--build DIR] [--samples N] [--rounds R]

1. The call overhead of wear() on a 1,536-point worn side (the scanner's
   point count): the median time of one Python call against the median time
   of the same work in C++ on the same side (intake, every result, the
   deviations; measured by the reference driver of the tests), and their
   difference.
2. filter_height() on N samples (10 M by default) against its numpy + pandas
   twin (range check, centred rolling median, two centred rolling means),
   with the ratio.

DIR is the build folder (build/release by default). Run it on a quiet
machine; `taskset -c 0,1 timing.py` gives two-core figures.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[2]


def worn_side(points=1536, per_unit=5000):
    """A right side in the calculator's normalised frame (metres): bottom edge
    running out to larger y, a bevel, a face at y 0.995 with notches 1 mm and
    2 mm deep, a top corner and a steep top region up to the point count."""
    z = 0.196 + np.arange(points) / per_unit
    y = np.interp(z, [0.196, 0.2, 0.205, 0.32, 0.335, 1.0], [1.04, 1.0, 0.995, 0.995, 1.01, 1.01 + 0.665 / 4])
    for z0, z1, z2, z3, depth in ((0.25, 0.255, 0.265, 0.27, 0.001), (0.285, 0.29, 0.295, 0.3, 0.002)):
        y += np.interp(z, [z0, z1, z2, z3], [0, depth, depth, 0], left=0, right=0)
    return np.c_[y, z]


def median_seconds(call, rounds, calls=1):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        times.append((time.perf_counter() - start) / calls)
    return statistics.median(times)


def wear_overhead(railmeas, driver, rounds):
    scan = worn_side()
    result = railmeas.wear(scan, "right")
    print(f"wear: {len(scan)}-point side, maximum wear {result['maximum_wear'] * 1000:.3f} mm")
    calls = 2000
    # The machine may be shared: C++ and Python rounds alternate on one core
    # (the driver inherits it), so that both see the same load and clock, and
    # the medians are compared.
    usable = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(usable)})
    cpp_rounds, py_rounds = [], []
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "side.f64"
        path.write_bytes(scan.astype("<f8").tobytes())
        for _ in range(rounds):
            done = subprocess.run([str(driver), "time-wear", str(path), "right", "1", str(calls)],
                                  check=True, capture_output=True)
            cpp_rounds.append(np.frombuffer(done.stdout, dtype="<f8")[0] * 1e-9)
            py_rounds.append(median_seconds(lambda: railmeas.wear(scan, "right"), 1, calls))
    cpp = statistics.median(cpp_rounds)
    py = statistics.median(py_rounds)
    os.sched_setaffinity(0, usable)
    py_many = median_seconds(lambda: railmeas.wear_many(scan[None], "right"), rounds, calls)
    print(f"  C++ (same work, same side)   {cpp * 1e6:9.2f} us")
    print(f"  railmeas.wear                {py * 1e6:9.2f} us   overhead {(py - cpp) * 1e6:+.2f} us")
    print(f"  railmeas.wear_many (n = 1)   {py_many * 1e6:9.2f} us   overhead {(py_many - cpp) * 1e6:+.2f} us")
    stack = np.repeat(scan[None], 1000, axis=0)
    per_side = median_seconds(lambda: railmeas.wear_many(stack, "right", threads=1), max(3, rounds // 4)) / len(stack)
    print(f"  wear_many, 1000 sides        {per_side * 1e6:9.2f} us per side   overhead {(per_side - cpp) * 1e6:+.2f} us"
          " (one thread)")
    per_side = median_seconds(lambda: railmeas.wear_many(stack, "right"), max(3, rounds // 4)) / len(stack)
    print(f"  the same, threads=None       {per_side * 1e6:9.2f} us per side")


def pandas_height(samples, low=4000.0, high=8000.0, median=3, average=10):
    """The wire-height filter in numpy + pandas: range check, centred median,
    two centred means (an even average length taken as the next odd one)."""
    s = pd.Series(samples, dtype=np.float64)
    s[(s < low) | (s > high)] = np.nan
    s = s.rolling(median, center=True, min_periods=1).median()
    length = average | 1
    s = s.rolling(length, center=True, min_periods=1).mean()
    return s.rolling(length, center=True, min_periods=1).mean().to_numpy()


def filter_height(railmeas, n, rounds):
    rng = np.random.default_rng(7)
    samples = (5600 + 80 * np.sin(np.arange(n) / 900.0) + rng.normal(0, 3, n)).astype(np.float32)
    samples[rng.integers(0, n, n // 1000)] = np.nan  # dropouts
    samples[rng.integers(0, n, n // 2000)] = 9000  # spikes out of range
    ours = railmeas.filter_height(samples)
    twin = pandas_height(samples)
    inner = slice(20, n - 20)  # the windows shrink differently at the two ends
    agree = np.allclose(ours[inner], twin[inner], rtol=0, atol=1e-6, equal_nan=True)
    t_ours = median_seconds(lambda: railmeas.filter_height(samples), rounds)
    t_one = median_seconds(lambda: railmeas.filter_height(samples, threads=1), rounds)
    t_twin = median_seconds(lambda: pandas_height(samples), max(3, rounds // 3))
    print(f"filter_height on {n:,} float32 samples (twin agrees inside: {agree})")
    print(f"  railmeas.filter_height       {t_ours * 1e3:9.1f} ms   {n / t_ours / 1e6:7.1f} M samples/s   "
          f"{t_twin / t_ours:5.1f} x the twin")
    print(f"  the same, threads=1          {t_one * 1e3:9.1f} ms   {n / t_one / 1e6:7.1f} M samples/s   "
          f"{t_twin / t_one:5.1f} x the twin")
    print(f"  numpy + pandas twin          {t_twin * 1e3:9.1f} ms   {n / t_twin / 1e6:7.1f} M samples/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "release")
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    sys.path.insert(0, str(args.build / "python"))
    import railmeas

    cores = len(os.sched_getaffinity(0))
    print(f"railmeas {railmeas.__version__}, numpy {np.__version__}, pandas {pd.__version__}, {cores} cores usable")
    wear_overhead(railmeas, args.build / "python" / "railmeas-python-reference", args.rounds)
    filter_height(railmeas, args.samples, args.rounds)


if __name__ == "__main__":
    main()
