#!/bin/sh
# Installs the Debian packages Taverdo needs to build and test, when missing.
set -eu
PAKETE="g++ cmake ninja-build pkg-config libsqlite3-dev libssl-dev nlohmann-json3-dev
libkainjow-mustache-dev libxlsxwriter-dev libzip-dev libpugixml-dev libpcre2-dev libgtest-dev zlib1g-dev
dpkg-dev debian-archive-keyring"
if [ "${1:-}" = "--tests" ]; then
  PAKETE="$PAKETE chromium"
  # Node.js may come from elsewhere than Debian; only a missing one is installed.
  command -v node >/dev/null 2>&1 || PAKETE="$PAKETE nodejs"
  command -v npm >/dev/null 2>&1 || PAKETE="$PAKETE npm"
fi
FEHLT=""
for p in $PAKETE; do
  dpkg -s "$p" >/dev/null 2>&1 || FEHLT="$FEHLT $p"
done
if [ -n "$FEHLT" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $FEHLT
fi
