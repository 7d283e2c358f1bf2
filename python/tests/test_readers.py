"""Users' text files read by the tool's readers: the same values, the same
choices of delimiter and columns, the same refusals (with the row of the
array), from a path, a file object or text."""

import io

import numpy as np
import pytest

import railmeas
from conftest import equal_with_nan

NAN = float("nan")


@pytest.mark.parametrize(
    "reader,text,options,expected",
    [
        (railmeas.read_profile_csv, "x1;y1;x2;y2\n0;0;1;0\n1;0;1;1,5\n", {"delimiter": "tab"}, None),
        (railmeas.read_profile_csv, "x1;y1;x2;y2\n0;0;1;0\n1;0;1;1\n", {}, [[0, 0, 1, 0], [1, 0, 1, 1]]),
        (railmeas.read_profile_csv, "id\tx1\ty1\tx2\ty2\n7\t0\t0\t1\t0\n", {"columns": [2, 3, 4, 5]},
         [[0, 0, 1, 0]]),
        (railmeas.read_profile_csv, "a b 0 0 1 0\n", {"delimiter": "whitespace", "columns": "3,4,5,6"},
         [[0, 0, 1, 0]]),
        (railmeas.read_points_csv, "x,y\n1,2\nnan,nan\n3,4\n", {}, [[1, 2], [NAN, NAN], [3, 4]]),
        (railmeas.read_points_csv, "n;y;x\n1;2;3\n", {"delimiter": ";", "columns": [3, 2]}, [[3, 2]]),
        (railmeas.read_scan_csv, "\ufeffy,z\n0.1,0.2\n0.2,0.3\n", {}, [[0.1, 0.2], [0.2, 0.3]]),
        (railmeas.read_text_channel, "height\n5300\nnan\n5301.5\n", {}, [5300, NAN, 5301.5]),
    ],
)
def test_readers_take_the_tools_choices(reader, text, options, expected):
    if expected is None:
        # A delimiter that is not the file's: no row of numbers is found.
        with pytest.raises(ValueError, match="<text>: no row of four numbers"):
            reader(text=text, **options)
        return
    got = reader(text=text, **options)
    assert got.dtype == np.float64
    assert equal_with_nan(got, expected)
    # A file object, text or binary, reads the same.
    assert equal_with_nan(reader(io.StringIO(text), **options), expected)
    assert equal_with_nan(reader(io.BytesIO(text.encode()), **options), expected)


@pytest.mark.parametrize(
    "reader,text,options,message",
    [
        (railmeas.read_points_csv, "x,y\n1,2\n3,nan\n", {},
         r"^<text>: line 3 \(row 1\): \"3,nan\" is not two numbers x,y: nan marks a missing point only when"),
        (railmeas.read_scan_csv, "y,z\n", {}, r"^<text>: no row of two numbers y,z found; is this a point file\?$"),
        (railmeas.read_text_channel, "1\n2\nthree\n", {}, r"^<text>: line 3"),
        (railmeas.read_profile_csv, "0,0,1,0\n", {"columns": [1, 2]},
         r"^columns: needs 4 field numbers, one for each of four numbers x1,y1,x2,y2"),
        (railmeas.read_profile_csv, "0,0,1,0\n", {"columns": [1, 2, 2, 3]}, r"^columns: names field 2 twice"),
        (railmeas.read_profile_csv, "0,0,1,0\n", {"columns": [0, 1, 2, 3]}, r"^columns: field 0: fields are numbered"),
        (railmeas.read_profile_csv, "0,0,1,0\n", {"delimiter": "pipe"}, r"^delimiter: 'pipe' is not one of comma"),
    ],
)
def test_readers_refuse_as_the_tool_does(reader, text, options, message):
    with pytest.raises(ValueError, match=message):
        reader(text=text, **options)


