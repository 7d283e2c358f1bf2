#!/usr/bin/env bash
# The main job: install what is missing, build the release preset, write the
# example data into a work folder, run the self-test program there, and draw
# the example data with the command-line tool railmeas.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
cd "$ROOT"
build_preset release

WORK="$ROOT/build/example-run"
rm -rf "$WORK"
mkdir -p "$WORK"
if [[ -x "$ROOT/build/release/railmeas-examplegen" ]]; then
    "$ROOT/build/release/railmeas-examplegen" "$WORK"
fi
cd "$WORK"
echo "Running railmeas-selftest in $WORK"
"$ROOT/build/release/railmeas-selftest" "$@"

# Pictures of the example data (PNG, drawn by gnuplot), written beside it.
RAILMEAS="$ROOT/build/release/railmeas"
echo "Drawing the example data with railmeas in $WORK"
if [[ -f Signal_YCat.dat ]]; then "$RAILMEAS" plot stagger --format png Signal_YCat.dat; fi
if [[ -f Signal_ZCat.dat ]]; then "$RAILMEAS" plot height --format png Signal_ZCat.dat; fi
if [[ -f Profile.csv ]]; then
    "$RAILMEAS" plot segment --format png Profile.csv
    # The self-test program's measured circle (centre 0, 2.4, radius 1.8) as a point file.
    awk 'BEGIN { for (j = 0; j < 2000; j++) { a = 2 * 3.141592653589793 * j / 2000;
                 printf "%.9g,%.9g\n", 1.8 * cos(a), 2.4 + 1.8 * sin(a) } }' > Circle.csv
    "$RAILMEAS" plot distances --format png --reference Profile.csv Circle.csv
fi
# A synthetic right side of a power rail (heights in metres): a foot that
# falls gently outwards from the edge at 0.2, a face tilted by 0.001 over
# 0.12 with a 0.4 mm wear bump at 0.26, a top at 0.35.
awk 'BEGIN { k = 0.001 / 0.12; print "y,z";
             for (i = 0; i <= 30; i++) printf "%.9g,%.9g\n", 0.030 - 0.001 * i, 0.2 - 0.00005 * (30 - i);
             for (i = 1; i <= 150; i++) { z = 0.2 + 0.001 * i; y = k * (z - 0.2);
                 if (z > 0.25 && z < 0.27) y += 0.0004 * sin((z - 0.25) / 0.02 * 3.141592653589793);
                 printf "%.9g,%.9g\n", y, z }
             for (i = 1; i <= 30; i++) printf "%.9g,%.9g\n", k * 0.15 + 0.001 * i, 0.35 }' > PowerRailRight.csv
# Findings along the track: the example recordings placed 6 cm a sample from
# km 12.5, with limits, into findings/ (and what a new user looks at first).
if [[ -f Signal_YCat.dat && -f Signal_ZCat.dat ]]; then
    "$RAILMEAS" stagger --sample-spacing 0.06 --start-km 12.5 --stagger-limit 300 --span-limit 62 --dropout-length 1 \
        --output-dir findings --summary findings/stagger_summary.csv Signal_YCat.dat
    "$RAILMEAS" height --sample-spacing 0.06 --start-km 12.5 --height-min 5000 --height-max 5900 \
        --gradient-limit 20 --gradient-base 5 --dropout-length 1 \
        --output-dir findings --summary findings/height_summary.csv Signal_ZCat.dat
    for file in findings/Signal_YCat_findings.csv findings/Signal_ZCat_findings.csv \
                findings/stagger_summary.csv findings/height_summary.csv; do
        echo "--- $file"
        head -n 4 "$file"
    done
fi
# Along the line plan: the example line run (Line_YCat.dat, Line_ZCat.dat)
# placed on its plan (Line_plan.csv, written with the example data): the
# supports by name with their design, every km the plan's, into line/.
if [[ -f Line_plan.csv && -f Line_YCat.dat && -f Line_ZCat.dat ]]; then
    "$RAILMEAS" stagger --sample-spacing 0.25 --start-km 12.5 --line-plan Line_plan.csv \
        --design-stagger-tolerance 30 --stagger-limit 400 --height-channel Line_ZCat.dat \
        --design-height-tolerance 60 --output-dir line --summary line/line_summary.csv Line_YCat.dat
    for file in line/Line_YCat_supports.csv line/Line_YCat_findings.csv; do
        echo "--- $file"
        head -n 4 "$file"
    done
