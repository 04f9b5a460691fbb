#!/bin/sh
# Installs the Debian packages Taverdo needs to build and test, when missing.
set -eu
PAKETE="g++ cmake ninja-build pkg-config libsqlite3-dev libssl-dev nlohmann-json3-dev
libkainjow-mustache-dev libxlsxwriter-dev libzip-dev libpugixml-dev libexpat1-dev libpcre2-dev libgtest-dev zlib1g-dev
dpkg-dev debian-archive-keyring"
if [ "${1:-}" = "--tests" ]; then
  # clang-14 with its libFuzzer and sanitizer runtimes for scripts/fuzzen.sh.
  PAKETE="$PAKETE chromium clang-14 libclang-rt-14-dev"
  # The Windows program: cross compiler, static zlib, the tools that fetch,
  # unpack, patch and generate Debian's source packages of the libraries
  # (tclsh makes SQLite's amalgamation), wine to run it, and what the
  # end-to-end run drives it with (curl, pgrep).
  PAKETE="$PAKETE g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
libz-mingw-w64-dev make perl patch tcl xz-utils wine64 iproute2 util-linux zip unzip curl procps"
  # The update tests make their own TLS certificate.
  PAKETE="$PAKETE openssl"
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
