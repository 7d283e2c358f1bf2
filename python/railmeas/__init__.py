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

import math as _math
import os as _os
import typing as _typing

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
    if kind.startswith("Optional[") and kind.endswith("]"):
        return value is None or _fits(value, kind[len("Optional["):-1])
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
                    expected = kinds[name]
                    if expected.startswith("Optional["):
                        expected = expected[len("Optional["):-1] + " or None"
                    raise TypeError(f"{name}: expected {expected}, got {type(value).__name__}") from None
            raise

    return call


def _pandas():
    """pandas when the caller uses it (it is imported then), else None: the
    package never imports it for numpy users."""
    import sys

    return sys.modules.get("pandas")


def _as_numbers(value, name):
    """A pandas Series, DataFrame, Index or extension array (nullable Float64,
    Int64, ...) as a float64 numpy array with NaN for a missing value, and
    an integer numpy array as float64; anything else as it is (the module
    checks it)."""
    pd = _pandas()
    if pd is not None and isinstance(value, (pd.Series, pd.DataFrame, pd.Index, pd.api.extensions.ExtensionArray)):
        dtypes = set(value.dtypes) if isinstance(value, pd.DataFrame) else {value.dtype}
        if len(dtypes) == 1 and next(iter(dtypes)) in (_np.dtype(_np.float32), _np.dtype(_np.float64)):
            return value.to_numpy()  # float32 samples stay float32
        try:
            return value.to_numpy(dtype=_np.float64, na_value=_np.nan)
        except (TypeError, ValueError):
            raise TypeError(f"{name}: expected numbers, got dtype {', '.join(sorted(map(str, dtypes)))}") from None
    if isinstance(value, _np.ndarray) and value.dtype.kind in "iu":
        return value.astype(_np.float64)
    return value


def _labelled(value):
    """The index of a pandas Series or DataFrame given, or None."""
    pd = _pandas()
    if pd is not None and isinstance(value, (pd.Series, pd.DataFrame)):
        return value
    return None


def _as_series(values, like, name=None):
    import pandas as pd

    return pd.Series(values, index=like.index, name=getattr(like, "name", None) if name is None else name)


def _turning_points_frame(points):
    import pandas as pd

    return pd.DataFrame({"index": points["index"], "value": points["value"]})


# What each function gives back for pandas input: the arguments that take
# numbers (converted as _as_numbers does) and how the result is labelled
# with the input's index (the first of those arguments that is a Series or
# DataFrame).
def _channel_result(result, like):
    return _as_series(result, like)


def _stagger_result(result, like):
    filtered, points = result
    return _as_series(filtered, like), _turning_points_frame(points)


def _distances_result(result, like):
    distances, extremes = result
    return _as_series(distances, like, name="distance"), extremes


def _segment_result(result, like):
    import pandas as pd

    return pd.DataFrame(result, columns=["x", "y"])


def _wear_result(result, like):
    if "left" in result:  # side="both": each side's results
        return {side: _wear_result(result[side], like) for side in result}
    result = _Results(result)
    result["deviations"] = _as_series(result["deviations"], like, name="deviation")
    return result


# Names the results had before they took the names of the tool's summary
# columns: still read, with a DeprecationWarning.
_OLD_NAMES = {
    "edge_y": "edge_point_y",
    "edge_z": "edge_point_z",
    "max_wear": "maximum_wear",
    "max_wear_y": "maximum_wear_y",
    "max_wear_z": "maximum_wear_z",
    "center_wear": "centre_wear",
    "min_x": "smallest_x",
    "min_y": "smallest_y",
    "min_distance": "smallest",
    "max_x": "largest_x",
    "max_y": "largest_y",
    "max_distance": "largest",
}


class _Results(dict):
    """A dict of results by the tool's summary names; an old name is read as
    its new one, with a DeprecationWarning."""

    def __missing__(self, key):
        new = _OLD_NAMES.get(key)
        if new is None or new not in self:
            raise KeyError(key)
        import warnings

        warnings.warn(f"the result {key!r} is named {new!r} now, as in the tool's summaries",
                      DeprecationWarning, stacklevel=2)
        return self[new]


