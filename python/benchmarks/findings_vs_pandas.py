#!/usr/bin/env python3
"""railmeas.findings() against a pandas twin of the same runs, in one run.

    findings_vs_pandas.py [--build DIR] [--samples N] [--rounds R]

Two filtered channels of N samples (10 M by default), 0.25 m apart: a
stagger zigzag with spikes and missing stretches (stagger limit, dropouts),
and a wire height with steps and missing stretches (height minimum and
maximum, gradient over 5 m, dropouts). The twin finds the runs with numpy
masks and pandas groupby (first, last, first index of the largest excess);
its table is checked equal to the package's before anything is timed.
Prints the median of R rounds (5 by default) of each and their ratio. The
machine may be shared: run it a few times and compare medians.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parents[2]
KIND_ORDER = {"stagger": 0, "height_low": 1, "height_high": 2, "gradient": 3, "dropout": 4}


def channels(n, seed=3):
    rng = np.random.default_rng(seed)
    i = np.arange(n)
    stagger = 300.0 * (4 * np.abs((i % 240) / 240.0 - 0.5) - 1) + rng.normal(0, 3, n)
    stagger[rng.random(n) < 0.002] += 60.0
    height = 5500.0 + 250.0 * np.sin(i / 5000.0) + rng.normal(0, 2, n)
    height[rng.random(n) < 0.0005] += 400.0
    for channel in (stagger, height):
        starts = rng.integers(0, n - 100, n // 5000)
        for s, length in zip(starts, rng.integers(1, 80, len(starts))):
            channel[s : s + length] = np.nan
    return stagger, height


def twin_runs(kind, mask, value, beyond, limit, unit, km):
    """The maximal runs of mask: first and last sample, peak at the first largest beyond."""
    m = pd.Series(mask)
    run = (m & ~m.shift(1, fill_value=False)).cumsum()[m]
    at = np.flatnonzero(mask)
    frame = pd.DataFrame({"run": run.to_numpy(), "i": at, "beyond": beyond[at]}, index=at)
    groups = frame.groupby("run", sort=True)
    first = groups["i"].min().to_numpy()
    last = groups["i"].max().to_numpy()
    peak_at = groups["beyond"].idxmax().to_numpy()
    length = np.abs(km[last] - km[first]) * 1000
    rows = pd.DataFrame(
        {
            "kind": kind,
            "first_sample": first.astype(np.int64),
            "last_sample": last.astype(np.int64),
            "start_km": km[first],
            "end_km": km[last],
            "length_m": length,
            "peak": np.nan if kind == "dropout" else value[peak_at],
            "peak_km": np.nan if kind == "dropout" else km[peak_at],
            "limit": float(limit),
            "unit": unit,
        }
    )
    return rows[rows["length_m"] >= limit] if kind == "dropout" else rows


def pandas_findings(v, spacing, stagger_limit=None, height_min=None, height_max=None,
                    gradient_limit=None, gradient_base=None, dropout_length=5.0):
    n = len(v)
    km = 0.0 + np.arange(n, dtype=np.float64) * spacing / 1000.0
    present = ~np.isnan(v)
    parts = []
    with np.errstate(invalid="ignore"):
        if stagger_limit is not None:
            a = np.abs(v)
            parts.append(twin_runs("stagger", present & (a > stagger_limit), v, a, stagger_limit, "mm", km))
        if height_min is not None:
            parts.append(twin_runs("height_low", present & (v < height_min), v, -v, height_min, "mm", km))
        if height_max is not None:
            parts.append(twin_runs("height_high", present & (v > height_max), v, v, height_max, "mm", km))
        if gradient_limit is not None:
            k = int(round(gradient_base / spacing))
            later = pd.Series(v).shift(-k).to_numpy()
            difference = later - v
            mask = np.abs(difference) > gradient_limit * gradient_base
            slope = difference / gradient_base
            parts.append(twin_runs("gradient", mask, slope, np.abs(slope), gradient_limit, "mm/m", km))
        parts.append(twin_runs("dropout", ~present, v, np.zeros(n), dropout_length, "m", km))
    table = pd.concat(parts, ignore_index=True)
    table["order"] = table["kind"].map(KIND_ORDER)
    table = table.sort_values(["first_sample", "order"], kind="stable").drop(columns="order")
    return table.reset_index(drop=True)


def median_seconds(call, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, str(Path(args.build) / "python"))
    import railmeas

    stagger, height = channels(args.samples)
    spacing = 0.25
    cases = [
        ("stagger", stagger, {"stagger_limit": 300.0}),
        ("height", height, {"height_min": 5300.0, "height_max": 5700.0, "gradient_limit": 20.0, "gradient_base": 5.0}),
    ]
    for name, channel, limits in cases:
        ours = lambda: railmeas.findings(channel, sample_spacing=spacing, **limits)
        twin = lambda: pandas_findings(channel, spacing, **limits)
        a, b = ours(), twin()
        pd.testing.assert_frame_equal(a, b, check_exact=True)
        counts = ", ".join(f"{k} {c}" for k, c in a["kind"].value_counts().sort_index().items())
        t_ours = median_seconds(ours, args.rounds)
        t_twin = median_seconds(twin, args.rounds)
        print(f"{name}: {len(channel)} samples, {len(a)} findings ({counts}); equal tables")
        print(f"  railmeas.findings {t_ours * 1000:9.1f} ms   pandas twin {t_twin * 1000:9.1f} ms   "
              f"ratio {t_twin / t_ours:6.1f}x   (medians of {args.rounds})")


if __name__ == "__main__":
    main()
