#!/bin/bash
# The key cache's rows, side by side with the plain-C baseline in one run:
# the first scan with a cache against --no-cache, a warm rescan of the
# unchanged tree and a scan against an updated database against the
# baseline on one thread, and with the page cache dropped a rescan against
# a first scan; then the memory and the cache file per cached file, and
# the storage measurement (our log against SQLite). Beside them, the
# price of a cache shared by several trees: a rescan of the 20,000-file
# tree whose records follow the large tree's, against one in a cache of
# its own.
#
#   bench/cache.sh [--files N] [--rounds N] [--no-cold]
#
# Builds in build-bench/ (Release; BENCH_BUILD overrides) and shares the
# generated trees of bench/run.sh under bench/out/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
OUT=$ROOT/bench/out
RESULTS=$OUT/results-cache
FILES=100000
ROUNDS=3
COLD=ON
while [ $# -gt 0 ]; do
  case $1 in
    --files) FILES=$2; shift ;;
    --rounds) ROUNDS=$2; shift ;;
    --no-cold) COLD=OFF ;;
    *) echo "usage: bench/cache.sh [--files N] [--rounds N] [--no-cold]" >&2; exit 2 ;;
  esac
  shift
done

mkdir -p "$OUT" "$RESULTS"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVARNISKII_BENCH=ON -DVARNISKII_UI=OFF >/dev/null
fi
ninja -C "$BUILD" -j2 gen_tree gen_db baseline varniskii-cli cache_store_bench \
  > "$OUT/build-cache.log" 2>&1 || { cat "$OUT/build-cache.log" >&2; exit 1; }
CLI=$BUILD/varniskii-cli
BASE=$BUILD/baseline

T=$OUT/tree-$FILES
if [ ! -f "$T.done" ]; then
  rm -rf "$T"
  echo "generating $T"
  "$BUILD/gen_tree" "$T" --files "$FILES"
  touch "$T.done"
fi
S=$OUT/tree-20000
if [ ! -f "$S.done" ]; then
  rm -rf "$S"
  echo "generating $S"
  "$BUILD/gen_tree" "$S" --files 20000
  touch "$S.done"
fi
# Files changed within two seconds of a scan are not kept.
sleep 3

# Two databases: the second is the first after an update.
"$CLI" sign "$T" -o "$OUT/cache-signed.txt" -q --no-cache
DB1=$OUT/cache-db-1.txt DB2=$OUT/cache-db-2.txt
[ -f "$DB1" ] || "$BUILD/gen_db" "$DB1" --lines 100000 --known "$OUT/cache-signed.txt" --take 20
[ -f "$DB2" ] || "$BUILD/gen_db" "$DB2" --lines 100100 --known "$OUT/cache-signed.txt" --take 40

WARM=$OUT/cache-warm/keys FIRST=$OUT/cache-first/keys
rm -rf "$OUT/cache-warm" "$OUT/cache-first"
"$CLI" scan "$T" -d "$DB1" -q -j1 --cache "$WARM" || true
cmp -s <("$CLI" sign "$T" -o - -q -j1 --cache "$WARM") "$OUT/cache-signed.txt" ||
  { echo "cache.sh: the cached rescan gives other lines" >&2; exit 1; }
SHARED=$OUT/cache-shared/keys OWN=$OUT/cache-own/keys
rm -rf "$OUT/cache-shared" "$OUT/cache-own"
mkdir -p "$OUT/cache-shared"
cp "$WARM" "$SHARED"
"$CLI" sign "$S" -o /dev/null -q -j1 --cache "$SHARED"
"$CLI" sign "$S" -o /dev/null -q -j1 --cache "$OWN"
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "tree: $T; $(grep -c '|' "$OUT/cache-signed.txt") PE files; $("$CLI" sign "$T" -o /dev/null -j1 --cache "$WARM" 2>&1 | grep -o '[0-9]* from the cache')"

