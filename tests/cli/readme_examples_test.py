"""The README's example commands, run as a new user runs them: every command
line of the README that calls build/release/railmeas, in a fresh folder
holding the example data under the names the README uses. Each must exit
as its comment says (0 unless it says "exit N") and write exactly the files
its comment names (NAME: an input's name without its extension; DIR/: every
file below that folder). The README itself says these rules, so that new
examples keep this test passing.

Run by ctest: RAILMEAS_EXE names the program, RAILMEAS_EXAMPLEGEN the
example-data generator, RAILMEAS_README the README.
"""
import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

EXE = os.environ["RAILMEAS_EXE"]
EXAMPLEGEN = os.environ["RAILMEAS_EXAMPLEGEN"]
README = os.environ["RAILMEAS_README"]
PROGRAM = "build/release/railmeas"


def example_commands(text):
    """(line number, command, comment) of each indented code line (four
    spaces) that calls the program; continuation lines ending in a
    backslash are joined, the comment is what follows the last " # "."""
    found = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        start = i + 1
        if line.startswith("    ") and re.search(r"(^|[|;&]\s*)" + re.escape(PROGRAM) + r"(\s|$)", line.strip()):
            command = line.strip()
            while command.endswith("\\") and i + 1 < len(lines):
                i += 1
                command = command[:-1].rstrip() + " " + lines[i].strip()
            comment = ""
            if " # " in command:
                command, comment = command.split(" # ", 1)
            found.append((start, command.strip(), comment.strip()))
        i += 1
    return found


FILE_TOKEN = re.compile(r"^[\w.*/-]*(NAME[\w.-]*|\.[A-Za-z0-9]+|/)$")


def named_files(comment):
    """The file names and folders a comment names, and its exit code."""
    names, code = [], 0
    exit_code = re.search(r"\bexit (\d+)\b", comment)
    if exit_code:
        code = int(exit_code.group(1))
    for token in re.split(r"[\s,]+", comment):
        token = token.strip("():;,`")
        if token and FILE_TOKEN.match(token) and (token.endswith("/") or "NAME" in token or "." in token):
            names.append(token)
    return names, code


def pattern_of(name, inputs):
    """A named file or folder as a regular expression over the paths
    (relative to the folder the command ran in) it covers; NAME stands for
    the name of one of the inputs, without its extension."""
    stem = "(" + "|".join(re.escape(i) for i in sorted(inputs)) + ")"
    body = stem.join(re.escape(p) for p in name.split("NAME"))
    if name.endswith("/"):
        return re.compile("^" + body + ".+$")
    if "/" not in name:
        return re.compile("^(.*/)?" + body + "$")  # beside an input, wherever it lies
    return re.compile("^" + body + "$")


def tree(folder):
    """Every file below folder with its size and modification time."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            info = os.stat(path)
            files[os.path.relpath(path, folder)] = (info.st_size, info.st_mtime_ns)
    return files


def rail_side_rows():
    """The right side of a power rail in metres (the main job's example scan)."""
    k = 0.001 / 0.12
    rows = [(0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i)) for i in range(31)]
    for i in range(1, 151):
        z = 0.2 + 0.001 * i
        y = k * (z - 0.2)
        if 0.25 < z < 0.27:
            y += 0.0004 * math.sin((z - 0.25) / 0.02 * math.pi)
        rows.append((y, z))
    rows += [(k * 0.15 + 0.001 * i, 0.35) for i in range(1, 31)]
    return rows


def write_rows(path, header, rows):
    with open(path, "w") as f:
        f.write(header + "\n" + "".join(",".join("%.9g" % v for v in row) + "\n" for row in rows))


class ReadmeExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        base = cls.tmp.name
        cls.data = os.path.join(base, "data")
        example = os.path.join(base, "example")
        os.makedirs(example)
        subprocess.run([EXAMPLEGEN, example], check=True, capture_output=True)
        d = cls.data
        for folder in ("rec", "nights/2027-01-01"):
            os.makedirs(os.path.join(d, folder))
            for name in ("Signal_YCat.dat", "Signal_ZCat.dat"):
                shutil.copy(os.path.join(example, name), os.path.join(d, folder, name))
        shutil.copy(os.path.join(example, "Profile.csv"), os.path.join(d, "scan.csv"))
        # Two nights' results along a line plan, as the main job makes them:
        # the plan from the example's own supports, night 2 a changed copy
        # measured with another odometer.
        tools_dir = os.path.join(os.path.dirname(os.path.abspath(README)), "tools")
        first = os.path.join(base, "first")
        subprocess.run([EXE, "stagger", "--sample-spacing", "0.06", "--start-km", "12.5", "--no-raw", "-o", first,
                        os.path.join(example, "Signal_YCat.dat")], check=True, capture_output=True)
        supports = os.path.join(first, "Signal_YCat_supports.csv")
        plan = os.path.join(base, "line_plan.csv")
        changed = os.path.join(base, "changed", "Signal_YCat.dat")
        os.makedirs(os.path.dirname(changed))
        subprocess.run(["/usr/bin/python3", os.path.join(tools_dir, "example-plan.py"), supports, plan], check=True)
        subprocess.run(["/usr/bin/python3", os.path.join(tools_dir, "changed-night.py"),
                        os.path.join(example, "Signal_YCat.dat"), supports, changed], check=True)
        for folder, recording, positions in (
            ("2027-01-01", os.path.join(example, "Signal_YCat.dat"), ["--sample-spacing", "0.06", "--start-km", "12.5"]),
            ("2027-01-02", changed, ["--sample-spacing", "0.0601", "--start-km", "12.503"]),
        ):
            subprocess.run([EXE, "stagger", "--line-plan", plan, *positions, "--stagger-limit", "300", "--no-raw",
                            "-o", os.path.join(d, "results", folder), recording], check=True, capture_output=True)
        with open(os.path.join(example, "Profile.csv")) as f:
            rows = [line for line in f.read().splitlines()[1:] if line]
        pieces = [r for r in rows if float(r.split(",")[0]) > 0.5 and float(r.split(",")[2]) > 0.5]
        with open(os.path.join(d, "head.csv"), "w") as f:
            f.write("x1,y1,x2,y2\n" + "\n".join(pieces) + "\n")
        circle = [(1.8 * math.cos(2 * math.pi * j / 2000), 2.4 + 1.8 * math.sin(2 * math.pi * j / 2000))
                  for j in range(2000)]
        write_rows(os.path.join(d, "measured.csv"), "x,y", circle)
        right = [(y + 0.1, z) for y, z in rail_side_rows()]
        left = [(-y, z) for y, z in reversed(right)]
        write_rows(os.path.join(d, "rail.csv"), "y,z", left + right)
        os.makedirs(os.path.join(d, "rail"))
        write_rows(os.path.join(d, "rail", "right.csv"), "y,z", right)
        # some-converter: any program printing a text channel.
        tools = os.path.join(base, "bin")
        os.makedirs(tools)
        channel = os.path.join(base, "height.txt")
        with open(os.path.join(example, "Signal_ZCat.dat"), "rb") as f:
            import struct
            raw = f.read()[8192:]
            values = struct.unpack("<%df" % (len(raw) // 4), raw[: len(raw) // 4 * 4])
        with open(channel, "w") as f:
            f.write("".join("%.9g\n" % v for v in values))
        converter = os.path.join(tools, "some-converter")
        with open(converter, "w") as f:
            f.write('#!/bin/sh\nexec cat "%s"\n' % channel)
        os.chmod(converter, 0o755)
        # The names NAME stands for: those of the example files, and of
        # standard input (the results of earlier nights are no input's name).
        cls.inputs = {os.path.splitext(name)[0] for root, _, names in os.walk(d) for name in names
                      if not os.path.relpath(root, d).startswith("results")} | {"stdin"}
        cls.path = tools + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        with open(README) as f:
            cls.commands = example_commands(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_example(self, command):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        shutil.copytree(self.data, folder, dirs_exist_ok=True)
        os.makedirs(os.path.join(folder, "build", "release"))
        os.symlink(os.path.abspath(EXE), os.path.join(folder, PROGRAM))
        before = tree(folder)
        done = subprocess.run(["bash", "-c", command], cwd=folder, capture_output=True, text=True,
                              env=dict(os.environ, PATH=self.path), timeout=300)
        after = tree(folder)
        written = sorted(p for p, stamp in after.items() if before.get(p) != stamp)
        return done, written

    def test_the_readme_has_examples_to_run(self):
        # The parse finds the examples it should: a change of the README's
        # layout that hid them from this test would show here.
        self.assertGreaterEqual(len(self.commands), 10, self.commands)
        self.assertTrue(any("report" in c for _, c, _ in self.commands))
        self.assertTrue(any(c.startswith("some-converter |") for _, c, _ in self.commands))

    def test_every_example_exits_as_said_and_writes_the_files_named(self):
        for line, command, comment in self.commands:
            with self.subTest(line=line, command=command):
                names, code = named_files(comment)
                done, written = self.run_example(command)
                self.assertEqual(done.returncode, code, "README line %d: %s\n%s" % (line, command, done.stderr))
                if not names:
                    continue
                patterns = [(name, pattern_of(name, self.inputs)) for name in names]
                for name, pattern in patterns:
                    self.assertTrue(any(pattern.match(p) for p in written),
                                    "README line %d names %s, not written; written: %s" % (line, name, written))
                unnamed = [p for p in written if not any(pattern.match(p) for _, pattern in patterns)]
                self.assertEqual(unnamed, [], "README line %d: written but not named in its comment" % line)

    def test_the_rules_catch_a_wrong_comment(self):
        # The checks above fail where the README would be wrong: a file left
        # out of a comment, and one named that is not written.
        _, written = self.run_example(PROGRAM + " stagger rec/Signal_YCat.dat")
        names, _ = named_files("NAME.csv, NAME_stagger_filtered.csv")
        patterns = [pattern_of(n, self.inputs) for n in names]
        self.assertEqual([p for p in written if not any(r.match(p) for r in patterns)],
                         ["rec/Signal_YCat_turningpoints.csv"])
        self.assertFalse(any(pattern_of("NAME_profile.svg", self.inputs).match(p) for p in written))
        self.assertEqual(named_files("exit 1: refused"), ([], 1))
        self.assertEqual(named_files("its ..._ZCat tree mirrored under out/")[0], ["out/"])


if __name__ == "__main__":
    unittest.main()
