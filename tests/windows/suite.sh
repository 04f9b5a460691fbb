#!/bin/sh
# Runs taverdo_tests.exe once under wine64 (wine starts slowly: one run for
# all tests), inside a private network namespace with the wine prefix of the
# build folder, and names the figures.
#   sh tests/windows/suite.sh BUILDORDNER
set -eu
BUILD=$(cd "$1" && pwd)
if [ "${TAVERDO_SUITE_NETZ:-}" != "1" ]; then
  exec unshare -n env TAVERDO_SUITE_NETZ=1 sh -c 'ip link set lo up && exec sh "$0" "$1"' "$0" "$BUILD"
fi
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# Only a wine server started inside this namespace may open the sockets.
"$WINESERVER" -k 2>/dev/null || true
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
[ -f "$WINEPREFIX/system.reg" ] || "$WINE" wineboot -i >/dev/null 2>&1
LOG="$BUILD/taverdo_tests_wine.log"
status=0
(cd "$BUILD" && "$WINE" taverdo_tests.exe --gtest_color=no </dev/null) >"$LOG" 2>&1 || status=$?
grep -E "^\[  (FAILED|SKIPPED|PASSED) |^\[==========\]" "$LOG" || true
if [ "$status" -ne 0 ]; then
  cat "$LOG" >&2
  exit "$status"
fi
LAEUFE=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran.*/\1/p' "$LOG" | tail -n 1)
BESTANDEN=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}.*/\1/p' "$LOG" | tail -n 1)
UEBERSPRUNGEN=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}.*/\1/p' "$LOG" | tail -n 1)
echo "Windows (wine64): ${LAEUFE:-0} Tests gelaufen, ${BESTANDEN:-0} bestanden, ${UEBERSPRUNGEN:-0} übersprungen."
