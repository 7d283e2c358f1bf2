"""Signed distances against the C++ library."""

import numpy as np
import pytest

import railmeas
from conftest import equal_with_nan


def circle(n, radius=1.8, centre=(0.0, 2.4)):
    a = 2 * np.pi * np.arange(n) / n
    return np.c_[centre[0] + radius * np.cos(a), centre[1] + radius * np.sin(a)]


@pytest.mark.parametrize(
    "engine,window,parts,center",
    [
        ("exact", None, 1, None),
        ("exact", None, 5, (0.5, 2.0)),
        ("brute", None, 3, None),
        ("window", 10, 1, None),
        ("window", 3, 1, (0.0, 1.0)),
        ("window", 10, 2, (0.5, 2.0)),
    ],
)
def test_distances_equal_the_library(example_dir, reference, tmp_path, engine, window, parts, center):
    profile = example_dir / "Profile.csv"
    ref = railmeas.segment(railmeas.read_profile_csv(profile))
    points = circle(2000)
    points[7] = np.nan
    points_file = tmp_path / "points.f64"
    points_file.write_bytes(points.astype("<f8").tobytes())
    got, extremes = railmeas.distances(ref, points, engine=engine, window=window, parts=parts, center=center)
    cx, cy = center or (0.0, 1.0)
    expected = reference("distances", profile, 0.05, points_file, cx, cy, window or 10, parts, engine)
    assert equal_with_nan(got, expected[:-6])
    names = ["smallest_x", "smallest_y", "smallest", "largest_x", "largest_y", "largest"]
    assert equal_with_nan([extremes[k] for k in names], expected[-6:])


def test_exact_engine_is_brute_force_for_any_cutting(example_dir):
    ref = railmeas.segment(railmeas.read_profile_csv(example_dir / "Profile.csv"))
    rng = np.random.default_rng(5)
    points = rng.uniform([-3.0, -1.0], [3.0, 6.0], size=(3000, 2))  # any order, inside and out
    brute, brute_extremes = railmeas.distances(ref, points, engine="brute", parts=1)
    for parts in (None, 1, 7):
        exact, extremes = railmeas.distances(ref, points, parts=parts)
        assert equal_with_nan(exact, brute) and extremes == brute_extremes


def test_auto_is_taken_as_exact(example_dir):
    """The old word "auto" gives the exact engine's distances, not the window search's."""
    ref = railmeas.segment(railmeas.read_profile_csv(example_dir / "Profile.csv"))
    points = np.random.default_rng(6).uniform([-3.0, -1.0], [3.0, 6.0], size=(500, 2))
    exact, exact_extremes = railmeas.distances(ref, points, engine="exact")
    auto, auto_extremes = railmeas.distances(ref, points, engine="auto")
    assert equal_with_nan(auto, exact) and auto_extremes == exact_extremes
    assert not equal_with_nan(railmeas.distances(ref, points, engine="window")[0], exact)
    with pytest.raises(ValueError, match="must be exact, window or brute"):
        railmeas.distances(ref, points, engine="automatic")


def test_calls_do_not_leak_into_each_other(example_dir):
    """The calculator a thread keeps between calls gives what a fresh one gives."""
    ref = railmeas.segment(railmeas.read_profile_csv(example_dir / "Profile.csv"))
    points = circle(700)
    first = {engine: railmeas.distances(ref, points, engine=engine, parts=2)[0] for engine in ("exact", "window")}
    railmeas.distances(circle(40, radius=3.0), circle(5000, radius=0.5), engine="window", parts=2)
    railmeas.distances(ref[::-1].copy(), points[:10], engine="exact", parts=2)
    for engine, values in first.items():
        assert equal_with_nan(railmeas.distances(ref, points, engine=engine, parts=2)[0], values), engine


def test_signs_and_short_reference():
    """A unit square (under the brute-force limit) counter-clockwise: inside negative."""
    square = np.array([[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]], dtype=np.float64)
    got, extremes = railmeas.distances(square, np.array([[0.5, 0.5], [2.0, 0.5], [0.5, 0.9]]), center=(0.5, 0.5))
    assert got == pytest.approx([-0.5, 1.0, -0.1])
    assert (extremes["smallest_x"], extremes["smallest_y"], extremes["largest"]) == (0.5, 0.5, pytest.approx(1.0))


