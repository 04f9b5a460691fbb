#!/bin/sh
# The round trip through LibreOffice: a register of 1,000 activities
# (ANZAHL) is exported as XLSX, opened and saved by LibreOffice without an
# edit (soffice --headless --convert-to xlsx, Debian package
# libreoffice-calc, which the program does not need and the install script
# does not install) and imported back into the same company; the import
# must report every activity "unverändert". Prints the counts and the time.
#
#   sh bench/libreoffice_rundreise.sh build
#
# FIXTURE=1 renews the small workbook the test suite imports
# (tests/daten/libreoffice_neu_gespeichert.xlsx, 8 activities).
set -eu
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
QUELLEN=$(cd "$(dirname "$0")/.." && pwd)
command -v soffice >/dev/null || { echo "soffice fehlt (apt-get install libreoffice-calc)" >&2; exit 1; }
ORDNER=$(mktemp -d)
trap 'rm -rf "$ORDNER"' EXIT
ANZAHL=${ANZAHL:-1000}
[ "${FIXTURE:-0}" = 1 ] && ANZAHL=8
BEGINN=$(date +%s)
TAVERDO_LO_ANZAHL=$ANZAHL TAVERDO_LO_ORDNER=$ORDNER "$BUILD/taverdo_tests" \
  --gtest_also_run_disabled_tests --gtest_filter='Identitaet.DISABLED_LibreOfficeRundreise'
ENDE=$(date +%s)
echo "LibreOffice-Rundreise: $ANZAHL Verarbeitungstätigkeiten exportiert, von LibreOffice gespeichert und" \
     "unverändert wieder eingelesen ($((ENDE - BEGINN)) s)."
if [ "${FIXTURE:-0}" = 1 ]; then
  cp "$ORDNER/Quelle_GmbH_verzeichnis.xlsx" "$QUELLEN/tests/daten/libreoffice_neu_gespeichert.xlsx"
  echo "tests/daten/libreoffice_neu_gespeichert.xlsx erneuert."
fi
