#!/bin/sh
# Builds Taverdo.exe and taverdo_tests.exe with mingw-w64 into one folder
# (default build-windows): the libraries first (cached in the folder's
# prefix), then the program. The folder never carries the development
# marker: the program file there is the one that ships.
#   sh scripts/windows_bauen.sh [BUILDORDNER]
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-windows}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
sh scripts/windows_bibliotheken.sh "$BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTAVERDO_TESTS=ON -DTAVERDO_ENTWICKLUNG=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
