#!/bin/sh
# The release: builds Taverdo.exe (as scripts/testen.sh builds it, in the
# same folder) and makes the update package from it with the program's own
# --update-paket, run under wine: Taverdo-{version}.zip holding Taverdo.exe,
# with taverdo.ico added beside it, and the SHA-256 of the ZIP that the
# update information names.
#   sh scripts/paket_bauen.sh [BUILDORDNER]   (default build-windows)
# The result lies in BUILDORDNER/paket: the ZIP, its checksum file, the
# instructions of the program and update-info.txt with version and sha256.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-windows}
sh scripts/windows_bauen.sh "$BUILD"
BUILD=$(cd "$BUILD" && pwd)

[ ! -e "$BUILD/taverdo.entwicklung" ] || { echo "FEHLER: Entwicklungsmarke im Buildordner" >&2; exit 1; }
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX="$BUILD/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

PAKET="$BUILD/paket"
BAU="$BUILD/paket-bau"
rm -rf "$PAKET" "$BAU"
mkdir -p "$PAKET" "$BAU"
cp "$BUILD/Taverdo.exe" "$BUILD/taverdo.ico" "$BAU/"
# No network is needed; a namespace of its own keeps the wine server of
# this run apart from that of a test run.
unshare -n sh -c '
  cd "$1" && "$2" Taverdo.exe --update-paket Taverdo.exe </dev/null
  status=$?
  "$3" -k 2>/dev/null || true
  exit $status' sh "$BAU" "$WINE" "$(command -v wineserver || echo /usr/lib/wine/wineserver)"

VERSION=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' src/server/konstanten.h)
ZIP="Taverdo-$VERSION.zip"
[ -f "$BAU/update/$ZIP" ] || { echo "FEHLER: $ZIP wurde nicht erstellt" >&2; exit 1; }
cp "$BAU/update/$ZIP" "$BAU/update/ANLEITUNG.txt" "$PAKET/"
(cd "$BAU" && zip -q -9 -X "$PAKET/$ZIP" taverdo.ico)
rm -rf "$BAU"
unzip -Z1 "$PAKET/$ZIP" | grep -qx "Taverdo.exe" || { echo "FEHLER: Taverdo.exe fehlt im Paket" >&2; exit 1; }
if unzip -Z1 "$PAKET/$ZIP" | grep -q "entwicklung"; then
  echo "FEHLER: Entwicklungsmarke im Paket" >&2
  exit 1
fi
SUMME=$(sha256sum "$PAKET/$ZIP" | cut -d' ' -f1)
echo "$SUMME  $ZIP" >"$PAKET/$ZIP.sha256"
printf 'version: %s\r\nsha256: %s\r\n' "$VERSION" "$SUMME" >"$PAKET/update-info.txt"
echo "Update-Paket: $PAKET/$ZIP"
echo "  version: $VERSION"
echo "  sha256:  $SUMME"
