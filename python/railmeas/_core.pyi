# Type hints of the compiled part of railmeas. Units: channels in the
# recording's own unit (mm in the example recordings), profiles and scans in
# their files' units (metres for the rail scanner). Frames: profiles in x
# (lateral) and y (vertical) of the reference; wear scans and every wear
# result in the scan's own y (lateral) and z (height), whatever the side.

import os
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

FloatArray = npt.NDArray[np.float64]
# float32 or float64; any layout (non-contiguous arrays are copied once).
Path = Union[str, os.PathLike]
SampleArray = Union[npt.NDArray[np.float32], npt.NDArray[np.float64], Sequence[float]]

__version__: str
SIGNAL_FILE_HEADER_SIZE: int
MAX_WINDOW_LENGTH: int
STAGGER_MAXIMUM_DISTANCE: float
HEIGHT_MINIMUM_DISTANCE: float
HEIGHT_MAXIMUM_DISTANCE: float
WEAR_RESULT_NAMES: Tuple[str, ...]
WEAR_OPTIONS: Dict[str, Union[float, bool]]

def read_signal_file(path: Path) -> npt.NDArray[np.float32]: ...
def write_values(path: Path, values: SampleArray, digits: Optional[Union[int, str]] = None) -> bool: ...

def filter_height(
    samples: SampleArray,
    *,
    minimum_distance: float = 4000.0,  # channel unit; samples below become NaN
    maximum_distance: float = 8000.0,  # channel unit; samples above become NaN
    median_window: int = 3,  # samples, odd
    average_window: int = 10,  # samples
    threads: Optional[int] = None,  # parts filtered at once; None: one per processor
    allow_out_of_range: bool = False,  # no ValueError for no valid value or more than a quarter out of range
) -> FloatArray: ...
def filter_stagger(
    samples: SampleArray,
    *,
    maximum_distance: float = 500.0,  # channel unit; |sample| above becomes NaN
    insensitivity_range: float = 100.0,  # channel unit
    median_window: int = 3,  # samples, odd
    average_window: int = 10,  # samples
    threads: Optional[int] = None,  # threads a long signal is shared out among; None: one per processor
    allow_out_of_range: bool = False,  # no ValueError for no valid value or more than a quarter out of range
) -> Tuple[FloatArray, np.ndarray]: ...  # turning points: structured (index int64, value float64)
def median_filter(samples: SampleArray, window: int) -> FloatArray: ...
def average_filter(samples: SampleArray, window: int) -> FloatArray: ...
def range_filter(samples: SampleArray, low: float, high: float) -> FloatArray: ...

# (N, 4) line pieces in; (M, 2) x, y polyline out, NaN rows at open joints.
# open=False: a closed outline around the scanner; True: an open chain of pieces.
def segment(lines: npt.ArrayLike, glue_distance: float = 0.05, open: bool = False) -> FloatArray: ...

# reference (R, 2) and points (N, 2) as x, y in one frame; distances in its
# units, positive outside the reference outline. extremes, named as the
# tool's summary columns: smallest, smallest_x, smallest_y, largest,
# largest_x, largest_y.
def distances(
    reference: npt.ArrayLike,
    points: npt.ArrayLike,
    *,
    engine: Optional[str] = None,  # "exact" | "window" | "brute" ("auto", an older name, is taken as "exact"); None: "exact", or "window" with a window
    window: Optional[int] = None,  # reference segments the window engine searches (None: 10); ValueError with another engine
    parts: Optional[int] = None,
    center: Optional[Tuple[float, float]] = None,  # scanner centre x, y; None: (0, 1)
) -> Tuple[FloatArray, Dict[str, float]]: ...

