#!/bin/sh
# Installs what is missing, builds the program and starts the server with its
# defaults (verzeichnis.db beside the program file, port 5000).
set -eu
cd "$(dirname "$0")/.."
sh scripts/abhaengigkeiten.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVERDO_TESTS=OFF >/dev/null
cmake --build build --target taverdo
exec ./build/taverdo "$@"
