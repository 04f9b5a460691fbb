#!/bin/sh
# Runs taverdo_tests.exe under wine64 inside a private network namespace
# with the wine prefix of the build folder, and names the figures. Many
# tests wait for a program they started (wine starts a process in about a
# second), so the tests run as gtest shards in parallel wine processes of
# one wine server: TAVERDO_WINE_SHARDS of them (default 4).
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
SHARDS=${TAVERDO_WINE_SHARDS:-4}
LOG="$BUILD/taverdo_tests_wine.log"
rm -f "$BUILD"/taverdo_tests_wine.*.log "$BUILD"/taverdo_tests_wine.*.status
i=0
while [ "$i" -lt "$SHARDS" ]; do
  (
    st=0
    cd "$BUILD" && GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$i \
      "$WINE" taverdo_tests.exe --gtest_color=no </dev/null >"$BUILD/taverdo_tests_wine.$i.log" 2>&1 || st=$?
    echo "$st" >"$BUILD/taverdo_tests_wine.$i.status"
  ) &
  i=$((i + 1))
done
wait
cat "$BUILD"/taverdo_tests_wine.*.log >"$LOG"
status=0
i=0
while [ "$i" -lt "$SHARDS" ]; do
  st=$(cat "$BUILD/taverdo_tests_wine.$i.status")
  [ "$st" -eq 0 ] || status=$st
  # A test program that ended early (a crash under wine) has no summary.
  if ! grep -q "^\[==========\] .* ran\." "$BUILD/taverdo_tests_wine.$i.log"; then
    echo "Teil $i des Testlaufs endete vorzeitig (Status $st):" >&2
    tail -n 20 "$BUILD/taverdo_tests_wine.$i.log" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  i=$((i + 1))
done
grep -E "^\[  (FAILED|SKIPPED) \] [A-Za-z]" "$LOG" | sort -u || true
summe() { sed -n "$1" "$LOG" | awk '{ s += $1 } END { print s + 0 }'; }
LAEUFE=$(summe 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran.*/\1/p')
BESTANDEN=$(summe 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}.*/\1/p')
UEBERSPRUNGEN=$(summe 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p')
FEHLGESCHLAGEN=$(summe 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p')
echo "Windows (wine64, $SHARDS Teile): $LAEUFE Tests gelaufen, $BESTANDEN bestanden, $UEBERSPRUNGEN übersprungen, $FEHLGESCHLAGEN fehlgeschlagen."
if [ "$status" -ne 0 ]; then
  echo "Protokoll: $LOG" >&2
  exit "$status"
fi
