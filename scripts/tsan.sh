#!/bin/sh
# Builds the suite with ThreadSanitizer and runs it: without an argument the
# whole suite under ctest -j$(nproc), each test a process of its own, in a
# network namespace of its own (the ports 5000–5019 meet nothing of this
# machine's); with a gtest filter only those tests, in one process.
# halt_on_error: the first race ends its test as failed, in the test
# process and in every program file a test starts.
set -eu
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVERDO_TSAN=ON -DTAVERDO_TESTS=ON >/dev/null
cmake --build build-tsan -j "$JOBS" --target taverdo_tests taverdo
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp"
if [ $# -gt 0 ]; then
  ./build-tsan/taverdo_tests --gtest_filter="$1"
else
  unshare -n sh -c 'ip link set lo up && exec ctest --test-dir build-tsan --no-tests=error --output-on-failure -j "$1"' \
    tsan "$JOBS"
fi
