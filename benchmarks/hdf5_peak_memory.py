#!/usr/bin/python3
"""Peak memory of `railmeas stagger` on one 20 M-sample recording, with text
outputs and with --format hdf5, as /usr/bin/time -v reports it (maximum
resident set size); each run three times, the median shown, and the ratio.

    benchmarks/hdf5_peak_memory.py build/release/railmeas [SAMPLES]
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile

import numpy as np


def recording(path, n):
    i = np.arange(n)
    phase = i % 400
    values = np.where(phase < 200, -300 + 3 * phase, 300 - 3 * (phase - 200)).astype("<f4")
    values[::997] = np.nan
    with open(path, "wb") as f:
        f.write(b"\0" * 8192)
        f.write(values.tobytes())


def peak_kb(tool, args):
    done = subprocess.run(["/usr/bin/time", "-v", tool, *args], capture_output=True, text=True, check=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tool", help="the railmeas program to measure (build/release/railmeas)")
    parser.add_argument("samples", nargs="?", type=int, default=20_000_000,
                        help="samples of the recording (default: 20000000)")
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.tool)
    if not os.access(tool, os.X_OK) or os.path.isdir(tool):
        parser.error(f"{arguments.tool}: not a program; give the railmeas program, e.g. build/release/railmeas")
    if arguments.samples < 1:
        parser.error(f"samples: {arguments.samples}: give 1 or more")
    n = arguments.samples
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "night_YCat.dat")
        recording(path, n)
        peaks = {}
        for fmt in ("csv", "hdf5"):
            runs = [peak_kb(tool, ["stagger", "--format", fmt, "-o", os.path.join(folder, fmt), path]) for _ in range(3)]
            peaks[fmt] = statistics.median(runs)
            print(f"{fmt:5} peak {peaks[fmt] / 1024:7.1f} MB (runs: {', '.join(f'{r / 1024:.1f}' for r in runs)})")
        print(f"hdf5 / csv: {peaks['hdf5'] / peaks['csv']:.2f}")


if __name__ == "__main__":
    main()
