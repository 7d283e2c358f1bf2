#!/bin/bash
# One task of a night's job array: the task takes its share of the night's
# recordings (every input whose position in the sorted list, modulo the
# number of tasks, is the task's number) and writes its outputs into the
# mirrored tree under OUTPUT, with a summary of its share.
#
#   sbatch --array=0-15 night-array.sbatch NIGHT OUTPUT COMMAND [OPTION...]
#
# submit-night.sh submits this array and the merge job after it.
#SBATCH --job-name=railmeas-night
#SBATCH --cpus-per-task=1
#SBATCH --output=railmeas-night-%A_%a.log
set -euo pipefail

if [[ $# -lt 3 ]]; then
    echo "usage: sbatch --array=0-N night-array.sbatch NIGHT OUTPUT COMMAND [OPTION...]" >&2
    exit 2
fi
night="$1"
output="$2"
shift 2
RAILMEAS="${RAILMEAS:-railmeas}"

# Task numbers counted from 0, whatever the first number of the array is.
task=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN))
tasks=$((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1))
mkdir -p "$output/.shards"
exec "$RAILMEAS" "$@" --recursive --output-dir "$output" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --shard "$task/$tasks" --summary "$output/.shards/summary-$task.csv" "$night"
