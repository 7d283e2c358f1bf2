#!/usr/bin/env python3
"""Filters the example recordings, measures the example profile and a power-rail
side, and draws all three with matplotlib.

    process_examples.py DATA_DIR [OUTPUT_DIR]

DATA_DIR holds Signal_YCat.dat, Signal_ZCat.dat and Profile.csv, as
railmeas-examplegen writes them (tools/run-example.sh puts them into
build/example-run). The pictures go to OUTPUT_DIR (DATA_DIR by default):
channels.png, distances.png, wear.png.
"""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import railmeas  # noqa: E402


def draw_channels(data, out):
    stagger = railmeas.read_signal_file(data / "Signal_YCat.dat")  # read into memory
    height = railmeas.read_signal_file(data / "Signal_ZCat.dat")
    stagger_filtered, turning_points = railmeas.filter_stagger(stagger)
    height_filtered = railmeas.filter_height(height)
    shown = slice(0, 6000)
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(10, 6), sharex=True)
    top.plot(np.arange(len(stagger))[shown], stagger[shown], ".", ms=1.5, color="0.6", label="recorded")
    top.plot(np.arange(len(stagger))[shown], stagger_filtered[shown], color="C0", label="filtered")
    if turning_points is not None and len(turning_points):
        inside = turning_points[turning_points["index"] < shown.stop]
        top.plot(inside["index"], inside["value"], "D", ms=5, mfc="none", mec="C3", label="turning points")
    top.set_ylabel("stagger [mm]")
    top.set_ylim(-600, 600)
    top.legend(loc="upper right")
    bottom.plot(np.arange(len(height))[shown], height[shown], ".", ms=1.5, color="0.6", label="recorded")
    bottom.plot(np.arange(len(height))[shown], height_filtered[shown], color="C1", label="filtered")
    bottom.set_ylabel("wire height [mm]")
    bottom.set_xlabel("sample")
    low, high = np.nanmin(height_filtered[shown]), np.nanmax(height_filtered[shown])
    bottom.set_ylim(low - 0.5 * (high - low), high + 0.5 * (high - low))
    bottom.legend(loc="upper right")
    fig.suptitle(f"Example recordings: first {shown.stop} of {len(stagger)} samples")
    fig.tight_layout()
    fig.savefig(out / "channels.png", dpi=100)
    plt.close(fig)
    print(f"stagger: {len(stagger)} samples, {np.isnan(stagger_filtered).sum()} without a value after filtering")
    print(f"height: {len(height)} samples, mean {np.nanmean(height_filtered):.1f} mm")


def draw_distances(data, out):
    reference = railmeas.segment(railmeas.read_profile_csv(data / "Profile.csv"))
    # The measured circle of the self-test program: centre (0, 2.4), radius 1.8.
    a = 2 * np.pi * np.arange(2000) / 2000
    points = np.c_[1.8 * np.cos(a), 2.4 + 1.8 * np.sin(a)]
    distances, extremes = railmeas.distances(reference, points, center=(0.0, 1.0))
    fig, ax = plt.subplots(figsize=(7, 6))
    ax.plot(reference[:, 0], reference[:, 1], color="k", lw=1.5, label="reference (segmented)")
    shown = ax.scatter(points[:, 0], points[:, 1], c=distances, s=4, cmap="coolwarm", label="measured")
    ax.plot(extremes["smallest_x"], extremes["smallest_y"], "s", mfc="none", mec="C2", ms=10,
            label=f"smallest {extremes['smallest']:.4g}")
    ax.plot(extremes["largest_x"], extremes["largest_y"], "o", mfc="none", mec="C3", ms=10,
            label=f"largest {extremes['largest']:.4g}")
    fig.colorbar(shown, ax=ax, label="signed distance (profile units)")
    ax.set_aspect("equal")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.legend(loc="lower right", fontsize=8)
    ax.set_title("Signed distances from the reference profile")
    fig.tight_layout()
    fig.savefig(out / "distances.png", dpi=100)
    plt.close(fig)
    print(f"distances: {len(points)} points, from {extremes['smallest']:.4g} to {extremes['largest']:.4g}")


def rail_side():
    """A right power-rail side in metres (y, z): foot, a face tilted by 0.001
    over 0.12 with a 0.4 mm wear bump at z 0.26, top."""
    k = 0.001 / 0.12
    rows = [(0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i)) for i in range(31)]
    for i in range(1, 151):
        z = 0.2 + 0.001 * i
        y = k * (z - 0.2) + (0.0004 * np.sin((z - 0.25) / 0.02 * np.pi) if 0.25 < z < 0.27 else 0.0)
        rows.append((y, z))
    rows += [(k * 0.15 + 0.001 * i, 0.35) for i in range(1, 31)]
    return np.array(rows)


def draw_wear(out):
    scan = rail_side()
    w = railmeas.wear(scan, "right")
    mm = 1000.0
    fig, (ax, dev) = plt.subplots(1, 2, figsize=(10, 7), sharey=True, gridspec_kw={"width_ratios": [3, 2]})
    ax.plot(scan[:, 0] * mm, scan[:, 1] * mm, ".-", ms=2, lw=0.8, color="0.4", label="scan")
    ax.plot([w["face_line_bottom_y"] * mm, w["face_line_top_y"] * mm],
            [w["face_line_bottom_z"] * mm, w["face_line_top_z"] * mm], color="C0", lw=2, label="face line")
    ax.plot(w["edge_point_y"] * mm, w["edge_point_z"] * mm, "s", mfc="none", mec="C2", ms=10, label="edge point")
    ax.plot(w["face_top_y"] * mm, w["face_top_z"] * mm, "^", color="C1", label="face top")
    ax.plot(w["maximum_wear_y"] * mm, w["maximum_wear_z"] * mm, "o", color="C3",
            label=f"maximum wear {w['maximum_wear'] * mm:.3g} mm")
    ax.set_xlabel("y [mm]")
    ax.set_ylabel("z [mm]")
    ax.set_xlim(-5, 35)
    ax.legend(loc="lower right", fontsize=8)
    ax.set_title(f"Right rail side: face tilt {w['face_tilt'] * mm:.3g} mm over {w['face_tilt_height'] * mm:.0f} mm",
                 fontsize=10)
    # The deviation from the face line is what the eye cannot see on the scan.
    dev.plot(w["deviations"] * mm, scan[:, 1] * mm, ".-", ms=2, lw=0.8, color="C3")
    dev.axvline(0.0, color="C0", lw=1)
    dev.set_xlabel("deviation from the face line [mm] (negative: worn)")
    dev.set_title("Deviation per scan point", fontsize=10)
    fig.tight_layout()
    fig.savefig(out / "wear.png", dpi=100)
    plt.close(fig)
    print(f"wear: maximum {w['maximum_wear'] * mm:.4g} mm at z {w['maximum_wear_z'] * mm:.4g} mm, "
          f"centre {w['centre_wear'] * mm:.4g} mm, face tilt {w['face_tilt'] * mm:.4g} mm")


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    data = Path(argv[1])
    out = Path(argv[2]) if len(argv) == 3 else data
    out.mkdir(parents=True, exist_ok=True)
    print(f"railmeas {railmeas.__version__}")
    draw_channels(data, out)
    draw_distances(data, out)
    draw_wear(out)
    print(f"pictures written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
