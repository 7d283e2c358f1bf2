"""Profile CSV files and the segmentation."""

import numpy as np
import pytest

import railmeas
from conftest import equal_with_nan


def test_profile_csv_rows(tmp_path):
    path = tmp_path / "p.csv"
    path.write_bytes(b"\xef\xbb\xbfx1,y1,x2,y2\n0,0,1,0\n 1 ,+0,1e0,1.5\r\n\n\n")
    assert equal_with_nan(railmeas.read_profile_csv(path), [[0, 0, 1, 0], [1, 0, 1, 1.5]])


# Every row after the first line piece must be one, by the tool's number rule:
# a bad row fails the reading with its line (and its row among the pieces)
# named, instead of ending it with the rows before it as the result.
@pytest.mark.parametrize(
    "row",
    ["1,0,1,1e400", "1,0,1,1e", "1,0,1,1e+", "1,0,1,--1", "1,0,1,+-1", "1,0,1,inf", "1,0,1,-nan", "1,0,1,5,5",
     "1,0,1,0x1p3", "1,0,1,1.5.5", "1,0,1,1d3", "1,0,1,1e-400", "1,0,1,1\0", "end"],
)
def test_a_bad_row_after_the_first_piece_is_refused_with_its_line(tmp_path, row):
    path = tmp_path / "p.csv"
    path.write_text("x1,y1,x2,y2\n0,0,1,0\n" + row + "\n2,2,3,3\n")
    with pytest.raises(ValueError, match=r"p\.csv: line 3 \(row 1\): .* is not four numbers x1,y1,x2,y2"):
        railmeas.read_profile_csv(path)


def test_an_empty_line_before_more_rows_is_refused(tmp_path):
    path = tmp_path / "p.csv"
    path.write_text("0,0,1,0\n\n1,0,1,1\n")
    with pytest.raises(ValueError, match="p.csv: line 2 is empty but more rows follow"):
        railmeas.read_profile_csv(path)


@pytest.mark.parametrize("glue", [0.05, 0.0, 0.5])
@pytest.mark.parametrize("form", ["closed", "open"])
def test_segmentation_equals_the_library(example_dir, reference, glue, form):
    path = example_dir / "Profile.csv"
    got = railmeas.segment(railmeas.read_profile_csv(path), glue_distance=glue, open=form == "open")
    assert got.shape[1] == 2
    assert equal_with_nan(got.ravel(), reference("segment", path, glue, form))


def test_open_segmentation_of_an_open_chain():
    """An open zigzag of three pieces, shuffled and reversed: one run from end to end."""
    zigzag = np.array([[0, 0, 1, 1], [1, 1, 2, 0], [2, 0, 3, 1]], dtype=np.float64)
    heap = np.array([zigzag[1][[2, 3, 0, 1]], zigzag[2], zigzag[0][[2, 3, 0, 1]]])
    points = railmeas.segment(heap, open=True)
    run = points[~np.isnan(points).any(axis=1)]
    assert len(run) == 4
    assert {tuple(run[0]), tuple(run[-1])} == {(0.0, 0.0), (3.0, 1.0)}
    assert np.all(np.abs(np.diff(run[:, 0])) == 1.0)


def test_segmentation_of_a_shuffled_heap_is_closed_and_counter_clockwise():
    square = np.array([[0, 0, 1, 0], [1, 0, 1, 1], [1, 1, 0, 1], [0, 1, 0, 0]], dtype=np.float64)
    # Shuffled and partly reversed, as a scanner delivers the pieces.
    heap = np.array([square[2], square[0][[2, 3, 0, 1]], square[3], square[1][[2, 3, 0, 1]]])
    points = railmeas.segment(heap.astype(np.float32))
    assert not np.isnan(points).any()
    assert equal_with_nan(points[0], points[-1])
    x, y = points[:, 0], points[:, 1]
    assert 0.5 * np.sum(x[:-1] * y[1:] - x[1:] * y[:-1]) == pytest.approx(1.0)


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda: railmeas.segment(np.full((3, 4), np.nan)), ValueError, "lines: row 0 holds NaN"),
        (lambda: railmeas.segment(np.zeros((3, 2))), ValueError, "with 4 columns"),
        (lambda: railmeas.segment(np.zeros((3, 4), dtype=np.complex64)), TypeError, "float32 or float64"),
        (lambda: railmeas.segment(np.zeros((3, 4)), glue_distance=-1.0), ValueError, "glue_distance"),
    ],
)
def test_bad_lines_are_refused(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_profile_file_errors(tmp_path):
    with pytest.raises(OSError):
        railmeas.read_profile_csv(tmp_path / "missing.csv")
    with pytest.raises(IsADirectoryError):
        railmeas.read_profile_csv(tmp_path)
    path = tmp_path / "words.csv"
    path.write_text("no,numbers,in,here\n")
    with pytest.raises(ValueError, match="no row of four numbers"):
        railmeas.read_profile_csv(path)
