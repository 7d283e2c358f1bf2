"""A night's recordings and scans over a Dask cluster.

Each task is one run of the railmeas tool on a Dask worker, so every output
is the file the tool writes, under the same name (a folder's tree mirrored
under ``output_dir``), written under a temporary name and renamed into
place when complete; a task that is run again after a worker was lost
writes the same bytes again. Plain files are handed out in chunks, after
one dry run of the tool over the whole list has checked it (clashing
output names, refused options); with folders among the inputs each task
runs ``railmeas COMMAND --shard K/N`` over the whole list, which only the
tool expands. The result is one summary row per input, with the fields of
the tool's ``--summary`` file, in input order.

    from dask.distributed import Client
    from railmeas.distributed import process_recordings

    client = Client("tcp://scheduler:8786")        # or None: a local cluster
    rows = process_recordings(["/data/night"], "stagger", client=client,
                              output_dir="/results/night", median_window=5)
    rows[rows.status != "done"]                     # the files that failed

Failures of single inputs are rows with ``status == "failed"`` and the
tool's message (also when the tool crashes on a file); a command line the
tool refuses raises ValueError before anything is written; a share of a
folder list that cannot run at all (the tool missing or crashing) raises
RuntimeError after the other tasks are done.

The tool is found as the ``tool`` argument, else the RAILMEAS_TOOL
environment variable, else the ``railmeas`` program beside the package in
the build tree, else ``railmeas`` on PATH; it must be at the same path on
every worker.
"""

import json
import logging
import math
import os
import shutil
import signal
import subprocess
import tempfile
import uuid

__all__ = ["process_recordings", "measure_profiles", "find_tool", "LOOPBACK_SCHEDULER"]

# Scheduler options for a LocalCluster that listens on the loopback only:
# without a dashboard the scheduler still serves its HTTP endpoints, by
# default on port 8787 of every interface (and that port clashes between
# clusters started side by side).
LOOPBACK_SCHEDULER = {"dashboard_address": "127.0.0.1:0"}

# How many shares a list of folders is split into for each worker: enough
# that a lost worker costs little and fast workers take over from slow ones.
_SHARES_PER_WORKER = 4


def find_tool(tool=None):
    """The path of the railmeas tool (see the module's help)."""
    candidates = [tool, os.environ.get("RAILMEAS_TOOL")]
    here = os.path.dirname(os.path.abspath(__file__))
    candidates.append(os.path.join(os.path.dirname(os.path.dirname(here)), "railmeas"))
    candidates.append(shutil.which("railmeas"))
    for candidate in candidates:
        if candidate and os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    if tool:
        raise FileNotFoundError(f"{tool}: no such program")
    raise FileNotFoundError(
        "the railmeas tool was not found: give tool=PATH or set RAILMEAS_TOOL "
        "(after a build it is build/release/railmeas)"
    )


_TOOL_OPTIONS = {}


def _tool_has_option(tool, command, option):
    """Whether the tool's command knows an option (from its help, once per tool)."""
    key = (tool, command)
    if key not in _TOOL_OPTIONS:
        done = subprocess.run([tool, command, "--help"], capture_output=True, text=True, check=False)
        _TOOL_OPTIONS[key] = done.stdout
    return option in _TOOL_OPTIONS[key]


def _option_words(params):
    """Tool options from keyword arguments: median_window=5 gives
    --median-window 5, True a bare flag, False and None nothing, a list or
    tuple its values after one option name."""
    words = []
    for name, value in params.items():
        option = "--" + name.replace("_", "-")
        if value is None or value is False:
            continue
        if value is True:
            words.append(option)
        elif isinstance(value, (list, tuple)):
            words.append(option)
            words.extend(str(v) for v in value)
        else:
            words.extend([option, str(value)])
    return words


# The tool ends (and removes its temporary outputs) when the worker thread
# that started it dies, so a killed worker leaves no stray process writing
# behind the share's rerun. setpriv (util-linux) sets that up before it
# starts the tool; a preexec function does the same where it is missing, at
# the cost of a slower start (no vfork).
_SETPRIV = shutil.which("setpriv")


