#!/usr/bin/env python3
"""Times readProfileCsv beside pandas.read_csv on the same profile file.

Not part of any test run. Writes a file of ROWS rows of four numbers with
four decimals and a header row (the layout of the csv benchmark's profile
text), runs railmeas-benchmarks' BM_ReadProfileCsvNamedFile on it, times
pandas.read_csv (C engine, float64 columns) on it, and prints both medians
and their ratio.

Usage: compare_pandas_csv.py BENCHMARK_BINARY [ROWS]   (default 400 000)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

REPEAT = 15


def make_file(path, rows):
    rng = np.random.default_rng(7)
    v = rng.integers(0, 2**32, size=(rows, 4)).astype(np.float64)
    v /= np.array([1e6, -1e6, 1e7, 1e8])
    with open(path, "w") as f:
        f.write("x1,y1,x2,y2\n")
        f.write("\n".join("%.4f,%.4f,%.4f,%.4f" % tuple(r) for r in v.tolist()))
        f.write("\n")


def pandas_median(path):
    times = []
    for _ in range(REPEAT):
        t = time.perf_counter()
        frame = pd.read_csv(path, dtype=np.float64)
        times.append(time.perf_counter() - t)
        assert frame.shape[1] == 4
    return statistics.median(times)


def library_median(binary, path):
    env = dict(os.environ, RAILMEAS_BENCH_PROFILE_CSV=path)
    out = subprocess.run(
        [binary, "--benchmark_filter=BM_ReadProfileCsvNamedFile", "--benchmark_repetitions=%d" % REPEAT,
         "--benchmark_format=json"], env=env, check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    # real_time is in the benchmark's unit, milliseconds.
    return statistics.median(b["real_time"] for b in runs) / 1e3


def main():
    binary = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 400000
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "profile.csv")
        make_file(path, rows)
        size = os.path.getsize(path) / 1e6
        library = library_median(binary, path)
        pandas = pandas_median(path)
    print("file: %d rows, %.1f MB" % (rows, size))
    print("readProfileCsv:  %7.1f ms  %6.0f MB/s" % (library * 1e3, size / library))
    print("pandas.read_csv: %7.1f ms  %6.0f MB/s" % (pandas * 1e3, size / pandas))
    print("ratio (pandas time / readProfileCsv time): %.2f" % (pandas / library))


if __name__ == "__main__":
    main()
