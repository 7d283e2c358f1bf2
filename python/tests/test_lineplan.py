"""The line plan from Python: findings(..., plan=...) and match_supports give
the tool's files along the plan, and a faulty plan is refused naming its line."""

import pandas as pd
import pytest

import railmeas

POSITIONS = dict(sample_spacing=0.25, start_km=12.5)


def read_tool_supports(path):
    """The tool's supports file along a plan, read as the package reads its own text."""
    return railmeas._line_supports_frame(path.read_text())


@pytest.fixture(scope="module")
def line(example_dir, tool):
    """The example line run (its stagger, height and plan) and the tool's files for it."""
    out = example_dir / "line-python"
    tool("stagger", "--sample-spacing", "0.25", "--start-km", "12.5", "--line-plan", example_dir / "Line_plan.csv",
         "--design-stagger-tolerance", "30", "--height-channel", example_dir / "Line_ZCat.dat",
         "--design-height-tolerance", "60", "--stagger-limit", "400", "--output-dir", out,
         example_dir / "Line_YCat.dat")
    raw = railmeas.read_signal_file(example_dir / "Line_YCat.dat")
    filtered, turning = railmeas.filter_stagger(raw)
    heights = railmeas.filter_height(railmeas.read_signal_file(example_dir / "Line_ZCat.dat"))
    plan = pd.read_csv(example_dir / "Line_plan.csv", dtype={"support": str, "mast": str})
    return dict(out=out, raw=raw, filtered=filtered, turning=turning, heights=heights, plan=plan)


def test_findings_along_the_plan_are_the_tools(line):
    found, supports = railmeas.findings(
        line["filtered"], raw=line["raw"], channel="stagger", turning_points=line["turning"], stagger_limit=400,
        plan=line["plan"], design_stagger_tolerance=30, heights=line["heights"], design_height_tolerance=60,
        **POSITIONS)
    tool_findings = pd.read_csv(line["out"] / "Line_YCat_findings.csv", dtype={"support_before": str,
                                "support_after": str, "unit": str}, keep_default_na=False,
                                na_values={c: [""] for c in ("start_km", "end_km", "length_m", "peak", "peak_km",
                                                             "limit")})
    pd.testing.assert_frame_equal(found, tool_findings, check_dtype=False)
    pd.testing.assert_frame_equal(supports, read_tool_supports(line["out"] / "Line_YCat_supports.csv"))
    assert supports.attrs["line_plan_fits"]
    assert list(supports.columns) == [*railmeas.LINE_SUPPORTS_COLUMNS, "mast"]
    assert set(found["kind"]) >= {"stagger", "dropout", "stagger_design"}


def test_match_supports_on_the_turning_points_agrees_with_the_tool(line):
    found, turning = railmeas.findings(line["filtered"], raw=line["raw"], channel="stagger",
                                       turning_points=line["turning"], **POSITIONS)
    gaps = [(r.start_km, r.end_km) for r in found.itertuples() if r.kind == "dropout"]
    n = len(line["raw"])
    matched = railmeas.match_supports(turning, line["plan"], unmeasured=gaps, first_km=12.5,
                                      last_km=12.5 + (n - 1) * 0.25 / 1000)
    tool = read_tool_supports(line["out"] / "Line_YCat_supports.csv")
    assert list(matched["support"]) == list(tool["support"])
    assert list(matched["status"]) == list(tool["status"])
    assert list(matched["km"]) == list(tool["km"])
    assert matched.attrs["line_plan_fits"]
    assert 0 < matched.attrs["largest_km_correction_m"] < 30

    # Another line's plan is said not to fit, not matched by force.
    other = line["plan"].copy()
    other["km"] = [12.512 + 0.047 * k + 0.011 * (k % 3) for k in range(len(other))]
    assert not railmeas.match_supports(turning, other).attrs["line_plan_fits"]


@pytest.mark.parametrize(
    "text, message",
    [
        ("support,km\n1/1,1.0\n1/2,1.1\n1/3,1.05\n", 'line 4 (support "1/3"): km 1.05 turns back'),
        ("support,km\n1/1,1.0\n1/1,1.1\n", "named twice"),
        ("name,km\n1/1,1.0\n", "no support column"),
    ],
)
def test_a_faulty_plan_is_refused_naming_its_line(line, tmp_path, text, message):
    path = tmp_path / "plan.csv"
    path.write_text(text)
    _, turning = railmeas.findings(line["filtered"], turning_points=line["turning"], **POSITIONS)
    with pytest.raises(ValueError, match="plan: .*" + message.replace("(", r"\(").replace(")", r"\)")):
        railmeas.match_supports(turning, str(path))


def test_arguments_that_cannot_work(line):
    with pytest.raises(ValueError, match="match_distance"):
        railmeas.match_supports(pd.DataFrame({"km": [1.0], "stagger": [1.0]}), line["plan"], match_distance=0)
    with pytest.raises(ValueError, match="plan: needs turning_points"):
        railmeas.findings(line["filtered"], plan=line["plan"], **POSITIONS)
    with pytest.raises(ValueError, match="design_height_tolerance: needs heights"):
        railmeas.findings(line["filtered"], turning_points=line["turning"], plan=line["plan"],
                          design_height_tolerance=50, **POSITIONS)
    with pytest.raises(TypeError, match="plan: must be a pandas DataFrame"):
        railmeas.match_supports(pd.DataFrame({"km": [1.0], "stagger": [1.0]}), 42)
