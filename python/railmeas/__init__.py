"""Measurement processing for electrified railway track, over numpy arrays.

Channel filters for the overhead contact wire (stagger and wire height),
profile files and their segmentation, signed distances of measured profiles
from a reference, and the wear of a power rail's face.

Inputs are float32 or float64 arrays, read in place when C-contiguous;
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
    "MAX_WINDOW_LENGTH",
    "WEAR_OPTIONS",
    "SIGNAL_FILE_HEADER_SIZE",
    "WEAR_RESULT_NAMES",
    "average_filter",
    "distances",
    "filter_height",
    "filter_stagger",
    "median_filter",
    "range_filter",
    "read_profile_csv",
    "read_signal_file",
    "segment",
    "wear",
    "wear_many",
    "write_values",
]


def read_signal_file(path: "str | _os.PathLike[str]") -> _np.ndarray:
    """The samples of a signal file (.dat) as a float32 array.

    A signal file holds an 8192-byte header, then the samples of one channel
    as little-endian 32-bit floats; bytes after the last whole sample are
    ignored. The array is a read-only memory map of the file where the file
    can be mapped, else a copy read into memory. OSError when the file cannot
    be opened or is shorter than its header.
    """
    path = _os.fspath(path)
    try:
        with open(path, "rb") as f:
            samples = (_os.fstat(f.fileno()).st_size - SIGNAL_FILE_HEADER_SIZE) // 4
            if samples > 0:
                return _np.memmap(f, dtype="<f4", mode="r", offset=SIGNAL_FILE_HEADER_SIZE, shape=(samples,))
    except (OSError, ValueError):
        pass
    # Empty, short, special or unreadable files: the library reads them and
    # says what is wrong.
    return _core.read_signal_file(path)


def write_values(path: "str | _os.PathLike[str]", values: "_np.typing.ArrayLike") -> None:
    """Writes values (a one-dimensional float32 or float64 array) to a text
    file, one per line, exactly as the tool writes them (six significant
    digits, "nan" for a missing value). The file is replaced. OSError when it
    cannot be created or written completely."""
    path = _os.fspath(path)
    # Opening it here first gives the system's own reason when it cannot be created.
    with open(path, "wb"):
        pass
    if not _core.write_values(path, values):
        raise OSError(f"could not write the values completely to {path}")
