#!/usr/bin/env bash
# Every test: install what is missing, then build and run the test suite on
# the release build and on the AddressSanitizer + UBSan build.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
cd "$ROOT"

echo "== release build"
build_preset release
ctest --preset release -j "$JOBS"

echo "== sanitizer build (ASan + UBSan)"
build_preset sanitize
ctest --preset sanitize -j "$JOBS"