@pytest.mark.parametrize("open_segmentation", [False, True])
@pytest.mark.parametrize("bulge", [0.0, 0.004, -0.01])
def test_open_references_are_negative_on_the_centres_side(open_segmentation, bulge):
    """A floor below the centre, flat or bent toward or away from it: the side
    of the centre is negative however the segmentation runs the chain."""
    x = np.linspace(-0.9, 0.9, 10)
    y = bulge * (1 - (x / 0.9) ** 2)
    lines = np.c_[x[:-1], y[:-1], x[1:], y[1:]]
    points = np.array([[0.2, 0.5], [0.1, 0.5], [0.2, -0.5], [0.1, -0.5]])
    for pieces in (lines, lines[::-1, [2, 3, 0, 1]].copy()):
        ref = railmeas.segment(pieces, open=open_segmentation)
        for engine in ("exact", "brute"):
            got, _ = railmeas.distances(ref, points, engine=engine, center=(0.0, 1.0))
            assert np.sign(got).tolist() == [-1, -1, 1, 1], (engine, got)
            assert np.abs(got) == pytest.approx(0.5, abs=0.011)


def test_missing_points_and_references():
    square = np.array([[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]], dtype=np.float64)
    got, extremes = railmeas.distances(square, np.empty((0, 2)))
    assert len(got) == 0 and all(np.isnan(v) for v in extremes.values())
    # A point without a value has no distance; the others keep theirs.
    got, _ = railmeas.distances(square, np.array([[np.nan, np.nan], [2.0, 0.5]]), center=(0.5, 0.5))
    assert np.isnan(got[0]) and got[1] == pytest.approx(1.0)
    # An empty reference measures from the scanner centre.
    got, _ = railmeas.distances(np.empty((0, 2)), np.array([[3.0, 4.0]]), center=(0.0, 0.0))
    assert got[0] == pytest.approx(5.0)
    # A reference of gaps only is a mistake, not a reference.
    for gaps in (np.full((4, 2), np.nan), np.array([[0.0, 0.0], [np.nan, np.nan], [1.0, 1.0]])):
        with pytest.raises(ValueError, match="no segment"):
            railmeas.distances(gaps, np.array([[3.0, 4.0]]))


@pytest.mark.parametrize(
    "kwargs,error,message",
    [
        ({"center": (np.nan, 1.0)}, ValueError, "center"),
        ({"center": (1.0, 2.0, 3.0)}, ValueError, "center"),
        ({"window": 0}, ValueError, r"^window must be at least 1 reference segment \(given: 0\)$"),
        ({"window": 2**31}, ValueError, r"^window must be at most 2147483647 reference segments \(given: 2147483648\)$"),
        ({"parts": 0}, ValueError, "parts"),
        ({"parts": 257}, ValueError, r"^parts must be 1 to 256 \(given: 257\)$"),
        ({"parts": 10**7}, ValueError, r"^parts must be 1 to 256 \(given: 10000000\)$"),
        ({"center": (0.0, np.inf)}, ValueError, r"^center must be two finite numbers x, y \(given: 0 and inf\)$"),
        ({"engine": "fast"}, ValueError, "engine"),
        ({"points": np.zeros((4, 3))}, ValueError, "with 2 columns"),
        ({"points": np.zeros((4, 2), dtype=np.complex128)}, TypeError, "float32 or float64"),
    ],
)
def test_bad_arguments_are_refused(kwargs, error, message):
    reference = circle(100)
    points = kwargs.pop("points", circle(10, radius=1.0))
    with pytest.raises(error, match=message):
        railmeas.distances(reference, points, **kwargs)


def test_any_layout_of_the_points_gives_the_same_distances():
    # Long enough to be checked and copied in parts; column order is read in
    # place, rows and float32 are copied (float32 as its doubles).
    reference = circle(720)
    rng = np.random.default_rng(3)
    points = circle(300_000, radius=1.8) + rng.uniform(-0.05, 0.05, (300_000, 2))
    points[[5, 150_001, 299_999]] = np.nan
    expected, extremes = railmeas.distances(reference, points, engine="brute")
    wide = np.zeros((300_000, 5))
    wide[:, 1:3] = points
    layouts = [
        np.asfortranarray(points),
        np.asfortranarray(wide)[:, 1:3],  # columns in place, apart by the rows
        wide[:, 1:3],
        points[::-1][::-1],
    ]
    for layout in layouts:
        got, got_extremes = railmeas.distances(reference, layout)
        assert equal_with_nan(got, expected)
        assert got_extremes == extremes
    single = points.astype(np.float32)
    got, _ = railmeas.distances(reference, single)
    assert equal_with_nan(got, railmeas.distances(reference, single.astype(np.float64), engine="brute")[0])


@pytest.mark.parametrize("order", ["C", "F"])
def test_a_bad_point_far_into_a_long_array_is_named_by_its_row(order):
    points = np.array(circle(400_000, radius=1.0), order=order)
    points[350_000, 1] = np.inf
    points[250_000, 0] = np.nan  # NaN in one value only: the first bad row
    with pytest.raises(ValueError, match=r"^points: row 250000 is NaN in only some of its values"):
        railmeas.distances(circle(100), points)
    points[250_000, 0] = 0.5
    with pytest.raises(ValueError, match=r"^points: row 350000 holds NaN|^points: row 350000 holds a value beyond"):
        railmeas.distances(circle(100), points)
