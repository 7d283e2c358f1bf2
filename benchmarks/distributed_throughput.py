"""Throughput of railmeas.distributed on a Dask LocalCluster, beside the
same recordings processed one after the other, and the cost of one task.

    PYTHONPATH=build/release/python /usr/bin/python3 benchmarks/distributed_throughput.py \
        [--files 16] [--samples 5000000] [--repeats 3] [--workers 1,2,4,15]

Prints medians: the seconds for the folder with each number of workers
(one thread each), the speed-up over one-at-a-time tool runs in the same
process (the peer), and the seconds per task for tiny recordings, beside a
bare tool call and a Dask task that does nothing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from distributed import Client, LocalCluster

from compare_numpy import median_time  # beside this script
from railmeas.distributed import LOOPBACK_SCHEDULER, find_tool, process_recordings


def write_recording(path, samples, seed):
    rng = np.random.RandomState(seed)
    i = np.arange(samples)
    x = 280 * (2 * np.abs((i / 950) % 2 - 1) - 1) + rng.normal(0, 4, samples)
    x[rng.randint(0, samples, samples // 500)] = 5000
    with open(path, "wb") as f:
        f.write(b"\0" * 8192)
        f.write(x.astype("<f4").tobytes())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--samples", type=int, default=5_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--workers", default=f"1,2,4,{os.cpu_count()}")
    parser.add_argument("--tiny-tasks", type=int, default=200)
    args = parser.parse_args()
    tool = find_tool()
    work = tempfile.mkdtemp(prefix="railmeas-throughput-")
    try:
        night = os.path.join(work, "night")
        os.makedirs(night)
        files = []
        for k in range(args.files):
            files.append(os.path.join(night, f"run{k:02d}_YCat.dat"))
            write_recording(files[-1], args.samples, k)
        out = os.path.join(work, "out")
        os.makedirs(out)

        def one_at_a_time():
            for path in files:
                subprocess.run([tool, "stagger", "-o", out, path], check=True, stdout=subprocess.DEVNULL)

        sequential = median_time(one_at_a_time, args.repeats)
        total = args.files * args.samples
        print(f"{args.files} recordings of {args.samples:,} samples (stagger, raw and filtered CSV written), "
              f"median of {args.repeats}")
        print(f"  one at a time (peer): {sequential:7.2f} s  {total / sequential / 1e6:6.1f} M samples/s")

        for workers in [int(w) for w in args.workers.split(",")]:
            with LocalCluster(processes=True, n_workers=workers, threads_per_worker=1,
                              dashboard_address=None, scheduler_kwargs=LOOPBACK_SCHEDULER, silence_logs=40) as cluster, Client(cluster) as client:
                def batch():
                    rows = process_recordings(files, "stagger", client=client, output_dir=out)
                    assert set(rows.status) == {"done"}

                batch()  # warm the workers
                seconds = median_time(batch, args.repeats)
                print(f"  {workers:2d} workers:          {seconds:7.2f} s  {total / seconds / 1e6:6.1f} M samples/s"
                      f"  {sequential / seconds:5.2f}x one at a time")

        # The cost of a task: tiny recordings, one per task.
        tiny = []
        for k in range(args.tiny_tasks):
            tiny.append(os.path.join(work, f"tiny{k:03d}_YCat.dat"))
            write_recording(tiny[-1], 50, k)
        tiny_out = os.path.join(work, "tiny-out")
        os.makedirs(tiny_out)

        def bare_calls():
            for path in tiny:
                subprocess.run([tool, "stagger", "-o", tiny_out, path], check=True, stdout=subprocess.DEVNULL)

        bare = median_time(bare_calls, args.repeats) / len(tiny)
        with LocalCluster(processes=True, n_workers=1, threads_per_worker=1,
                          dashboard_address=None, scheduler_kwargs=LOOPBACK_SCHEDULER, silence_logs=40) as cluster, Client(cluster) as client:
            def tasks():
                process_recordings(tiny, "stagger", client=client, output_dir=tiny_out)

            def empty_tasks():
                client.gather(client.map(lambda k: k, range(len(tiny)), pure=False))

            tasks()
            per_task = median_time(tasks, args.repeats) / len(tiny)
            empty = median_time(empty_tasks, args.repeats) / len(tiny)
        print(f"per task, {len(tiny)} recordings of 50 samples on one worker:")
        print(f"  railmeas.distributed task: {per_task * 1e3:6.2f} ms")
        print(f"  bare tool call (peer):     {bare * 1e3:6.2f} ms")
        print(f"  empty Dask task:           {empty * 1e3:6.2f} ms")
        print(f"  overhead over a bare call: {(per_task - bare) * 1e3:6.2f} ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
