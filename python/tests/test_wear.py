"""The wear of a power rail's face: equal to the library, in the caller's frame."""

import numpy as np
import pytest

import railmeas
from conftest import equal_with_nan, rail_side

FIELDS = list(railmeas.WEAR_RESULT_NAMES)


def library_wear(reference, tmp_path, scan, side):
    path = tmp_path / "scan.f64"
    path.write_bytes(np.ascontiguousarray(scan, dtype="<f8").tobytes())
    values = reference("wear", path, side)
    return values[: len(FIELDS)], values[len(FIELDS) :]


def left_of(right):
    """The same rail seen as a left side: read backwards, y negated."""
    left = right[::-1].copy()
    left[:, 0] = -left[:, 0]
    return left


@pytest.mark.parametrize("worn", [True, False])
@pytest.mark.parametrize("side", ["right", "left"])
def test_wear_equals_the_library(reference, tmp_path, worn, side):
    scan = rail_side(worn) if side == "right" else left_of(rail_side(worn))
    result = railmeas.wear(scan, side)
    results, deviations = library_wear(reference, tmp_path, scan, side)
    assert equal_with_nan([result[k] for k in FIELDS], results)
    assert equal_with_nan(result["deviations"], deviations)
    assert result["face_tilt_height"] == railmeas.WEAR_OPTIONS["face_tilt_height"]


def test_results_are_in_the_scans_own_frame():
    right = railmeas.wear(rail_side(), "right")
    # The face runs from the edge at (0, 0.2) with a tilt of 0.001 over 0.12;
    # the 0.4 mm bump at z 0.26 is the largest wear.
    assert (right["edge_point_y"], right["edge_point_z"]) == pytest.approx((0.0, 0.2), abs=1e-12)
    assert right["face_tilt"] == pytest.approx(0.001, rel=1e-6)
    assert right["maximum_wear"] == pytest.approx(0.0004, rel=1e-3)
    assert right["maximum_wear_z"] == pytest.approx(0.26, abs=1e-9)
    # The mirrored scan as a left side: the same rail, y negated, deviations reversed.
    left = railmeas.wear(left_of(rail_side()), "left")
    for name in FIELDS:
        mirrored = -right[name] if name.endswith("_y") else right[name]
        assert left[name] == pytest.approx(mirrored, abs=1e-15, nan_ok=True), name
    assert equal_with_nan(left["deviations"], right["deviations"][::-1])


@pytest.mark.parametrize(
    "scan,side,options,reason",
    [
        (rail_side(), "left", {}, "^left side: no face line; 211 points at heights 198.5 to 350 mm, no face between "
         "the heights 190 and 210 mm; read as the right side they give one: is side='left' wrong\\?$"),
        (rail_side() * 1000, "right", {}, "^right side: no face line; 211 points at heights 198500 to 350000 mm, "
         "no face between the heights 190 and 210 mm; are the heights in m, counted upwards\\?$"),
        (rail_side(), "right", {"face_z1": 0.5, "face_z2": 0.6}, "no face between the heights 500 and 600 mm"),
    ],
)
def test_no_face_line_is_a_value_error_with_the_tools_reason(scan, side, options, reason):
    with pytest.raises(ValueError, match=reason):
        railmeas.wear(scan, side, **options)
    # In a stack the other scans are still measured: that scan's results are NaN.
    many = railmeas.wear_many(scan[None], side, **options)
    assert np.isnan([many[k][0] for k in FIELDS]).all()


def test_a_scan_in_mm_is_measured_with_unit_mm(tool, tmp_path):
    scan = rail_side() * 1000
    result = railmeas.wear(scan, "right", unit="mm")
    metres = railmeas.wear(rail_side(), "right")
    assert result["maximum_wear"] == pytest.approx(metres["maximum_wear"] * 1000, rel=1e-12)
    assert result["face_tilt_height"] == pytest.approx(railmeas.WEAR_OPTIONS["face_tilt_height"] * 1000)
    # The same doubles as the tool's --unit mm.
    path = tmp_path / "mm.csv"
    path.write_text("y,z\n" + "".join("%r,%r\n" % (y, z) for y, z in scan))
    tool("wear", "--unit", "mm", "--side", "right", "--deviations", "--format", "hdf5", str(path))
    import h5py
    with h5py.File(tmp_path / "mm_wear.h5", "r") as f:
        assert f["results/maximum_wear"][()] == result["maximum_wear"]
        assert equal_with_nan(f["right/deviations"][:], result["deviations"])
    # Options are lengths in the scan's unit.
    assert railmeas.wear(scan, "right", unit="mm", face_tilt_height=60)["face_tilt"] == pytest.approx(
        result["face_tilt"] / 2, rel=1e-9)
    with pytest.raises(ValueError, match="^unit: 'inch': the unit of a scan must be m, cm or mm$"):
        railmeas.wear(scan, "right", unit="inch")


