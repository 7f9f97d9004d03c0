#!/usr/bin/env bash
# Hardening checks that CI runs after the main tests: the whole test suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# same build also holds the fuzzers), then each fuzzer for a short while on
# its committed corpus. Any sanitizer report or fuzzer finding fails it.
# Usage: tools/ci-hardening.sh [BUILD_DIR] [FUZZ_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-hardening}
seconds=${2:-30}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DVARNISKII_SANITIZE=address,undefined \
  -DVARNISKII_FUZZ=ON -DVARNISKII_UI=OFF -DVARNISKII_BENCH=OFF
cmake --build "$build" -j2

./tools/fetch-known-files.sh build/known-files
export VARNISKII_KNOWN_FILES="$PWD/build/known-files"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The big-input tests skip their memory bounds here (the sanitizers'
# shadow memory dwarfs them) but still check their results.
ctest --test-dir "$build" --output-on-failure -j2

for target in fuzz_key fuzz_signature_file fuzz_name_pattern fuzz_archive; do
  work="$build/fuzz-work/$target"
  rm -rf "$work"
  mkdir -p "$work"
  echo "== $target: ${seconds} s"
  # libarchive reads ahead as much as a header claims (a cpio name of up
  # to 4 GiB): the allocator refuses such a block here, as a small or
  # 32-bit machine would, and the scan reports the member unreadable.
  # Without that, libFuzzer's own malloc limit stops the run on
  # libarchive's request instead of testing our handling of it.
  limits=""
  [ "$target" = fuzz_archive ] && limits=":allocator_may_return_null=1:max_allocation_size_mb=1024"
  ASAN_OPTIONS="$ASAN_OPTIONS$limits" "$build/$target" -max_total_time="$seconds" -timeout=10 -max_len=$([ "$target" = fuzz_archive ] && echo 131072 || echo 12000) \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-work/$target-" \
    "$work" "fuzz/corpus/$target"
done
