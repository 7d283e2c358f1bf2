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

import math
import os
import random
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import copyfloor  # noqa: E402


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


def main():
    args, work = copyfloor.arguments("--samples", 5_000_000, "railmeas-channeltiming-")
    for kind, seed in (("stagger", 1), ("height", 2)):
        path = os.path.join(work, kind + ".dat")
        if not os.path.exists(path) or os.path.getsize(path) != 8192 + 4 * args.samples:
            make_recording(path, kind, args.samples, seed)

    copyfloor.print_load("before", args.cpus)
    for kind in ("stagger", "height"):
        src = os.path.join(work, kind + ".dat")
        outs = copyfloor.output_folders(work, args.bins, "-" + kind)

        def floor_files():
            # The floor: cp of the input and of as many bytes as the outputs hold.
            first = outs[args.bins[0]]
            blob = os.path.join(work, "floor-out.bin")
            with open(blob, "wb") as f:
                for name in sorted(os.listdir(first)):
                    with open(os.path.join(first, name), "rb") as g:
                        shutil.copyfileobj(g, f)
            return src, blob

        commands = {b: [os.path.join(b, "railmeas"), kind, "-o", outs[b], src] for b in args.bins}
        timings = copyfloor.against_floor(commands, floor_files, os.path.join(work, "floor-copy"), args.runs,
                                          args.cpus)
        copyfloor.print_timings(kind, timings)
    copyfloor.print_load("after")


if __name__ == "__main__":
    sys.exit(main())
