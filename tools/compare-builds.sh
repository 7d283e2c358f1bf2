#!/usr/bin/env bash
# Runs two builds of the self-test program and the tool on the same data and
# reports every output that differs, byte for byte.
#
#   tools/compare-builds.sh OLD_DIR NEW_DIR
#
# Each folder holds railmeas-selftest, railmeas and railmeas-examplegen (a
# build folder, or copies kept from an earlier build). The data: the example
# files, and recordings with NaN runs, spikes and out-of-range samples,
# filtered with default and non-default windows. Exit code 1 when anything
# differs.
set -euo pipefail

OLD="$(cd "$1" && pwd)"
NEW="$(cd "$2" && pwd)"
WORK="$(mktemp -d)"
[[ -n "${KEEP:-}" ]] || trap 'rm -rf "$WORK"' EXIT

# A recording of n float samples: a zigzag stagger (or a height around 5500)
# with a NaN run, spikes and out-of-range values.
make_recording() {
    local path="$1" kind="$2" n="$3" seed="$4"
    python3 - "$path" "$kind" "$n" "$seed" <<'EOF'
import math, random, struct, sys
path, kind, n, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
values = []
for i in range(n):
    if kind == "stagger":
        phase = (i % 400) / 400.0
        v = 300.0 * (4 * abs(phase - 0.5) - 1) + rng.gauss(0, 3)
    else:
        v = 5500.0 + 200.0 * math.sin(i / 700.0) + rng.gauss(0, 2)
    if 1000 <= i < 1040 or rng.random() < 0.01:
        v = float("nan")
    elif rng.random() < 0.005:
        v += rng.choice([-1, 1]) * 5000.0
    values.append(v)
with open(path, "wb") as f:
    f.write(bytes(8192))
    f.write(struct.pack("<%df" % n, *values))
EOF
}

run_side() {
    local bin="$1" out="$2"
    mkdir -p "$out/example"
    (cd "$out/example" && "$bin/railmeas-examplegen" . >/dev/null && "$bin/railmeas-selftest" >"$out/selftest.txt" 2>&1 || true)
    (cd "$out" && "$bin/railmeas-selftest" >"$out/selftest-noargs.txt" 2>&1 || true)
    mkdir -p "$out/tool"
    cp "$WORK/data/"* "$out/tool/"
    cp "$out/example/Signal_YCat.dat" "$out/example/Signal_ZCat.dat" "$out/example/Profile.csv" "$out/tool/"
    local r="$bin/railmeas"
    (
        cd "$out/tool"
        mkdir -p d1 d2 d3 d4 d5 d6 d7
        "$r" stagger Signal_YCat.dat stagger1.dat stagger2.txt
        "$r" stagger -o d1 --median-window 7 --average-window 31 --insensitivity-range 40 stagger1.dat stagger2.txt
        "$r" stagger -o d5 --median-window 101 --average-window 1001 stagger1.dat
        "$r" height Signal_ZCat.dat height1.dat
        "$r" height -o d2 --median-window 11 --average-window 4 --minimum-distance 5000 height1.dat
        "$r" height -o d6 --median-window 31 --average-window 1000 height1.dat
        # Long enough for the value text to be written block by block.
        "$r" stagger -o d7 long3.dat
        "$r" height -o d7 --median-window 301 long4.dat
        # Long medians, whose full windows are taken block by block.
        for w in 101 1001 10001; do
            mkdir -p "m$w"
            "$r" height -o "m$w" --median-window "$w" long4.dat
            "$r" stagger -o "m$w" --median-window "$w" long3.dat
        done
        "$r" segment Profile.csv
        "$r" segment -o d3 --glue-distance 0.2 Profile.csv
        "$r" distances --reference Profile.csv circle.csv
        "$r" distances -o d4 --parts 3 --window 4 --center 0 2 --reference Profile.csv circle.csv
        "$r" wear --side right --deviations rail_right.csv
        "$r" wear --side left rail_left.csv
    ) >"$out/tool.txt" 2>&1 || true
    # The other outputs of the same results: pictures with their scripts,
    # HDF5 files, summaries, a dry run, standard output, several jobs.
    (
        cd "$out/tool"
        mkdir -p p1 h1 s1
        "$r" plot stagger -o p1 --script Signal_YCat.dat stagger2.txt
        "$r" plot height -o p1 --script --from 100 --to 5000 height1.dat
        "$r" plot segment -o p1 --script Profile.csv
        "$r" plot distances -o p1 --script --reference Profile.csv circle.csv
        "$r" plot wear -o p1 --script --side right rail_right.csv
        "$r" plot wear -o p1 --script --side left rail_left.csv
        "$r" stagger -o h1 --format hdf5 stagger1.dat
        "$r" height -o h1 --format hdf5 height1.dat
        "$r" segment -o h1 --format hdf5 Profile.csv
        "$r" distances -o h1 --format hdf5 --reference Profile.csv circle.csv
        "$r" wear -o h1 --format hdf5 --deviations --side right rail_right.csv
        "$r" stagger -o s1 -j 3 --summary s1/stagger.json Signal_YCat.dat stagger1.dat stagger2.txt
        "$r" wear -o s1 --summary s1/wear.csv --side both --deviations rail_right.csv rail_left.csv
        "$r" plot segment -o s1 --summary s1/plot.csv Profile.csv
        "$r" distances -n -o s1 --reference Profile.csv circle.csv
        "$r" stagger --stdout stagger2.txt >s1/stdout.txt
    ) >"$out/outputs.txt" 2>&1 || true
    # An HDF5 file holds the times its objects were written: its contents
    # are compared as a listing instead (names, attributes, the data's bytes).
    find "$out/tool/h1" -name '*.h5' | while read -r f; do
        /usr/bin/python3 - "$f" >"$f.txt" <<'EOF'
import h5py, sys
with h5py.File(sys.argv[1], "r") as f:
    def show(name, obj):
        print(name, type(obj).__name__, sorted((k, str(v)) for k, v in obj.attrs.items()))
        if isinstance(obj, h5py.Dataset):
            print(" ", obj.dtype, obj.shape, obj[()].tobytes().hex())
    show("/", f)
    f.visititems(show)
EOF
        rm "$f"
    done
    # The help texts and the messages of command lines that cannot work.
    (
        cd "$out/tool"
        for args in "" "--help" "bogus" "plot" "plot --help" "plot bogus" "stagger --median-window 4 x" \
            "wear --side up x.csv" "plot wear --deviations --side left x.csv" "distances --center 1 x.csv"; do
            echo "## $args"
            "$r" $args || echo "exit $?"
        done
        for c in stagger height segment distances wear; do
            for args in "$c --help" "plot $c --help" "$c" "$c --bogus"; do
                echo "## $args"
                "$r" $args || echo "exit $?"
            done
        done
    ) >"$out/help.txt" 2>&1
    rm -f "$out/tool/"*.dat "$out/tool/"*.txt
}

