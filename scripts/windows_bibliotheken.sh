#!/bin/sh
# Cross-builds the libraries of Taverdo.exe from Debian's source packages
# into a prefix inside the Windows build folder, statically, with the
# mingw-w64 toolchain of cmake/mingw-w64.cmake:
#   sh scripts/windows_bibliotheken.sh [BUILDORDNER]   (default build-windows)
# The prefix is BUILDORDNER/prefix. A run with a finished prefix of the same
# recipe does nothing. The source packages are fetched with a deb-src line of
# this script's own (apt-get with private lists); the system's package
# sources stay as they are. cpp-httplib is not here: cmake/httplib.cmake
# takes it for both programs.
set -eu
WURZEL=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$WURZEL/build-windows}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
PREFIX=$BUILD/prefix
ARBEIT=$BUILD/bibliotheken
QUELLEN=$BUILD/quellpakete
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$JOBS" -gt 8 ] && JOBS=8
ZIEL=x86_64-w64-mingw32
TOOLCHAIN=$WURZEL/cmake/mingw-w64.cmake

# The recipe: this script, the toolchain and the patches. A change of any of
# them builds the prefix anew.
REZEPT=$(cat "$0" "$TOOLCHAIN" "$WURZEL"/scripts/windows/*.patch | sha256sum | cut -c1-16)
if [ -f "$PREFIX/.fertig" ] && [ "$(cat "$PREFIX/.fertig")" = "$REZEPT" ]; then
  exit 0
fi
echo "Windows-Bibliotheken werden gebaut (nach $PREFIX) ..."
rm -rf "$PREFIX" "$ARBEIT"
mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$ARBEIT" "$QUELLEN"

PAKETE="sqlite3 openssl pcre2 pugixml expat libzip libxlsxwriter googletest"

# Fetches the source packages not yet in $QUELLEN, from bookworm itself:
# scripts/quellpakete.sh also reads the security suite, whose index here may
# name a newer openssl than the mirror holds (404), and the libraries of the
# program must not depend on that.
holen() {
  fehlt=""
  for paket in $PAKETE; do
    ls "$QUELLEN/${paket}"_*.dsc >/dev/null 2>&1 || fehlt="$fehlt $paket"
  done
  [ -n "$fehlt" ] || return 0
  mkdir -p "$QUELLEN/apt/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$QUELLEN/apt/sources.list"
  set -- -o "Dir::Etc::SourceList=$QUELLEN/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o "Dir::State::Lists=$QUELLEN/apt/lists" -o Dir::Cache="$QUELLEN/apt/cache" -o APT::Sandbox::User=root
  apt-get -q "$@" update >/dev/null
  # shellcheck disable=SC2086
  (cd "$QUELLEN" && apt-get -q "$@" source --download-only $fehlt >/dev/null)
}

# Unpacks the source package $1 into $ARBEIT and prints the folder.
quelle() {
  dsc=$(ls "$QUELLEN/${1}"_*.dsc | tail -n 1)
  ordner="$ARBEIT/$1"
  rm -rf "$ordner"
  dpkg-source --no-check -x "$dsc" "$ordner" >/dev/null 2>&1
  echo "$ordner"
}

holen

# A CMake project of a source package, cross-built and installed.
cmake_bauen() {
  echo "  $(basename "$1") ..."
  quelle_ordner=$1
  shift
  cmake -S "$quelle_ordner" -B "$quelle_ordner/_bau" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DTAVERDO_WINDOWS_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$quelle_ordner/_cmake.log" 2>&1 ||
    { cat "$quelle_ordner/_cmake.log" >&2; exit 1; }
  cmake --build "$quelle_ordner/_bau" -j "$JOBS" >"$quelle_ordner/_bau.log" 2>&1 ||
    { tail -n 60 "$quelle_ordner/_bau.log" >&2; exit 1; }
  cmake --install "$quelle_ordner/_bau" >/dev/null
}

# zlib: Debian's static mingw-w64 build (libz-mingw-w64-dev) lies in the
# toolchain's own folder; a pkg-config file makes it visible in the prefix.
cat >"$PREFIX/lib/pkgconfig/zlib.pc" <<EOF
prefix=/usr/$ZIEL
Name: zlib
Description: zlib (libz-mingw-w64-dev)
Version: 1.2.13
Libs: -L/usr/$ZIEL/lib -lz
Cflags: -I/usr/$ZIEL/include
EOF

# SQLite: the amalgamation, generated from the source tree with the host's
# tools, compiled with the cross compiler.
(
  s=$(quelle sqlite3)
  mkdir -p "$s/_amalgamation"
  cd "$s/_amalgamation"
  # Generating the amalgamation needs tclsh (Debian package tcl).
  ../configure --disable-tcl >_configure.log 2>&1 || { cat _configure.log >&2; exit 1; }
  make sqlite3.c >_make.log 2>&1 || { tail -n 40 _make.log >&2; exit 1; }
  $ZIEL-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_WAL_SYNCHRONOUS=1 -c sqlite3.c -o sqlite3.o
  $ZIEL-gcc-ar-posix rcs "$PREFIX/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$PREFIX/include/"
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' sqlite3.h)
  cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$PREFIX
Name: SQLite
Description: SQL database engine (amalgamation)
Version: $version
Libs: -L$PREFIX/lib -lsqlite3
Cflags: -I$PREFIX/include
EOF
) &
SQLITE=$!

# OpenSSL 3.0: static libraries only.
(
  s=$(quelle openssl)
  cd "$s"
  CC=$ZIEL-gcc-posix AR=$ZIEL-gcc-ar-posix RANLIB=$ZIEL-gcc-ranlib-posix RC=$ZIEL-windres \
    perl Configure mingw64 no-shared no-tests no-module --prefix="$PREFIX" --libdir=lib \
    --openssldir="$PREFIX/ssl" >_configure.log 2>&1 || { cat _configure.log >&2; exit 1; }
  make -j "$JOBS" build_libs >_bau.log 2>&1 || { tail -n 60 _bau.log >&2; exit 1; }
  make install_dev >/dev/null 2>&1
) &
OPENSSL=$!

s=$(quelle pcre2)
cmake_bauen "$s" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF

s=$(quelle pugixml)
cmake_bauen "$s" -DPUGIXML_BUILD_TESTS=OFF

# expat: the workbook's XML read as a stream (the import).
s=$(quelle expat)
# The CMake project lies in the subfolder expat/ of the source package.
# Without DTD support: the import refuses every document type declaration
# anyway, and Debian's security patches test XML_DTD as a number, which
# CMake's configuration header defines empty.
cmake_bauen "$s/expat" -DEXPAT_DTD=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=ON \
  -DEXPAT_MSVC_STATIC_CRT=OFF

s=$(quelle libzip)
cmake_bauen "$s" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# libxlsxwriter: MinGW builds of it open files with the ANSI functions; the
# patch makes it use the wide ones, as with Microsoft's compiler.
s=$(quelle libxlsxwriter)
patch -d "$s" -p1 -s <"$WURZEL/scripts/windows/libxlsxwriter-breite-pfade.patch"
# Its own MD5 (for pictures, which Taverdo does not put into workbooks)
# would clash with OpenSSL's in one static program.
cmake_bauen "$s" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_NO_MD5=ON \
  -DZLIB_INCLUDE_DIR=/usr/$ZIEL/include -DZLIB_LIBRARY=/usr/$ZIEL/lib/libz.a

s=$(quelle googletest)
cmake_bauen "$s" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

# Header-only libraries: Debian's own headers serve as they are.
cp -r /usr/include/nlohmann "$PREFIX/include/"
mkdir -p "$PREFIX/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
mkdir -p "$PREFIX/include/kainjow"
cp /usr/include/kainjow/mustache.hpp "$PREFIX/include/kainjow/"

wait "$SQLITE" || { echo "FEHLER: SQLite für Windows nicht gebaut." >&2; exit 1; }
wait "$OPENSSL" || { echo "FEHLER: OpenSSL für Windows nicht gebaut." >&2; exit 1; }
rm -rf "$ARBEIT"
echo "$REZEPT" >"$PREFIX/.fertig"
echo "Windows-Bibliotheken fertig."
