#!/usr/bin/env python3
"""Every speed table of the README in one run on this machine, with the
load stated: the exact engine beside its peers on one core, the engine on
1 to 15 parts, the distances and channel commands beside the copy floor,
and Python's distances on one processor and on several. Prints Markdown.

    /usr/bin/python3 benchmarks/speed_tables.py [--build build/release]
        [--peer-points 2000000] [--runs 5] [--cpu 2] [--two-cpus 4,5] [--cpus 0-7]
        [--work /tmp/railmeas-speed-tables]

The build folder must hold railmeas, the benchmarks and the Python package
(the first of the two set-up commands builds them all). Each part is run
by its own script or program, as the README says; this only runs them in
turns and gathers their figures.
"""

import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run(cmd, env=None):
    print("$ " + " ".join(cmd), file=sys.stderr, flush=True)
    done = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env)
    return done.stdout


def peers_table(build, cpu, points, repeats):
    out = run(["taskset", "-c", cpu, os.path.join(build, "benchmarks", "railmeas-distance-peers"),
               str(points), str(repeats)])
    rows = {}
    pattern = re.compile(r"^(.{22}) (in order|shuffled)\s+(.+?)\s+([0-9.]+) M points/s")
    for line in out.splitlines():
        m = pattern.match(line)
        if m:
            rows.setdefault((m.group(1).strip(), m.group(2)), {})[m.group(3).strip()] = float(m.group(4))
    print("\n### The exact engine beside its peers, one core (cpu %s), %d points, medians of %d\n" %
          (cpu, points, repeats))
    print("| outline, points | order | exact | CGAL | CGAL, hinted | Boost rtree | exact / best peer |")
    print("|---|---|---|---|---|---|---|")
    for (case, order), r in rows.items():
        exact = r["railmeas exact engine"]
        others = [r["CGAL AABB tree"], r["CGAL AABB tree, last answer as hint"], r["Boost.Geometry rtree"]]
        print("| %s | %s | %.1f | %.1f | %.1f | %.1f | %.1fx |" %
              (case, "scanner" if order == "in order" else order, exact, *others, exact / max(others)))
    disagreements = [l for l in out.splitlines() if "exact engine" in l and "differ in any bit" in l]
    bits = sum(int(re.search(r"\((\d+) of", l).group(1)) for l in disagreements)
    print("\nValues of the exact engine differing from brute force in any bit: %d (of the sampled points)." % bits)


def parts_table(build, name):
    out = run([os.path.join(build, "benchmarks", "railmeas-benchmarks"),
               "--benchmark_filter=%s/" % name, "--benchmark_format=json"])
    results = json.loads(out)["benchmarks"]
    print("\n### `%s`: the exact engine on 1 to 15 parts\n" % name)
    print("| parts | wall ms | CPU ms (all threads) | M points/s per part | efficiency |")
    print("|---|---|---|---|---|")
    one = None
    for b in results:
        parts = int(b["parts"])
        per_part = b["points_per_s_per_part"] / 1e6
        if parts == 1:
            one = per_part
        print("| %d | %.2f | %.2f | %.1f | %.0f %% |" %
              (parts, b["real_time"], b["cpu_time"], per_part, 100 * per_part / one if one else 0))


def command_rows(script, build, cpus, runs, extra):
    cmd = [sys.executable, os.path.join(HERE, script), build, "--runs", str(runs)] + extra
    if cpus:
        cmd += ["--cpus", cpus]
    out = run(cmd)
    rows = []
    floor = None
    for line in out.splitlines():
        m = re.match(r"^(\S+?)(?:, \d+ points)?: copy floor ([0-9.]+) s", line)
        if m:
            floor = (m.group(1), float(m.group(2)))
            continue
        m = re.match(r"^\s+\S+\s+median ([0-9.]+) s = ([0-9.]+)x floor", line)
        if m and floor:
            rows.append((floor[0], floor[1], float(m.group(1)), float(m.group(2))))
    return rows


def commands_table(build, runs, two, work):
    print("\n### The commands beside the copy floor (cp of the input and of as many bytes as the outputs hold), "
          "medians of %d\n" % runs)
    print("| command | processors | floor | command | ratio |")
    print("|---|---|---|---|---|")
    for script, extra in (("distancecommand_timing.py", ["--points", "10000000", "--work", work + "/distances"]),
                          ("channelcommand_timing.py", ["--work", work + "/channels"])):
        for cpus in ("", two):
            for name, floor, median, ratio in command_rows(script, build, cpus, runs, extra):
                print("| %s | %s | %.3f s | %.3f s | %.2fx |" % (name, cpus or "all", floor, median, ratio))


def python_table(build, cpus, runs):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    print("\n### Python's `distances`, 10 M points, medians of %d\n" % runs)
    print("| points given as | 1 processor | %s | speed-up |" % cpus)
    print("|---|---|---|---|")
    for order in ("scanner", "fortran", "float32"):
        out = run([sys.executable, os.path.join(HERE, "python_distances_scaling.py"), "--cpus", cpus,
                   "--runs", str(runs), "--order", order], env=env)
        one = re.search(r"^1 processor:\s+median ([0-9.]+) s", out, re.M).group(1)
        many = re.search(r"^\d+ processors: median ([0-9.]+) s", out, re.M).group(1)
        gain = re.search(r"speed-up ([0-9.]+)x", out).group(1)
        label = {"scanner": "float64 rows (C order)", "fortran": "float64 columns (F order)",
                 "float32": "float32 rows"}[order]
        print("| %s | %s s | %s s | %sx |" % (label, one, many, gain))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--peer-points", type=int, default=2_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", default="2")
    parser.add_argument("--two-cpus", default="4,5")
    parser.add_argument("--cpus", default="0-7")
    parser.add_argument("--work", default="/tmp/railmeas-speed-tables",
                        help="scratch folder for the commands' inputs and outputs (kept for the next run)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    print("Machine: %d processors; load average at the start: %s" % (os.cpu_count(), load()))
    peers_table(build, args.cpu, args.peer_points, 3)
    print("\nload average: %s" % load())
    parts_table(build, "BM_ExactRailHeadScan10M")
    parts_table(build, "BM_ExactRailHeadScan200k")
    print("\nload average: %s" % load())
    commands_table(build, args.runs, args.two_cpus, args.work)
    print("\nload average: %s" % load())
    python_table(build, args.cpus, args.runs)
    print("\nLoad average at the end: %s" % load())


if __name__ == "__main__":
    main()
