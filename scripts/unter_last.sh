#!/bin/sh
# Runs the whole suite several times in a row under ctest -j$(nproc) while
# the machine is loaded: the normal build and the AddressSanitizer build
# (LeakSanitizer on, as in testen.sh). Stops at the first failed run. It
# shows that the tests wait for events and not for a machine at rest; it is
# not part of testen.sh, since it takes long.
#
#   sh scripts/unter_last.sh [RUNDEN]        (default 5 runs of each build)
#
# The load: stress-ng with one CPU worker per core (LAST_CPUS=n for another
# number, 0 for none when the machine is busy with other work anyway). The
# suite runs in a network namespace of its own, so that the ports the
# program chooses by itself (5000–5019) meet nothing of this machine's.
# UNTER_LAST_BUILDS="build" runs one of the builds only.
set -eu
cd "$(dirname "$0")/.."
RUNDEN="${1:-5}"
JOBS=$(nproc 2>/dev/null || echo 2)
LAST_CPUS="${LAST_CPUS:-$JOBS}"
BUILDS="${UNTER_LAST_BUILDS:-build build-asan}"

for b in $BUILDS; do
  case "$b" in
    build) cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVERDO_TESTS=ON >/dev/null ;;
    build-asan) cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVERDO_SANITIZE=ON -DTAVERDO_TESTS=ON >/dev/null ;;
    *) echo "unbekannter Build: $b" >&2; exit 2 ;;
  esac
  cmake --build "$b" -j "$JOBS"
done

LAST_PID=
if [ "$LAST_CPUS" -gt 0 ]; then
  stress-ng --cpu "$LAST_CPUS" --timeout 0 --quiet &
  LAST_PID=$!
fi
aufraeumen() { if [ -n "$LAST_PID" ]; then kill "$LAST_PID" 2>/dev/null || true; wait "$LAST_PID" 2>/dev/null || true; fi; }
trap aufraeumen EXIT INT TERM

for b in $BUILDS; do
  i=1
  while [ "$i" -le "$RUNDEN" ]; do
    echo "== $b: Lauf $i von $RUNDEN, Last $(cut -d' ' -f1-3 /proc/loadavg) ($(date -u +%H:%M:%S))"
    # The sanitizer settings are those of testen.sh; the normal build ignores them.
    if ! ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
      UBSAN_OPTIONS=print_stacktrace=1 \
      unshare -n sh -c 'ip link set lo up && exec ctest --test-dir "$1" --no-tests=error --output-on-failure -j "$2"' \
      lauf "$b" "$JOBS"; then
      echo "FEHLER: $b, Lauf $i von $RUNDEN ist fehlgeschlagen." >&2
      exit 1
    fi
    i=$((i + 1))
  done
done
echo "Alle Läufe bestanden: $RUNDEN je Build ($BUILDS), Last am Ende $(cut -d' ' -f1-3 /proc/loadavg)."
