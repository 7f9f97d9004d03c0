#!/usr/bin/env bash
# Race detector run that CI makes beside the ASan/UBSan one: the core and
# command-line tests built with ThreadSanitizer (clang). The command-line
# tests run the instrumented varniskii-cli as a child, among them sign
# --jobs 8 over the hostile tree, over thousands of folders under a low
# open-file limit and over a tree that changes while it is walked; a race
# report there changes the child's exit status and fails the test.
# Being clang, the build also checks the engine's locking rules
# (-Wthread-safety, as errors) and tests that the analysis is on.
# Usage: tools/ci-tsan.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DVARNISKII_SANITIZE=thread \
  -DVARNISKII_UI=OFF -DVARNISKII_BENCH=OFF -DVARNISKII_FUZZ=OFF
cmake --build "$build" -j2 --target core_tests cli_tests app_tests varniskii-cli

./tools/fetch-known-files.sh build/known-files
export VARNISKII_KNOWN_FILES="$PWD/build/known-files"
# The suppressions name functions inside the C library (tools/tsan.supp),
# which only its detached symbols (libc6-dbg, from setup-debian.sh) name.
# Some tests run the child as another user, who must be able to read the
# file wherever this clone lies.
suppressions=$(mktemp /tmp/varniskii-tsan-XXXXXX.supp)
trap 'rm -f "$suppressions"' EXIT
cp tools/tsan.supp "$suppressions"
chmod 644 "$suppressions"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$suppressions"
# The ThreadSanitizer runtime writes a file of its own at start-up, which
# a file-size limit of 0 turns into SIGXFSZ before main runs: that test has
# no threads to check and runs in the other builds.
ctest --test-dir "$build" --output-on-failure -j2 \
  -E '^SaveFaults\.FileSizeLimitFailsTheSaveAndKeepsTheEarlierFile$'
