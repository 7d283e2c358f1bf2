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
    "SUPPORTS_COLUMNS",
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


SUPPORTS_COLUMNS = ("km", "stagger", "side", "span_m", "unmeasured_m", "turning_point")

# The range checks of filter_stagger and filter_height by default, as (low, high).
_VALID_RANGES = {
    "stagger": lambda minimum, maximum: (-maximum, maximum),
    "height": lambda minimum, maximum: (minimum, maximum),
}


def findings(
    filtered: "_np.typing.ArrayLike",
    *,
    raw: "_np.typing.ArrayLike | None" = None,
    measured: "_np.typing.ArrayLike | None" = None,
    channel: "str | None" = None,
    minimum_distance: "float | None" = None,
    maximum_distance: "float | None" = None,
    allow_out_of_range: bool = False,
    turning_points: "_np.ndarray | None" = None,
    stagger_limit: "float | None" = None,
    height_min: "float | None" = None,
    height_max: "float | None" = None,
    gradient_limit: "float | None" = None,
    gradient_base: "float | None" = None,
    dropout_length: "float | None" = None,
    span_limit: "float | None" = None,
    sample_spacing: "float | None" = None,
    start_km: "float | None" = None,
    decreasing_km: bool = False,
    positions: "_np.typing.ArrayLike | None" = None,
    unit: str = "mm",
    digits: int = 6,
):
    """The findings of a filtered channel (the output of filter_stagger or
    filter_height; NaN where it has no value) as a pandas DataFrame with the
    columns and values of the tool's findings file: kind, first_sample,
    last_sample, start_km, end_km, length_m, peak, peak_km, limit, unit. One
    row per maximal run of samples, in order of the first sample:

    - ``stagger``: |v| > stagger_limit; ``height_low``: v < height_min;
      ``height_high``: v > height_max (limits in the channel's unit), over
      the samples measured;
    - ``gradient``: two measured samples about one gradient_base (metres)
      apart whose change divided by their own distance exceeds
      gradient_limit (unit per metre); the row runs from the first sample of
      its first pair to the second of its last;
    - ``dropout``: samples not measured over at least dropout_length metres
      (5 m by default when there are positions);
    - ``span`` (with turning_points and span_limit): two neighbouring
      supports farther apart than span_limit, with no dropout between them.

    Which samples were measured: give the recording's raw samples as raw
    (measured where present and within the range check: channel "stagger"
    or "height" gives the filters' default bounds, minimum_distance and
    maximum_distance as given to the filter override them), or a boolean
    mask as measured; without either, the samples with a filtered value.
    Like the tool, raw with more than a quarter of its samples out of range
    raises ValueError (read wrongly, most likely) unless allow_out_of_range.

    Positions: sample i lies at start_km + i * sample_spacing / 1000 (minus
    with decreasing_km), or positions gives one km per sample (not together
    with a spacing, start or direction). Without either the km columns and
    length_m are NaN. A run of N samples is N spacings long (with positions
    per sample, each sample stands for the track half-way to each
    neighbour). km are rounded to the millimetre, lengths and spans too, a
    value peak as a float32 sample reads, a gradient's peak to `digits`
    significant digits (0: exact) - the very numbers of the files.

    turning_points (the second result of filter_stagger) makes the result a
    pair (findings, supports): supports a DataFrame with the columns of the
    supports file (km, stagger, side, span_m, unmeasured_m, turning_point;
    "dropout_edge" for a turning point in or next to a dropout), its sample
    numbers as the index. A parameter that cannot work raises ValueError
    naming it.
    """
    import pandas as pd

    valid_low = valid_high = None
    if raw is not None:
        if channel not in _VALID_RANGES:
            raise ValueError('channel: "stagger" or "height" is needed with raw, for the range check')
        if channel == "stagger":
            maximum = _core.STAGGER_MAXIMUM_DISTANCE if maximum_distance is None else maximum_distance
            valid_low, valid_high = _VALID_RANGES[channel](None, maximum)
        else:
            minimum = _core.HEIGHT_MINIMUM_DISTANCE if minimum_distance is None else minimum_distance
            maximum = _core.HEIGHT_MAXIMUM_DISTANCE if maximum_distance is None else maximum_distance
            valid_low, valid_high = _VALID_RANGES[channel](minimum, maximum)
    turning_index = turning_value = None
    if turning_points is not None:
        turning_points = _np.asarray(turning_points)
        if turning_points.dtype.names is None or not {"index", "value"} <= set(turning_points.dtype.names):
            raise ValueError("turning_points: must be the (index, value) array of filter_stagger")
        turning_index = _np.ascontiguousarray(turning_points["index"], dtype=_np.int64)
        turning_value = _np.ascontiguousarray(turning_points["value"], dtype=_np.float64)
    columns = _core.findings(
        filtered,
        raw=raw,
        measured=None if measured is None else _np.asarray(measured, dtype=bool),
        valid_low=valid_low,
        valid_high=valid_high,
        allow_out_of_range=allow_out_of_range,
        turning_index=turning_index,
        turning_value=turning_value,
        stagger_limit=stagger_limit,
        height_min=height_min,
        height_max=height_max,
        gradient_limit=gradient_limit,
        gradient_base=gradient_base,
        dropout_length=dropout_length,
        span_limit=span_limit,
        sample_spacing=sample_spacing,
        start_km=start_km,
        decreasing_km=decreasing_km,
        positions=positions,
        unit=unit,
        digits=digits,
    )
    for name, texts in (("kind", "kinds"), ("unit", "units")):
        columns[name] = _np.array(columns[texts], dtype=object)[columns[name]]
    table = pd.DataFrame({name: columns[name] for name in FINDINGS_COLUMNS})
    if turning_points is None:
        return table
    supports = columns["supports"]
    frame = pd.DataFrame(
        {name: _np.array(supports[name], dtype=object) if name in ("side", "turning_point") else supports[name]
         for name in SUPPORTS_COLUMNS},
        index=pd.Index(supports["sample"], name="sample"),
    )
    return table, frame
