"""compare(): two runs' supports and findings frames compared as the tool compares their files."""

import numpy as np
import pandas as pd
import pytest

import railmeas

PLAN = "0123456789abcdef"


def night(seed, moved=(), falling=False):
    """A run's supports and findings frames along a plan of 40 supports: a few
    unseen, missing and extra rows, heights, and findings of three kinds."""
    rng = np.random.default_rng(seed)
    rows = []
    for i in range(40):
        km = 12.0 + 0.05 * i
        status = rng.choice(["matched"] * 8 + ["unseen", "missing"])
        stagger = (200.0 if i % 2 else -200.0) + rng.normal(0, 3) + (50.0 if i in moved else 0.0)
        height = 5300 + rng.normal(0, 5)
        measured = status == "matched"
        rows.append(
            {
                "km": km,
                "stagger": np.float32(stagger) if measured else np.nan,
                "support": f"12/{i + 1}",
                "status": status,
                "height": round(height, 2) if measured else np.nan,
                "line_plan": PLAN,
            }
        )
        if i == 7:
            rows.append({"km": km + 0.01, "stagger": 15.0, "support": np.nan, "status": "extra", "line_plan": PLAN})
    supports = pd.DataFrame(rows)
    if falling:
        supports = supports.iloc[::-1].reset_index(drop=True)
    kinds = rng.choice(["stagger", "dropout", "span"], size=25)
    starts = 12.0 + rng.uniform(0, 2, size=25).round(4)
    lengths = rng.uniform(0, 0.02, size=25).round(4)
    findings = pd.DataFrame(
        {
            "kind": kinds,
            "first_sample": np.arange(25) * 10,
            "last_sample": np.arange(25) * 10 + 3,
            "start_km": starts,
            "end_km": starts + lengths,
            "length_m": lengths * 1000,
            "peak": np.where(kinds == "dropout", np.nan, 310.5),
            "peak_km": starts,
            "limit": 300.0,
            "unit": "mm",
            "support_before": "12/1",
            "support_after": "12/2",
        }
    )
    return supports, findings


def read(path):
    return pd.read_csv(
        path, dtype={"support": str, "support_before": str, "support_after": str}, float_precision="round_trip"
    )


def test_the_tool_and_python_give_the_same_rows(tool, tmp_path):
    frames = {"n1": night(1), "n2": night(2, moved=(3, 20), falling=True)}
    for folder, (supports, findings) in frames.items():
        (tmp_path / folder).mkdir()
        supports.to_csv(tmp_path / folder / "r_YCat_supports.csv", index=False)
        findings.to_csv(tmp_path / folder / "r_YCat_findings.csv", index=False)
    tool("compare", tmp_path / "n1", tmp_path / "n2", "-o", tmp_path / "out", "--stagger-change-limit", "30",
         "--height-change-limit", "12", "--digits", "exact")
    got = railmeas.compare(
        read(tmp_path / "n1" / "r_YCat_supports.csv"),
        read(tmp_path / "n2" / "r_YCat_supports.csv"),
        earlier_findings=read(tmp_path / "n1" / "r_YCat_findings.csv"),
        later_findings=read(tmp_path / "n2" / "r_YCat_findings.csv"),
        stagger_change_limit=30,
        height_change_limit=12,
    )
    changes = read(tmp_path / "out" / "r_YCat_changes.csv")
    assert list(got.changes.columns) == list(changes.columns) == list(railmeas.CHANGES_COLUMNS)
    pd.testing.assert_frame_equal(got.changes, changes, check_dtype=False)
    # Against the km of the later run, each support once.
    assert got.changes["km"].is_monotonic_decreasing and got.changes["support"].is_unique
    assert set(got.changes["status"]) == {"both", "earlier only", "later only"}

    compared = read(tmp_path / "out" / "r_YCat_findings_compared.csv")
    assert list(got.findings.columns) == list(compared.columns)
    pd.testing.assert_frame_equal(
        got.findings.astype(str).replace({"nan": "", "None": ""}),
        compared.astype(str).replace({"nan": ""}),
    )
    moved = got.findings[got.findings["kind"] == "stagger_change"]
    both = got.changes[got.changes["status"] == "both"]
    assert set(moved["support_before"]) == set(both.loc[both["stagger_change"].abs() > 30, "support"])
    assert set(got.findings["change"]) >= {"new", "gone", "still", "changed"}


def test_refusals_name_what_is_wrong():
    supports, findings = night(1)
    other = supports.assign(line_plan="ffffffffffffffff")
    with pytest.raises(ValueError, match="different line plans"):
        railmeas.compare(supports, other)
    with pytest.raises(ValueError, match="earlier supports were made without a line plan"):
        railmeas.compare(supports.drop(columns=["support"]), supports)
    with pytest.raises(ValueError, match="findings of both runs or of neither"):
        railmeas.compare(supports, supports, earlier_findings=findings)
    with pytest.raises(ValueError, match="stagger_change_limit must be a finite change of 0 or more"):
        railmeas.compare(supports, supports, stagger_change_limit=-1)
    twice = pd.concat([supports, supports.iloc[[0]]], ignore_index=True)
    with pytest.raises(ValueError, match="names the support '12/1' twice"):
        railmeas.compare(supports, twice)


def test_no_findings_frames_still_gives_the_changes_beyond_the_limit():
    earlier, _ = night(3)
    earlier.loc[earlier["support"] == "12/5", ["status", "stagger"]] = ["matched", 200.0]
    later = earlier.copy()
    later.loc[later["support"] == "12/5", "stagger"] += 40
    got = railmeas.compare(earlier, later, stagger_change_limit=30)
    assert got.findings["kind"].tolist() == ["stagger_change"]
    row = got.findings.iloc[0]
    assert (row["change"], row["run"], row["support_before"], row["support_after"]) == ("changed", "both", "12/5", "12/6")
    assert row["peak"] == 40
    assert (got.changes["status"] == "both").all()
