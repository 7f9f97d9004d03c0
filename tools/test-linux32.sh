#!/usr/bin/env bash
# Builds the core, the command line and the windows' shared logic (app/)
# as 32-bit Linux programs (g++ -m32) into build-linux32/ and runs their
# tests, so the key, the walk and the signature files are tested with a
# 32-bit long and size_t, as the 32-bit Windows programs have them. No
# io_uring and no archives in this build: their tests are left out, and the
# command line refuses --archives.
# Where the kernel runs no 32-bit programs, they run under qemu-i386.
# tools/test.sh calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-linux32
emulator=(-UCMAKE_CROSSCOMPILING_EMULATOR)  # none kept from an earlier run
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' >"$probe/probe.c"
gcc -m32 "$probe/probe.c" -o "$probe/probe"
if ! "$probe/probe" 2>/dev/null; then
  qemu=$(command -v qemu-i386 || true)
  if [ -z "$qemu" ]; then
    echo "test-linux32.sh: this kernel runs no 32-bit programs and qemu-i386 is missing" >&2
    exit 1
  fi
  emulator+=(-DCMAKE_CROSSCOMPILING_EMULATOR="$qemu")
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake "${emulator[@]}" \
  -DVARNISKII_URING=OFF -DVARNISKII_ARCHIVES=OFF \
  -DVARNISKII_UI=OFF -DVARNISKII_BENCH=OFF \
  -DVARNISKII_GTEST_SOURCE=/usr/src/googletest
cmake --build "$dir" --target core_tests cli_tests app_tests varniskii-cli
ctest --test-dir "$dir" --output-on-failure -j2
