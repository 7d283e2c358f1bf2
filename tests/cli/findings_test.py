"""railmeas stagger/height with positions and limits, run as a process: every
row of NAME_findings.csv and NAME_supports.csv equals the runs found here
independently (plain loops) on the filtered doubles the HDF5 output of the
same call holds; summaries count them and merge-summaries adds them up; bad
positions or limits stop the call with exit 2 before anything is written.

Run by ctest: RAILMEAS_EXE names the program.
"""
import csv
import json
import math
import os
import struct
import subprocess
import tempfile
import unittest

import h5py

EXE = os.environ["RAILMEAS_EXE"]
NAN = float("nan")
COLUMNS = "kind,first_sample,last_sample,start_km,end_km,length_m,peak,peak_km,limit,unit".split(",")


def run(folder, *args, expect=0):
    done = subprocess.run([EXE, *args], cwd=folder, capture_output=True, text=True)
    if done.returncode != expect:
        raise AssertionError("railmeas %s: exit %d\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def number(cell):
    return NAN if cell == "" else float(cell)


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def file_rows(path):
    with open(path) as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


# ---------------------------------------------------------------- the twin

def runs(flags):
    """(first, last) of every maximal run of true flags."""
    out, start = [], None
    for i, flag in enumerate(flags + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            out.append((start, i - 1))
            start = None
    return out


def extent(km, spacing, a, b):
    """The metres samples a..b stand for: N spacings, or half-way to each
    neighbour of per-sample positions (half the one neighbour's spacing at
    the ends)."""
    if spacing:
        return (b - a + 1) * spacing
    n = len(km)
    start = km[0] - (km[1] - km[0]) / 2 if a == 0 else (km[a - 1] + km[a]) / 2
    end = km[n - 1] + (km[n - 1] - km[n - 2]) / 2 if b == n - 1 else (km[b] + km[b + 1]) / 2
    return abs(end - start) * 1000


def mm(metres):
    return round(metres * 1000) / 1000


def twin_findings(v, raw, valid, km, limits, spacing=None, unit="mm"):
    """The findings of filtered values v (NaN: no value) of the raw samples
    raw (measured where present and within valid = (low, high)) with
    positions km (a list, or None; spacing when they are evenly spaced) as
    tuples in the file's column order, the numbers exact."""
    n = len(v)
    measured = [valid[0] <= x <= valid[1] for x in raw]
    present = [m and not math.isnan(x) for m, x in zip(measured, v)]
    at = (lambda i: km[i]) if km else (lambda i: NAN)
    rows = []
    # With positions a value run goes on over a stretch not measured shorter
    # than the dropout length.
    short_gap = [False] * n
    if km:
        for a, b in runs([not m for m in measured]):
            if mm(extent(km, spacing, a, b)) < limits.get("dropout", 5.0):
                for i in range(a, b + 1):
                    short_gap[i] = True

    def add(kind, flags, value, beyond, limit, row_unit, last_of=lambda b: b):
        core = flags
        if kind in ("stagger", "height_low", "height_high"):
            flags = [f or g for f, g in zip(flags, short_gap)]
        for a, b in runs(flags):
            while a <= b and not core[a]:
                a += 1
            while b > a and not core[b]:
                b -= 1
            if a > b or not core[a]:
                continue
            peak_at = a
            for i in range(a, b + 1):
                if core[i] and beyond[i] > beyond[peak_at]:
                    peak_at = i
            last = last_of(b)
            length = extent(km, spacing, a, last) if km else NAN
            if kind == "dropout":
                if not mm(length) >= limit:
                    continue
                rows.append((kind, a, last, at(a), at(last), length, NAN, NAN, limit, row_unit))
            else:
                rows.append((kind, a, last, at(a), at(last), length, value[peak_at], at(peak_at), limit, row_unit))

    if "stagger" in limits:
        L = limits["stagger"]
        add("stagger", [p and abs(x) > L for p, x in zip(present, v)], v, [abs(x) for x in v], L, unit)
    if "height_min" in limits:
        A = limits["height_min"]
        add("height_low", [p and x < A for p, x in zip(present, v)], v, [-x for x in v], A, unit)
    if "height_max" in limits:
        B = limits["height_max"]
        add("height_high", [p and x > B for p, x in zip(present, v)], v, v, B, unit)
    if "gradient" in limits:
        G, base = limits["gradient"]
        slope = [NAN] * n
        flags = [False] * n
        partner = [None] * n
        for i in range(n):
            if spacing:
                j = i + round(base / spacing)
                j = j if j < n else None
            else:
                j = next((k for k in range(i + 1, n) if abs(km[k] - km[i]) * 1000 >= base), None)
            if j is None:
                continue
            partner[i] = j
            distance = (j - i) * spacing if spacing else abs(km[j] - km[i]) * 1000
            s = (v[j] - v[i]) / distance
            if present[i] and present[j] and abs(s) > G:
                flags[i] = True
                slope[i] = s
        add("gradient", flags, slope, [abs(s) if not math.isnan(s) else -1 for s in slope], G, unit + "/m",
            last_of=lambda b: partner[b])
    if "dropout" in limits:
        add("dropout", [not m for m in measured], v, [0] * n, limits["dropout"], "m")
    return rows


def twin_supports(points, raw, valid, km, spacing, span_limit, dropout_length):
    """Supports (km, stagger, side, span_m, unmeasured_m, turning_point) and
    span findings from turning points (index, value)."""
    unmeasured = [not (valid[0] <= x <= valid[1]) for x in raw]
    dropouts = [(a, b) for a, b in runs(unmeasured) if mm(extent(km, spacing, a, b)) >= dropout_length]
    edge = [any(a - 1 <= index <= b + 1 for a, b in dropouts) for index, _ in points]
    supports, spans = [], []
    for k, (index, value) in enumerate(points):
        span = unseen = NAN
        side = "left" if value < 0 else "right" if value > 0 else "centre"
        if k > 0:
            previous = points[k - 1][0]
            span = (index - previous) * spacing
            unseen = sum(spacing for i in range(previous + 1, index + 1) if unmeasured[i])
            hidden = any(a <= index and b >= previous for a, b in dropouts)
            if mm(span) > span_limit and not hidden and not edge[k] and not edge[k - 1]:
                spans.append(("span", previous, index, km[previous], km[index], span, span, km[index], span_limit,
                              "m"))
        supports.append((km[index], value, side, span, unseen, "dropout_edge" if edge[k] else "support"))
    return supports, spans


def as_written(cell, value, kind=None, column=None):
    """Whether a cell of the findings or supports file is value as people
    read it: km to the millimetre (at most 6 decimals), lengths to the
    millimetre, a value peak as a float32 sample reads, a gradient in six
    significant digits, the limit as given."""
    if cell == "" or math.isnan(value):
        return cell == "" and math.isnan(value)
    got = float(cell)
    decimals = len(cell.split(".")[1]) if "." in cell else 0
    if column == "km":
        return decimals <= 6 and abs(got - value) <= 5e-7 + 1e-12
    if column == "m":
        return decimals <= 3 and abs(got - value) <= 5e-4 + 1e-9
    if column == "sample":
        return struct.unpack("f", struct.pack("f", got)) == struct.unpack("f", struct.pack("f", value)) and len(
            cell.replace("-", "").replace(".", "").lstrip("0")) <= 9
    if column == "computed":
        return cell == "%.6g" % value
    return got == value


def finding_columns(kind):
    """How each number column of a finding row is written."""
    peak = {"gradient": "computed", "dropout": "m", "span": "m"}.get(kind, "sample")
    return ["km", "km", "m", peak, "km", None]


def ordered(rows):
    kinds = ["stagger", "height_low", "height_high", "gradient", "dropout", "span"]
    return sorted(rows, key=lambda r: (r[1], kinds.index(r[0])))


# ---------------------------------------------------------------- tests

class Findings(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_lines(self, name, values):
        with open(self.path(name), "w") as f:
            f.write("".join("%r\n" % x for x in values))

    def assert_rows(self, path, expected):
        header, rows = file_rows(path)
        self.assertEqual(header, COLUMNS)
        self.assertEqual(len(rows), len(expected), path)
        for got, want in zip(rows, expected):
            self.assertEqual((got[0], int(got[1]), int(got[2]), got[9]), (want[0], want[1], want[2], want[9]), got)
            for cell, value, column in zip(got[3:9], want[3:9], finding_columns(want[0])):
                self.assertTrue(as_written(cell, value, column=column), (got, want))

    def stagger_recording(self):
        # A zigzag between the supports, an exceedance at each turn, spikes
        # the filters keep out, and missing stretches of 3 and 30 samples (the
        # second over the support at sample 1460).
        # Supports 200 samples (50 m) apart, one pair 260 apart.
        v = []
        side = 1.0
        for half in [200, 200, 260, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200]:
            for k in range(half):
                v.append(side * 320.0 * (1 - 2 * k / half))
            side = -side
        v = [x + (7.5 if i % 37 == 0 else 0.0) for i, x in enumerate(v)]
        for i in list(range(700, 703)) + list(range(1450, 1480)):
            v[i] = NAN
        self.write_lines("zig.txt", v)
        return v

    def test_stagger_rows_equal_the_twin_on_the_filtered_doubles(self):
        raw = self.stagger_recording()
        args = ["stagger", "--sample-spacing", "0.25", "--start-km", "41.2", "--decreasing-km", "--stagger-limit",
                "300", "--span-limit", "55", "--dropout-length", "0.5", "zig.txt"]
        line = run(self.folder, *args).stdout
        run(self.folder, *args, "--format", "hdf5")
        with h5py.File(self.path("zig_stagger.h5")) as f:
            filtered = list(f["filtered"][:])
            km = list(f["km"][:])
            points = list(zip(f["turning_points/index"][:], f["turning_points/value"][:]))
            # The HDF5 table is the file's, in full doubles.
            in_file = file_rows(self.path("zig_findings.csv"))[1]
            self.assertEqual(f["findings/kind"].asstr()[:].tolist(), [r[0] for r in in_file])
            self.assertEqual(f["findings/first_sample"][:].tolist(), [int(r[1]) for r in in_file])
            self.assertTrue(all(as_written(r[6], a, column=finding_columns(r[0])[3])
                                for a, r in zip(f["findings/peak"][:], in_file)))
            supports_in_file = file_rows(self.path("zig_supports.csv"))[1]
            self.assertEqual(f["supports/turning_point"].asstr()[:].tolist(), [r[5] for r in supports_in_file])
            self.assertTrue(all(as_written(r[4], a, column="m")
                                for a, r in zip(f["supports/unmeasured_m"][:], supports_in_file)))
        # The positions of the call, as the documentation gives them.
        self.assertEqual(km, [41.2 - i * 0.25 / 1000 for i in range(len(filtered))])

        valid = (-500.0, 500.0)
        expected = twin_findings(filtered, raw, valid, km, {"stagger": 300.0, "dropout": 0.5}, spacing=0.25)
        supports, spans = twin_supports([(int(i), float(x)) for i, x in points], raw, valid, km, 0.25, 55.0, 0.5)
        kinds = {r[0] for r in expected + spans}
        self.assertEqual(kinds, {"stagger", "dropout", "span"})  # the fixture shows every kind
        # A turning point at the 30-sample gap's edge is no support.
        self.assertIn("dropout_edge", [s[5] for s in supports])
        self.assert_rows(self.path("zig_findings.csv"), ordered(expected + spans))

        header, rows = file_rows(self.path("zig_supports.csv"))
        self.assertEqual(header, ["km", "stagger", "side", "span_m", "unmeasured_m", "turning_point"])
        self.assertEqual(len(rows), len(supports))
        for got, want in zip(rows, supports):
            self.assertEqual((got[2], got[5]), (want[2], want[5]))
            for cell, value, column in zip([got[0], got[1], got[3], got[4]], [want[0], want[1], want[3], want[4]],
                                           ["km", "sample", "m", "m"]):
                self.assertTrue(as_written(cell, value, column=column), (got, want))

        # The turning points gain their km; the printed line counts the findings.
        header, rows = file_rows(self.path("zig_turningpoints.csv"))
        self.assertEqual(header, ["index", "value", "km"])
        self.assertEqual([float(r[2]) for r in rows], [km[int(r[0])] for r in rows])
        counts = {k: sum(r[0] == k for r in expected + spans) for k in ("stagger", "dropout", "span")}
        self.assertIn("; findings: %(stagger)d stagger, %(dropout)d dropout, %(span)d span" % counts, line)

    def test_height_with_an_odometer_file_and_gradients(self):
        v, km = [], []
        position = 7.0
        for i in range(1200):
            v.append(5400.0 + (300.0 if 400 <= i < 420 else 0.0) - (260.0 if 800 <= i < 805 else 0.0)
                     + (i % 50) * 0.5)
            km.append(position)
            position -= (i % 3) * 0.0001  # a standing start, then uneven steps against the km
        for i in range(600, 690):
            v[i] = NAN
        self.write_lines("wire.txt", v)
        self.write_lines("odometer.txt", km)
        args = ["height", "--positions", "odometer.txt", "--height-min", "5200", "--height-max", "5650",
                "--gradient-limit", "20", "--gradient-base", "1", "--median-window", "1", "--average-window", "1",
                "wire.txt"]
        run(self.folder, *args)
        run(self.folder, *args, "--format", "hdf5", "--summary", "s.json")
        with h5py.File(self.path("wire_height.h5")) as f:
            filtered = list(f["filtered"][:])
            self.assertEqual(list(f["km"][:]), km)
        expected = twin_findings(filtered, v, (4000.0, 8000.0), km,
                                 {"height_min": 5200.0, "height_max": 5650.0, "gradient": (20.0, 1.0), "dropout": 5.0})
        self.assertEqual({r[0] for r in expected}, {"height_low", "height_high", "gradient", "dropout"})
        self.assert_rows(self.path("wire_findings.csv"), ordered(expected))
        self.assertFalse(os.path.exists(self.path("wire_supports.csv")))  # supports are the stagger's

        with open(self.path("s.json")) as f:
            row = json.load(f)[0]
        for kind in ("height_low", "height_high", "gradient", "dropout"):
            self.assertEqual(row["findings_" + kind], sum(r[0] == kind for r in expected))
        # The channel's computed numbers in six significant digits, more with --digits.
        for name in ("minimum", "maximum", "mean"):
            self.assertEqual(row[name], float("%.6g" % row[name]), name)
        run(self.folder, *args, "--digits", "exact", "--summary", "exact.json", "--output-dir", "exact")
        with open(self.path("exact.json")) as f:
            exact = json.load(f)[0]
        self.assertEqual(exact["mean"], sum(x for x in filtered if not math.isnan(x)) /
                         sum(1 for x in filtered if not math.isnan(x)))
        self.assertEqual(float("%.6g" % exact["mean"]), row["mean"])

        # --with-km: km,value rows; the values as the plain filtered file has them.
        run(self.folder, *args, "--with-km", "--output-dir", "km")
        with open(self.path("km/wire_height_filtered.csv")) as f:
            rows = [line.rstrip("\n").split(",") for line in f]
        with open(self.path("wire_height_filtered.csv")) as f:
            plain = f.read().splitlines()
        self.assertEqual([r[1] for r in rows], plain)
        self.assertTrue(all(as_written(r[0], x, column="km") for r, x in zip(rows, km)))
        # On standard output the same rows, and no findings: they have no file there.
        done = run(self.folder, "height", "--positions", "odometer.txt", "--with-km", "--median-window", "1",
                   "--average-window", "1", "--stdout", "wire.txt")
        self.assertEqual(done.stdout.splitlines(), [",".join(r) for r in rows])
        self.assertNotIn("findings", done.stderr)

    @unittest.skipUnless(os.environ.get("RAILMEAS_PYTHONPATH"), "the Python package is not built")
    def test_python_gives_the_files_columns_and_values(self):
        import sys
        sys.path.insert(0, os.environ["RAILMEAS_PYTHONPATH"])
        import numpy as np
        import pandas as pd
        import railmeas

        raw = self.stagger_recording()
        args = ["--sample-spacing", "0.25", "--start-km", "41.2", "--stagger-limit", "300", "--span-limit", "55",
                "zig.txt"]
        run(self.folder, "stagger", *args)
        samples = np.array(raw)
        filtered, points = railmeas.filter_stagger(samples)
        frame, supports = railmeas.findings(filtered, raw=samples, channel="stagger", turning_points=points,
                                            sample_spacing=0.25, start_km=41.2, stagger_limit=300, span_limit=55)
        pd.testing.assert_frame_equal(frame, pd.read_csv(self.path("zig_findings.csv")), check_dtype=False)
        written = pd.read_csv(self.path("zig_supports.csv"))
        pd.testing.assert_frame_equal(supports.reset_index(drop=True), written, check_dtype=False)

    def test_a_recording_mostly_out_of_range_fails_unless_allowed(self):
        # Every sample shifted by a byte, as from a header of another size:
        # the floats read are garbage, most of them far out of range.
        v = [300.0 * math.sin(i / 40.0) for i in range(4000)]
        packed = struct.pack("<%df" % len(v), *v)
        with open(self.path("shifted.dat"), "wb") as f:
            f.write(b"\0" * 8192 + packed[1:] + b"\0")
        done = run(self.folder, "stagger", "--sample-spacing", "0.25", "shifted.dat", "--output-dir", "out", expect=1)
        self.assertRegex(done.stderr, r"shifted.dat: \d+ of its 4000 samples \(\d+%\) lie outside -500..500, more "
                                      r"than a quarter: was it read right\? Likely causes: a header of another size")
        self.assertIn("--allow-out-of-range", done.stderr)
        self.assertFalse(os.path.exists(self.path("out/shifted_findings.csv")))
        run(self.folder, "stagger", "--sample-spacing", "0.25", "--allow-out-of-range", "shifted.dat",
            "--output-dir", "out")
        self.assertTrue(os.path.exists(self.path("out/shifted_findings.csv")))
        # A quarter exactly is still taken.
        self.write_lines("quarter.txt", [900.0 if i % 4 == 0 else 10.0 for i in range(400)])
        run(self.folder, "stagger", "quarter.txt", "--output-dir", "out")

    def test_limits_without_positions_and_the_merged_counts(self):
        self.stagger_recording()
        for share in ("0/2", "1/2"):
            run(self.folder, "stagger", "--stagger-limit", "300", "--shard", share, "--summary",
                "share%s.csv" % share[0], "zig.txt", "zig.txt", "--output-dir", "out" + share[0])
        # The one input went to the first share; km columns are empty without positions.
        header, rows = file_rows(self.path("out0/zig_findings.csv"))
        self.assertTrue(rows and all(r[3:6] == ["", "", ""] and r[7] == "" and r[0] == "stagger" for r in rows))
        merged = run(self.folder, "merge-summaries", "--output", "all.csv", "share0.csv", "share1.csv").stdout
        self.assertIn("; findings: %d stagger" % len(rows), merged)
        self.assertFalse(os.path.exists(self.path("out0/zig_supports.csv")))

    def test_bad_positions_and_limits_stop_before_anything_is_written(self):
        self.write_lines("wire.txt", [5400.0] * 10)
        self.write_lines("odometer.txt", [1.0 + i * 0.001 for i in range(10)])
        self.write_lines("short.txt", [1.0 + i * 0.001 for i in range(9)])
        self.write_lines("back.txt", [1.0, 1.001, 1.002, 1.0015, 1.003, 1.004, 1.005, 1.006, 1.007, 1.008])
        self.write_lines("gap.txt", [1.0, 1.001, NAN, 1.003, 1.004, 1.005, 1.006, 1.007, 1.008, 1.009])
        cases = [
            (["--sample-spacing", "0"], "--sample-spacing"),
            (["--sample-spacing", "-0.25"], "--sample-spacing"),
            (["--sample-spacing", "nan"], "--sample-spacing"),
            (["--sample-spacing", "inf"], "--sample-spacing"),
            (["--positions", "short.txt"], "--positions short.txt"),
            (["--positions", "back.txt"], "--positions back.txt"),
            (["--positions", "gap.txt"], "--positions gap.txt"),
            (["--height-min", "6000", "--height-max", "5000"], "--height-min"),
            (["--height-max", "-1"], "--height-max"),
            (["--sample-spacing", "1", "--dropout-length", "-5"], "--dropout-length"),
            (["--gradient-limit", "2", "--sample-spacing", "1"], "--gradient-base"),
            (["--dropout-length", "5"], "--dropout-length"),
            (["--with-km"], "--with-km"),
            # A positions file beside a spacing, start or direction would drop one of them.
            (["--positions", "odometer.txt", "--sample-spacing", "0.25"], "--sample-spacing"),
            (["--positions", "odometer.txt", "--start-km", "3"], "--start-km"),
            (["--positions", "odometer.txt", "--decreasing-km"], "--decreasing-km"),
            # km that are not finite or cannot tell neighbouring samples apart.
            (["--sample-spacing", "1e308"], "wire.txt: --sample-spacing: 1e+308 m places sample"),
            (["--sample-spacing", "0.0005"], "--sample-spacing: must be at least 0.001 m"),
            (["--sample-spacing", "0.25", "--start-km", "1e300"], "wire.txt: --start-km: 1e+300 km is too far out"),
        ]
        for options, named in cases:
            with self.subTest(options=options):
                done = run(self.folder, "height", *options, "wire.txt", "--output-dir", "never", expect=2)
                self.assertIn(named, done.stderr)
                self.assertFalse(os.path.exists(self.path("never")))
        done = run(self.folder, "stagger", "--span-limit", "-1", "--sample-spacing", "1", "wire.txt", expect=2)
        self.assertIn("--span-limit", done.stderr)


if __name__ == "__main__":
    unittest.main()
