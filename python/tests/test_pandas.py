"""Python as pandas users expect: a Series in gives a Series out with the
same index (a DataFrame where the result has columns), integer and nullable
columns are taken as float64, and the values are those of the numpy path."""

import numpy as np
import pandas as pd
import pytest

import railmeas
from conftest import equal_with_nan, rail_side


def stagger_samples(n=3000):
    i = np.arange(n)
    phase = i % 400
    return np.where(phase < 200, -300 + 3 * phase, 300 - 3 * (phase - 200)).astype(np.float64)


INDEX = pd.RangeIndex(1000, 1000 + 3000 * 2, 2, name="sample")


@pytest.mark.parametrize(
    "call",
    [
        lambda s: railmeas.filter_height(s + 5000),
        lambda s: railmeas.median_filter(s, 5),
        lambda s: railmeas.average_filter(s, 7),
        lambda s: railmeas.range_filter(s, -200.0, 200.0),
    ],
)
def test_a_series_in_gives_a_series_with_its_index(call):
    samples = stagger_samples()
    series = pd.Series(samples, index=INDEX, name="stagger")
    got = call(series)
    assert isinstance(got, pd.Series)
    assert got.index.equals(INDEX) and got.name == "stagger"
    assert equal_with_nan(got.to_numpy(), call(samples))


def test_filter_stagger_gives_a_series_and_a_frame_of_turning_points():
    samples = stagger_samples()
    filtered, points = railmeas.filter_stagger(pd.Series(samples, index=INDEX))
    expected, expected_points = railmeas.filter_stagger(samples)
    assert isinstance(filtered, pd.Series) and filtered.index.equals(INDEX)
    assert equal_with_nan(filtered.to_numpy(), expected)
    assert isinstance(points, pd.DataFrame) and list(points.columns) == ["index", "value"]
    assert points["index"].tolist() == expected_points["index"].tolist()
    assert equal_with_nan(points["value"], expected_points["value"])


@pytest.mark.parametrize(
    "given",
    [
        np.arange(-300, 300, dtype=np.int64),
        pd.Series(np.arange(-300, 300), dtype="Int64"),
        pd.Series(np.arange(-300, 300, dtype=np.float64), dtype="Float64"),
    ],
)
def test_integer_and_nullable_values_are_taken_as_float64(given):
    expected = railmeas.median_filter(np.arange(-300, 300, dtype=np.float64), 3)
    assert equal_with_nan(np.asarray(railmeas.median_filter(given, 3)), expected)


def test_a_missing_value_of_a_nullable_series_is_nan():
    series = pd.Series([1.0, None, 3.0, 4.0, 5.0], dtype="Float64")
    got = railmeas.range_filter(series, 0.0, 10.0)
    assert equal_with_nan(got.to_numpy(), [1.0, np.nan, 3.0, 4.0, 5.0])
    with pytest.raises(TypeError, match="^samples: expected numbers, got dtype object$"):
        railmeas.median_filter(pd.Series(["a", "b"]), 1)


def test_frames_of_points_and_scans_keep_their_index():
    reference = railmeas.segment(pd.DataFrame([[0, 0, 2, 0], [2, 0, 2, 2], [2, 2, 0, 2], [0, 2, 0, 0]],
                                              columns=["x1", "y1", "x2", "y2"]))
    assert isinstance(reference, pd.DataFrame) and list(reference.columns) == ["x", "y"]
    points = pd.DataFrame({"x": [1.0, 3.0], "y": [1.0, 1.0]}, index=["a", "b"])
    got, extremes = railmeas.distances(reference, points, center=(1.0, 1.0))
    assert isinstance(got, pd.Series) and list(got.index) == ["a", "b"] and got.name == "distance"
    assert got.tolist() == pytest.approx([-1.0, 1.0])
    assert extremes["largest"] == pytest.approx(1.0)
    scan = pd.DataFrame(rail_side(), columns=["y", "z"], index=pd.RangeIndex(5, 5 + len(rail_side())))
    wear = railmeas.wear(scan, "right")
    assert wear["maximum_wear"] == railmeas.wear(rail_side(), "right")["maximum_wear"]
    assert wear["deviations"].index.equals(scan.index)


def test_findings_take_a_series_and_help_names_real_types():
    filtered = railmeas.filter_stagger(pd.Series(stagger_samples()))[0]
    table = railmeas.findings(filtered, stagger_limit=250.0)
    assert isinstance(table, pd.DataFrame) and len(table) > 0
    assert table.equals(railmeas.findings(filtered.to_numpy(), stagger_limit=250.0))
    import inspect

    assert "pandas.DataFrame" in str(inspect.signature(railmeas.findings).return_annotation)
    signature = inspect.signature(railmeas.filter_height)
    assert "pandas.Series" in signature.parameters["samples"].annotation
    assert signature.parameters["median_window"].default == 3  # the library's default, as the module has it
    assert "pandas.Series" in signature.return_annotation