fi
# What changed since the last night: a line plan made from the example's own
# supports (line_plan.csv), the example measured along it as night 1, and a
# changed copy of it as night 2 (three registrations set 60 mm further out,
# 20 m not measured, another odometer: 0.17 % long, 3 m off at the start),
# compared support by support into changes/.
if [[ -f findings/Signal_YCat_supports.csv ]]; then
    /usr/bin/python3 "$ROOT/tools/example-plan.py" findings/Signal_YCat_supports.csv line_plan.csv
    mkdir -p night2
    /usr/bin/python3 "$ROOT/tools/changed-night.py" Signal_YCat.dat findings/Signal_YCat_supports.csv \
        night2/Signal_YCat.dat
    "$RAILMEAS" stagger --line-plan line_plan.csv --sample-spacing 0.06 --start-km 12.5 --stagger-limit 300 \
        --span-limit 62 --dropout-length 1 --no-raw --output-dir nights/1 Signal_YCat.dat
    "$RAILMEAS" stagger --line-plan line_plan.csv --sample-spacing 0.0601 --start-km 12.503 --stagger-limit 300 \
        --span-limit 62 --dropout-length 1 --no-raw --output-dir nights/2 night2/Signal_YCat.dat
    "$RAILMEAS" compare nights/1 nights/2 --output-dir changes --stagger-change-limit 30
    echo "--- changes/Signal_YCat_findings_compared.csv: what is not still there"
    grep -v '^still,' changes/Signal_YCat_findings_compared.csv
    echo "--- changes/Signal_YCat_changes.csv: the supports that changed by more than 10 mm"
    awk -F, 'NR == 1 || $5 > 10 || $5 < -10 || $6 != "both"' changes/Signal_YCat_changes.csv
    # Night 2's report, with what changed since night 1 on the page.
    "$RAILMEAS" report night2/Signal_YCat.dat --line-plan line_plan.csv --sample-spacing 0.0601 --start-km 12.503 \
        --stagger-limit 300 --span-limit 62 --dropout-length 1 --output night2.html --output-dir nights/2-report \
        --earlier nights/1
    echo "Night 2 and what changed since night 1: $WORK/night2.html (open it in a browser)"
fi
"$RAILMEAS" wear --side right PowerRailRight.csv
"$RAILMEAS" plot wear --format png --side right PowerRailRight.csv
# The night's report: one page for the example recordings and the rail scan,
# opened in any browser without a network; the same positions and limits as
# the findings above, so that the page and the files agree.
if [[ -f Signal_YCat.dat && -f Signal_ZCat.dat ]]; then
    "$RAILMEAS" report Signal_YCat.dat Signal_ZCat.dat --wear PowerRailRight.csv --wear-side right \
        --wear-limit 0.3 --sample-spacing 0.06 --start-km 12.5 --stagger-limit 300 --span-limit 62 \
        --height-min 5000 --height-max 5900 --gradient-limit 20 --gradient-base 5 --dropout-length 1 \
        --output report.html
    echo "The night's report: $WORK/report.html (open it in a browser)"
    echo "Every sample of the example night in the browser (served on this machine until Ctrl-C):"
    echo "    cd $WORK && $RAILMEAS view Signal_YCat.dat Signal_ZCat.dat --sample-spacing 0.06 --start-km 12.5 \\"
    echo "        --stagger-limit 300 --span-limit 62 --height-min 5000 --height-max 5900 --gradient-limit 20 \\"
    echo "        --gradient-base 5 --dropout-length 1 --open"
    if [[ -f Line_plan.csv ]]; then
        echo "The line-plan example the same way, both channels on the plan's km with its supports named:"
        echo "    cd $WORK && $RAILMEAS view Line_YCat.dat Line_ZCat.dat --line-plan Line_plan.csv --sample-spacing 0.25 \\"
        echo "        --start-km 12.5 --design-stagger-tolerance 30 --design-height-tolerance 60 --stagger-limit 400 --open"
    fi
fi
# The same example data through the Python package (pictures drawn with matplotlib).
if [[ -d "$ROOT/build/release/python/railmeas" ]]; then
    PYTHONPATH="$ROOT/build/release/python" /usr/bin/python3 "$ROOT/python/examples/process_examples.py" "$WORK"
fi
