#!/usr/bin/env python3
"""A second night of the example stagger recording, with what changed.

    /usr/bin/python3 tools/changed-night.py SIGNAL.dat SUPPORTS.csv OUT.dat

SIGNAL.dat is the example stagger recording, SUPPORTS.csv the supports file
of `railmeas stagger --sample-spacing 0.06 --start-km 12.5` on it. OUT.dat is
the same recording with three supports' stagger moved 60 mm outwards (the
wire between them and their neighbours moved along), and 20 m not measured
in the span after the 200th support: a night on which registrations were
set differently and a stretch was lost. Measure it with other positions
(another odometer) to see the match to the plan take the drift.
"""
import csv
import math
import struct
import sys

SPACING_KM = 0.06 / 1000
START_KM = 12.5
MOVED = (60, 160, 260)  # supports (in file order) whose stagger moves
MOVE_MM = 60.0
LOST_AFTER = 200  # the span after this support loses 20 m
LOST_M = 20.0


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        header = f.read(8192)
        raw = f.read()
    values = list(struct.unpack("<%df" % (len(raw) // 4), raw[: len(raw) // 4 * 4]))
    with open(sys.argv[2], newline="") as f:
        supports = [r for r in csv.DictReader(f) if r.get("turning_point", "support") == "support" and r["stagger"]]
    samples = [round((float(r["km"]) - START_KM) / SPACING_KM) for r in supports]
    for k in MOVED:
        before, at, after = samples[k - 1], samples[k], samples[k + 1]
        delta = math.copysign(MOVE_MM, float(supports[k]["stagger"]))
        for i in range(before + 1, after):
            share = (i - before) / (at - before) if i <= at else (after - i) / (after - at)
            if not math.isnan(values[i]):
                values[i] += delta * share
    first = (samples[LOST_AFTER] + samples[LOST_AFTER + 1]) // 2
    for i in range(first, first + round(LOST_M / 0.06)):
        values[i] = math.nan
    with open(sys.argv[3], "wb") as f:
        f.write(header)
        f.write(struct.pack("<%df" % len(values), *values))


if __name__ == "__main__":
    main()
