#!/usr/bin/env python3
"""Times the wire-height example processing done with numpy and pandas.

Not part of any test run. Reads a signal file (8192-byte header, float32
samples), blanks samples outside 4000..8000, takes a centred median of 3 and
two centred means of 11 that skip NaN (pandas rolling windows, which shrink
one-sidedly at the ends where the library's shrink symmetrically: the same work,
not the same first and last five values), and writes the raw and the filtered
channel one value per line with "%g", as the library's processing does.

Usage: compare_numpy.py [SAMPLES]   (default 10 000 000)
Compare with railmeas-benchmarks --benchmark_filter=BM_ProcessHeightFile.
"""
import os
import sys
import tempfile
import time

import numpy as np
import pandas as pd

HEADER = 8192


def make_file(path, n):
    rng = np.random.default_rng(6)
    i = np.arange(n, dtype=np.float64)
    samples = 5500 + 400 * np.sin(i * 1e-4) + rng.normal(0.0, 3.0, n)
    p = rng.random(n)
    samples[p < 0.007] = 9000.0
    samples[p < 0.005] = np.nan
    with open(path, "wb") as f:
        f.write(bytes(HEADER))
        f.write(samples.astype("<f4").tobytes())


def write_values(path, values):
    # The fastest plain way measured here: %-formatting of a list and one
    # write is several times quicker than np.savetxt or Series.to_csv with
    # float_format="%g", which write the same text.
    with open(path, "w") as f:
        f.write("\n".join(["%g" % v for v in values.tolist()]))
        f.write("\n")


def process(base):
    raw = np.fromfile(base + ".dat", dtype="<f4", offset=HEADER)
    x = raw.astype(np.float64)
    x[(x < 4000.0) | (x > 8000.0)] = np.nan
    s = pd.Series(x)
    median = s.rolling(3, center=True, min_periods=1).median()
    first = median.rolling(11, center=True, min_periods=1).mean()
    second = first.rolling(11, center=True, min_periods=1).mean()
    t_filtered = time.perf_counter()
    write_values(base + ".csv", raw)
    t_raw = time.perf_counter()
    write_values(base + "_filtered.csv", second.to_numpy())
    return t_filtered, t_raw


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    with tempfile.TemporaryDirectory() as folder:
        base = os.path.join(folder, "Signal_ZCat")
        make_file(base + ".dat", n)
        start = time.perf_counter()
        t_filtered, t_raw = process(base)
        end = time.perf_counter()
    print(f"numpy {np.__version__}, pandas {pd.__version__}, {n} samples")
    print(f"read and filter: {t_filtered - start:.3f} s")
    print(f"write raw:       {t_raw - t_filtered:.3f} s")
    print(f"write filtered:  {end - t_raw:.3f} s")
    print(f"total:           {end - start:.3f} s ({n / (end - start) / 1e6:.2f} M samples/s)")


if __name__ == "__main__":
    main()
