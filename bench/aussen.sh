#!/bin/sh
# Measures the real program file from outside with wrk (Debian package wrk),
# signed in, on loopback: /status on a kept-alive connection, the company
# page at 100, 1,000 and 10,000 activities with gzip, with only Brotli asked
# for and uncompressed, against two floors (SQLite reading the same rows in
# one query, and the program's way: ids first, then the rows by rowid; each
# plus the same bytes from a bare server, measured with wrk too), the print
# view and its ratio to the company page, and the resident memory after start,
# at the peak of load and after it, the company page over 1, 2, 4 and 8
# connections (pages per second and the ratio to one connection), and the
# resident memory before and 10 s after an XLSX export and after the print
# view. Run it inside a private network
# namespace, from the repository:
#
#   unshare -n sh -c 'ip link set lo up; sh bench/aussen.sh build'
#
# GROESSEN="1000" measures only that register size.
set -eu
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
command -v wrk >/dev/null || { echo "wrk fehlt (apt-get install wrk)" >&2; exit 1; }
PORT=5000
DAUER=${DAUER:-3s}

# A wrk time (850.00us, 12.34ms, 1.20s) in ms.
in_ms() {
  echo "$1" | awk '{ v = $1 + 0; if ($1 ~ /us$/) v /= 1000; else if ($1 ~ /ms$/) v += 0; else if ($1 ~ /s$/) v *= 1000; printf "%.3f", v }'
}

wrk_zeile() {  # name, extra header, path; sets P50MS
  AUS=$(wrk -t1 -c1 -d"$DAUER" --latency -H "Cookie: $COOKIE" -H "$2" "http://127.0.0.1:$PORT$3")
  P50=$(echo "$AUS" | awk '/^ +50%/ {print $2}')
  P90=$(echo "$AUS" | awk '/^ +90%/ {print $2}')
  RPS=$(echo "$AUS" | awk '/Requests\/sec/ {print $2}')
  P50MS=$(in_ms "$P50")
  printf '%-34s p50 %9s  p90 %9s  %8s Anfr./s\n' "$1" "$P50" "$P90" "$RPS"
}

# p50 in ms of BYTES bytes from the bare server on port 5001.
roh_p50() {
  "$BUILD/taverdo_bench" --roh 5001 "$1" >/dev/null &
  ROH=$!
  for i in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:5001/" && break; sleep 0.1; done
  P=$(wrk -t1 -c1 -d"$DAUER" --latency "http://127.0.0.1:5001/" | awk '/^ +50%/ {print $2}')
  kill $ROH
  wait $ROH 2>/dev/null || true
  in_ms "$P"
}

verhaeltnis() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

rss() { awk '/^VmRSS/ {print $2 " kB"}' /proc/$1/status; }
hwm() { awk '/^VmHWM/ {print $2 " kB"}' /proc/$1/status; }

