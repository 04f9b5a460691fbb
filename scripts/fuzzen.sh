#!/bin/sh
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a short fixed time, several at
# once. Every run first replays the target's corpus fuzz/korpus/<ziel>/, seeds
# and earlier crash cases alike. An input that crashes a target (or breaks one
# of its checked properties) fails the run and is kept as
# fuzz/korpus/<ziel>/absturz-<sha1>: commit it with the fix, so that it is
# replayed from then on.
#
#   sh scripts/fuzzen.sh                      every target, FUZZ_SEKUNDEN each (default 15)
#   FUZZ_SEKUNDEN=3600 sh scripts/fuzzen.sh   a longer run of every target
#   sh scripts/fuzzen.sh ini datum            only these targets
#
# New inputs the fuzzer finds go to build-fuzz/arbeit/<ziel>/ (outside the
# tree), so that longer runs build on each other. FUZZ_PARALLEL sets how many
# targets run at once (default: half the CPUs, at least 1).
set -eu
cd "$(dirname "$0")/.."
SEKUNDEN=${FUZZ_SEKUNDEN:-15}
CPUS=$(nproc 2>/dev/null || echo 2)
PARALLEL=${FUZZ_PARALLEL:-$(( CPUS / 2 > 0 ? CPUS / 2 : 1 ))}
CC_FUZZ=$(command -v clang-14 || command -v clang)
CXX_FUZZ=$(command -v clang++-14 || command -v clang++)

if [ $# -gt 0 ]; then
  ZIELE="$*"
else
  ZIELE=$(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
fi
PROGRAMME=""
for z in $ZIELE; do
  [ -f "fuzz/$z.cpp" ] || { echo "FEHLER: kein Fuzz-Ziel „$z“ (fuzz/$z.cpp)." >&2; exit 1; }
  PROGRAMME="$PROGRAMME fuzz_$z"
done

CC="$CC_FUZZ" CXX="$CXX_FUZZ" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVERDO_FUZZ=ON -DTAVERDO_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-fuzz -j "$CPUS" --target $PROGRAMME

ABLAGE=$(mktemp -d)
trap 'rm -rf "$ABLAGE"' EXIT
# leak detection stays on; a leak counts as a failure like a crash.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

lauf() {
  z=$1
  mkdir -p "build-fuzz/arbeit/$z" "$ABLAGE/$z" "fuzz/korpus/$z"
  if "build-fuzz/fuzz/fuzz_$z" -max_total_time="$SEKUNDEN" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$ABLAGE/$z/" "build-fuzz/arbeit/$z" "fuzz/korpus/$z" >"$ABLAGE/$z.log" 2>&1; then
    echo "ok     fuzz $z: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$ABLAGE/$z.log" | grep -o '[0-9]*$') Eingaben"
  else
    echo "FEHLER fuzz $z:"
    tail -n 40 "$ABLAGE/$z.log"
    for fund in "$ABLAGE/$z"/*; do
      [ -f "$fund" ] || continue
      ziel="fuzz/korpus/$z/absturz-$(sha1sum "$fund" | cut -c1-40)"
      cp "$fund" "$ziel"
      echo "       Eingabe aufbewahrt: $ziel"
    done
    return 1
  fi
}

FEHLER=0
laufend=0
PIDS=""
for z in $ZIELE; do
  lauf "$z" &
  PIDS="$PIDS $!"
  laufend=$((laufend + 1))
  if [ "$laufend" -ge "$PARALLEL" ]; then
    for p in $PIDS; do wait "$p" || FEHLER=1; done
    PIDS=""
    laufend=0
  fi
done
for p in $PIDS; do wait "$p" || FEHLER=1; done
if [ "$FEHLER" -ne 0 ]; then
  echo "FEHLER: ein Fuzz-Ziel ist abgestürzt; die Eingabe liegt in fuzz/korpus/ (Regressionsfall)." >&2
  exit 1
fi
echo "Fuzzing bestanden ($SEKUNDEN s je Ziel)."
