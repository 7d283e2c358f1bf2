#!/usr/bin/env bash
# Every test: install what is missing, then build and run the test suite on
# the release build and on the AddressSanitizer + UBSan build, and the
# parallel distance tests under ThreadSanitizer.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
cd "$ROOT"

echo "== release build"
build_preset release
ctest --preset release -j "$JOBS"

echo "== sanitizer build (ASan + UBSan)"
build_preset sanitize
ctest --preset sanitize -j "$JOBS"

# Only the distance engines start threads: build just the unit tests under
# ThreadSanitizer and run the tests that use the engines' thread pools.
echo "== thread sanitizer build (parallel distance computations)"
cmake --preset tsan -S "$ROOT" >/dev/null
cmake --build --preset tsan -j "$JOBS" --target railmeas-unit-tests
ctest --preset tsan -j "$JOBS" -R '^(BruteForceEngine|NearestPointsEngine|ProfilesDistanceCalculator|RunPartsOnPool)\.'
