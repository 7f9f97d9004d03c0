#!/usr/bin/env bash
# Installs the build and test dependencies on Debian 12 (run as root, or
# with sudo available). Safe to run again: apt skips what is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  liburing-dev libarchive-dev libarchive-tools
  p7zip-full cpio genisoimage gcab python3
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth imagemagick fonts-wqy-microhei
  clang-14 libclang-rt-14-dev libc6-dbg
  hyperfine time xdotool
  nsis-common
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 googletest
  g++-multilib qemu-user
  wine wine64 locales
  dpkg-dev scdoc lintian desktop-file-utils appstream bash-completion
  man-db zip unzip
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi

# Wine takes its ANSI code page and the encoding of file names from the
# locale: the Windows tests run under zh_CN.UTF-8, as on Chinese Windows
# (code page 936) with UTF-8 names on the Linux side.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
    echo 'zh_CN.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
