"""railmeas --format hdf5, read back with h5py: the arrays are those of the
text outputs (which are the library's results), every array names its unit,
and the files say where they came from and with which parameters.

Run by ctest: RAILMEAS_EXE names the program.
"""
import math
import os
import struct
import subprocess
import tempfile
import unittest

import h5py

EXE = os.environ["RAILMEAS_EXE"]


def run(folder, *args):
    done = subprocess.run([EXE, *args], cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("railmeas %s: exit %d\n%s" % (" ".join(args), done.returncode, done.stderr))
    return done.stdout


def text_values(path, columns=1):
    """The values of a text output, as the text has them."""
    with open(path) as f:
        rows = [line.split(",") for line in f.read().splitlines()]
    return [row if columns > 1 else row[0] for row in rows]


def as_text(value):
    # The library's value text: six significant digits, "nan" for a gap.
    return "nan" if math.isnan(value) else "%.6g" % value


class Hdf5Output(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = self.tmp.name
        self.version = run(self.folder, "--version").strip().split()[-1]

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def write_recording(self, name, samples):
        with open(self.path(name), "wb") as f:
            f.write(bytes(8192))
            f.write(struct.pack("<%df" % len(samples), *samples))

    def assert_same_values(self, array, text_path):
        expected = text_values(text_path)
        self.assertEqual(len(array), len(expected))
        self.assertEqual([as_text(float(v)) for v in array], expected)

    def assert_origin(self, f, command, source, unit):
        self.assertEqual(f.attrs["command"], command)
        self.assertEqual(f.attrs["source_file"], source)
        self.assertEqual(f.attrs["tool"], "railmeas")
        self.assertEqual(f.attrs["tool_version"], self.version)
        self.assertEqual(f.attrs["unit"], unit)

    def assert_nothing_left_over(self):
        self.assertEqual([n for n in os.listdir(self.folder) if ".part" in n], [])

    def test_line_plan_supports_and_findings_match_the_text_files(self):
        # A synthetic run along its plan (railmeas-linerun), written both ways.
        subprocess.run([os.environ["RAILMEAS_LINERUN"], "--hidden", "30", "--built-off", "12:70",
                        os.path.join(self.folder, "Run")], check=True)
        with open(self.path("Run_run.txt")) as f:
            positions = f.read().split()
        common = [*positions, "--line-plan", "Run_plan.csv", "--design-stagger-tolerance", "30"]
        run(self.folder, "stagger", *common, "Run_YCat.dat")
        run(self.folder, "stagger", *common, "--format", "hdf5", "Run_YCat.dat")
        with open(self.path("Run_YCat_supports.csv")) as f:
            supports = [line.split(",") for line in f.read().splitlines()]
        header = supports.pop(0)
        with open(self.path("Run_YCat_findings.csv")) as f:
            findings = [line.split(",") for line in f.read().splitlines()[1:]]
        with h5py.File(self.path("Run_YCat_stagger.h5")) as f:
            self.assertEqual(f.attrs["line_plan"], supports[0][header.index("line_plan")])
            self.assertEqual(f.attrs["line_plan_fits"], 1.0)
            self.assertEqual(f.attrs["match_distance"], 10.0)
            line = f["line_supports"]
            for column in ("support", "status"):
                self.assertEqual([v.decode() for v in line[column][:]], [r[header.index(column)] for r in supports])
            # Full doubles in the file, the millimetre in the text.
            self.assertEqual([round(float(v), 6) for v in line["km"][:]], [float(r[0]) for r in supports])
            self.assertEqual(line["km"].attrs["unit"], "km")
            self.assertEqual([v.decode() for v in f["findings/support_before"][:]], [r[-2] for r in findings])
            self.assertEqual([v.decode() for v in f["findings/kind"][:]], [r[0] for r in findings])
        self.assertIn("unseen", [r[header.index("status")] for r in supports])
        status, support = header.index("status"), header.index("support")
        off = [r[support] for r in supports
               if r[status] == "matched" and abs(float(r[header.index("stagger_deviation")])) > 30]
        self.assertEqual(off, ["70/13"])
        self.assertEqual([r[-2] for r in findings if r[0] == "stagger_design"], off)

    def test_stagger_holds_raw_filtered_and_turning_points(self):
        samples = []
        for i in range(2000):
            phase = i % 160
            samples.append(float(-300 + 7.5 * phase if phase < 80 else 300 - 7.5 * (phase - 80)))
        samples[333] = 900.0  # beyond the plausible range
        samples[700] = float("nan")
        self.write_recording("y.dat", samples)
        run(self.folder, "stagger", "--median-window", "5", "y.dat")  # the text outputs, to compare
        out = run(self.folder, "stagger", "--median-window", "5", "--format", "hdf5", "y.dat")
        self.assertEqual(out, "y.dat: 2000 samples filtered (1 out of range, 1 missing) -> y_stagger.h5; "
                              "filtered -300 mm to 292.5 mm, mean -0.149917 mm\n")
        with h5py.File(self.path("y_stagger.h5"), "r") as f:
            self.assert_origin(f, "stagger", "y.dat", "mm")
            self.assertEqual(f.attrs["median_window"], 5)
            self.assertEqual(f.attrs["average_window"], 10)
            self.assertEqual(f.attrs["maximum_distance"], 500)
            self.assertEqual(f.attrs["insensitivity_range"], 100)
            raw = f["raw"][:]
            self.assertEqual(raw.dtype.name, "float32")  # the recording's samples as they are
            self.assertEqual(struct.pack("<2000f", *raw), struct.pack("<2000f", *samples))
            filtered = f["filtered"][:]
            self.assert_same_values(filtered, self.path("y_stagger_filtered.csv"))
            for name in ("raw", "filtered", "turning_points/value"):
                self.assertEqual(f[name].attrs["unit"], "mm", name)
            index = list(f["turning_points/index"][:])
            kind = list(f["turning_points/kind"][:])
            value = list(f["turning_points/value"][:])
            self.assertGreaterEqual(len(index), 20)  # the zigzag turns every 80 samples
            written = text_values(self.path("y_turningpoints.csv"), columns=2)[1:]  # index,value after the header
            self.assertEqual([[str(i), as_text(v)] for i, v in zip(index, value)], written)
            self.assertTrue(all(k in (1, -1) for k in kind))
            self.assertTrue(all(a != b for a, b in zip(kind, kind[1:])))  # maxima and minima alternate
            for i, k, v in zip(index, kind, value):
                self.assertEqual(v, filtered[i])
                self.assertEqual(k > 0, v > 0)
        self.assert_nothing_left_over()

    def test_height_segment_distances_and_wear(self):
        self.write("z.txt", "".join("%.6g\n" % (5300 + 200 * math.sin(i / 40.0)) for i in range(500)))
        self.write("square.csv", "x1,y1,x2,y2\n0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n")
        self.write("m.csv", "1,-0.5\n2.5,1\n1,1\n-0.3,2.2\n")
        self.write("floor.csv", "0,0,1,0\n1,0,2,0\n3,0,4,0\n")
        rows = ["y,z"]
        k = 0.001 / 0.12
        rows += ["%.9g,%.9g" % (0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i)) for i in range(31)]
        for i in range(1, 151):
            z = 0.2 + 0.001 * i
            y = k * (z - 0.2) + (0.0004 * math.sin((z - 0.25) / 0.02 * math.pi) if 0.25 < z < 0.27 else 0)
            rows.append("%.9g,%.9g" % (y, z))
        rows += ["%.9g,%.9g" % (k * 0.15 + 0.001 * i, 0.35) for i in range(1, 31)]
        self.write("rail.csv", "\n".join(rows) + "\n")

        calls = [
            ("height", "z.txt"),
            ("segment", "square.csv"),
            ("segment", "--open", "floor.csv"),
            ("distances", "--reference", "square.csv", "--window", "4", "m.csv"),
            ("wear", "--side", "right", "--deviations", "rail.csv"),
        ]
        for call in calls:
            run(self.folder, *call)
            out = run(self.folder, *call[:1], "--format", "hdf5", *call[1:])
            self.assertIn(".h5", out)

        with h5py.File(self.path("z_height.h5"), "r") as f:
            self.assert_origin(f, "height", "z.txt", "mm")
            self.assertEqual(f.attrs["minimum_distance"], 4000)
            self.assert_same_values(f["filtered"][:], self.path("z_height_filtered.csv"))
            self.assertEqual([as_text(v) for v in f["raw"][:]], text_values(self.path("z.txt")))
            self.assertNotIn("turning_points", f)

        with h5py.File(self.path("square_segment.h5"), "r") as f:
            self.assert_origin(f, "segment", "square.csv", "m")
            points = f["points"]
            self.assertEqual(points.attrs["columns"], "x,y")
            expected = text_values(self.path("square_points.csv"), columns=2)
            self.assertEqual([[as_text(x), as_text(y)] for x, y in points[:]], expected)
            self.assertEqual(f.attrs["segmentation"], "closed")

        with h5py.File(self.path("floor_segment.h5"), "r") as f:
            self.assertEqual(f.attrs["segmentation"], "open")
            # A NaN row at the gap only, as in the CSV file.
            expected = text_values(self.path("floor_points.csv"), columns=2)
            self.assertEqual([[as_text(x), as_text(y)] for x, y in f["points"][:]], expected)
            self.assertEqual(len(expected), 6)
            self.assertEqual(expected[3], ["nan", "nan"])

        with h5py.File(self.path("m_distances.h5"), "r") as f:
            self.assert_origin(f, "distances", "m.csv", "m")
            self.assertEqual(f.attrs["reference"], "square.csv")
            self.assertEqual(f.attrs["window"], 4)
            self.assertEqual(f.attrs["reference_segmentation"], "closed")
            self.assertEqual([list(p) for p in f["points"][:]], [[1, -0.5], [2.5, 1], [1, 1], [-0.3, 2.2]])
            table = text_values(self.path("m_distances.csv"), columns=3)[1:]  # x,y,distance after the header
            self.assertEqual(list(f["distances"][:]), [float(d) for _, _, d in table])
            self.assertEqual(f["distances"].attrs["unit"], "m")
            self.assertAlmostEqual(f["results/largest"][()], 0.5)

        with h5py.File(self.path("rail_wear.h5"), "r") as f:
            self.assert_origin(f, "wear", "rail.csv", "m")
            self.assertEqual(f["right/points"].shape, (211, 2))
            deviations = text_values(self.path("rail_wear_right.csv"), columns=3)[1:]  # after the header y,z,deviation
            self.assertEqual([as_text(v) for v in f["right/deviations"][:]], [d for _, _, d in deviations])
            self.assertEqual(f["results/maximum_wear"].attrs["unit"], "m")
            self.assertAlmostEqual(f["results/maximum_wear"][()], 0.0004 / math.sqrt(1 + k * k), places=9)
        self.assert_nothing_left_over()

    def test_empty_results_are_written_with_the_findings_parameters(self):
        # A clean night: nothing beyond the limits, no dropout, and (a flat
        # wire) no turning point and so no support. Each empty table is a
        # result of its own, written with its columns; the parameters the
        # findings were looked for with are root attributes.
        zigzag = [float(-200 + 5 * (i % 80) if i % 160 < 80 else 200 - 5 * (i % 80)) for i in range(1000)]
        self.write_recording("zig_YCat.dat", zigzag)
        self.write_recording("flat_YCat.dat", [50.0] * 1000)
        self.write_recording("busy_YCat.dat", zigzag)
        self.write_recording("wire_ZCat.dat", [5300.0 + (i % 7) for i in range(1000)])
        cases = [
            # call, groups that must be there and empty, attributes
            (("stagger", "--stagger-limit", "400", "zig_YCat.dat"), "zig_YCat_stagger.h5",
             ["findings"], {"stagger_limit": 400}),
            (("stagger", "--sample-spacing", "0.25", "--start-km", "12.5", "--decreasing-km", "flat_YCat.dat"),
             "flat_YCat_stagger.h5", ["findings", "supports", "turning_points"],
             {"sample_spacing": 0.25, "start_km": 12.5, "decreasing_km": 1, "dropout_length": 5}),
            (("height", "--height-min", "5000", "--height-max", "5900", "--gradient-limit", "2",
              "--gradient-base", "10", "--sample-spacing", "1", "--dropout-length", "3", "wire_ZCat.dat"),
             "wire_ZCat_height.h5", ["findings"],
             {"height_min": 5000, "height_max": 5900, "gradient_limit": 2, "gradient_base": 10,
              "sample_spacing": 1, "start_km": 0, "decreasing_km": 0, "dropout_length": 3}),
        ]
        # Findings found: the same attributes beside a table with rows.
        cases.append((("stagger", "--stagger-limit", "150", "--sample-spacing", "0.5", "--span-limit", "30",
                       "busy_YCat.dat"), "busy_YCat_stagger.h5", [],
                      {"stagger_limit": 150, "sample_spacing": 0.5, "start_km": 0, "decreasing_km": 0,
                       "span_limit": 30, "dropout_length": 5}))
        for call, name, empty, attributes in cases:
            out = run(self.folder, call[0], "--format", "hdf5", *call[1:])
            self.assertIn(name, out, call)
            with h5py.File(self.path(name), "r") as f:
                for group in empty:
                    self.assertIn(group, f, (call, group))
                    for column in f[group]:
                        self.assertEqual(f[group][column].shape, (0,), (call, group, column))
                self.assertEqual(list(f["findings"]), sorted(
                    ["kind", "first_sample", "last_sample", "start_km", "end_km", "length_m", "peak", "peak_km",
                     "limit", "unit"]))
                for attribute, value in attributes.items():
                    self.assertEqual(f.attrs[attribute], value, (call, attribute))
                if name.startswith("busy"):
                    self.assertGreater(f["findings/kind"].shape[0], 0)
                    self.assertGreater(f["supports/km"].shape[0], 0)
                elif "supports" not in empty:
                    self.assertNotIn("supports", f, call)
        # Without positions the positions' attributes are not made up.
        with h5py.File(self.path("zig_YCat_stagger.h5"), "r") as f:
            for attribute in ("sample_spacing", "start_km", "decreasing_km", "dropout_length", "positions"):
                self.assertNotIn(attribute, f.attrs)
        # A point without a distance (a missing point) is a NaN in the file.
        self.write("square.csv", "0,0,2,0\n2,0,2,2\n2,2,0,2\n0,2,0,0\n")
        self.write("m.csv", "nan,nan\n1,-0.5\n")
        run(self.folder, "distances", "--format", "hdf5", "--reference", "square.csv", "m.csv")
        with h5py.File(self.path("m_distances.h5"), "r") as f:
            distances = f["distances"][:]
            self.assertTrue(math.isnan(distances[0]))
            self.assertEqual(distances[1], 0.5)
        # A positions file is named.
        self.write("km.txt", "".join("%.4f\n" % (3 + i / 4000) for i in range(1000)))
        run(self.folder, "height", "--format", "hdf5", "--positions", "km.txt", "--height-max", "6000",
            "wire_ZCat.dat")
        with h5py.File(self.path("wire_ZCat_height.h5"), "r") as f:
            self.assertEqual(f.attrs["positions"], "km.txt")
            self.assertNotIn("sample_spacing", f.attrs)
            self.assertEqual(f["km"][0], 3)
        self.assert_nothing_left_over()

    def test_csv_stays_the_default_and_the_two_channel_files_differ(self):
        self.write("c.txt", "".join("%d\n" % (5000 + i) for i in range(50)))
        run(self.folder, "height", "c.txt")
        self.assertEqual(sorted(os.listdir(self.folder)), ["c.txt", "c_height_filtered.csv"])
        run(self.folder, "height", "--format", "hdf5", "c.txt")
        run(self.folder, "stagger", "--format", "hdf5", "--maximum-distance", "6000", "c.txt")
        self.assertEqual(sorted(os.listdir(self.folder)), ["c.txt", "c_height.h5", "c_height_filtered.csv", "c_stagger.h5"])


if __name__ == "__main__":
    unittest.main()
