#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-windows/
# (64-bit): varniskii.exe (the window) and varniskii-cli.exe, static, with
# their tests, which run under Wine. With --i686, the 32-bit programs go
# to build-windows-i686/ instead. Further arguments name the only targets
# to build (tools/package-windows.sh wants the two programs).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=x86_64
dir=build-windows
tests=ON
if [ "${1:-}" = "--i686" ]; then
  # The programs only: the tests run on the 64-bit build.
  arch=i686
  dir=build-windows-i686
  tests=OFF
  shift
fi
# ccache, where installed, makes a rebuild after a small change cheap.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
  -DVARNISKII_BENCH=OFF -DVARNISKII_TESTS="$tests" "${launcher[@]}"
cmake --build "$dir" ${1:+--target "$@"}
