"""railmeas.distributed on a real Dask LocalCluster of four worker processes:
outputs byte for byte those of one-at-a-time tool runs, a worker killed in
the middle of a batch, and bad files among good ones."""

import json
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
from railmeas.distributed import LOOPBACK_SCHEDULER, find_tool, measure_profiles, process_recordings  # noqa: E402

HEADER = 8192


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def _process_ids(client, cluster):
    """The cluster's nanny and worker processes."""
    pids = set(client.run(os.getpid).values())
    pids.update(nanny.process.pid for nanny in cluster.workers.values() if nanny.process and nanny.process.pid)
    return pids


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        processes=True,
        n_workers=4,
        threads_per_worker=1,
        dashboard_address=None,
        scheduler_kwargs=LOOPBACK_SCHEDULER,
        silence_logs=40,
    )
    dask_client = distributed.Client(cluster)
    seen = _process_ids(dask_client, cluster)
    yield dask_client
    seen |= _process_ids(dask_client, cluster)
    dask_client.close()
    cluster.close()
    # Whatever the cluster left running is ended here, by its process id.
    deadline = time.monotonic() + 10
    while any(_alive(pid) for pid in seen) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = [pid for pid in seen if _alive(pid)]
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    assert not left, f"cluster processes still running after close: {left}"


@pytest.fixture(scope="module")
def tool():
    return find_tool()


