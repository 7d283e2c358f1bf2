"""findings(): the library's runs as a DataFrame with the file's columns, and bad parameters."""

import numpy as np
import pandas as pd
import pytest

import railmeas

NAN = np.nan


def test_a_known_stretch_gives_the_file_rows():
    filtered = np.array([0, 301, -305, 305, 300, NAN, 310, 0, 0, 0] + [NAN] * 12 + [0.0])
    frame = railmeas.findings(
        filtered, stagger_limit=300, gradient_limit=100, gradient_base=1, sample_spacing=0.5, start_km=2
    )
    assert list(frame.columns) == list(railmeas.FINDINGS_COLUMNS)
    assert frame.dtypes["first_sample"] == np.int64 and frame.dtypes["peak"] == np.float64
    rows = [tuple(r) for r in frame[["kind", "first_sample", "last_sample", "peak", "limit", "unit"]].itertuples(index=False)]
    assert rows[:5] == [
        ("gradient", 0, 0, -305.0, 100.0, "mm/m"),
        ("stagger", 1, 3, -305.0, 300.0, "mm"),
        ("gradient", 2, 2, 605.0, 100.0, "mm/m"),
        ("stagger", 6, 6, 310.0, 300.0, "mm"),
        ("gradient", 6, 6, -310.0, 100.0, "mm/m"),
    ]
    # The single missing sample is too short; the twelve (5.5 m) are at least
    # the default 5 m once there are positions.
    assert len(rows) == 6
    dropout = frame.iloc[5]
    assert (dropout["kind"], dropout["first_sample"], dropout["last_sample"], dropout["limit"]) == ("dropout", 10, 21, 5.0)
    assert np.isnan(dropout["peak"]) and np.isnan(dropout["peak_km"])
    assert frame["start_km"].tolist() == [2 + i * 0.5 / 1000 for i in frame["first_sample"]]
    assert frame["length_m"].tolist() == [abs(e - s) * 1000 for s, e in zip(frame["start_km"], frame["end_km"])]


def test_positions_per_sample_decreasing_and_none():
    filtered = np.array([5000.0, 4700, 4650, 5000, 6300, 6400, 5000], dtype=np.float32)
    km = np.array([7.0, 6.999, 6.998, 6.998, 6.997, 6.996, 6.995])
    frame = railmeas.findings(filtered, height_min=4800, height_max=6200, positions=km, unit="mm")
    assert frame["kind"].tolist() == ["height_low", "height_high"]
    assert frame["peak"].tolist() == [4650.0, 6400.0]
    assert frame["peak_km"].tolist() == [6.998, 6.996]
    assert frame["start_km"].tolist() == [6.999, 6.997]

    spaced = railmeas.findings(filtered, height_max=6200, sample_spacing=1, start_km=7, decreasing_km=True)
    assert spaced["start_km"].tolist() == [7 - 4 * 1 / 1000]

    bare = railmeas.findings(filtered, height_max=6200)
    assert bare["first_sample"].tolist() == [4] and bare["last_sample"].tolist() == [5]
    assert bare[["start_km", "end_km", "length_m", "peak_km"]].isna().all().all()

    empty = railmeas.findings(np.zeros(0))
    assert empty.empty and list(empty.columns) == list(railmeas.FINDINGS_COLUMNS)


@pytest.mark.parametrize(
    "kwargs,named",
    [
        ({"sample_spacing": 0.0}, "sample_spacing"),
        ({"sample_spacing": -1.0}, "sample_spacing"),
        ({"sample_spacing": float("nan")}, "sample_spacing"),
        ({"sample_spacing": float("inf")}, "sample_spacing"),
        ({"start_km": 3.0}, "start_km"),
        ({"stagger_limit": -1.0}, "stagger_limit"),
        ({"height_min": 6000.0, "height_max": 5000.0}, "height_min"),
        ({"gradient_limit": 2.0, "sample_spacing": 1.0}, "gradient_base"),
        ({"dropout_length": 5.0}, "dropout_length"),
        ({"positions": [0.0, 0.001]}, "positions"),
        ({"positions": [0.0, 0.001, 0.0005]}, "positions"),
        ({"positions": [0.0, NAN, 0.002]}, "positions"),
    ],
)
def test_bad_parameters_raise_value_error_naming_them(kwargs, named):
    with pytest.raises(ValueError, match=f"^{named}: "):
        railmeas.findings(np.zeros(3), **kwargs)
