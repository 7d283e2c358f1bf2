#!/usr/bin/env bash
# The Slurm example run for real: a private controller and node on this
# machine's loopback run examples/slurm/submit-night.sh over a night's
# folder tree of recordings (a job array of shares, then the merge of their
# summaries), and every output and the merged summary are compared with one
# railmeas call over the whole tree.
#
#   slurm_array_test.sh RAILMEAS [WORK_FOLDER]
#
# Exit 0 when all matches, 1 when something differs, 77 (skipped, with the
# reason on standard output) where the Slurm daemons cannot run.
set -euo pipefail

RAILMEAS="$(realpath "$1")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SUBMIT="$HERE/../../examples/slurm/submit-night.sh"
WORK="${2:-$(mktemp -d)}"

# Inside a network namespace of its own (where one can be made) the daemons
# can only be reached over its private loopback, and nothing they open is
# seen from outside. The second loopback address is there because name
# lookups that ask for configured addresses do not count 127.0.0.1, and the
# controller would find no address to listen on.
if [[ -z "${RAILMEAS_SLURM_NETNS:-}" ]] && command -v unshare >/dev/null && command -v ip >/dev/null &&
        unshare --net true 2>/dev/null; then
    export RAILMEAS_SLURM_NETNS=1
    exec unshare --net bash -c 'ip link set lo up && ip addr add 127.0.0.2/8 dev lo && exec "$0" "$@"' "$0" "$@"
fi

source "$HERE/privateslurm.sh"

rm -rf "$WORK"
mkdir -p "$WORK"
trap 'stop_private_slurm' EXIT

status=0
start_private_slurm "$WORK/slurm" 4 || status=$?
if [[ $status -eq 77 ]]; then
    echo "skipped: $SLURM_SKIP_REASON"
    exit 77
fi

# A night: two lines, one with a subfolder, fourteen stagger recordings and
# a broken one among them.
/usr/bin/python3 - "$WORK/night" <<'PY'
import os, sys
import numpy as np
root = sys.argv[1]
for k in range(14):
    folder = os.path.join(root, ["line-A", "line-B", "line-B/second-run"][k % 3])
    os.makedirs(folder, exist_ok=True)
    n = 100_000 + 5_000 * k
    i = np.arange(n)
    rng = np.random.RandomState(k)
    x = 280 * (2 * np.abs((i / (900 + 10 * k)) % 2 - 1) - 1) + rng.normal(0, 4, n)
    x[rng.randint(0, n, n // 700)] = 4000
    with open(os.path.join(folder, f"run{k:02d}_YCat.dat"), "wb") as f:
        f.write(b"\0" * 8192 + x.astype("<f4").tobytes())
with open(os.path.join(root, "line-A", "broken_YCat.dat"), "wb") as f:
    f.write(b"\0" * 100)
PY

# The reference: one call over the whole tree, from a folder where the same
# relative names lead to the night, so that the summaries name the same paths.
mkdir -p "$WORK/reference"
ln -s "$WORK/night" "$WORK/reference/night"
(cd "$WORK/reference" && "$RAILMEAS" stagger --recursive --output-dir results --summary results/summary.csv night \
    >/dev/null 2>&1) || true

mkdir -p "$WORK/submit"
cd "$WORK/submit"
ln -s "$WORK/night" night
ids="$(TASKS=5 RAILMEAS="$RAILMEAS" "$SUBMIT" night results stagger)"
echo "submitted jobs $ids"
# shellcheck disable=SC2086
if ! wait_for_jobs 180 $ids; then
    echo "FAILED: the jobs did not finish within 180 s"
    squeue || true
    exit 1
fi

failed=0
check() { # DESCRIPTION COMMAND...
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
outputs_of() { (cd "$1" && find . -path ./.shards -prune -o -type f -print | sort); }

check "merged summary written" test -s results/summary.csv
check "merged summary equals the one call's summary" cmp results/summary.csv "$WORK/reference/results/summary.csv"
check "same output files as the one call" diff <(outputs_of results) <(outputs_of "$WORK/reference/results")
while read -r file; do
    cmp -s "results/$file" "$WORK/reference/results/$file" || { echo "FAILED: $file differs"; failed=1; }
done < <(outputs_of "$WORK/reference/results")
count="$(outputs_of results | grep -c '_filtered.csv$' || true)"
check "an output for each of the 14 good recordings (found $count)" test "$count" -eq 14
check "the broken recording is a failed row" grep -q 'broken_YCat.dat,.*failed' results/summary.csv
check "no temporary file left" test -z "$(find results -name '*.part-*')"
check "every share ran" test "$(ls results/.shards/summary-*.csv | wc -l)" -eq 5

if [[ $failed -ne 0 ]]; then
    echo "-- logs"
    tail -n 5 results/.shards/*.log 2>/dev/null || true
    exit 1
fi
echo "slurm job array: all outputs and the merged summary match"