# scan (points, 2) y, z; scans (n, points, 2). side "left", "right" or "both".
# unit "m", "cm" or "mm" (the scan's; options' lengths in it, results too).
# wear: ValueError with the reason when no face line is found; wear_many: NaN
# results for a scan without a face line.
# options: any of WEAR_OPTIONS (defaults in metres). Results: the
# WEAR_RESULT_NAMES as floats (wear) or (n,) arrays (wear_many), NaN where not
# found; face_tilt_height; deviations (points,) or (n, points); wear_many also
# points_taken (n,) int64. An argument of a wrong type: TypeError naming it.
# side "both": {"left": ..., "right": ...}, each side's deviations at the
# rows of its own points (the points at negative y are the left side).
def wear(scan: npt.ArrayLike, side: str, *, unit: str = "m", **options: Union[float, bool]) -> Dict[str, Any]: ...
def wear_many(
    scans: npt.ArrayLike,
    side: str,
    *,
    threads: Optional[int] = None,
    unit: str = "m",
    **options: Union[float, bool],
) -> Dict[str, Any]: ...

# The columns of railmeas.findings; kind and unit as int8 codes into the
# lists "kinds" and "units".
def findings(
    filtered: SampleArray,
    *,
    raw: Optional[SampleArray] = None,  # the recording's samples: measured where present and within the bounds
    measured: Optional[Any] = None,  # or a boolean mask of the samples measured
    valid_low: Optional[float] = None,  # the range check's bounds, with raw
    valid_high: Optional[float] = None,
    allow_out_of_range: bool = False,  # raw more than a quarter out of range is taken as it is
    turning_index: Optional[Any] = None,  # the turning points' samples (int64) ...
    turning_value: Optional[SampleArray] = None,  # ... and values: supports and spans
    stagger_limit: Optional[float] = None,  # channel unit
    height_min: Optional[float] = None,  # channel unit
    height_max: Optional[float] = None,  # channel unit
    gradient_limit: Optional[float] = None,  # channel unit per metre
    gradient_base: Optional[float] = None,  # metres
    dropout_length: Optional[float] = None,  # metres; 5 when there are positions
    span_limit: Optional[float] = None,  # metres, with turning points
    sample_spacing: Optional[float] = None,  # metres
    start_km: Optional[float] = None,  # km of sample 0 (0 by default)
    decreasing_km: bool = False,
    positions: Optional[SampleArray] = None,  # km per sample; not with a spacing, start or direction
    unit: str = "mm",
    digits: int = 6,  # significant digits of a gradient's peak; 0: exact
    plan_text: Optional[str] = None,  # a line plan's CSV text: the rows placed on it
    match_distance: Optional[float] = None,  # metres; 10 when not given
    design_stagger_tolerance: Optional[float] = None,  # channel unit
    design_height_tolerance: Optional[float] = None,  # channel unit, with heights
    heights: Optional[SampleArray] = None,  # the filtered height of the same run, per sample
) -> Dict[str, Any]: ...

def match_supports(
    plan_text: str,  # a line plan's CSV text
    sample: Any,  # the turning points' samples (int64), rising
    km: SampleArray,  # their run km
    stagger: SampleArray,
    at_edge: Any,  # booleans: at a dropout's edge, never matched
    unmeasured_from: SampleArray,  # the stretches not measured, run km
    unmeasured_to: SampleArray,
    *,
    first_km: Optional[float] = None,  # the run's km at its first and last sample
    last_km: Optional[float] = None,
    match_distance: float = 10.0,  # metres
    digits: int = 6,
) -> Dict[str, Any]: ...

def compare_supports(
    earlier_support: List[str],
    earlier_km: SampleArray,  # the plan's km
    earlier_stagger: SampleArray,  # NaN where the run measured none
    earlier_height: SampleArray,
    later_support: List[str],
    later_km: SampleArray,
    later_stagger: SampleArray,
    later_height: SampleArray,
    with_height: bool,
    stagger_change_limit: Optional[float] = None,  # channel unit
    height_change_limit: Optional[float] = None,  # channel unit
) -> Dict[str, Any]: ...
def match_findings(
    earlier_kind: List[str],
    earlier_start_km: SampleArray,
    earlier_end_km: SampleArray,
    later_kind: List[str],
    later_start_km: SampleArray,
    later_end_km: SampleArray,
) -> Tuple[List[str], List[str]]: ...
