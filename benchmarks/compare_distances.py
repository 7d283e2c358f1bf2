#!/usr/bin/env python3
"""Times exact signed distances of measured points from a reference outline:
a chunked numpy brute force and a shapely loop, beside the exact engine of
railmeas-benchmarks in the same run.

Not part of any test run. The reference is a closed ellipse (semi-axes 3 and
2 round (0, 1)) of N points, the measured points run once round it in order
with up to 0.2 of radial noise, as in BM_Exact. The numpy peer computes, for a
chunk of points at a time, the distance to every segment by clamped
projection and keeps the nearest one with its side; the shapely peer calls
LineString.distance point by point on a sample (a million calls would take
minutes). Prints the median of the repeats in million points per second.

Usage: compare_distances.py BENCHMARK_BINARY [REFERENCE_POINTS]   (default 720)
Run it with `taskset -c 0` for single-core figures of all three.
"""
import json
import math
import subprocess
import sys
import time

import numpy as np
import shapely.geometry as geometry

MEASURED = 1_000_000
CHUNK = 2048


def ellipse(n, closed, noise, rng):
    steps = n - 1 if closed else n
    t = 2 * math.pi * (np.arange(n) % steps) / steps
    grow = rng.uniform(-noise, noise, n) if noise > 0 else 0.0
    return np.column_stack(((3 + grow) * np.cos(t), 1 + (2 + grow) * np.sin(t)))


def numpy_signed_distances(reference, points):
    px, py = reference[:-1, 0], reference[:-1, 1]
    dx, dy = reference[1:, 0] - px, reference[1:, 1] - py
    length2 = dx * dx + dy * dy
    out = np.empty(len(points))
    for start in range(0, len(points), CHUNK):
        x = points[start:start + CHUNK, 0:1]
        y = points[start:start + CHUNK, 1:2]
        ox = x - px
        oy = y - py
        t = np.clip((ox * dx + oy * dy) / length2, 0.0, 1.0)
        ex = ox - t * dx
        ey = oy - t * dy
        squared = ex * ex + ey * ey
        nearest = np.argmin(squared, axis=1)
        rows = np.arange(len(nearest))
        side = np.sign(dy[nearest] * ox[rows, nearest] - dx[nearest] * oy[rows, nearest])
        out[start:start + CHUNK] = np.where(side < 0, -1.0, 1.0) * np.sqrt(squared[rows, nearest])
    return out


def median_rate(run, count, repeats):
    times = []
    for _ in range(repeats):
        begin = time.perf_counter()
        run()
        times.append(time.perf_counter() - begin)
    times.sort()
    return count / times[len(times) // 2] / 1e6


def engine_rate(binary, reference_points):
    result = subprocess.run(
        [binary, "--benchmark_filter=BM_Exact/%d/1/" % reference_points, "--benchmark_format=json",
         "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True)
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            return entry["items_per_second"] / 1e6
    raise RuntimeError("no median in the benchmark output")


def main():
    binary = sys.argv[1]
    reference_points = int(sys.argv[2]) if len(sys.argv) > 2 else 720
    rng = np.random.default_rng(42)
    reference = ellipse(reference_points, True, 0.0, rng)
    points = ellipse(MEASURED, False, 0.2, rng)

    engine = engine_rate(binary, reference_points)
    numpy_rate = median_rate(lambda: numpy_signed_distances(reference, points), MEASURED, 3)
    line = geometry.LineString(reference)
    sample = points[:: MEASURED // 20000]
    shapely_rate = median_rate(lambda: [line.distance(geometry.Point(x, y)) for x, y in sample], len(sample), 3)

    print("reference of %d points, %d measured points" % (reference_points, MEASURED))
    print("exact engine (BM_Exact, 1 part): %8.3f M points/s" % engine)
    print("numpy chunked brute force:       %8.3f M points/s  (engine is %.1f times faster)"
          % (numpy_rate, engine / numpy_rate))
    print("shapely loop:                    %8.3f M points/s  (engine is %.1f times faster)"
          % (shapely_rate, engine / shapely_rate))


if __name__ == "__main__":
    main()