for N in ${GROESSEN:-100 1000 10000}; do
  ORDNER=$(mktemp -d)
  cp "$BUILD/taverdo" "$BUILD/taverdo.ico" "$ORDNER/"
  touch "$ORDNER/taverdo.entwicklung"
  printf '[server]\nnetzwerk = nein\nport = %s\n' "$PORT" >"$ORDNER/verzeichnis.ini"
  "$BUILD/taverdo_bench" --datenbank "$N" "$ORDNER/verzeichnis.db"
  VVZ_NO_BROWSER=1 "$ORDNER/taverdo" >"$ORDNER/ausgabe.txt" 2>&1 &
  PID=$!
  for i in $(seq 600); do
    curl -s -o /dev/null "http://127.0.0.1:$PORT/status" && break
    sleep 0.1
  done
  sleep 1
  echo "== $N Verarbeitungen (pid $PID), RSS nach dem Start: $(rss $PID)"
  COOKIE=$(curl -s -o /dev/null -D - -H "Origin: http://127.0.0.1:$PORT" \
    --data 'name=admin&passwort=geheim123&weiter=/' "http://127.0.0.1:$PORT/login" |
    awk -F'[ ;]' 'tolower($1) == "set-cookie:" {print $2}')
  GROESSE=$(curl -s -H "Cookie: $COOKIE" "http://127.0.0.1:$PORT/mandant/1" | wc -c)
  GZ=$(curl -s -H "Cookie: $COOKIE" -H 'Accept-Encoding: gzip' "http://127.0.0.1:$PORT/mandant/1" | wc -c)
  echo "   Unternehmensseite $GROESSE Bytes, gzip $GZ Bytes"
  wrk_zeile "/status (keep-alive)" "X-Leer: 1" /status
  wrk_zeile "Unternehmensseite gzip" "Accept-Encoding: gzip, deflate, br" /mandant/1
  SEITE_MS=$P50MS
  wrk_zeile "Unternehmensseite nur br" "Accept-Encoding: br" /mandant/1
  wrk_zeile "Unternehmensseite ohne Kompression" "Accept-Encoding: identity" /mandant/1
  SEITE_ROH_MS=$P50MS
  wrk_zeile "Druckansicht gzip" "Accept-Encoding: gzip, deflate, br" /mandant/1/druck
  DRUCK_MS=$P50MS
  wrk_zeile "Druckansicht ohne Kompression" "Accept-Encoding: identity" /mandant/1/druck
  DRUCK_ROH_MS=$P50MS
  echo "   Druckansicht / Unternehmensseite (p50): $(verhaeltnis "$DRUCK_MS" "$SEITE_MS") gzip, $(verhaeltnis "$DRUCK_ROH_MS" "$SEITE_ROH_MS") ohne Kompression"
  # The floors: both ways of SQLite reading the rows (while the program
  # idles), plus the page's gzip bytes from a bare server.
  set -- $("$BUILD/taverdo_bench" --boden "$ORDNER/verzeichnis.db")
  SQL_MS=$1
  IDS_MS=$2
  BYTES_MS=$(roh_p50 "$GZ")
  printf '   Boden: SQLite eine Abfrage %s ms, wie das Programm (ids, dann rowid) %s ms, %s Bytes gzip roh %s ms\n' \
    "$SQL_MS" "$IDS_MS" "$GZ" "$BYTES_MS"
  printf '   Unternehmensseite gzip / Boden: %s (eine Abfrage), %s (ids-Boden)\n' \
    "$(verhaeltnis "$SEITE_MS" "$(awk -v a="$SQL_MS" -v b="$BYTES_MS" 'BEGIN {print a + b}')")" \
    "$(verhaeltnis "$SEITE_MS" "$(awk -v a="$IDS_MS" -v b="$BYTES_MS" 'BEGIN {print a + b}')")"
  # Scaling: the same page over more connections, one wrk thread each.
  EINS=""
  for C in 1 2 4 8; do
    RPS=$(wrk -t"$C" -c"$C" -d"$DAUER" -H "Cookie: $COOKIE" -H "Accept-Encoding: gzip" \
      "http://127.0.0.1:$PORT/mandant/1" | awk '/Requests\/sec/ {print $2}')
    [ -n "$EINS" ] || EINS=$RPS
    printf '   Unternehmensseite gzip, %s Verbindung(en): %9s Anfr./s (%sx eine)\n' "$C" "$RPS" \
      "$(awk -v a="$RPS" -v b="$EINS" 'BEGIN {printf "%.2f", a / b}')"
  done
  # Every answer gives its memory back: RSS before and 10 s after one
  # answer of each kind that is not a compressed page.
  for WEG in export.xlsx export.csv druck druck:gzip; do
    sleep 2
    VOR=$(awk '/^VmRSS/ {print $2}' /proc/$PID/status)
    echo 5 >/proc/$PID/clear_refs
    KODIERUNG=identity
    case $WEG in *:gzip) KODIERUNG=gzip ;; esac
    BYTES=$(curl -s -H "Cookie: $COOKIE" -H "Accept-Encoding: $KODIERUNG" "http://127.0.0.1:$PORT/mandant/1/${WEG%:gzip}" | wc -c)
    SPITZE=$(awk '/^VmHWM/ {print $2}' /proc/$PID/status)
    sleep 10
    NACH=$(awk '/^VmRSS/ {print $2}' /proc/$PID/status)
    printf '   /%s (%s Bytes): RSS vorher %s kB, Spitze %s kB, 10 s danach %s kB (%+d kB)\n' \
      "$WEG" "$BYTES" "$VOR" "$SPITZE" "$NACH" $((NACH - VOR))
  done
  # Rested first (memory goes back after half a second without requests),
  # and the peak counted from here on: the single-connection runs above
  # leave their own peak and whatever the allocator kept.
  sleep 1
  echo 5 >/proc/$PID/clear_refs
  VOR=$(awk '/^VmRSS/ {print $2}' /proc/$PID/status)
  wrk -t4 -c8 -d"$DAUER" -H "Cookie: $COOKIE" -H "Accept-Encoding: gzip" "http://127.0.0.1:$PORT/mandant/1" >/dev/null
  SPITZE=$(awk '/^VmHWM/ {print $2}' /proc/$PID/status)
  # The program gives memory back half a second after the last request has
  # ended; at 10,000 the requests still in flight when wrk stops take
  # seconds more on a busy machine.
  sleep 10
  echo "   8 Verbindungen: Spitze $SPITZE kB (je Anfrage im Flug ca. $(( (SPITZE - VOR) / 8 )) kB), RSS danach: $(rss $PID)"
  kill $PID
  wait $PID 2>/dev/null || true
  rm -rf "$ORDNER"
done
