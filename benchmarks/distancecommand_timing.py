#!/usr/bin/env python3
"""Wall time of `railmeas distances` on a long scan, beside the copy floor:
copying the same input and output bytes with cp. Runs the command several
times (on the processors given) and prints medians and the ratio to the
floor, of the wall time and of the CPU time (user + system over all
threads, which the machine's load moves less).

    python3 benchmarks/distancecommand_timing.py BIN_DIR [BIN_DIR ...]
        [--cpus 4,5] [--runs 7] [--points 10000000] [--work DIR]

Each BIN_DIR holds a railmeas binary (a build folder, or copies of an
earlier build): several of them are timed in turns, in the same run, so the
machine's load falls on all alike, and their outputs are compared byte for
byte. The data: a closed ellipse of 2,000 line pieces as the reference and
the measured points running round it in scanner order, up to 5 cm off it,
in micrometre digits, with 0.1 % missing points ("nan,nan").
"""

import filecmp
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import copyfloor  # noqa: E402


def make_inputs(work, n):
    reference = os.path.join(work, "reference.csv")
    measured = os.path.join(work, "measured.csv")
    stamp = os.path.join(work, "points-%d" % n)
    if os.path.exists(stamp):
        return reference, measured
    pieces = 2000
    t = 2 * np.pi * np.arange(pieces + 1) / pieces
    x, y = 3 * np.cos(t), 1 + 2 * np.sin(t)
    with open(reference, "w") as f:
        for i in range(pieces):
            f.write("%.9g,%.9g,%.9g,%.9g\n" % (x[i], y[i], x[i + 1], y[i + 1]))
    rng = np.random.default_rng(7)
    a = 2 * np.pi * np.arange(n) / n
    grow = rng.uniform(-0.05, 0.05, n)
    px, py = (3 + grow) * np.cos(a), 1 + (2 + grow) * np.sin(a)
    rows = np.char.add(np.char.add(np.char.mod("%.6f", px), ","), np.char.mod("%.6f", py))
    rows[rng.random(n) < 0.001] = "nan,nan"
    with open(measured, "w") as f:
        f.write("x,y\n")
        for start in range(0, n, 1_000_000):
            f.write("\n".join(rows[start:start + 1_000_000].tolist()))
            f.write("\n")
    open(stamp, "w").close()
    return reference, measured


def main():
    args, work = copyfloor.arguments("--points", 10_000_000, "railmeas-distancetiming-")
    reference, measured = make_inputs(work, args.points)

    copyfloor.print_load("before", args.cpus)
    outs = copyfloor.output_folders(work, args.bins)
    commands = {b: [os.path.join(b, "railmeas"), "distances", "--reference", reference, "-o", outs[b], measured]
                for b in args.bins}
    # The floor: cp of the input and of as many bytes as the output holds.
    first = os.path.join(outs[args.bins[0]], "measured_distances.csv")
    timings = copyfloor.against_floor(commands, lambda: (measured, first), os.path.join(work, "floor-copy"),
                                      args.runs, args.cpus)
    notes = {b: "" if filecmp.cmp(first, os.path.join(outs[b], "measured_distances.csv"), shallow=False)
             else "  OUTPUT DIFFERS" for b in args.bins}
    copyfloor.print_timings("distances, %d points" % args.points, timings, notes)
    copyfloor.print_load("after")


if __name__ == "__main__":
    sys.exit(main())