def test_options_are_applied():
    default = railmeas.wear(rail_side(), "right")
    tilted = railmeas.wear(rail_side(), "right", face_tilt_height=0.06)
    assert tilted["face_tilt_height"] == 0.06
    assert tilted["face_tilt"] == pytest.approx(default["face_tilt"] / 2, rel=1e-9)


def test_wear_many_equals_one_by_one():
    right = rail_side()
    clean = rail_side(worn=False)
    missing = np.full_like(right, np.nan)
    float32 = right.astype(np.float32).astype(np.float64)
    stack = np.stack([right, clean, missing, float32])
    many = railmeas.wear_many(stack.astype(np.float32), "right")  # float32 stacks are taken too
    assert many["deviations"].shape == (4, len(right))
    assert list(many["points_taken"][:2] > 0) == [True, True] and many["points_taken"][2] == 0
    for k, scan in enumerate(stack):
        if k == 2:
            assert all(np.isnan(many[name][k]) for name in FIELDS)
            continue
        one = railmeas.wear(scan.astype(np.float32), "right")
        for name in FIELDS:
            assert equal_with_nan(many[name][k], one[name]), name
        assert equal_with_nan(many["deviations"][k], one["deviations"])


def test_wear_many_in_parts_equals_one_thread():
    rng = np.random.default_rng(2)
    stack = np.repeat(rail_side()[None], 40, axis=0)
    stack[:, :, 0] += rng.normal(0.0, 0.0002, stack.shape[:2])  # every side its own noise
    stack[7] = np.nan
    one = railmeas.wear_many(stack, "right", threads=1)
    for threads in (2, 5, 40, 100):
        parts = railmeas.wear_many(stack, "right", threads=threads)
        for name, values in one.items():
            assert equal_with_nan(parts[name], values), (threads, name)


def test_non_contiguous_scan_is_taken_as_it_reads():
    scan = rail_side()
    wide = np.zeros((len(scan), 3))
    wide[:, 0], wide[:, 2] = scan[:, 0], scan[:, 1]
    assert equal_with_nan(railmeas.wear(wide[:, ::2], "right")["deviations"], railmeas.wear(scan, "right")["deviations"])


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: railmeas.wear(rail_side(), "top"), ValueError, "side"),
        (lambda: railmeas.wear(np.full((50, 2), np.nan), "right"), ValueError, "no point with a value"),
        (lambda: railmeas.wear(np.empty((0, 2)), "right"), ValueError, "no points"),
        (lambda: railmeas.wear(rail_side().T, "right"), ValueError, "with 2 columns"),
        (lambda: railmeas.wear(rail_side().astype(np.complex128), "right"), TypeError, "float32 or float64"),
        (lambda: railmeas.wear(rail_side(), "right", face_heigth=0.1), TypeError, "face_heigth"),
        (lambda: railmeas.wear(rail_side(), "right", face_height=np.nan), ValueError, "face_height"),
        (lambda: railmeas.wear(rail_side(), "right", left_keep_y=1), TypeError, "left_keep_y"),
        (lambda: railmeas.wear_many(rail_side(), "right"), ValueError, "3-dimensional"),
        (lambda: railmeas.wear_many(rail_side()[None], "right", threads=0), ValueError, "threads"),
    ],
)
def test_bad_input_is_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