def _renamed(name, result):
    """The results of wear, wear_many and distances as _Results."""
    if name == "distances":
        return result[0], _Results(result[1])
    if name in ("wear", "wear_many"):
        if "left" in result:
            return {side: _Results(result[side]) for side in result}
        return _Results(result)
    return result


_PANDAS = {
    "filter_height": (("samples",), _channel_result),
    "filter_stagger": (("samples",), _stagger_result),
    "median_filter": (("samples",), _channel_result),
    "average_filter": (("samples",), _channel_result),
    "range_filter": (("samples",), _channel_result),
    "distances": (("reference", "points"), _distances_result),
    "segment": (("lines",), _segment_result),
    "wear": (("scan",), _wear_result),
    "wear_many": (("scans",), None),
}

# The real types of what the functions take and give, for help() and
# editors (the module's own signature says "handle" for an array).
_SAMPLES = "numpy.ndarray | pandas.Series | Sequence[float]"
_TABLE = "numpy.ndarray | pandas.DataFrame"
_REAL_TYPES = {
    "samples": _SAMPLES,
    "reference": _TABLE,
    "points": _TABLE,
    "lines": _TABLE,
    "scan": _TABLE,
    "scans": "numpy.ndarray",
    "threads": "int | None",
    "parts": "int | None",
    "window": "int | None",
    "engine": "str | None",
    "center": "tuple[float, float] | None",
}
_RESULT_TYPES = {
    "filter_height": "numpy.ndarray | pandas.Series",
    "filter_stagger": "tuple[numpy.ndarray, numpy.ndarray] | tuple[pandas.Series, pandas.DataFrame]",
    "median_filter": "numpy.ndarray | pandas.Series",
    "average_filter": "numpy.ndarray | pandas.Series",
    "range_filter": "numpy.ndarray | pandas.Series",
    "distances": "tuple[numpy.ndarray | pandas.Series, dict[str, float]]",
    "segment": "numpy.ndarray | pandas.DataFrame",
    "wear": "dict[str, float | numpy.ndarray | pandas.Series] | dict[str, dict]",
    "wear_many": "dict[str, numpy.ndarray]",
}


def _signature(function, name):
    """The module function's signature (its defaults are the library's) with
    the real types of its arrays and results."""
    import ast
    import inspect

    first_line = function.__doc__.splitlines()[0]
    tree = ast.parse("def " + first_line.split(" -> ")[0] + ": pass").body[0].args
    parameters = []
    positional = tree.posonlyargs + tree.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(tree.defaults)) + [
        ast.literal_eval(d) for d in tree.defaults]
    for argument, default in zip(positional, defaults):
        annotation = _REAL_TYPES.get(argument.arg, ast.unparse(argument.annotation))
        parameters.append(inspect.Parameter(argument.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                            default=default, annotation=annotation))
    for argument, default in zip(tree.kwonlyargs, tree.kw_defaults):
        annotation = _REAL_TYPES.get(argument.arg, ast.unparse(argument.annotation))
        parameters.append(inspect.Parameter(
            argument.arg, inspect.Parameter.KEYWORD_ONLY, annotation=annotation,
            default=inspect.Parameter.empty if default is None else ast.literal_eval(default)))
    if tree.kwarg:
        parameters.append(inspect.Parameter("options", inspect.Parameter.VAR_KEYWORD, annotation="float | bool"))
    return inspect.Signature(parameters, return_annotation=_RESULT_TYPES[name])