rm -f "$RESULTS"/*.json
for ((r = 1; r <= ROUNDS; r++)); do
  hyperfine -N -i --style none --warmup 1 --runs 2 --export-json "$RESULTS/warm-$r.json" \
    -n base1 "$BASE -j 1 $T" \
    -n nocache1 "$CLI sign $T -o /dev/null -q -j1 --no-cache" \
    -n rescan1 "$CLI sign $T -o /dev/null -q -j1 --cache $WARM" \
    -n dbupdate1 "$CLI scan $T -d $DB2 -q -j1 --cache $WARM" \
    -n shared1 "$CLI sign $S -o /dev/null -q -j1 --cache $SHARED" \
    -n own1 "$CLI sign $S -o /dev/null -q -j1 --cache $OWN" >/dev/null
  hyperfine -N -i --style none --runs 2 --export-json "$RESULTS/first-$r.json" \
    --prepare "rm -rf $OUT/cache-first" --prepare "true" \
    -n first1 "$CLI sign $T -o /dev/null -q -j1 --cache $FIRST" \
    -n nocache1b "$CLI sign $T -o /dev/null -q -j1 --no-cache" >/dev/null
  echo "  round $r of $ROUNDS done (load: $(cut -d' ' -f1-3 /proc/loadavg))"
done
cold_note=""
if [ "$COLD" = ON ] && [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
  drop="sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'"
  for ((r = 1; r <= ROUNDS; r++)); do
    hyperfine -N -i --style none --runs 1 --prepare "$drop" \
      --export-json "$RESULTS/cold-$r.json" \
      -n cold_base1 "$BASE -j 1 $T" \
      -n cold_first1 "$CLI sign $T -o /dev/null -q -j1 --no-cache" \
      -n cold_rescan1 "$CLI sign $T -o /dev/null -q -j1 --cache $WARM" \
      -n cold_dbupdate1 "$CLI scan $T -d $DB2 -q -j1 --cache $WARM" >/dev/null
  done
else
  cold_note="cold runs left out (--no-cold, or not root)"
fi

peak() {  # the peak resident size of a command, in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
rss_plain=$(peak "$CLI" sign "$T" -o /dev/null -q -j1 --no-cache)
rss_cache=$(peak "$CLI" sign "$T" -o /dev/null -q -j1 --cache "$WARM")
cache_bytes=$(stat -c %s "$WARM")

python3 - "$RESULTS" "$FILES" "$rss_plain" "$rss_cache" "$cache_bytes" "$cold_note" <<'PY'
import glob, json, statistics, sys
results, files, rss_plain, rss_cache, cache_bytes, cold_note = sys.argv[1:]
files = int(files)
times = {}
for path in glob.glob(results + "/*.json"):
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
med = {k: statistics.median(v) for k, v in times.items()}
def row(name, a, b, target):
    if a in med and b in med:
        print(f"{name:44s} {med[a]:7.3f} s / {med[b]:7.3f} s = {med[a]/med[b]:5.2f}x  (target {target})")
print(f"{files} files, medians over {len(times.get('base1', []))} runs")
row("warm rescan vs baseline, 1 thread", "rescan1", "base1", "<= 0.35x")
row("after a database update vs baseline", "dbupdate1", "base1", "<= 0.35x")
row("warm --no-cache vs baseline", "nocache1", "base1", "about 1x")
row("first scan with cache vs --no-cache", "first1", "nocache1b", "<= 1.05x")
row("cold rescan vs cold first scan", "cold_rescan1", "cold_first1", "<= 0.25x")
row("cold after db update vs cold first scan", "cold_dbupdate1", "cold_first1", "<= 0.25x")
row("cold first scan vs cold baseline", "cold_first1", "cold_base1", "about 1x")
row("20,000-file rescan: shared cache vs its own", "shared1", "own1", "reference")
if cold_note: print(cold_note)
extra = (int(rss_cache) - int(rss_plain)) * 1024 / files
print(f"memory: peak {rss_plain} KiB without cache, {rss_cache} KiB with: {extra:.0f} B per cached file (target about 100)")
print(f"cache file: {cache_bytes} bytes, {int(cache_bytes)/files:.1f} B per file (target about 64)")
PY
echo "storage, $FILES entries:"
"$BUILD/cache_store_bench" "$FILES" "$OUT"
