#!/usr/bin/env bash
# Builds the Windows programs (tools/build-windows.sh, 64- and 32-bit) and
# packs each build into dist/varniskii-<version>-win64.zip and -win32.zip:
# one folder holding varniskii.exe, varniskii-cli.exe and README.txt (in
# Chinese and English, UTF-8 with a byte-order mark and CR LF, as Notepad
# reads it). The programs are linked statically: no DLLs go beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(VarniskII VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
./tools/build-windows.sh varniskii varniskii-cli
./tools/build-windows.sh --i686 varniskii varniskii-cli
mkdir -p dist
for pair in win64:build-windows win32:build-windows-i686; do
  name=varniskii-$version-${pair%%:*}
  build=${pair#*:}
  stage=$build/zip/$name
  rm -rf "$build/zip"
  mkdir -p "$stage"
  cp "$build/varniskii.exe" "$build/varniskii-cli.exe" "$stage/"
  { printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/README.txt; } \
    >"$stage/README.txt"
  # A DLL of the toolchain or of a library (libstdc++-6, libwinpthread-1,
  # Qt6Core...) would make the folder useless alone; Windows' own are fine.
  for exe in "$stage"/*.exe; do
    if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: *(lib|qt)'; then
      echo "package-windows: $exe needs a DLL that Windows lacks" >&2
      exit 1
    fi
  done
  touch -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)" "$stage" "$stage"/*
  rm -f "dist/$name.zip"
  (cd "$build/zip" && zip -qXr "$OLDPWD/dist/$name.zip" "$name")
  echo "package-windows: dist/$name.zip"
  unzip -l "dist/$name.zip"
done