def _public(name):
    """The module's function as the package offers it: pandas Series and
    DataFrames (and integer or nullable arrays) taken as float64 arrays, a
    Series or DataFrame in giving one out with the same index, a wrong type
    a TypeError naming the argument, and help() naming the real types."""
    import functools

    function = _named_type_errors(getattr(_core, name))
    signature = _signature(getattr(_core, name), name)
    arrays, relabel = _PANDAS[name]

    # Where the array arguments stand among the positional ones.
    places = {argument: list(signature.parameters).index(argument) for argument in arrays}

    def converts(value):
        return type(value).__module__.partition(".")[0] == "pandas" or (
            isinstance(value, _np.ndarray) and value.dtype.kind in "iu")

    @functools.wraps(function)
    def call(*args, **kwargs):
        given = [(a, args[i] if i < len(args) else kwargs.get(a)) for a, i in places.items()]
        if not any(converts(value) for _, value in given):
            return _renamed(name, function(*args, **kwargs))  # numpy in, numpy out: no more to do
        args = list(args)
        like = None
        for argument, value in given:
            if like is None and argument in ("samples", "points", "lines", "scan"):
                like = _labelled(value)
            converted = _as_numbers(value, argument)
            if places[argument] < len(args):
                args[places[argument]] = converted
            elif argument in kwargs:
                kwargs[argument] = converted
        result = _renamed(name, function(*args, **kwargs))
        if like is not None and relabel is not None:
            return relabel(result, like)
        return result

    call.__signature__ = signature
    return call


for _name in _PANDAS:
    globals()[_name] = _public(_name)
del _name