mkdir -p "$WORK/data"
make_recording "$WORK/data/stagger1.dat" stagger 60000 1
make_recording "$WORK/data/height1.dat" height 60000 2
make_recording "$WORK/data/long3.dat" stagger 400000 3
make_recording "$WORK/data/long4.dat" height 400000 4
python3 - "$WORK/data" <<'EOF'
import math, random, sys
d = sys.argv[1]
rng = random.Random(3)
with open(d + "/stagger2.txt", "w") as f:
    for i in range(5000):
        v = 250.0 * math.sin(i / 60.0) + rng.gauss(0, 5)
        f.write("nan\n" if rng.random() < 0.02 else "%.6g\n" % v)
with open(d + "/circle.csv", "w") as f:
    for j in range(2000):
        a = 2 * math.pi * j / 2000
        f.write("%.9g,%.9g\n" % (1.8 * math.cos(a), 2.4 + 1.8 * math.sin(a)))
k = 0.001 / 0.12
rows = ["y,z"]
for i in range(31):
    rows.append("%.9g,%.9g" % (0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i)))
for i in range(1, 151):
    z = 0.2 + 0.001 * i
    y = k * (z - 0.2)
    if 0.25 < z < 0.27:
        y += 0.0004 * math.sin((z - 0.25) / 0.02 * math.pi)
    rows.append("%.9g,%.9g" % (y, z))
for i in range(1, 31):
    rows.append("%.9g,%.9g" % (k * 0.15 + 0.001 * i, 0.35))
open(d + "/rail_right.csv", "w").write("\n".join(rows) + "\n")
left = ["y,z"] + ["%s,%s" % (repr(-float(r.split(",")[0])), r.split(",")[1]) for r in rows[1:]][::-1]
open(d + "/rail_left.csv", "w").write("\n".join(left) + "\n")
EOF

run_side "$OLD" "$WORK/old"
run_side "$NEW" "$WORK/new"
# A channel result's name says its filter (NAME_stagger_filtered.csv) where
# older builds wrote NAME_filtered.csv: the old names are brought in line so
# that the values are still compared byte for byte (the height recordings
# are the ones named here; a new one must be added).
if [[ -n "$(find "$WORK/new/tool" -name '*_stagger_filtered.csv' -print -quit)" ]]; then
    find "$WORK/old/tool" -name '*_filtered.csv' ! -name '*_stagger_filtered.csv' ! -name '*_height_filtered.csv' |
        while read -r f; do
            case "$(basename "$f")" in Signal_ZCat* | height* | long4*) kind=height ;; *) kind=stagger ;; esac
            mv "$f" "${f%_filtered.csv}_${kind}_filtered.csv"
        done
fi
# The tool's summaries name their folders; both sides ran in the same layout.
sed -i "s#$WORK/old#WORK#g" "$WORK/old/"*.txt
sed -i "s#$WORK/new#WORK#g" "$WORK/new/"*.txt
if diff -r "$WORK/old" "$WORK/new" >"$WORK/diff.txt"; then
    echo "identical: $(find "$WORK/new" -type f | wc -l) files"
else
    head -n 60 "$WORK/diff.txt"
    echo "outputs differ"
    exit 1
fi
