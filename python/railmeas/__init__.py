"""Measurement processing for electrified railway track, over numpy arrays.

Channel filters for the overhead contact wire (stagger and wire height),
profile files and their segmentation, signed distances of measured profiles
from a reference, and the wear of a power rail's face.

Inputs are float32 or float64 arrays (in either byte order), read in place
when C-contiguous and in this machine's byte order;
results are new float64 arrays that own their memory. The computations run
with the GIL released, so threads work in parallel. A broken precondition of
the library is raised as ValueError with the library's message, a file that
cannot be read or written as OSError.
"""

import os as _os

import numpy as _np

from . import _core
from ._core import (
    MAX_WINDOW_LENGTH,
    SIGNAL_FILE_HEADER_SIZE,
    WEAR_OPTIONS,
    WEAR_RESULT_NAMES,
    average_filter,
    distances,
    filter_height,
    filter_stagger,
    median_filter,
    range_filter,
    read_profile_csv,
    segment,
    wear,
    wear_many,
)

__version__ = _core.__version__

__all__ = [
    "FINDINGS_COLUMNS",
    "MAX_WINDOW_LENGTH",
    "WEAR_OPTIONS",
    "SIGNAL_FILE_HEADER_SIZE",
    "WEAR_RESULT_NAMES",
    "average_filter",
    "distances",
    "filter_height",
    "filter_stagger",
    "findings",
    "median_filter",
    "range_filter",
    "read_profile_csv",
    "read_signal_file",
    "segment",
    "wear",
    "wear_many",
    "write_values",
]


def read_signal_file(path: "str | _os.PathLike[str]", *, mmap: bool = False) -> _np.ndarray:
    """The samples of a signal file (.dat) as a float32 array.

    A signal file holds an 8192-byte header, then the samples of one channel
    as little-endian 32-bit floats; bytes after the last whole sample are
    ignored. The samples are read into memory: the array is a copy that stays
    valid whatever happens to the file afterwards. OSError when the file
    cannot be opened or is shorter than its header.

    mmap=True returns a read-only memory map of the file instead (a copy
    where the file cannot be mapped), which reads only the pages used. Its
    risk: the array reads the file itself, so when the file is truncated
    while the array is in use (a recorder rewriting it, a copy over it),
    reading the array kills the interpreter with SIGBUS. Map only files
    that no one changes while the array lives.
    """
    path = _os.fspath(path)
    if mmap:
        try:
            with open(path, "rb") as f:
                samples = (_os.fstat(f.fileno()).st_size - SIGNAL_FILE_HEADER_SIZE) // 4
                if samples > 0:
                    return _np.memmap(f, dtype="<f4", mode="r", offset=SIGNAL_FILE_HEADER_SIZE, shape=(samples,))
        except (OSError, ValueError):
            pass
    # Read into memory; empty, short, special or unreadable files: the
    # library reads them and says what is wrong.
    return _core.read_signal_file(path)


def write_values(
    path: "str | _os.PathLike[str]", values: "_np.typing.ArrayLike", digits: "int | str | None" = None
) -> None:
    """Writes values (a one-dimensional float32 or float64 array) to a text
    file, one per line, as the tool writes them ("nan" for a missing value).
    digits=None: float32 values (samples as recorded) in the shortest text
    that reads back to the same float32, float64 values (computed results)
    with six significant digits; digits=N (1 to 17) significant digits;
    digits="exact" the shortest text that reads back to the same value of the
    array's type. The file is replaced. OSError when it cannot be created or
    written completely, ValueError for other digits."""
    path = _os.fspath(path)
    # Opening it here first gives the system's own reason when it cannot be
    # created; appending leaves a file that is there as it is until the
    # arguments have been found good.
    existed = _os.path.lexists(path)
    with open(path, "ab"):
        pass
    try:
        written = _core.write_values(path, values, digits)
    except (TypeError, ValueError):
        if not existed:
            _os.remove(path)
        raise
    if not written:
        raise OSError(f"could not write the values completely to {path}")


FINDINGS_COLUMNS = (
    "kind",
    "first_sample",
    "last_sample",
    "start_km",
    "end_km",
    "length_m",
    "peak",
    "peak_km",
    "limit",
    "unit",
)


def findings(
    filtered: "_np.typing.ArrayLike",
    *,
    stagger_limit: "float | None" = None,
    height_min: "float | None" = None,
    height_max: "float | None" = None,
    gradient_limit: "float | None" = None,
    gradient_base: "float | None" = None,
    dropout_length: "float | None" = None,
    sample_spacing: "float | None" = None,
    start_km: "float | None" = None,
    decreasing_km: bool = False,
    positions: "_np.typing.ArrayLike | None" = None,
    unit: str = "mm",
):
    """The findings of a filtered channel (the output of filter_stagger or
    filter_height; NaN where it has no value) as a pandas DataFrame with the
    columns of the tool's findings file: kind, first_sample, last_sample,
    start_km, end_km, length_m, peak, peak_km, limit, unit. One row per
    maximal run of samples, in order of the first sample:

    - ``stagger``: |v| > stagger_limit; ``height_low``: v < height_min;
      ``height_high``: v > height_max (limits in the channel's unit);
    - ``gradient``: the values at sample i and one gradient_base (metres)
      later differ by more than gradient_limit * gradient_base; the peak is
      the steepest difference divided by the base, in unit per metre;
    - ``dropout``: missing values over at least dropout_length metres (5 m
      by default when there are positions).

    Positions: sample i lies at start_km + i * sample_spacing / 1000 (minus
    with decreasing_km), or positions gives one km per sample (overriding the
    spacing). Without either the km columns and length_m are NaN. peak is the
    value farthest beyond the limit (the first on ties), NaN for dropouts.
    A parameter that cannot work raises ValueError naming it.
    """
    import pandas as pd

    columns = _core.findings(
        filtered,
        stagger_limit=stagger_limit,
        height_min=height_min,
        height_max=height_max,
        gradient_limit=gradient_limit,
        gradient_base=gradient_base,
        dropout_length=dropout_length,
        sample_spacing=sample_spacing,
        start_km=start_km,
        decreasing_km=decreasing_km,
        positions=positions,
        unit=unit,
    )
    for name, texts in (("kind", "kinds"), ("unit", "units")):
        columns[name] = _np.array(columns[texts], dtype=object)[columns[name]]
    return pd.DataFrame({name: columns[name] for name in FINDINGS_COLUMNS})
