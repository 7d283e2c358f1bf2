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


def _signature_types(function):
    """Each argument's name and the type pybind11 converts it to, from the
    signature on the first line of the function's docstring."""
    import ast

    first_line = function.__doc__.splitlines()[0]
    node = ast.parse("def " + first_line.split(" -> ")[0] + ": pass").body[0].args
    arguments = node.posonlyargs + node.args + node.kwonlyargs
    return [(a.arg, ast.unparse(a.annotation) if a.annotation is not None else "object") for a in arguments]


def _fits(value, kind):
    if kind == "float":
        return not isinstance(value, (str, bytes, bool)) and hasattr(value, "__float__")
    if kind == "int":
        return not isinstance(value, (bool, float)) and hasattr(value, "__index__")
    if kind == "str":
        return isinstance(value, str)
    if kind == "bool":
        return isinstance(value, (bool, _np.bool_))
    return True


def _named_type_errors(function):
    """function, raising for an argument of a wrong type a TypeError that
    names the argument ("median_window: expected int, got float") instead of
    pybind11's list of the signatures."""
    import functools

    types = _signature_types(function)

    @functools.wraps(function)
    def call(*args, **kwargs):
        try:
            return function(*args, **kwargs)
        except TypeError as error:
            if "incompatible function arguments" not in str(error):
                raise
            given = list(zip((name for name, _ in types), args)) + list(kwargs.items())
            kinds = dict(types)
            for name, value in given:
                if name in kinds and not _fits(value, kinds[name]):
                    raise TypeError(
                        f"{name}: expected {kinds[name]}, got {type(value).__name__}"
                    ) from None
            raise

    return call


for _name in (
    "average_filter",
    "distances",
    "filter_height",
    "filter_stagger",
    "median_filter",
    "range_filter",
    "segment",
    "wear",
    "wear_many",
):
    globals()[_name] = _named_type_errors(getattr(_core, _name))
del _name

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
    _check_recording(path)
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


# The bytes of a channel written as text: numbers, their signs and
# exponents, nan/inf, separators and line ends.
_TEXT_BYTES = frozenset(b"0123456789+-.eE \t\r\n,;nNaAiIfF")
# How many sample bytes are looked at to tell a text file from a recording.
_TEXT_PROBE = 4096


def _check_recording(path):
    """The system's own exceptions (FileNotFoundError, IsADirectoryError,
    PermissionError, with errno) for a path that cannot be read, and a
    ValueError for a file that is not a recording: one not named .dat (the
    tool reads any other name as a text channel), or one whose samples are
    plainly text."""
    import errno
    import stat

    info = _os.stat(path)  # FileNotFoundError, PermissionError, ... with errno
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, _os.strerror(errno.EISDIR), path)
    text_hint = (
        "; a text channel (one value per line) is read with numpy.loadtxt(path, ndmin=1), "
        "as the railmeas tool reads it"
    )
    if _os.path.splitext(path)[1].lower() != ".dat":
        raise ValueError(f"{path}: not a recording by its name (a recording is a .dat file){text_hint}")
    if not stat.S_ISREG(info.st_mode):
        return  # the library says what a special file is
    with open(path, "rb") as f:  # PermissionError with errno
        f.seek(SIGNAL_FILE_HEADER_SIZE)
        probe = f.read(_TEXT_PROBE)
    if len(probe) >= 16 and all(b in _TEXT_BYTES for b in probe) and b"\n" in probe:
        raise ValueError(f"{path}: its samples are text, not 32-bit floats{text_hint}")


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
