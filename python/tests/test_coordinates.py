"""One rule for coordinates in every binding: a value that is not finite or
lies beyond the limit is refused naming its row; a row that is NaN
throughout is a missing point (or a polyline's gap) where points may miss."""

import numpy as np
import pytest

import railmeas
from conftest import rail_side


def square():
    return np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0], [0.0, 0.0]])


def spoilt(array, row, value, column=0):
    a = np.array(array, dtype=np.float64)
    a[row, column] = value
    return a


PIECES = np.array([[0.0, 0.0, 1.0, 0.0], [1.0, 0.0, 1.0, 1.0], [1.0, 1.0, 0.0, 1.0], [0.0, 1.0, 0.0, 0.0]])


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: railmeas.distances(spoilt(square(), 2, np.inf), [[0.5, 0.5]]), "reference: row 2 holds a value beyond"),
        (lambda: railmeas.distances(spoilt(square(), 1, 1e300), [[0.5, 0.5]]), "reference: row 1"),
        (lambda: railmeas.distances(square(), [[0.5, 0.5], [-np.inf, 0.0]]), "points: row 1"),
        (lambda: railmeas.distances(square(), [[np.nan, 0.5]]), "points: row 0 is NaN in only some"),
        (lambda: railmeas.segment(spoilt(PIECES, 3, np.inf, 2)), "lines: row 3"),
        (lambda: railmeas.segment(spoilt(PIECES, 0, np.nan, 1)), "lines: row 0 holds NaN"),
        (lambda: railmeas.wear(spoilt(rail_side(), 40, np.inf), "right"), "scan: row 40"),
        (lambda: railmeas.wear(spoilt(rail_side(), 40, 1e308), "right"), "scan: row 40"),
        (lambda: railmeas.wear(spoilt(rail_side(), 40, np.nan), "right"), "scan: row 40 is NaN in only some"),
        (lambda: railmeas.wear_many(np.stack([rail_side(), spoilt(rail_side(), 9, -np.inf, 1)]), "right"),
         "scans: scan 1, row 9"),
    ],
)
def test_coordinates_that_cannot_be_one_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_rows_of_nan_stay_missing_points_and_gaps(tmp_path):
    reference = np.vstack([square()[:3], [[np.nan, np.nan]], square()[2:]])
    got, _ = railmeas.distances(reference, [[np.nan, np.nan], [0.5, -0.5]], center=(0.5, 0.5))
    assert np.isnan(got[0]) and got[1] == pytest.approx(0.5)
    side = rail_side()
    side[40] = np.nan
    assert railmeas.wear(side, "right")["maximum_wear"] == pytest.approx(railmeas.wear(rail_side(), "right")["maximum_wear"],
                                                                       abs=1e-4)
    path = tmp_path / "far.csv"
    path.write_text("0,0,1,0\n1,0,1e200,1\n")
    with pytest.raises(ValueError, match=r"far.csv: line 2 \(row 1\): .*a coordinate must be a finite number below"):
        railmeas.read_profile_csv(path)
