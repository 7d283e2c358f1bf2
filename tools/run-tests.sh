#!/usr/bin/env bash
# Every test: install what is missing, then build and run the test suite on
# the release build and on the AddressSanitizer + UBSan build, run
# the threaded library code under ThreadSanitizer, and give each fuzz target a
# short run (FUZZ_SECONDS each, 12 by default: six targets share the budget two had).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
cd "$ROOT"

echo "== release build"
build_preset release
ctest --preset release -j "$JOBS"

echo "== sanitizer build (ASan + UBSan)"
build_preset sanitize
# The Dask and Slurm runs drive the tool as it is installed; the release run has them.
ctest --preset sanitize -j "$JOBS" -LE '^(dask|slurm)$'

# The library starts threads in the distance engines, the whole-signal
# filters, the value writer and the run finder of findings: build just the
# unit tests under ThreadSanitizer and run the tests that use them.
echo "== thread sanitizer build (parallel distances, filters, value writing and findings)"
cmake --preset tsan -S "$ROOT" >/dev/null
cmake --build --preset tsan -j "$JOBS" --target railmeas-unit-tests
ctest --preset tsan -j "$JOBS" -R '^(BruteForceEngine|NearestPointsEngine|ExactEngine|ProfilesDistanceCalculator|RunPartsOnPool|CatenaryFilters|SignalFiles|FindingsTest)\.'

# A bounded smoke run of every fuzz target from its seed corpus. New inputs
# the fuzzer finds go to the build folder, never into the repository.
echo "== fuzz smoke run (libFuzzer, ASan + UBSan)"
FUZZ_SECONDS="${FUZZ_SECONDS:-12}"
FUZZ_TARGETS=(csv profile valuetext numberlist points profilerows)
cmake --preset fuzz -S "$ROOT" >/dev/null
cmake --build --preset fuzz -j "$JOBS" --target "${FUZZ_TARGETS[@]/#/fuzz-}"
for name in "${FUZZ_TARGETS[@]}"; do
    work="$ROOT/build/fuzz/corpus-$name"
    mkdir -p "$work"
    log="$ROOT/build/fuzz/fuzz-$name.log"
    echo "-- fuzz-$name for ${FUZZ_SECONDS} s"
    if ! "$ROOT/build/fuzz/tests/fuzz/fuzz-$name" -max_total_time="$FUZZ_SECONDS" -max_len=4096 -artifact_prefix="$ROOT/build/fuzz/" \
            "$work" "$ROOT/tests/fuzz/corpus/$name" >"$log" 2>&1; then
        cat "$log"
        echo "fuzz-$name found a failure (the input that caused it is named above)"
        exit 1
    fi
    tail -n 1 "$log"
done