@pytest.mark.parametrize(
    "options,message",
    [
        ({"face_tilt_height": -0.12}, "face_tilt_height must be a number of 0 or more (given: -0.12)"),
        ({"wear_window": -0.03}, "wear_window must be a number of 0 or more (given: -0.03)"),
        ({"center_window": -1e-3}, "center_window must be a number of 0 or more (given: -0.001)"),
        ({"face_min_length": -1.0}, "face_min_length must be a number of 0 or more (given: -1)"),
        ({"edge_tolerance": -0.002}, "edge_tolerance must be a number of 0 or more (given: -0.002)"),
        ({"face_height": -0.12}, "face_height must be a number of 0 or more (given: -0.12)"),
        ({"max_face_slope": -0.5}, "max_face_slope must be a number of 0 or more (given: -0.5)"),
        ({"tail_max_width": np.inf}, "tail_max_width must be a number of 0 or more (given: inf)"),
        ({"face_z1": 0.21, "face_z2": 0.19}, "face_z1 must be a number below face_z2 (given: 0.21 and 0.19)"),
        ({"face_z1": 0.2, "face_z2": 0.2}, "face_z1 must be a number below face_z2 (given: 0.2 and 0.2)"),
        ({"face_z2": np.nan}, "face_z1 must be a number below face_z2 (given: 0.19 and nan)"),
    ],
)
@pytest.mark.parametrize("many", [False, True])
def test_options_out_of_range_are_refused_by_name(options, message, many):
    with pytest.raises(ValueError) as refused:
        if many:
            railmeas.wear_many(rail_side()[None], "right", **options)
        else:
            railmeas.wear(rail_side(), "left", **options)
    assert str(refused.value) == message


@pytest.mark.parametrize("name", ["face_tilt_height", "wear_window", "center_window", "face_min_length",
                                  "edge_tolerance", "face_height", "max_face_slope"])
def test_zero_is_the_smallest_value_taken(name):
    # Taken, not refused: with some of them at 0 the face is not found, and
    # the call says so instead of refusing the option.
    try:
        result = railmeas.wear(rail_side(), "right", **{name: 0.0})
    except ValueError as error:
        assert str(error).startswith("right side: no face line;"), error
        return
    if name == "face_tilt_height":
        assert result["face_tilt_height"] == 0.0 and result["face_tilt"] == 0.0


def both_sides(gap=0.1):
    """A scan of both sides of a rail: the right side shifted to y > 0 and
    its mirror image, read from the left, at y < 0."""
    right = rail_side() + [gap, 0.0]
    left = right[::-1].copy()
    left[:, 0] = -left[:, 0]
    return np.vstack([left, right])


def test_both_sides_as_the_tools_side_both(tool, tmp_path):
    scan = both_sides()
    result = railmeas.wear(scan, "both")
    assert sorted(result) == ["left", "right"]
    for side, rows in (("left", slice(0, 211)), ("right", slice(211, 422))):
        alone = railmeas.wear(scan[rows], side)
        for name in FIELDS:
            assert equal_with_nan(result[side][name], alone[name]), (side, name)
        # Deviations at the side's own rows, NaN at the other side's.
        assert equal_with_nan(result[side]["deviations"][rows], alone["deviations"])
        assert np.isnan(np.delete(result[side]["deviations"], np.arange(422)[rows])).all()
    # The tool's --side both on the same file: the same maximum wear and deviations.
    path = tmp_path / "rail.csv"
    path.write_text("y,z\n" + "".join("%r,%r\n" % (y, z) for y, z in scan))
    tool("wear", "--side", "both", "--deviations", "--format", "hdf5", path)
    import h5py
    with h5py.File(tmp_path / "rail_wear.h5", "r") as f:
        for side, rows in (("left", slice(0, 211)), ("right", slice(211, 422))):
            assert f["results/%s_maximum_wear" % side][()] == result[side]["maximum_wear"]
            assert equal_with_nan(f[side + "/deviations"][:], result[side]["deviations"][rows])


def test_both_sides_refuse_a_side_without_points_or_face():
    with pytest.raises(ValueError, match=r"^left side: no point at y < 0; does the scan hold both sides\?$"):
        railmeas.wear(rail_side() + [0.1, 0.0], "both")
    scan = both_sides()
    scan[211:, 0] = np.abs(scan[211:, 0])  # the right side as measured, but its face as if read from the left
    scan[211:] = scan[211:][::-1]
    with pytest.raises(ValueError, match=r"^right side: no face line;.*is the left side at negative y\?$"):
        railmeas.wear(scan, "both")
    for call in (railmeas.wear, lambda scan, side: railmeas.wear_many(scan[None], side)):
        with pytest.raises(ValueError, match=r"^side: 'up': must be 'left', 'right' or 'both'$"):
            call(rail_side(), "up")