def test_a_path_reads_as_the_tool_reads_it(tmp_path, tool):
    path = tmp_path / "measured.csv"
    path.write_text("id;x;y\n1;0.5;-0.5\n2;nan;nan\n3;1;1.5\n")
    got = railmeas.read_points_csv(path, delimiter=";", columns="2,3")
    assert equal_with_nan(got, [[0.5, -0.5], [NAN, NAN], [1, 1.5]])
    reference = tmp_path / "square.csv"
    reference.write_text("0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n")
    tool("distances", "--reference", reference, "--delimiter", ";", "--columns", "2,3", path)
    rows = (tmp_path / "measured_distances.csv").read_text().splitlines()[1:]
    assert equal_with_nan([[float(v) for v in row.split(",")[:2]] for row in rows], got)
    # The errors of a path are the system's.
    with pytest.raises(FileNotFoundError):
        railmeas.read_points_csv(tmp_path / "missing.csv")
    with pytest.raises(IsADirectoryError):
        railmeas.read_scan_csv(tmp_path)
    with pytest.raises(TypeError, match="not both"):
        railmeas.read_text_channel(path, text="1\n")


def scan_texts(points):
    """The points of a scan written in the tool's three layouts."""
    rows = "y,z\n" + "".join("%r,%r\n" % (y, z) for y, z in points)
    interleaved = "\n".join("%r %r" % (y, z) for y, z in points)  # y0 z0 y1 z1 ... blanks and line ends
    blocks = ",".join("%r" % y for y, _ in points) + "\n" + ",".join("%r" % z for _, z in points) + "\n"
    return {"rows": rows, "interleaved": interleaved, "blocks": blocks}


@pytest.mark.parametrize("layout", ["interleaved", "blocks"])
def test_scan_layouts_read_as_the_tools(tmp_path, tool, layout):
    from conftest import rail_side

    points = rail_side()
    points[40] = NAN  # a missing point, nan in both
    text = scan_texts(points)[layout]
    got = railmeas.read_scan_csv(text=text, **{layout: True})
    assert equal_with_nan(got, points)
    assert equal_with_nan(railmeas.read_scan_csv(text=scan_texts(points)["rows"]), got)
    # The tool reads the same file the same: the same wear, to the bit.
    path = tmp_path / "scan.csv"
    path.write_text(text)
    assert equal_with_nan(railmeas.read_scan_csv(path, **{layout: True}), points)
    tool("wear", "--side", "right", "--" + layout, "--format", "hdf5", path)
    import h5py

    with h5py.File(tmp_path / "scan_wear.h5", "r") as f:
        assert f["results/maximum_wear"][()] == railmeas.wear(got, "right")["maximum_wear"]


@pytest.mark.parametrize(
    "text,layout,message",
    [
        ("0.03 0.2\n0.02\n", "interleaved", "holds 3 values, an odd number; every point needs a y and a z value"),
        ("0.03,nan 0.02,0.21\n", "interleaved", "point 1 has a y but no z value; a missing point is nan in both"),
        ("nan 0.02\n0.2 0.21\n", "blocks", "point 1 has a z but no y value; a missing point is nan in both"),
        ("0.03 0.2\n0.02 high\n", "blocks", 'line 2: "high" is not a number; the file must hold numbers only'),
        ("\n", "interleaved", "holds no points"),
    ],
)
def test_scan_layouts_refuse_as_the_tool_does(tmp_path, layout, text, message):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(ValueError) as refused:
        railmeas.read_scan_csv(path, **{layout: True})
    assert str(refused.value) == f"{path}: {message}"
    import subprocess, os

    done = subprocess.run([os.environ["RAILMEAS_EXE"], "wear", "--side", "right", "--" + layout, str(path)],
                          capture_output=True, text=True)
    assert done.returncode == 1 and f"railmeas: error: {path}: {message}" in done.stderr


@pytest.mark.parametrize(
    "options,error,message",
    [
        ({"interleaved": True, "blocks": True}, ValueError, "^interleaved and blocks exclude each other"),
        ({"blocks": True, "columns": [1, 2]}, ValueError, "^columns: applies to y,z rows only"),
        ({"interleaved": True, "delimiter": ";"}, ValueError, "^delimiter: applies to y,z rows only"),
        ({"interleaved": 1}, TypeError, "^interleaved: must be True or False"),
    ],
)
def test_scan_layout_choices_that_do_not_fit(options, error, message):
    with pytest.raises(error, match=message):
        railmeas.read_scan_csv(text="0 0.2\n", **options)
