#!/bin/bash
# `varniskii-cli db check` beside `varniskii-cli scan` reading the same
# database, in one run, alternating: median times, their ratio and each
# one's peak memory beside the database's size.
#
#   bench/check.sh [--lines N] [--rounds N] [--gbk]
#
#   --lines N   database lines (default 5,000,000: about 234 MB)
#   --rounds N  hyperfine rounds of 2 runs each (default 5)
#   --gbk       give every name a GBK prefix, as databases kept on Chinese
#               Windows systems have
#
# The scan walks a 20-file tree none of whose keys is in the database, so it
# reads every line, as db check does. Builds in build-bench/ (Release;
# BENCH_BUILD overrides); inputs and results go to bench/out/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
OUT=$ROOT/bench/out
LINES=5000000
ROUNDS=5
GBK=no
while [ $# -gt 0 ]; do
  case $1 in
    --lines) LINES=$2; shift ;;
    --rounds) ROUNDS=$2; shift ;;
    --gbk) GBK=yes ;;
    *) echo "usage: bench/check.sh [--lines N] [--rounds N] [--gbk]" >&2; exit 2 ;;
  esac
  shift
done
for tool in cmake ninja hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "check.sh: $tool is missing" >&2; exit 1; }
done

mkdir -p "$OUT"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVARNISKII_BENCH=ON -DVARNISKII_UI=OFF >/dev/null
fi
ninja -C "$BUILD" -j2 gen_tree gen_db varniskii-cli > "$OUT/check-build.log" 2>&1 ||
  { cat "$OUT/check-build.log" >&2; exit 1; }
CLI=$BUILD/varniskii-cli

TREE=$OUT/tree-20
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  "$BUILD/gen_tree" "$TREE" --files 20 >/dev/null
  touch "$TREE.done"
fi
DB=$OUT/db-$LINES.txt
[ -f "$DB" ] || "$BUILD/gen_db" "$DB" --lines "$LINES" >/dev/null
if [ "$GBK" = yes ]; then
  [ -f "$OUT/db-$LINES-gbk.txt" ] ||
    LC_ALL=C sed 's/^/\xbb\xd2\xc9\xab/' "$DB" > "$OUT/db-$LINES-gbk.txt"
  DB=$OUT/db-$LINES-gbk.txt
fi
found=$("$CLI" scan "$TREE" -d "$DB" -q | wc -l)
[ "$found" = 0 ] || { echo "check.sh: the scan found $found files" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "$(basename "$DB"): $(($(stat -L -c %s "$DB") / 1048576)) MB; load before: $(load)"
# db check exits 1 on findings and the scan 0: -i takes both as success.
hyperfine -N -i --style none --warmup 1 --runs $((2 * ROUNDS)) \
          --export-json "$OUT/check-results.json" \
          -n check "$CLI db check $DB" -n scan "$CLI scan $TREE -d $DB -q" \
          >/dev/null 2>"$OUT/check-hyperfine.log"
echo "load after: $(load)"

peak() {  # the largest of three peaks, in KiB
  local kb=0 k
  for _ in 1 2 3; do
    /usr/bin/time -f '%M' -o "$OUT/check-peak.txt" "$@" >/dev/null 2>&1 || true
    k=$(tail -1 "$OUT/check-peak.txt")
    if [ "$k" -gt "$kb" ]; then kb=$k; fi
  done
  echo "$kb"
}
check_kb=$(peak "$CLI" db check "$DB")
scan_kb=$(peak "$CLI" scan "$TREE" -d "$DB" -q)

python3 - "$OUT/check-results.json" "$(stat -L -c %s "$DB")" "$check_kb" "$scan_kb" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
size_mb = int(sys.argv[2]) / 1048576
peaks = {"check": int(sys.argv[3]) / 1024, "scan": int(sys.argv[4]) / 1024}
for name in ("check", "scan"):
    r = results[name]
    print(f"{name:6} median {r['median']:.3f} s (user {r['user']:.3f} s), "
          f"peak {peaks[name]:.1f} MB")
print(f"db check / scan, wall: {results['check']['median'] / results['scan']['median']:.2f}")
print(f"db check peak: {peaks['check']:.1f} MB = file + {peaks['check'] - size_mb:.1f} MB "
      f"(bound: file + 64 MB)")
PY
