#!/usr/bin/env python3
"""Wall time of `railmeas compare` on two nights of one long recording,
beside the filtering of those nights with `railmeas stagger`.

    /usr/bin/python3 benchmarks/compare_timing.py BUILD_DIR
        [--samples 5000000] [--runs 5] [--cpus 4,5] [--work DIR]

BUILD_DIR is a release build folder (railmeas and tests/railmeas-linerun in
it). Two runs along one generated plan (spans 45 to 63 m, 0.25 m a sample,
so about 23,000 supports over 5 M samples) are written by railmeas-linerun
with their own noise, gaps and three exceedances each; the later run has
five supports moved by 50 mm. Each night is filtered by `stagger` with its
positions and a stagger limit into its own result folder. Where the tool
takes --line-plan, the nights are matched to the plan there; otherwise (a
build before the line plan's tool part) the runs are made without drift or
start error and each supports row is given the name, km and fingerprint of
its nearest plan support afterwards, so that the folders hold as many rows
as the tool writes. Then `compare` is timed on the two folders.

Prints the medians and compare's share of one night's filtering and of two.
"""

import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from bisect import bisect_left


def run(cmd, cpus, quiet=True):
    full = (["taskset", "-c", cpus] if cpus else []) + cmd
    start = time.perf_counter()
    subprocess.run(full, check=True, stdout=subprocess.DEVNULL if quiet else None)
    return time.perf_counter() - start


def takes_line_plan(railmeas):
    helptext = subprocess.run([railmeas, "stagger", "--help"], capture_output=True, text=True).stdout
    return "--line-plan" in helptext


def name_supports(folder, plan_rows):
    """Gives every supports row of the folder the name, km and a
    fingerprint of its nearest plan support (for a tool without --line-plan)."""
    kms = [km for _, km in plan_rows]
    for file in os.listdir(folder):
        if not file.endswith("_supports.csv"):
            continue
        path = os.path.join(folder, file)
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        used = set()
        out = []
        for row in rows:
            km = float(row["km"])
            i = bisect_left(kms, km)
            i = min((j for j in (i - 1, i) if 0 <= j < len(kms)), key=lambda j: abs(kms[j] - km))
            status = "extra" if i in used or abs(kms[i] - km) > 0.01 else "matched"
            used.add(i)
            name = plan_rows[i][0] if status == "matched" else ""
            row.update(support=name, recorded_km=row["km"], status=status, line_plan="00000000benchmark")
            if status == "matched":
                row["km"] = repr(kms[i])
            out.append(row)
        with open(path, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=list(out[0].keys()))
            writer.writeheader()
            writer.writerows(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--samples", type=int, default=5_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpus", default="")
    parser.add_argument("--work", default="")
    args = parser.parse_args()

    railmeas = os.path.join(args.build, "railmeas")
    linerun = os.path.join(args.build, "tests", "railmeas-linerun")
    work = args.work or tempfile.mkdtemp(prefix="railmeas-comparetiming-")
    os.makedirs(work, exist_ok=True)
    with_plan = takes_line_plan(railmeas)
    supports = int(args.samples * 0.25 / 54.0)
    drift = ["--drift", "0.003", "--start-error", "4"] if with_plan else ["--drift", "0", "--start-error", "0"]
    subprocess.run([linerun, "--supports", str(supports), "--plan-seed", "3", "--seed", "1", *drift,
                    "--hidden", "100,5000", "--exceed", "40:20:3:450,9000:20:3:450,20000:20:3:450",
                    os.path.join(work, "n1")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([linerun, "--plan", os.path.join(work, "n1_plan.csv"), "--seed", "2", *drift,
                    "--hidden", "700,12000", "--built-off", "10:50,4000:50,8000:50,15000:50,21000:50",
                    "--exceed", "40:20:3:450,9000:20:3:450,20000:20:3:450",
                    os.path.join(work, "n2")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "n1_plan.csv"), newline="") as f:
        plan_rows = [(r["support"], float(r["km"])) for r in csv.DictReader(f)]

    nights = {}
    for night in ("n1", "n2"):
        recording = os.path.join(work, night, "line_YCat.dat")
        os.makedirs(os.path.dirname(recording), exist_ok=True)
        os.replace(os.path.join(work, night + "_YCat.dat"), recording)
        with open(os.path.join(work, night + "_run.txt")) as f:
            positions = f.read().split()
        nights[night] = (recording, positions)
    samples = (os.path.getsize(nights["n1"][0]) - 8192) // 4

    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]), "| cpus:", args.cpus or "all",
              "| samples per night:", samples, "| plan supports:", len(plan_rows),
              "| matched by the tool:" if with_plan else "| named afterwards:", "yes")
    filtering = []
    for _ in range(args.runs):
        for night, (recording, positions) in nights.items():
            out = os.path.join(work, "results-" + night)
            shutil.rmtree(out, ignore_errors=True)
            plan = ["--line-plan", os.path.join(work, "n1_plan.csv")] if with_plan else []
            filtering.append(run([railmeas, "stagger", *positions, *plan, "--stagger-limit", "420", "--no-raw",
                                  "-o", out, recording], args.cpus))
    if not with_plan:
        for night in nights:
            name_supports(os.path.join(work, "results-" + night), plan_rows)
    comparing = []
    for _ in range(args.runs):
        out = os.path.join(work, "changes")
        shutil.rmtree(out, ignore_errors=True)
        comparing.append(run([railmeas, "compare", os.path.join(work, "results-n1"), os.path.join(work, "results-n2"),
                              "-o", out, "--stagger-change-limit", "30"], args.cpus))
    with open(os.path.join(work, "changes", "line_YCat_changes.csv")) as f:
        rows = sum(1 for _ in f) - 1
    f_med, c_med = statistics.median(filtering), statistics.median(comparing)
    print("stagger, one night: median %.3f s (runs %s)" % (f_med, " ".join("%.3f" % t for t in filtering)))
    print("compare, two nights: median %.3f s (runs %s), %d supports compared" %
          (c_med, " ".join("%.3f" % t for t in comparing), rows))
    print("compare / one night's stagger: %.1f %%; / both nights': %.1f %%" % (100 * c_med / f_med, 50 * c_med / f_med))
    with open("/proc/loadavg") as f:
        print("load average after:", " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    sys.exit(main())
