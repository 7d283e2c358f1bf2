"""The copy floor of the command timings: each build's command timed in
turns beside cp of the same input and output bytes, in the same run, so
that the machine's load falls on all alike; medians and the ratio to the
floor, of the wall time and of the CPU time (user + system over all
threads, which the machine's load moves less).

Used by channelcommand_timing.py and distancecommand_timing.py.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time


def arguments(size, default_size, prefix):
    """The command line of a timing: the build folders, --cpus, --runs, the
    size of its data (`size`, e.g. "--samples") and --work. Returns the
    arguments and the work folder: --work, or a new temporary folder named
    from `prefix`; made where missing."""
    options = argparse.ArgumentParser()
    options.add_argument("bins", nargs="+")
    options.add_argument("--cpus", default="")
    options.add_argument("--runs", type=int, default=7)
    options.add_argument(size, type=int, default=default_size)
    options.add_argument("--work", default="")
    args = options.parse_args()
    work = args.work or tempfile.mkdtemp(prefix=prefix)
    os.makedirs(work, exist_ok=True)
    return args, work


def output_folders(work, bins, suffix=""):
    """An empty folder a build for its outputs: WORK/out-N, N its place
    among the builds, and the suffix."""
    outs = {b: os.path.join(work, "out-%d%s" % (n, suffix)) for n, b in enumerate(bins)}
    for d in outs.values():
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    return outs


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(cmd, cpus, cpu_times):
    """Wall time of cmd; its CPU time (user + system, all threads) goes to
    cpu_times, which the machine's load changes far less."""
    full = (["taskset", "-c", cpus] if cpus else []) + cmd
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(full, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    cpu_times.append(children_cpu() - cpu)
    return wall


def print_load(when, cpus=None):
    """The load average, 'before' (with the processors the runs are held to)
    or 'after'."""
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    if when == "before":
        print("load average before:", load, "cpus:", cpus or "all")
    else:
        print("load average %s:" % when, load)


class Timings:
    """Per build: its wall and CPU times; and the floor's."""

    def __init__(self, bins):
        self.times = {b: [] for b in bins}
        self.cpu = {b: [] for b in bins}
        self.floor, self.floor_cpu = [], []


def against_floor(commands, floor_files, copy_to, runs, cpus):
    """Runs each command (a build folder -> its argv) once a round, `runs`
    rounds, and after each round the floor: cp of the input and of the
    output bytes that floor_files() names (input, output), called once the
    round's outputs are there, to copy_to + '.in' and '.out'."""
    timings = Timings(list(commands))
    for _ in range(runs):
        for b, cmd in commands.items():
            timings.times[b].append(timed(cmd, cpus, timings.cpu[b]))
        source, output = floor_files()
        timings.floor.append(timed(["sh", "-c", 'cp "$0" "$2.in" && cp "$1" "$2.out"', source, output, copy_to],
                                   cpus, timings.floor_cpu))
    return timings


def print_timings(label, timings, notes=None):
    """The floor's line, then one line a build: medians and ratios to the
    floor; notes (build -> text) end a build's line."""
    f = statistics.median(timings.floor)
    fc = statistics.median(timings.floor_cpu)
    print("%s: copy floor %.3f s (runs %s); cpu median %.3f s" %
          (label, f, " ".join("%.3f" % t for t in timings.floor), fc))
    for b, times in timings.times.items():
        m = statistics.median(times)
        c = statistics.median(timings.cpu[b])
        print("  %-40s median %.3f s = %.2fx floor (runs %s); cpu median %.3f s = %.2fx floor's%s" %
              (b, m, m / f, " ".join("%.3f" % t for t in times), c, c / fc, (notes or {}).get(b, "")))
