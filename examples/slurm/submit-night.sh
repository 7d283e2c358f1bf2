#!/bin/bash
# Submits a night's folder tree to Slurm: a job array that processes the
# recordings in TASKS shares (default 16), and a job after it that merges the
# shares' summaries into OUTPUT/summary.csv with the tool itself.
#
#   examples/slurm/submit-night.sh NIGHT OUTPUT COMMAND [OPTION...]
#   e.g. TASKS=32 examples/slurm/submit-night.sh /data/2026-12-24 /results/2026-12-24 stagger
#
# Environment: TASKS (array size), RAILMEAS (the tool, default: railmeas on
# PATH), SBATCH_OPTIONS (extra sbatch options, e.g. "--partition=short").
# Prints the two job ids.
set -euo pipefail

if [[ $# -lt 3 ]]; then
    echo "usage: $0 NIGHT OUTPUT COMMAND [OPTION...]" >&2
    exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="$2"
tasks="${TASKS:-16}"
RAILMEAS="${RAILMEAS:-railmeas}"
export RAILMEAS
mkdir -p "$output/.shards"
rm -f "$output"/.shards/summary-*.csv # shares of an earlier run would be merged too

# shellcheck disable=SC2086 # SBATCH_OPTIONS is a list of options
array=$(sbatch --parsable ${SBATCH_OPTIONS:-} --array="0-$((tasks - 1))" \
    --output="$output/.shards/task-%a.log" "$here/night-array.sbatch" "$@")
array="${array%%;*}"

# afterany: the merge also runs when a share had a failed file; it names
# every failed file, and fails itself when a share's summary is missing.
# shellcheck disable=SC2086
merge=$(sbatch --parsable ${SBATCH_OPTIONS:-} --job-name=railmeas-merge --dependency="afterany:$array" \
    --output="$output/.shards/merge.log" \
    --wrap "$(printf '%q ' "$RAILMEAS" merge-summaries --output "$output/summary.csv")$(printf '%q' "$output/.shards")/summary-*.csv")
echo "$array $merge"
