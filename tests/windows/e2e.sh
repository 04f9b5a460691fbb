#!/bin/sh
# End-to-end run of the real Taverdo.exe under wine64, as a user at the
# server would go through it: a program folder with umlauts and spaces, a
# temporary folder with an umlaut, first-run setup, sign-in, company and an
# activity with umlauts, print view, CSV, XLSX, restart with successor, the
# emergency administrator, a second start that hands over, and
# verzeichnis.ini as Notepad expects it.
#   sh tests/windows/e2e.sh BUILDORDNER
# Runs inside a private network namespace of its own (ports from 5000) with
# a wine prefix in BUILDORDNER/wine; ends every process it started.
set -eu
BUILD=$(cd "$1" && pwd)
if [ "${TAVERDO_E2E_NETZ:-}" != "1" ]; then
  exec unshare -n env TAVERDO_E2E_NETZ=1 sh -c 'ip link set lo up && exec sh "$0" "$1"' "$0" "$BUILD"
fi

WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$BUILD/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
export VVZ_NO_BROWSER=1
unset VVZ_DB VVZ_HOST VVZ_PORT
PORT=5000
URL="http://127.0.0.1:$PORT"
ARBEIT=$(mktemp -d)
PIDS=""

# The wine prefix is shared with the test program's run: %TEMP% goes back to
# what wineboot gives a new user.
temp_setzen() {
  "$WINE" reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
  "$WINE" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1
}
TEMP_GEAENDERT=0
aufraeumen() {
  status=$?
  if [ "$status" != 0 ] && [ -z "${FEHLER_GEMELDET:-}" ]; then
    echo "E2E FEHLER: Abbruch mit Status $status" >&2
    for f in "$ARBEIT"/*.log; do
      [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
  fi
  for p in $PIDS; do kill "$p" 2>/dev/null || true; done
  [ "$TEMP_GEAENDERT" = 0 ] || temp_setzen '%USERPROFILE%\Temp'
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$ARBEIT"
}
trap aufraeumen EXIT

fehler() {
  FEHLER_GEMELDET=1
  echo "E2E FEHLER: $*" >&2
  for f in "$ARBEIT"/*.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# A wine server of this prefix from outside the namespace would open the
# program's sockets there: only one started in here may serve.
"$WINESERVER" -k 2>/dev/null || true
# The wine prefix is made once and kept in the build folder.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$WINE" wineboot -i >"$ARBEIT/wineboot.log" 2>&1 || fehler "wineboot"
fi
LAUFWERK="$WINEPREFIX/drive_c"

# %TEMP% with an umlaut, as for a Windows user named Jürgen.
TEMP_WIN='C:\users\Jürgen Müller\Temp'
rm -rf "$LAUFWERK/users/Jürgen Müller"
mkdir -p "$LAUFWERK/users/Jürgen Müller/Temp"
TEMP_GEAENDERT=1
temp_setzen "$TEMP_WIN"
# cmd.exe writes to a pipe in the ANSI code page (1252 for this locale).
GESEHEN=$("$WINE" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r' | iconv -f CP1252 -t UTF-8)
[ "$GESEHEN" = "$TEMP_WIN" ] || fehler "%TEMP% ist „$GESEHEN“ statt „$TEMP_WIN“"

# The program folder as a user names it.
ORDNER_UNIX="$LAUFWERK/Büro Daten/Taverdo Österreich"
ORDNER_WIN='C:\Büro Daten\Taverdo Österreich'
rm -rf "$LAUFWERK/Büro Daten"
mkdir -p "$ORDNER_UNIX"
cp "$BUILD/Taverdo.exe" "$BUILD/taverdo.ico" "$ORDNER_UNIX/"
[ ! -e "$ORDNER_UNIX/taverdo.entwicklung" ] || fehler "Entwicklungsmarke beim Programm"

starten() {
  log=$1
  shift
  (cd "$ORDNER_UNIX" && exec "$WINE" "$ORDNER_WIN\\Taverdo.exe" "$@" >"$ARBEIT/$log" 2>&1 </dev/null) &
  PIDS="$PIDS $!"
}

# Waits until the program answers on the port (wine starts slowly).
warten_auf_status() {
  for _ in $(seq 1 240); do
    curl -s -o /dev/null "$URL/status" && return 0
    sleep 0.5
  done
  fehler "Programm antwortet nicht auf $URL/status"
}

# The Unix processes of the Taverdo.exe instances in this wine prefix.
programme() {
  for p in $(pgrep -f 'Taverdo\.exe' || true); do
    # A process may end between pgrep and the look at its environment.
    if { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
    fi
  done
  # Never the status of the last look: a caller's $(programme) under set -e
  # would end the run without a word.
  return 0
}

# After a restart: the instance that was asked ends by itself, and its
# successor (started in a console of its own) answers on the port.
nachfolger_abwarten() {
  alt=$1
  for _ in $(seq 1 120); do
    jetzt=$(programme)
    weg=1
    for p in $alt; do
      printf '%s\n' "$jetzt" | grep -qx "$p" && weg=0
    done
    [ "$weg" = 1 ] && [ -n "$jetzt" ] && break
    sleep 0.5
  done
  [ "$weg" = 1 ] || fehler "das Programm endet nach dem Neustart nicht"
  [ -n "$jetzt" ] || fehler "kein Nachfolger nach dem Neustart"
  warten_auf_status
}

KEKSE="$ARBEIT/kekse.txt"
get() { curl -s -b "$KEKSE" -c "$KEKSE" "$@"; }
post() { curl -s -b "$KEKSE" -c "$KEKSE" -H "Origin: $URL" "$@"; }
enthaelt() {
  printf '%s' "$1" | grep -F -q -- "$2" && return 0
  printf '%s\n' "$1" | sed -n '1,200p' >"$ARBEIT/seite.log"
  fehler "erwartet: $2"
}

echo "E2E: Erststart in „$ORDNER_WIN“"
starten erst.log
warten_auf_status
BANNER=$(cat "$ARBEIT/erst.log")
enthaelt "$BANNER" "$ORDNER_WIN\\verzeichnis.db"

# First-run setup, then sign-in.
ZIEL=$(get -o /dev/null -w '%{redirect_url}' "$URL/")
enthaelt "$ZIEL" "/einrichtung"
ALT=$(programme)
SEITE=$(post -L --data-urlencode "name=Jürgen" --data-urlencode "passwort=geheim-1234" \
  --data-urlencode "passwort2=geheim-1234" --data-urlencode "port=$PORT" "$URL/einrichtung/erst")
# Network access off differs from the running server: the setup restarts
# the program, and the successor answers on the same port.
enthaelt "$SEITE" "Neustart"
nachfolger_abwarten "$ALT"
[ -f "$ORDNER_UNIX/verzeichnis.db" ] || fehler "Datenbank nicht im Programmordner angelegt"
post -o /dev/null --data-urlencode "name=Jürgen" --data-urlencode "passwort=geheim-1234" \
  --data-urlencode "weiter=/" "$URL/login"
START=$(get "$URL/")
enthaelt "$START" "Jürgen"

# Company and one activity with umlauts.
MANDANT=$(post -o /dev/null -w '%{redirect_url}' --data-urlencode "name=Bäckerei Öztürk & Söhne" \
  --data-urlencode "rolle=Verantwortlicher" "$URL/mandant/neu")
MID=$(printf '%s' "$MANDANT" | sed -n 's#.*/mandant/\([0-9]*\).*#\1#p')
[ -n "$MID" ] || fehler "kein Unternehmen angelegt ($MANDANT)"
post -o /dev/null --data-urlencode "bezeichnung=Lohnverrechnung für Mitarbeiter" \
  --data-urlencode "zweck=Gehaltsabrechnung, Meldungen an die Österreichische Gesundheitskasse" \
  --data-urlencode "betroffene=Beschäftigte" --data-urlencode "datenkategorien=Stammdaten, Bankverbindung" \
  "$URL/mandant/$MID/neu"
enthaelt "$(get "$URL/mandant/$MID")" "Lohnverrechnung für Mitarbeiter"

# Print view, CSV and XLSX (the workbook goes through %TEMP%).
enthaelt "$(get "$URL/mandant/$MID/druck")" "Österreichische Gesundheitskasse"
get -o "$ARBEIT/export.csv" "$URL/mandant/$MID/export.csv"
grep -F -q "Lohnverrechnung für Mitarbeiter" "$ARBEIT/export.csv" || fehler "CSV ohne die Tätigkeit"
CODE=$(get -o "$ARBEIT/export.xlsx" -w '%{http_code}' "$URL/mandant/$MID/export.xlsx")
[ "$CODE" = 200 ] || fehler "XLSX: HTTP $CODE"
# Texts are inline in the sheet (the workbook is written row by row) or,
# in workbooks of other writers, in the shared strings: search every part.
unzip -p "$ARBEIT/export.xlsx" 'xl/*' | grep -F -q "Lohnverrechnung für Mitarbeiter" ||
  fehler "XLSX ohne die Tätigkeit"
[ -z "$(ls -A "$LAUFWERK/users/Jürgen Müller/Temp")" ] || fehler "Reste im temporären Ordner"

# verzeichnis.ini: written with CR LF.
[ -f "$ORDNER_UNIX/verzeichnis.ini" ] || fehler "verzeichnis.ini fehlt"
grep -q "$(printf '\r')\$" "$ORDNER_UNIX/verzeichnis.ini" || fehler "verzeichnis.ini ohne CR LF"

# Restart: the successor takes over the port.
KENNUNG=$(get -D - -o /dev/null "$URL/status" | tr -d '\r' | sed -n 's/^X-Instanz: //Ip')
ALT=$(programme)
post -o /dev/null --data-urlencode "aktion=neustart" "$URL/einrichtung/programm"
nachfolger_abwarten "$ALT"
enthaelt "$(get "$URL/mandant/$MID")" "Lohnverrechnung für Mitarbeiter"
NEU=$(get -D - -o /dev/null "$URL/status" | tr -d '\r' | sed -n 's/^X-Instanz: //Ip')
[ "$NEU" = "$KENNUNG" ] || fehler "Nachfolger mit anderer Instanz ($NEU statt $KENNUNG)"

# The emergency administrator with redirected input: UTF-8 as it comes.
printf 'Jürgen\nnotfall-passwort-ä\nnotfall-passwort-ä\n' |
  (cd "$ORDNER_UNIX" && timeout 120 "$WINE" "$ORDNER_WIN\\Taverdo.exe" --admin-passwort >"$ARBEIT/admin.log" 2>&1) ||
  fehler "--admin-passwort"
enthaelt "$(cat "$ARBEIT/admin.log")" "Admin „Jürgen“ gespeichert"
rm -f "$KEKSE"
post -o /dev/null --data-urlencode "name=Jürgen" --data-urlencode "passwort=notfall-passwort-ä" \
  --data-urlencode "weiter=/" "$URL/login"
enthaelt "$(get "$URL/mandant/$MID")" "Lohnverrechnung für Mitarbeiter"

# A second start finds the running program and hands over.
(cd "$ORDNER_UNIX" && timeout 120 "$WINE" "$ORDNER_WIN\\Taverdo.exe" >"$ARBEIT/zweit.log" 2>&1 </dev/null) ||
  fehler "zweiter Start"
enthaelt "$(cat "$ARBEIT/zweit.log")" "läuft bereits"
echo "E2E: bestanden (Ordner mit Umlauten und Leerzeichen, %TEMP% mit Umlaut)"