def _write_recording(path, samples, seed):
    """A stagger recording: a zigzag between the masts, noise, spikes and a
    gap, as the signal file format holds it."""
    rng = np.random.RandomState(seed)
    i = np.arange(samples)
    span = 900 + 50 * (seed % 5)
    zigzag = 280 * (2 * np.abs((i / span) % 2 - 1) - 1)
    x = (zigzag + rng.normal(0, 4, samples)).astype("<f4")
    x[rng.randint(0, samples, samples // 500)] = 5000
    x[samples // 3 : samples // 3 + 40] = np.nan
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\0" * HEADER)
        f.write(x.tobytes())


@pytest.fixture(scope="module")
def night(tmp_path_factory):
    """Sixteen recordings of 300,000 samples in two line folders."""
    root = tmp_path_factory.mktemp("night")
    files = []
    for k in range(16):
        path = str(root / f"line{k % 2}" / f"run{k:02d}_YCat.dat")
        _write_recording(path, 300_000, k)
        files.append(path)
    return files


def _tree(folder):
    """Every file below folder, by relative path, with its bytes."""
    found = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def _one_at_a_time(tool, command, files, output_dir, *options):
    os.makedirs(output_dir, exist_ok=True)
    for path in files:
        subprocess.run([tool, command, *options, "-o", str(output_dir), path], check=False, capture_output=True)
    return _tree(output_dir)


def _tool_summary(tool, command, files, output_dir, *options):
    """The rows of the tool's own --summary over the whole list in one call."""
    summary = os.path.join(str(output_dir), "..", f"{os.path.basename(str(output_dir))}-summary.json")
    subprocess.run(
        [tool, command, *options, "-o", str(output_dir), "--summary", summary, *files],
        check=False,
        capture_output=True,
    )
    with open(summary, encoding="utf-8") as f:
        return json.load(f)


def _present(row):
    """The cells of a row that hold a value (a frame fills the cells a row
    lacks with NaN, JSON writes a NaN result as null)."""
    return {k: v for k, v in row.items() if v is not None and not (isinstance(v, float) and np.isnan(v))}


def test_outputs_and_rows_equal_one_at_a_time(client, tool, night, tmp_path):
    rows = process_recordings(night, "stagger", client=client, output_dir=tmp_path / "dask", median_window=5)
    assert list(rows.input) == night
    assert set(rows.status) == {"done"}
    expected = _one_at_a_time(tool, "stagger", night, tmp_path / "single", "--median-window", "5")
    got = _tree(tmp_path / "dask")
    assert len(got) == 3 * len(night)  # raw, filtered and turning points per recording
    assert got == expected
    # The rows are the tool's own summary of the whole list.
    whole = _tool_summary(tool, "stagger", night, tmp_path / "dask", "--median-window", "5")
    assert [_present(row) for row in rows.to_dict("records")] == [_present(row) for row in whole]


def test_a_worker_killed_in_the_middle_of_a_batch(client, tool, night, tmp_path):
    expected = _one_at_a_time(tool, "stagger", night, tmp_path / "single")
    result = {}

    def batch():
        try:
            result["rows"] = process_recordings(night, "stagger", client=client, output_dir=tmp_path / "dask")
        except BaseException as error:  # reported by the assertions below
            result["error"] = error

    runner = threading.Thread(target=batch)
    runner.start()
    victim = None
    deadline = time.monotonic() + 30
    while victim is None and runner.is_alive() and time.monotonic() < deadline:
        busy = [address for address, keys in client.processing().items() if keys]
        if busy:
            victim = busy[0]
        else:
            time.sleep(0.002)
    assert victim is not None, "no task was seen running"
    pid = client.run(os.getpid, workers=[victim])[victim]
    os.kill(pid, signal.SIGKILL)
    runner.join(120)
    assert not runner.is_alive()
    assert "error" not in result, result.get("error")
    rows = result["rows"]
    assert list(rows.input) == night
    assert set(rows.status) == {"done"}
    got = _tree(tmp_path / "dask")
    assert not [name for name in got if ".part-" in name]
    assert got == expected
    client.wait_for_workers(4, timeout=60)


def test_a_bad_file_among_good_ones_is_a_row_with_its_error(client, tool, night, tmp_path):
    short = tmp_path / "short_YCat.dat"
    short.write_bytes(b"\0" * 100)
    junk = tmp_path / "junk.txt"
    junk.write_text("not a channel\n")
    files = [night[0], str(short), night[1], str(junk), str(tmp_path / "missing.dat"), night[2]]
    rows = process_recordings(files, "stagger", client=client, output_dir=tmp_path / "dask", chunk_size=2)
    assert list(rows.input) == files
    assert list(rows.status) == ["done", "failed", "done", "failed", "failed", "done"]
    failed = rows[rows.status == "failed"]
    for path, message in zip(failed.input, failed.message):
        assert message.startswith(path), message
    assert rows.samples_in[0] == 300_000
    got = _tree(tmp_path / "dask")
    expected = _one_at_a_time(tool, "stagger", [night[0], night[1], night[2]], tmp_path / "single")
    assert got == expected
    with pytest.raises(ValueError, match="median"):
        process_recordings(files, "stagger", client=client, output_dir=tmp_path / "refused", median_window=4)
    assert not os.listdir(tmp_path / "refused")


def test_measure_profiles_in_chunks_of_scans(client, tool, tmp_path):
    # A circle of radius 2 as the reference, and scans of points around it.
    angles = np.linspace(0, 2 * np.pi, 401)
    ring = np.column_stack([2 * np.cos(angles), 2.4 + 2 * np.sin(angles)])
    reference = tmp_path / "reference.csv"
    reference.write_text("".join(f"{a[0]!r},{a[1]!r},{b[0]!r},{b[1]!r}\n" for a, b in zip(ring[:-1], ring[1:])))
    scans = []
    for k in range(10):
        radius = 2 + 0.01 * (k - 5) + 0.003 * np.sin(7 * angles[:-1] + k)
        points = np.column_stack([radius * np.cos(angles[:-1]), 2.4 + radius * np.sin(angles[:-1])])
        path = tmp_path / "scans" / f"scan{k}.csv"
        path.parent.mkdir(exist_ok=True)
        path.write_text("".join(f"{x!r},{y!r}\n" for x, y in points))
        scans.append(str(path))
    rows = measure_profiles(reference, scans, client=client, output_dir=tmp_path / "dask", chunk_size=3)
    assert list(rows.input) == scans
    assert set(rows.status) == {"done"}
    expected = _one_at_a_time(tool, "distances", scans, tmp_path / "single", "--reference", str(reference))
    assert _tree(tmp_path / "dask") == expected
    # The rows are the tool's summary: the count of distances and their
    # extremes with where they lie.
    whole = _tool_summary(tool, "distances", scans, tmp_path / "dask", "--reference", str(reference))
    assert [_present(row) for row in rows.to_dict("records")] == [_present(row) for row in whole]
    assert list(rows.samples_in) == [400] * 10
    smallest = [c for c in rows.columns if c.startswith("smallest")][0]
    largest = [c for c in rows.columns if c.startswith("largest")][0]
    offsets = 0.01 * (np.arange(10) - 5)  # each scan's radius beyond the ring, +-0.003
    assert np.allclose(rows[smallest], offsets - 0.003, atol=1e-4)
    assert np.allclose(rows[largest], offsets + 0.003, atol=1e-4)


def test_a_crash_costs_the_row_of_its_file_only(client, tool, night, tmp_path):
    # A tool that dies by a signal whenever it is to read the file named
    # crash_YCat.dat, as a tool with a fault would.
    crashing = tmp_path / "crashing-railmeas"
    crashing.write_text(
        "#!/bin/bash\n"
        'for a in "$@"; do [[ "$a" == */crash_YCat.dat ]] && kill -SEGV $$; done\n'
        f'exec {tool} "$@"\n'
    )
    crashing.chmod(0o755)
    crash = tmp_path / "crash_YCat.dat"
    crash.write_bytes(open(night[0], "rb").read())
    files = [night[0], night[1], str(crash), night[2], night[3]]
    rows = process_recordings(files, "stagger", client=client, output_dir=tmp_path / "dask", shares=2, tool=str(crashing))
    assert list(rows.input) == files
    assert list(rows.status) == ["done", "done", "failed", "done", "done"]
    assert list(rows.input_index) == [0, 1, 2, 3, 4]
    assert "signal 11" in rows.message[2]
    expected = _one_at_a_time(tool, "stagger", [night[0], night[1], night[2], night[3]], tmp_path / "single")
    assert _tree(tmp_path / "dask") == expected


def test_a_folder_tree_is_mirrored_like_one_tool_call(client, tool, night, tmp_path):
    folder = os.path.dirname(os.path.dirname(night[0]))
    rows = process_recordings([folder], "stagger", client=client, output_dir=tmp_path / "dask")
    assert sorted(rows.input) == sorted(night)
    assert set(rows.status) == {"done"}
    subprocess.run([tool, "stagger", "--recursive", "-o", str(tmp_path / "single"), folder], check=True,
                   capture_output=True)
    got = _tree(tmp_path / "dask")
    assert got == _tree(tmp_path / "single")
    assert {os.path.dirname(name) for name in got} == {os.path.join(os.path.basename(folder), f"line{k}") for k in (0, 1)}
