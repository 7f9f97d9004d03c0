#!/usr/bin/env bash
# Builds everything into build/ and runs the whole test suite, then the
# 32-bit Linux build's (tools/test-linux32.sh), the Windows build's
# (tools/test-windows.sh), then the packages as a user meets them
# (tools/test-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
# Real PE files with recorded keys, unpacked once and kept in build/.
./tools/fetch-known-files.sh build/known-files
export VARNISKII_KNOWN_FILES="$PWD/build/known-files"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
# The core and command line as a 32-bit Linux build.
./tools/test-linux32.sh
# The Windows build, cross-built and tested under Wine.
./tools/test-windows.sh
# The Debian package installed, used and removed; the Windows zip run from
# an unpacked folder under Wine.
./tools/test-package.sh