def _end_with_parent():
    try:
        import ctypes

        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def _start_tool(command):
    if _SETPRIV:
        return subprocess.run(
            [_SETPRIV, "--pdeathsig", "TERM", "--", *command],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
    return subprocess.run(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        preexec_fn=_end_with_parent,
    )


def _tool_rows(tool, words, inputs, shard):
    """The rows of the tool's summary over inputs (with --shard shard when
    given), or (None, what went wrong) when the tool did not end normally."""
    folder = tempfile.mkdtemp(prefix="railmeas-share-")
    try:
        summary = os.path.join(folder, "summary.json")
        command = [tool, *words, *(["--shard", shard] if shard else []), "--summary", summary, "--", *inputs]
        done = _start_tool(command)
        message = done.stderr.decode("utf-8", "replace").strip()
        if done.returncode == 2:
            raise ValueError(message or "the tool refused the command line")
        if done.returncode not in (0, 1) or not os.path.exists(summary):
            ending = f"signal {-done.returncode}" if done.returncode < 0 else f"exit code {done.returncode}"
            return None, f"railmeas ended with {ending}" + (f": {message}" if message else "")
        with open(summary, encoding="utf-8") as f:
            return json.load(f), None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run_share(tool, words, inputs, share, shares):
    """One share of a list with folders in it: the tool over the whole list
    with --shard, which only the tool can expand; returns the share's rows."""
    rows, error = _tool_rows(tool, words, inputs, f"{share}/{shares}")
    if rows is None:
        raise RuntimeError(f"share {share}/{shares}: {error}")
    return rows


def _list_identity(inputs):
    """The tool's identity of an input list (its summary's input_list): a
    64-bit FNV-1a hash over the names in order, each ended by a NUL byte."""
    value = 0xCBF29CE484222325
    for path in inputs:
        for byte in os.fsencode(os.fspath(path)) + b"\0":
            value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def _run_chunk(tool, words, chunk, start, count, list_identity=None):
    """A chunk of a list of plain files, inputs start, start + 1, ... of
    count: the tool over just these files. When the tool does not end
    normally (a crash), each file is tried on its own, so the crash costs
    the row of the file that causes it only."""
    rows, error = _tool_rows(tool, words, chunk, None)
    if rows is None:
        rows = []
        for k, path in enumerate(chunk):
            single, error = _tool_rows(tool, words, [path], None)
            if single is None:
                single = [{"input_index": 0, "input_count": 1, "input": path, "outputs": [], "status": "failed",
                           "message": f"{path}: {error}"}]
            rows.extend({**row, "input_index": k} for row in single)
    # The rows belong to the whole list, as one call over it writes them.
    whole = {"input_list": list_identity} if list_identity else {}
    return [{**row, "input_index": start + row["input_index"], "input_count": count, **whole} for row in rows]


def _check_list(tool, words, inputs):
    """What the tool says of the whole list before the chunks run (names
    that clash, refused options): its dry run, which touches nothing."""
    done = subprocess.run([tool, *words, "--dry-run", "--", *inputs], capture_output=True, check=False)
    if done.returncode == 2:
        raise ValueError(done.stderr.decode("utf-8", "replace").strip() or "the tool refused the command line")


def _local_client():
    from distributed import Client, LocalCluster

    # Quiet: a local cluster's workers log the scheduler's going away at its close.
    cluster = LocalCluster(
        processes=True,
        threads_per_worker=1,
        dashboard_address=None,
        scheduler_kwargs=LOOPBACK_SCHEDULER,
        silence_logs=logging.CRITICAL,
    )
    return Client(cluster), cluster


def _run_shares(tool, words, inputs, shares, client, progress, name):
    # Plain files, each given once, are the tool's list as given: each task
    # takes a chunk of them alone. With a folder among the inputs only the
    # tool knows the list, and each task runs it over all with --shard K/N.
    real = [os.path.realpath(p) for p in inputs]
    files_only = not any(os.path.isdir(p) for p in inputs) and len(set(real)) == len(real)
    own_cluster = None
    if client is None:
        client, own_cluster = _local_client()
    try:
        if shares is None:
            workers = max(1, len(client.scheduler_info().get("workers", {})))
            shares = workers * _SHARES_PER_WORKER
        token = uuid.uuid4().hex[:12]
        if files_only:
            shares = max(1, min(shares, len(inputs)))
            client.submit(_check_list, tool, words, inputs, key=f"railmeas-{name}-check-{token}", pure=False).result()
            bounds = [round(k * len(inputs) / shares) for k in range(shares + 1)]
            futures = [
                client.submit(
                    _run_chunk, tool, words, inputs[bounds[k]:bounds[k + 1]], bounds[k], len(inputs),
                    _list_identity(inputs), key=f"railmeas-{name}-{k}-of-{shares}-{token}", pure=False,
                )
                for k in range(shares)
            ]
        else:
            futures = [
                client.submit(
                    _run_share, tool, words, inputs, k, shares,
                    key=f"railmeas-{name}-{k}-of-{shares}-{token}", pure=False,
                )
                for k in range(shares)
            ]
        if progress:
            from distributed import progress as show_progress

            show_progress(futures)
        from distributed import wait

        wait(futures)
        failures = []
        for k, future in enumerate(futures):
            if future.status == "finished":
                continue
            error = future.exception()
            if isinstance(error, ValueError):
                raise error
            failures.append(f"share {k}/{shares}: {error}")
        if failures:
            raise RuntimeError("; ".join(failures))
        return _rows_frame([row for share in client.gather(futures) for row in share])
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()


def _rows_frame(rows):
    import pandas as pd

    rows = sorted(rows, key=lambda row: row["input_index"])
    frame = pd.DataFrame.from_records(rows)
    if not frame.empty:
        frame = frame.set_index("input_index", drop=False)
        frame.index.name = None
    return frame


def _input_words(paths):
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    return [os.fspath(p) for p in paths]


def _default_shares(inputs, chunk_size):
    """File by file (or chunk by chunk) when every input is a file; None
    (shares by the number of workers) when a folder is among them, whose
    file count only the tool knows."""
    if not inputs or any(os.path.isdir(p) for p in inputs):
        return None
    return max(1, math.ceil(len(inputs) / max(1, chunk_size)))


def process_recordings(
    paths, kind, client=None, output_dir=None, chunk_size=1, shares=None, progress=False, tool=None, **params
):
    """Processes recordings (or scans) with a railmeas command over a Dask cluster.

    paths: files and folders (folders are taken with their subfolders, their
    tree mirrored under output_dir). kind: the tool's command, "stagger",
    "height", "segment" or "wear". client: a dask.distributed.Client; None
    starts a local cluster for the call. output_dir: the folder of the
    outputs (created when missing); None writes them beside each input.
    chunk_size: files per task when the inputs are files; shares: the number
    of tasks (default: one per chunk of files, or four per worker when a
    folder is among the inputs). progress: show Dask's progress bar. Further
    keyword arguments are the command's options (median_window=5,
    side="right", ...), with the tool's defaults and checks, in the tool's
    units (channels in mm, scans in m).

    Returns a pandas DataFrame with one row per input in input order, with
    the fields of the tool's --summary (input_index, input, outputs, status,
    message, counts, minimum/maximum/mean of the result, further results).
    """
    inputs = _input_words(paths)
    words = [kind, *_option_words(params)]
    if output_dir is not None:
        os.makedirs(output_dir, exist_ok=True)
        words += ["--output-dir", os.fspath(output_dir)]
    tool = find_tool(tool)
    if any(os.path.isdir(p) for p in inputs):
        words.append("--recursive")
    # One task is one core: the tool's own parallel files would compete with
    # the other tasks of the worker's machine.
    if _tool_has_option(tool, kind, "--jobs"):
        words += ["--jobs", "1"]
    if shares is None:
        shares = _default_shares(inputs, chunk_size)
    return _run_shares(tool, words, inputs, shares, client, progress, kind)


def measure_profiles(
    reference, scans, client=None, output_dir=None, chunk_size=64, shares=None, progress=False, tool=None, **params
):
    """Signed distances of measured profiles from a reference, over a Dask cluster.

    reference: the reference profile file (line pieces x1,y1,x2,y2 per row).
    scans: files of measured points (one x,y per row) or folders of them,
    taken in chunks of chunk_size scans per task. Further keyword arguments
    are the options of the tool's distances command (center=(0, 1),
    engine="window", window=10, ...), lengths in metres. Writes NAME_distances.csv for each
    scan like the tool and returns one summary row per scan (the count of
    distances and their extremes among the fields).
    """
    params = dict(params, reference=os.fspath(reference))
    return process_recordings(
        scans,
        "distances",
        client=client,
        output_dir=output_dir,
        chunk_size=chunk_size,
        shares=shares,
        progress=progress,
        tool=tool,
        **params,
    )
