#!/usr/bin/env bash
# Unpacks the packages whose real PE files have recorded keys
# (tests/data/known-keys.tsv) into a folder, without installing them:
#   DIR/debian/<path in package>   from Debian's packages
#   DIR/npm/<package>/<path>       from the npm registry
# The known-keys test reads them through VARNISKII_KNOWN_FILES=DIR. A
# package that cannot be fetched is left out; its rows are then skipped.
set -uo pipefail
dir=${1:?usage: fetch-known-files.sh DIR}
mkdir -p "$dir/debian" "$dir/npm" "$dir/downloads"
dir=$(cd "$dir" && pwd)
cd "$dir/downloads" || exit 1

# The .deb files stay in downloads/: --archives is tested on nsis-common's.
for pkg in libwine=8.0~repack-4 gcc-mingw-w64-i686-win32-runtime=12.2.0-14+deb12u1+25.2+b1 \
    nsis-common=3.08-3+deb12u1; do
  name=${pkg%%=*}
  ls "${name}"_*.deb >/dev/null 2>&1 || apt-get download -qq "$pkg" 2>/dev/null \
    || echo "fetch-known-files: cannot download $pkg" >&2
done
for deb in ./*.deb; do
  [ -e "$deb" ] && dpkg-deb -x "$deb" "$dir/debian"
done

if command -v npm >/dev/null 2>&1; then
  [ -e 7zip-bin-5.2.0.tgz ] || npm pack -q 7zip-bin@5.2.0 >/dev/null 2>&1 \
    || echo "fetch-known-files: cannot fetch 7zip-bin@5.2.0" >&2
  if [ -e 7zip-bin-5.2.0.tgz ]; then
    mkdir -p "$dir/npm/7zip-bin"
    tar xzf 7zip-bin-5.2.0.tgz -C "$dir/npm/7zip-bin" --strip-components=1
  fi
fi
exit 0
