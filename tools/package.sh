#!/usr/bin/env bash
# Builds the Debian package dist/varniskii_<version>_<arch>.deb from a clean
# build in build-package/: the two programs in /usr/bin, their man pages,
# shell completions, the desktop entry, icons and AppStream data (what
# `cmake --install` puts in place), with the run-time dependencies that
# dpkg-shlibdeps reads off the linked libraries. Then runs lintian on it.
# Needs dpkg-dev, scdoc and lintian (tools/setup-debian.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(VarniskII VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
maintainer="VarniskII developers <maintainers@varniskii.example>"
build=build-package
stage=$build/stage
deb=dist/varniskii_${version}_${arch}.deb

# Debian's hardening flags (fortify, stack protector, relro, now).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CXXFLAGS $CPPFLAGS"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DVARNISKII_TESTS=OFF -DVARNISKII_BENCH=OFF \
  "${launcher[@]}"
cmake --build "$build"
DESTDIR="$PWD/$stage" cmake --install "$build" --strip
test -f "$stage/usr/share/man/man1/varniskii-cli.1" ||
  { echo "package: no man pages (is scdoc installed?)" >&2; exit 1; }
gzip -9n "$stage"/usr/share/man/man1/*.1

doc=$stage/usr/share/doc/varniskii
install -d "$doc"
install -m 644 packaging/linux/copyright "$doc/copyright"
{
  echo "varniskii ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -R -d "@$(git log -1 --format=%ct 2>/dev/null || date +%s)")"
} | gzip -9n >"$doc/changelog.gz"

# dpkg-shlibdeps wants a debian/control beside it, naming the package.
# (It warns that the binaries lie outside debian/NAME: harmless here.)
mkdir -p "$build/shlibdeps/debian"
printf 'Source: varniskii\n\nPackage: varniskii\nArchitecture: any\n' \
  >"$build/shlibdeps/debian/control"
depends=$(cd "$build/shlibdeps" &&
  dpkg-shlibdeps -O -e"../stage/usr/bin/varniskii" -e"../stage/usr/bin/varniskii-cli" |
  sed -n 's/^shlibs:Depends=//p')

install -d "$stage/DEBIAN"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: varniskii
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: utils
Priority: optional
Homepage: https://www.varniskii.example/
Description: find known grayware in unpacked software by PE signature keys
 VarniskII fingerprints every Windows PE file below a folder by a signature
 key (header offsets, the file size and a CRC-32 at the entry point) and
 looks the keys up in graysoft.txt, a plain-text database of known grayware
 that the user keeps and extends.
 .
 The package holds the Qt window (varniskii) and the command line
 (varniskii-cli), which also reads inside archives, writes JSON and checks
 and merges databases. Installed, both keep their files in
 ~/.local/share/varniskii.
CONTROL
( cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2 ) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p dist
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb"
echo "package: $deb"
dpkg-deb --field "$deb" Depends
if command -v lintian >/dev/null; then
  # Errors fail the package; warnings and notes are printed.
  lintian --fail-on error --info "$deb"
fi