def assert_many_is_one_by_one(many, stack, side, **options):
    """wear_many's entry k is wear() of scan k (NaN where wear() refuses
    it); with both sides, of each side of it (stacks of both_sides())."""
    parts = (("left", slice(0, 211)), ("right", slice(211, None))) if side == "both" else ((None, slice(None)),)
    for k, scan in enumerate(stack):
        for part, rows in parts:
            got = many[part] if part else many
            try:
                want = railmeas.wear(scan[rows], part or side, **options)
            except ValueError:
                assert all(np.isnan(got[name][k]) for name in FIELDS), (k, part)
                continue
            for name in FIELDS + ["face_tilt_height"]:
                assert equal_with_nan(got[name][k], want[name]), (k, part, name)
            assert equal_with_nan(got["deviations"][k][rows], want["deviations"]), (k, part)
            assert np.isnan(np.delete(got["deviations"][k], np.arange(len(scan))[rows])).all(), (k, part)


@pytest.mark.parametrize("threads", [1, 3])
def test_wear_many_takes_the_unit_and_both_sides_as_wear_does(threads):
    mm = both_sides() * 1000
    no_face = mm.copy()
    no_face[:, 1] -= 200  # every height below the face window
    padded = np.vstack([both_sides(gap=0.2)[:-10], np.full((10, 2), np.nan)]) * 1000  # shorter, NaN rows after
    stack = np.stack([mm, no_face, padded])
    for side, scans in (("both", stack), ("right", stack[:, 211:]), ("left", stack[:, :211])):
        many = railmeas.wear_many(scans, side, unit="mm", threads=threads, face_tilt_height=100)
        assert_many_is_one_by_one(many, scans, side, unit="mm", face_tilt_height=100)
    # A stack where one scan lacks a side: NaN there, the others measured.
    right_only = np.vstack([rail_side() + [0.1, 0.0], np.full((211, 2), np.nan)])
    many = railmeas.wear_many(np.stack([both_sides(), right_only]), "both", threads=threads)
    assert np.isnan(many["left"]["maximum_wear"][1]) and many["left"]["points_taken"][1] == 0
    assert np.isnan(many["left"]["deviations"][1]).all()
    assert many["right"]["maximum_wear"][1] == railmeas.wear(right_only, "right")["maximum_wear"]
    with pytest.raises(ValueError, match="^unit: 'inch': the unit of a scan must be m, cm or mm$"):
        railmeas.wear_many(stack, "right", unit="inch")


def test_result_names_are_the_tools_summary_columns(tool, tmp_path):
    """One name per result in Python and in the tool's summary (which adds
    the unit); the names used before still read, with a warning."""
    import json
    import warnings

    path = tmp_path / "rail.csv"
    path.write_text("y,z\n" + "".join("%r,%r\n" % (y, z) for y, z in rail_side()))
    tool("wear", "--side", "right", "--summary", tmp_path / "s.json", path)
    row = json.loads((tmp_path / "s.json").read_text())[0]
    result = railmeas.wear(rail_side(), "right")
    for name in FIELDS + ["face_tilt_height"]:
        assert row[name + "_m"] == result[name], name
    measured = tmp_path / "m.csv"
    measured.write_text("1,3\n0.5,2\n")
    reference = tmp_path / "square.csv"
    reference.write_text("0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n")
    tool("distances", "--reference", reference, "--summary", tmp_path / "d.json", measured)
    row = json.loads((tmp_path / "d.json").read_text())[0]
    _, extremes = railmeas.distances(railmeas.segment(railmeas.read_profile_csv(reference)),
                                     railmeas.read_points_csv(measured))
    assert {name: row[name + "_m"] for name in extremes} == extremes
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert result["max_wear"] == result["maximum_wear"] and result["center_wear"] == result["centre_wear"]
        assert extremes["max_distance"] == extremes["largest"]
    assert [w.category for w in caught] == [DeprecationWarning] * 3
    with pytest.raises(KeyError):
        result["no_such_result"]
