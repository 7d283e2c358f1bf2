#!/usr/bin/env python3
"""The channel filters beside numpy and pandas, measured in the same run.

Not part of any test run. Three uses:

  compare_numpy.py windows BENCHMARKS
      The median and the average over whole streams at windows 3 to 10,001,
      without NaN and with 5 % NaN: BENCHMARKS (railmeas-benchmarks, its
      BM_MedianStream and BM_AverageStream) beside pandas' centred rolling
      median and mean (min_periods=1) on a channel of the same kind and length.

  compare_numpy.py commands RAILMEAS [SAMPLES]
      `railmeas height` and `railmeas stagger` on recordings of SAMPLES
      samples (default 5,000,000), beside the numpy + pandas twin and beside
      the I/O floor: reading the recording and writing the bytes of the tool's
      own outputs. Run it under `taskset -c 0,1` for figures on two cores.

  compare_numpy.py [SAMPLES]
      The numpy + pandas twin of the wire-height processing alone.

The twin reads a signal file (8192-byte header, float32 samples), blanks
samples outside the plausible range, takes a centred median of 3 and two
centred means of 11 that skip NaN (pandas rolling windows, which shrink
one-sidedly at the ends where the library's shrink symmetrically: the same work,
not the same first and last five values), and writes the raw and the filtered
channel one value per line with "%g", as the tool does. For the stagger the
twin does the same work over the whole channel, without cutting it at its
turning points, so it is a lower bound on the time of a true twin.

Every figure is the median of several runs.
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

HEADER = 8192
WINDOWS = (3, 11, 31, 101, 1001, 10001)
STREAM = 1 << 20  # the benchmarks' stream length


def median_time(run, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def height_channel(n, nan_share, seed=6):
    rng = np.random.default_rng(seed)
    i = np.arange(n, dtype=np.float64)
    samples = 5500 + 400 * np.sin(i * 1e-4) + rng.normal(0.0, 3.0, n)
    p = rng.random(n)
    samples[p < 0.002] = 9000.0
    samples[rng.random(n) < nan_share] = np.nan
    return samples


def stagger_channel(n, seed=5):
    rng = np.random.default_rng(seed)
    phase = (np.arange(n) % 1800) / 900.0
    level = np.where(phase < 1, -300 + 600 * phase, 300 - 600 * (phase - 1))
    samples = level + rng.normal(0.0, 3.0, n)
    p = rng.random(n)
    samples[p < 0.007] = 700.0
    samples[p < 0.005] = np.nan
    return samples


def windows(benchmarks):
    result = subprocess.run(
        [benchmarks, "--benchmark_filter=BM_(Median|Average)Stream/window:[0-9]+/nan%:(0|5)$",
         "--benchmark_format=json", "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True)
    ours = {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]  # BM_MedianStream/window:101/nan%:5
        kind = "median" if name.startswith("BM_Median") else "mean"
        window = int(name.split("window:")[1].split("/")[0])
        nan = int(name.split("nan%:")[1])
        ours[(kind, window, nan)] = 1e9 / b["items_per_second"]
    print(f"numpy {np.__version__}, pandas {pd.__version__}, {STREAM} samples per stream, ns per sample")
    print(f"{'':8}{'window':>8}{'NaN %':>7}{'railmeas':>10}{'pandas':>10}{'ratio':>8}")
    for kind in ("median", "mean"):
        for window in WINDOWS:
            for nan in (0, 5):
                s = pd.Series(height_channel(STREAM, nan / 100))
                roll = lambda: getattr(s.rolling(window, center=True, min_periods=1), kind)()
                theirs = median_time(roll) / STREAM * 1e9
                mine = ours.get((kind, window, nan))
                if mine is None:
                    continue
                print(f"{kind:8}{window:>8}{nan:>7}{mine:>10.1f}{theirs:>10.1f}{theirs / mine:>8.1f}")


def write_recording(path, samples):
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


def twin(base, low, high):
    raw = np.fromfile(base + ".dat", dtype="<f4", offset=HEADER)
    x = raw.astype(np.float64)
    x[(x < low) | (x > high)] = np.nan
    s = pd.Series(x)
    median = s.rolling(3, center=True, min_periods=1).median()
    first = median.rolling(11, center=True, min_periods=1).mean()
    second = first.rolling(11, center=True, min_periods=1).mean()
    write_values(base + "_twin.csv", raw)
    write_values(base + "_twin_filtered.csv", second.to_numpy())


def io_floor(recording, outputs):
    contents = []
    for path in outputs:
        with open(path, "rb") as f:
            contents.append(f.read())

    def run():
        with open(recording, "rb") as f:
            f.read()
        for path, content in zip(outputs, contents):
            with open(path + ".floor", "wb") as f:
                f.write(content)

    return run


def commands(railmeas, n):
    cores = len(os.sched_getaffinity(0))
    print(f"numpy {np.__version__}, pandas {pd.__version__}, {n} samples, {cores} cores; seconds")
    print(f"{'':9}{'railmeas':>10}{'twin':>8}{'floor':>8}{'twin/railmeas':>15}{'railmeas/floor':>16}")
    with tempfile.TemporaryDirectory() as folder:
        for command, samples, low, high in (("height", height_channel(n, 0.005), 4000.0, 8000.0),
                                            ("stagger", stagger_channel(n), -500.0, 500.0)):
            base = os.path.join(folder, command)
            write_recording(base + ".dat", samples)
            out = os.path.join(folder, "out-" + command)
            os.makedirs(out)
            tool = median_time(lambda: subprocess.run([railmeas, command, "-o", out, base + ".dat"], check=True,
                                                      capture_output=True))
            peer = median_time(lambda: twin(base, low, high))
            outputs = [os.path.join(out, name) for name in sorted(os.listdir(out)) if not name.endswith(".floor")]
            floor = median_time(io_floor(base + ".dat", outputs))
            print(f"{command:9}{tool:>10.3f}{peer:>8.3f}{floor:>8.3f}{peer / tool:>15.1f}{tool / floor:>16.2f}")


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "windows":
        return windows(sys.argv[2])
    if len(sys.argv) > 2 and sys.argv[1] == "commands":
        return commands(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 5_000_000)
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    with tempfile.TemporaryDirectory() as folder:
        base = os.path.join(folder, "Signal_ZCat")
        write_recording(base + ".dat", height_channel(n, 0.005))
        seconds = median_time(lambda: twin(base, 4000.0, 8000.0), repeats=1)
    print(f"numpy {np.__version__}, pandas {pd.__version__}, {n} samples: {seconds:.3f} s "
          f"({n / seconds / 1e6:.2f} M samples/s)")


if __name__ == "__main__":
    main()
