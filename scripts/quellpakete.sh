#!/bin/sh
# Fetches Debian bookworm source packages, unpacked with Debian's patches, into
# a cache folder: ZIEL/PAKET/ for each PAKET named. A package already there is
# left alone. apt verifies the sources against the signed archive index; the
# system's own apt configuration is not touched (own source list, own lists).
#
#   sh scripts/quellpakete.sh ZIEL PAKET...
set -eu
[ $# -ge 2 ] || { echo "Aufruf: $0 ZIEL PAKET..." >&2; exit 2; }
ZIEL=$1
shift
mkdir -p "$ZIEL"
ZIEL=$(cd "$ZIEL" && pwd)

FEHLT=""
for p in "$@"; do
  [ -f "$ZIEL/$p/.fertig" ] || FEHLT="$FEHLT $p"
done
[ -n "$FEHLT" ] || exit 0

command -v dpkg-source >/dev/null 2>&1 || { echo "dpkg-source fehlt (Paket dpkg-dev)" >&2; exit 1; }

APT="$ZIEL/.apt"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial"
SCHLUESSEL=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$APT/sources.list" <<LISTE
deb-src [signed-by=$SCHLUESSEL] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$SCHLUESSEL] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$SCHLUESSEL] http://deb.debian.org/debian-security bookworm-security main
LISTE
apt_eigen() {
  apt-get -q -o Dir::Etc::SourceList="$APT/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$APT/lists" -o Dir::Cache="$APT/cache" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root "$@"
}
apt_eigen update >/dev/null

for p in $FEHLT; do
  ARBEIT="$ZIEL/.arbeit-$p"
  rm -rf "$ARBEIT" "$ZIEL/$p"
  mkdir -p "$ARBEIT"
  # The newest version first (a security update); when a mirror does not
  # serve its files yet, the one of the release itself.
  (cd "$ARBEIT" && { apt_eigen source --download-only "$p" >/dev/null 2>&1 ||
    apt_eigen source --download-only "$p/bookworm" >/dev/null; })
  DSC=$(ls "$ARBEIT"/*.dsc | head -n 1)
  # apt has checked the files against the signed index; dpkg-source checks them
  # against the .dsc again. Its warning about the uploader's own signature
  # (whose key Debian does not install) is only shown when unpacking fails.
  (cd "$ARBEIT" && dpkg-source -x "$DSC" quelle >"$ARBEIT/protokoll" 2>&1) || {
    cat "$ARBEIT/protokoll" >&2
    exit 1
  }
  mv "$ARBEIT/quelle" "$ZIEL/$p"
  basename "$DSC" >"$ZIEL/$p/.fertig"
  rm -rf "$ARBEIT"
done