__all__ = [
    "CHANGES_COLUMNS",
    "Comparison",
    "FINDINGS_COLUMNS",
    "LINE_SUPPORTS_COLUMNS",
    "SUPPORTS_COLUMNS",
    "MAX_WINDOW_LENGTH",
    "WEAR_OPTIONS",
    "SIGNAL_FILE_HEADER_SIZE",
    "WEAR_RESULT_NAMES",
    "average_filter",
    "compare",
    "distances",
    "filter_height",
    "filter_stagger",
    "findings",
    "match_supports",
    "median_filter",
    "range_filter",
    "read_points_csv",
    "read_profile_csv",
    "read_scan_csv",
    "read_signal_file",
    "read_text_channel",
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
        "; a text channel (one value per line) is read with railmeas.read_text_channel(path)"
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


def _text_of(source, text):
    """The bytes a reader reads and the name its messages give: a path's
    file (the system's own exception, with errno, when it cannot be read), a
    file object's content (str or bytes), or text given as a str."""
    import errno
    import stat

    if (source is None) == (text is None):
        raise TypeError("give the file (a path or a file object) or text=, not both and not neither")
    if text is not None:
        if not isinstance(text, (str, bytes)):
            raise TypeError(f"text: expected str or bytes, got {type(text).__name__}")
        return (text.encode() if isinstance(text, str) else text), "<text>"
    if hasattr(source, "read"):
        content = source.read()
        if not isinstance(content, (str, bytes)):
            raise TypeError(f"the file object's read() gave {type(content).__name__}, not str or bytes")
        name = getattr(source, "name", None)
        return (content.encode() if isinstance(content, str) else content), (
            name if isinstance(name, str) else "<file object>")
    if not isinstance(source, (str, bytes, _os.PathLike)):
        raise TypeError(f"expected a path, a file object or text=, got {type(source).__name__}")
    path = _os.fsdecode(_os.fspath(source))
    info = _os.stat(path)
    if stat.S_ISDIR(info.st_mode):
        raise IsADirectoryError(errno.EISDIR, _os.strerror(errno.EISDIR), path)
    if not stat.S_ISREG(info.st_mode):
        raise ValueError(f"{path}: not a regular file; read a stream with its file object")
    with open(path, "rb") as f:
        return f.read(), path


_ROW_RULES = """Read by the tool's rules: a leading byte-order mark and the rows before the
    first data row (a header) are skipped; after it every row must be a data
    row of decimal numbers below 1e150 in magnitude, up to empty lines at the
    end. delimiter: None (found from the first data row), "comma",
    "semicolon", "tab", "whitespace" or the character itself (",", ";", a
    tab), as the tool's --delimiter; columns: the fields (numbered from 1)
    that hold the values in rows with more fields ([2, 3] or "2,3"), as
    --columns. source: a path or a file object (text or binary); or text= a
    str. A path that cannot be read raises the system's exception
    (FileNotFoundError, IsADirectoryError, PermissionError); a row that
    breaks the rules is a ValueError naming the file, the line and the row
    of the array."""


def read_profile_csv(source=None, *, text=None, delimiter=None, columns=None) -> _np.ndarray:
    """The line pieces of a profile file as an (N, 4) float64 array of rows
    x1, y1, x2, y2 in the file's units (what the tool's segment reads).

    """ + _ROW_RULES
    content, name = _text_of(source, text)
    return _core._parse_profile(content, name, delimiter, columns)


def read_points_csv(source=None, *, text=None, delimiter=None, columns=None) -> _np.ndarray:
    """Measured points as an (N, 2) float64 array of x, y (what the tool's
    distances reads); a row of nan in every field is a missing point, kept
    as a NaN row.

    """ + _ROW_RULES
    content, name = _text_of(source, text)
    return _core._parse_points(content, name, delimiter, columns)


def read_scan_csv(
    source=None, *, text=None, delimiter=None, columns=None, interleaved=False, blocks=False
) -> _np.ndarray:
    """A power-rail scan as an (N, 2) float64 array of y,z rows, as wear()
    takes it (what the tool's wear reads; a missing point is nan in both).
    The file holds y,z rows, or with interleaved=True the raw values
    y0,z0,y1,z1,... and with blocks=True all y values, then all z values
    (the tool's --interleaved and --blocks): in these two any commas,
    blanks and line ends separate the numbers, and delimiter and columns do
    not apply. Every layout is refused (ValueError naming the
    file) when it holds no point, an odd number of values, or a point with
    only one of its values.

    """ + _ROW_RULES
    for flag, value in (("interleaved", interleaved), ("blocks", blocks)):
        if not isinstance(value, bool):
            raise TypeError(f"{flag}: must be True or False, got {type(value).__name__}")
    if interleaved and blocks:
        raise ValueError("interleaved and blocks exclude each other: the file has one layout")
    layout = "interleaved" if interleaved else "blocks" if blocks else "rows"
    if layout != "rows":
        for option, value in (("delimiter", delimiter), ("columns", columns)):
            if value is not None:
                raise ValueError(
                    f"{option}: applies to y,z rows only; with {layout}=True any separators part the values"
                )
    content, name = _text_of(source, text)
    return _core._parse_scan(content, name, delimiter, columns, layout)


def read_text_channel(source=None, *, text=None) -> _np.ndarray:
    """A channel written as text, one value per line (the tool's raw and
    filtered files), as a float64 array; "nan" is a missing sample. A
    leading byte-order mark and one header row are skipped; any other line
    that is not one number is a ValueError naming the file and the line.
    source: a path or a file object; or text= a str."""
    content, name = _text_of(source, text)
    return _core._parse_text_channel(content, name)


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
    plan: "pandas.DataFrame | str | None" = None,
    match_distance: "float | None" = None,
    design_stagger_tolerance: "float | None" = None,
    design_height_tolerance: "float | None" = None,
    heights: "_np.typing.ArrayLike | None" = None,
) -> "pandas.DataFrame | tuple[pandas.DataFrame, pandas.DataFrame]":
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

    plan (a line plan: a DataFrame with the columns of a plan file, support,
    km, optional stagger and height and any others, or the path of one;
    needs turning_points and positions) places the findings on the plan as
    ``railmeas stagger --line-plan`` does: every km is the plan's, the rows
    gain support_before and support_after, the kinds stagger_design and
    height_design (beyond design_stagger_tolerance / design_height_tolerance;
    heights: the filtered height of the same run, one per sample) and
    support_missing are added, and the supports are the plan's, with the
    columns of the supports file along the plan (as match_supports gives
    them). match_distance as the tool's --match-distance (default 10 m).
    """
    import pandas as pd

    filtered = _as_numbers(filtered, "filtered")
    if raw is not None:
        raw = _as_numbers(raw, "raw")
    if positions is not None:
        positions = _as_numbers(positions, "positions")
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
    columns = _named_type_errors(_core.findings)(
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
        plan_text=None if plan is None else _plan_text(plan),
        match_distance=match_distance,
        design_stagger_tolerance=design_stagger_tolerance,
        design_height_tolerance=design_height_tolerance,
        heights=None if heights is None else _as_numbers(heights, "heights"),
    )
    for name, texts in (("kind", "kinds"), ("unit", "units")):
        columns[name] = _np.array(columns[texts], dtype=object)[columns[name]]
    table = pd.DataFrame({name: columns[name] for name in FINDINGS_COLUMNS})
    if plan is not None:
        table["support_before"] = _np.array(columns["support_before"], dtype=object)
        table["support_after"] = _np.array(columns["support_after"], dtype=object)
        supports = _line_supports_frame(columns["supports_text"])
        supports.attrs["line_plan_fits"] = columns["line_plan_fits"]
        return table, supports
    if turning_points is None:
        return table
    supports = columns["supports"]
    frame = pd.DataFrame(
        {name: _np.array(supports[name], dtype=object) if name in ("side", "turning_point") else supports[name]
         for name in SUPPORTS_COLUMNS},
        index=pd.Index(supports["sample"], name="sample"),
    )
    return table, frame


# The supports file along a line plan, before the plan's own columns.
LINE_SUPPORTS_COLUMNS = (
    *SUPPORTS_COLUMNS,
    "support",
    "recorded_km",
    "status",
    "design_stagger",
    "stagger_deviation",
    "height",
    "design_height",
    "height_deviation",
    "line_plan",
)

_LINE_SUPPORTS_TEXTS = ("side", "turning_point", "support", "status", "line_plan")


def _plan_text(plan):
    """A line plan (a DataFrame with a plan file's columns, or its path) as the CSV text the library reads."""
    import pandas as pd

    if isinstance(plan, (str, _os.PathLike)):
        with open(plan, encoding="utf-8", newline="") as f:
            return f.read()
    if not isinstance(plan, pd.DataFrame):
        raise TypeError("plan: must be a pandas DataFrame with the columns support, km[, stagger][, height], or a path")
    return plan.to_csv(index=False, lineterminator="\n")


def _line_supports_frame(text):
    """The supports file's text along a plan as a DataFrame: texts as str, empty numbers NaN."""
    import io

    import pandas as pd

    header = text.split("\n", 1)[0].split(",")
    texts = {name: str for name in header if name in _LINE_SUPPORTS_TEXTS or name not in LINE_SUPPORTS_COLUMNS}
    frame = pd.read_csv(io.StringIO(text), dtype=texts, keep_default_na=False, na_values={
        name: [""] for name in header if name not in texts})
    return frame


def match_supports(
    turning_points: "pandas.DataFrame",
    plan: "pandas.DataFrame | str",
    *,
    match_distance: float = 10.0,
    unmeasured: "_typing.Sequence[tuple[float, float]] | None" = None,
    first_km: "float | None" = None,
    last_km: "float | None" = None,
    digits: int = 6,
) -> "pandas.DataFrame":
    """A run's measured supports matched to a line plan, as the tool's
    ``--line-plan`` matches them: by their sequence (span lengths and the
    zigzag's sides) through the odometer's drift and a start error. Returns
    a DataFrame with the columns of the supports file along the plan
    (LINE_SUPPORTS_COLUMNS, then the plan's own columns): one row per plan
    support the run covers and per turning point of no support, in run
    order; km the plan's, recorded_km the run's; status matched, unseen,
    missing or extra. Its ``attrs["line_plan_fits"]`` is False when the plan
    does not belong to the run (too few supports matched: another line or
    direction), and ``attrs["largest_km_correction_m"]`` the largest km
    correction at a matched support.

    turning_points: the supports frame of findings(..., turning_points=...)
    (its index the sample numbers; columns km and stagger, and
    turning_point, whose "dropout_edge" rows are never matched), or any
    frame with those columns. plan: a DataFrame with a plan file's columns
    (support, km, optional stagger, height and others), or its path.
    unmeasured: the stretches not measured as (from_km, to_km) pairs in the
    run's km; first_km, last_km: the run's km at its first and last sample
    (default: the first and last turning point's). ValueError for a plan
    that cannot be read (naming its line and support) or a match_distance
    that is not a positive number of metres.
    """
    import pandas as pd

    if not isinstance(turning_points, pd.DataFrame) or not {"km", "stagger"} <= set(turning_points.columns):
        raise ValueError("turning_points: must be a DataFrame with the columns km and stagger (the supports of findings)")
    if not (isinstance(match_distance, (int, float)) and _math.isfinite(match_distance) and match_distance > 0):
        raise ValueError(f"match_distance: must be a positive finite number of metres, not {match_distance!r}")
    edges = (
        (turning_points["turning_point"] == "dropout_edge").to_numpy(dtype=bool)
        if "turning_point" in turning_points.columns
        else _np.zeros(len(turning_points), dtype=bool)
    )
    stretches = _np.asarray(list(unmeasured or []), dtype=_np.float64).reshape(-1, 2)
    columns = _core.match_supports(
        _plan_text(plan),
        _np.asarray(turning_points.index, dtype=_np.int64)
        if turning_points.index.name == "sample"
        else _np.arange(len(turning_points), dtype=_np.int64),
        _np.ascontiguousarray(turning_points["km"], dtype=_np.float64),
        _np.ascontiguousarray(turning_points["stagger"], dtype=_np.float64),
        edges,
        _np.ascontiguousarray(stretches[:, 0]),
        _np.ascontiguousarray(stretches[:, 1]),
        first_km=first_km,
        last_km=last_km,
        match_distance=float(match_distance),
        digits=digits,
    )
    frame = _line_supports_frame(columns["supports_text"])
    frame.attrs["line_plan_fits"] = columns["line_plan_fits"]
    frame.attrs["largest_km_correction_m"] = columns["largest_km_correction_m"]
    return frame


CHANGES_COLUMNS = (
    "support",
    "km",
    "stagger_earlier",
    "stagger_later",
    "stagger_change",
    "height_earlier",
    "height_later",
    "height_change",
    "status",
)


class Comparison(_typing.NamedTuple):
    """What compare gives: the changes file's rows and the compared findings file's rows."""

    changes: "pd.DataFrame"
    findings: "pd.DataFrame"


def _plan_of(supports, which):
    """The line plan fingerprint of a supports frame; ValueError without one."""
    if "support" not in supports.columns or "line_plan" not in supports.columns:
        raise ValueError(
            f"the {which} supports were made without a line plan (no support and line_plan columns), so they "
            "cannot be matched by name; run stagger with --line-plan PLAN.csv"
        )
    plans = supports["line_plan"].dropna().astype(str).unique()
    if len(plans) > 1:
        raise ValueError(f"the {which} supports name more than one line plan: {', '.join(sorted(plans))}")
    return plans[0] if len(plans) else ""


def _readings(supports, which):
    """Names, km, stagger and height of a supports frame; NaN where the run
    measured nothing (a status other than matched)."""
    for column in ("km", "stagger"):
        if column not in supports.columns:
            raise ValueError(f"the {which} supports have no column {column}")
    names = [("" if (isinstance(v, float) and _np.isnan(v)) or v is None else str(v)) for v in supports["support"]]
    km = _np.asarray(supports["km"], dtype=float)
    stagger = _np.array(supports["stagger"], dtype=float)
    height = (
        _np.array(supports["height"], dtype=float) if "height" in supports.columns else _np.full(len(supports), _np.nan)
    )
    if "status" in supports.columns:
        unmatched = _np.asarray(supports["status"].astype(str) != "matched")
        stagger[unmatched] = _np.nan
        height[unmatched] = _np.nan
    return names, km, stagger, height


def compare(
    earlier_supports,
    later_supports,
    *,
    earlier_findings=None,
    later_findings=None,
    stagger_change_limit: "float | None" = None,
    height_change_limit: "float | None" = None,
    unit: str = "mm",
) -> Comparison:
    """Two runs along one line plan compared, as the tool's compare does.

    earlier_supports and later_supports are DataFrames with the columns of
    NAME_supports.csv written with a line plan (at least support, km,
    stagger, line_plan; status and height where present). Read the files
    with ``pd.read_csv(path, dtype={"support": str},
    float_precision="round_trip")`` so that support names stay as written
    and numbers read back to the very values written. Supports are
    matched by name; only rows with status ``matched`` count as measured.

    Returns Comparison(changes, findings):

    - changes: one row per plan support measured by either run, in line
      order (the later run's direction), with the columns of
      NAME_changes.csv: support, km, stagger_earlier, stagger_later,
      stagger_change (later - earlier; NaN where a run did not measure it),
      the height columns when both runs measured heights, and status
      (``both``, ``earlier only``, ``later only``);
    - findings: the columns change, run and those of the findings frames:
      every finding of either run (earlier_findings, later_findings: frames
      with the columns of NAME_findings.csv, given both or neither) marked
      ``new``, ``gone`` or ``still`` (the same kind over overlapping km), and
      every support whose change is beyond stagger_change_limit or
      height_change_limit (in the channel's unit) as a finding of kind
      ``stagger_change`` or ``height_change``, change ``changed``, run
      ``both``, peak the change; in line order.

    ValueError for supports made with different line plans or without one,
    a support named twice, findings of one run only, or a limit that is
    negative or not finite.
    """
    import pandas as pd

    plans = (_plan_of(earlier_supports, "earlier"), _plan_of(later_supports, "later"))
    if plans[0] != plans[1]:
        raise ValueError(f"the runs were made with different line plans ({plans[0]} and {plans[1]})")
    if (earlier_findings is None) != (later_findings is None):
        raise ValueError("give the findings of both runs or of neither")
    earlier = _readings(earlier_supports, "earlier")
    later = _readings(later_supports, "later")
    with_height = bool(_np.any(~_np.isnan(earlier[3])) and _np.any(~_np.isnan(later[3])))
    result = _core.compare_supports(
        *earlier, *later, with_height, stagger_change_limit=stagger_change_limit, height_change_limit=height_change_limit
    )
    columns = [c for c in CHANGES_COLUMNS if with_height or not c.startswith("height")]
    changes = pd.DataFrame({c: result["rows"][c] for c in columns})

    finding_columns = (
        list(later_findings.columns)
        if later_findings is not None
        else list(FINDINGS_COLUMNS) + ["support_before", "support_after"]
    )
    rows = []
    if earlier_findings is not None:
        for frame in (earlier_findings, later_findings):
            for column in ("kind", "start_km", "end_km"):
                if column not in frame.columns:
                    raise ValueError(f"the findings have no column {column}")
        marks = _core.match_findings(
            [str(k) for k in earlier_findings["kind"]],
            _np.asarray(earlier_findings["start_km"], dtype=float),
            _np.asarray(earlier_findings["end_km"], dtype=float),
            [str(k) for k in later_findings["kind"]],
            _np.asarray(later_findings["start_km"], dtype=float),
            _np.asarray(later_findings["end_km"], dtype=float),
        )
        for run, frame, changes_of in (("earlier", earlier_findings, marks[0]), ("later", later_findings, marks[1])):
            for (_, finding), change in zip(frame.iterrows(), changes_of):
                row = {"change": change, "run": run}
                row.update({c: finding[c] if c in frame.columns else None for c in finding_columns})
                rows.append(row)
    for f in result["findings"]:
        values = {
            "kind": f["kind"],
            "start_km": f["km"],
            "end_km": f["km"],
            "peak": f["change"],
            "peak_km": f["km"],
            "limit": f["limit"],
            "unit": unit,
            "support_before": f["support_before"],
            "support_after": f["support_after"],
        }
        row = {"change": "changed", "run": "both"}
        row.update({c: values.get(c) for c in finding_columns})
        rows.append(row)
    findings = pd.DataFrame(rows, columns=["change", "run"] + finding_columns)
    # Along the line, by where each stretch begins in the changes' direction.
    km = changes["km"].to_numpy()
    down = len(km) >= 2 and km[0] > km[-1]
    start = pd.to_numeric(findings["start_km"], errors="coerce").to_numpy(dtype=float)
    end = pd.to_numeric(findings["end_km"], errors="coerce").to_numpy(dtype=float)
    key = -_np.fmax(start, end) if down else _np.fmin(start, end)
    key = _np.where(_np.isnan(start) | _np.isnan(end), _np.inf, key)
    findings = findings.iloc[_np.argsort(key, kind="stable")].reset_index(drop=True)
    return Comparison(changes, findings)
