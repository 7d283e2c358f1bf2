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
    # A gradient runs to the second sample of its last pair (two apart).
    assert rows[:5] == [
        ("gradient", 0, 2, -305.0, 100.0, "mm/m"),
        ("stagger", 1, 3, -305.0, 300.0, "mm"),
        ("gradient", 2, 4, 605.0, 100.0, "mm/m"),
        ("stagger", 6, 6, 310.0, 300.0, "mm"),
        ("gradient", 6, 8, -310.0, 100.0, "mm/m"),
    ]
    # The single missing sample is too short; the twelve (5.5 m) are at least
    # the default 5 m once there are positions.
    assert len(rows) == 6
    dropout = frame.iloc[5]
    assert (dropout["kind"], dropout["first_sample"], dropout["last_sample"], dropout["limit"]) == ("dropout", 10, 21, 5.0)
    assert np.isnan(dropout["peak"]) and np.isnan(dropout["peak_km"])
    # km to the millimetre; a run of N samples is N spacings long.
    assert frame["start_km"].tolist() == [round(2 + i * 0.5 / 1000, 6) for i in frame["first_sample"]]
    assert frame["length_m"].tolist() == [(b - a + 1) * 0.5 for a, b in zip(frame["first_sample"], frame["last_sample"])]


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
        ({"positions": [0.0, 0.001, 0.002], "sample_spacing": 1.0}, "positions"),
        ({"positions": [0.0, 0.001, 0.002], "start_km": 3.0}, "positions"),
        ({"positions": [0.0, 0.001, 0.002], "decreasing_km": True}, "positions"),
        ({"sample_spacing": 0.0005}, "sample_spacing"),
        ({"sample_spacing": 1e308}, "sample_spacing"),
        ({"sample_spacing": 1.0, "start_km": 1e300}, "start_km"),
        ({"raw": [1.0, 2.0, 3.0]}, "channel"),
        ({"raw": [1.0, 2.0, 3.0], "channel": "stagger", "measured": [True] * 3}, "measured"),
        ({"raw": [1.0, 2.0], "channel": "stagger"}, "raw"),
        ({"raw": [1.0, 900.0, 3.0], "channel": "stagger"}, "raw"),
        ({"measured": [True, False]}, "measured"),
    ],
)
def test_bad_parameters_raise_value_error_naming_them(kwargs, named):
    with pytest.raises(ValueError, match=f"^{named}: "):
        railmeas.findings(np.zeros(3), **kwargs)


def test_raw_samples_give_the_dropouts_and_turning_points_the_supports():
    # A zigzag of supports every 200 samples (50 m), one hidden in a gap of
    # 80 raw samples; the filter carries values into the gap.
    n = 2000
    x = np.arange(n)
    raw = (300.0 * (1 - 2 * np.abs((x % 400) / 200.0 - 1))).astype(np.float32)
    raw[560:640] = np.nan
    raw[1500] = 900.0  # refused by the range check: measured not, but no dropout
    filtered, points = railmeas.filter_stagger(raw)
    assert not np.isnan(filtered[560]) or not np.isnan(filtered[639])  # values carried into the gap
    frame, supports = railmeas.findings(filtered, raw=raw, channel="stagger", turning_points=points,
                                        stagger_limit=299, span_limit=55, sample_spacing=0.25, start_km=1)
    dropouts = frame[frame["kind"] == "dropout"]
    assert dropouts[["first_sample", "last_sample", "length_m"]].values.tolist() == [[560, 639, 20.0]]
    assert list(supports.columns) == list(railmeas.SUPPORTS_COLUMNS) and supports.index.name == "sample"
    # Turning points in or next to the gap are no supports, and no span
    # around the gap is a finding.
    edges = supports[supports["turning_point"] == "dropout_edge"]
    assert len(edges) >= 1 and all(559 <= i <= 640 for i in edges.index)
    assert frame[frame["kind"] == "span"].empty
    assert supports["unmeasured_m"].fillna(0).sum() == 80 * 0.25 + 0.25
    # No stagger finding starts, ends or peaks in the gap.
    stagger = frame[frame["kind"] == "stagger"]
    assert not stagger.empty
    for column in ("first_sample", "last_sample"):
        assert not stagger[column].between(560, 639).any() and 1500 not in stagger[column].tolist()
    # A measured mask says the same.
    again, _ = railmeas.findings(filtered, measured=~np.isnan(raw) & (np.abs(raw) <= 500), turning_points=points,
                                 stagger_limit=299, span_limit=55, sample_spacing=0.25, start_km=1)
    pd.testing.assert_frame_equal(again, frame)
    # Without raw samples the filter's values in the gap shorten the dropout.
    plain = railmeas.findings(filtered, sample_spacing=0.25)
    assert plain[["first_sample", "last_sample"]].values.tolist() != [[560, 639]]


def test_mostly_out_of_range_is_refused_unless_allowed():
    raw = np.full(100, 5300.0)
    raw[:30] = 90000.0  # 30 %: a recording read wrongly
    filtered = railmeas.filter_height(raw, allow_out_of_range=True)
    with pytest.raises(ValueError, match="^raw: 30 of its 100 samples"):
        railmeas.findings(filtered, raw=raw, channel="height", sample_spacing=0.25)
    frame = railmeas.findings(filtered, raw=raw, channel="height", sample_spacing=0.25, allow_out_of_range=True)
    assert frame[["kind", "first_sample", "last_sample", "length_m"]].values.tolist() == [["dropout", 0, 29, 7.5]]
