#!/bin/sh
# Builds the suite with ThreadSanitizer and runs the tests that exercise
# parallel requests (pass a gtest filter to run others).
set -eu
cd "$(dirname "$0")/.."
FILTER="${1:-Parallel*:Rahmen*:Anmeldung*}"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVERDO_TSAN=ON >/dev/null
cmake --build build-tsan --target taverdo_tests taverdo
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ./build-tsan/taverdo_tests --gtest_filter="$FILTER"
