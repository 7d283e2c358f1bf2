#!/usr/bin/env bash
# The main job: install what is missing, build the release preset, write the
# example data into a work folder and run the self-test program there.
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
