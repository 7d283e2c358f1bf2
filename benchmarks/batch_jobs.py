#!/usr/bin/python3
"""Six 10-million-sample stagger recordings through `railmeas stagger`:
each one alone, all six in one call one at a time (--jobs 1), all six in one
call side by side (--jobs 6), and, for comparison, six separate calls started
side by side. Prints the median wall time of each over a few rounds and the
ratio of the --jobs 6 call to the slowest single recording.

    benchmarks/batch_jobs.py build/release/railmeas [ROUNDS [OPTION...]]

Further options (--no-raw, say) are passed to every call.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

SAMPLES = 10_000_000
RECORDINGS = 6


def write_recording(path, seed):
    rng = np.random.default_rng(seed)
    i = np.arange(SAMPLES)
    phase = (i % 400) / 400.0
    values = 300.0 * (4 * np.abs(phase - 0.5) - 1) + rng.normal(0, 3, SAMPLES)
    values[rng.random(SAMPLES) < 0.01] = np.nan
    spikes = rng.random(SAMPLES) < 0.005
    values[spikes] += 5000.0
    with open(path, "wb") as f:
        f.write(bytes(8192))
        f.write(values.astype("<f4").tobytes())


def timed(commands, folder):
    """Wall time of the commands started together, each into a fresh output folder."""
    shutil.rmtree(os.path.join(folder, "out"), ignore_errors=True)
    start = time.perf_counter()
    running = [subprocess.Popen(c, cwd=folder, stdout=subprocess.DEVNULL) for c in commands]
    for p in running:
        if p.wait() != 0:
            raise SystemExit("failed: %s" % p.args)
    return time.perf_counter() - start


def main():
    tool = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    extra = sys.argv[3:]
    folder = tempfile.mkdtemp(prefix="railmeas-batch-bench-")
    try:
        names = ["r%d.dat" % k for k in range(RECORDINGS)]
        for k, name in enumerate(names):
            write_recording(os.path.join(folder, name), k)
        call = [tool, "stagger"] + extra
        cases = {"single %s" % n: [call + ["-o", "out", n]] for n in names}
        cases["one call, --jobs 1"] = [call + ["-o", "out", "--jobs", "1"] + names]
        cases["one call, --jobs 6"] = [call + ["-o", "out", "--jobs", "6"] + names]
        cases["six calls side by side"] = [call + ["-o", "out/%d" % k, n] for k, n in enumerate(names)]
        medians = {}
        for label, commands in cases.items():
            medians[label] = statistics.median(timed(commands, folder) for _ in range(rounds))
            print("%-26s %7.3f s" % (label, medians[label]))
        slowest = max(v for k, v in medians.items() if k.startswith("single"))
        print("--jobs 6 / slowest single:  %.2f" % (medians["one call, --jobs 6"] / slowest))
        print("--jobs 6 / six calls:       %.2f" % (medians["one call, --jobs 6"] / medians["six calls side by side"]))
        print("--jobs 1 / --jobs 6:        %.2f" % (medians["one call, --jobs 1"] / medians["one call, --jobs 6"]))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
