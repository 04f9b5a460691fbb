#!/bin/sh
# Installs what is missing, builds and runs every test: the suite, then the
# browser tests, then Taverdo.exe under wine, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of every
# fuzz target.
set -eu
cd "$(dirname "$0")/.."
sh scripts/abhaengigkeiten.sh --tests
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVERDO_TESTS=ON >/dev/null
cmake --build build -j "$JOBS"
ctest --test-dir build --no-tests=error --output-on-failure -j "$JOBS"

if [ -f tests/browser/package.json ]; then
  (cd tests/browser && npm ci --no-audit --no-fund >/dev/null && TAVERDO_BINARY="$PWD/../../build/taverdo" node run.mjs)
fi

# The Windows program: cross-built (libraries cached in build-windows/prefix)
# and run end to end under wine64 in a network namespace of its own.
sh scripts/windows_bauen.sh build-windows
sh tests/windows/suite.sh build-windows
sh tests/windows/e2e.sh build-windows

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVERDO_SANITIZE=ON -DTAVERDO_TESTS=ON >/dev/null
cmake --build build-asan -j "$JOBS"
# LeakSanitizer is on: a test process or a program that ends by itself with
# memory it never freed fails its test (tests/lsan.supp: libraries only).
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --no-tests=error --output-on-failure -j "$JOBS"

sh scripts/fuzzen.sh
echo "Alle Tests bestanden."
