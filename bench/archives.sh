#!/bin/bash
# Benchmark of --archives: sign --archives of a .zip and of a .tar.xz that
# hold the bench tree, against unpacking the same archive with bsdtar into
# a tmpfs folder and then sign of that folder; and sign --archives of the
# tree itself (no archives in it, only files gen_tree names .zip and the
# like) against a plain sign. Prints medians, ratios, peak memory and the
# load average at each figure (the machine may be shared).
#
#   bench/archives.sh [--files N] [--runs N]
#
# Builds in build-bench/ (Release; BENCH_BUILD overrides); inputs under
# bench/out/. The tmpfs folder is /dev/shm (TMPFS overrides).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
OUT=$ROOT/bench/out
TMPFS=${TMPFS:-/dev/shm}
FILES=20000
RUNS=5
while [ $# -gt 0 ]; do
  case $1 in
    --files) FILES=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    *) echo "usage: bench/archives.sh [--files N] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
for tool in cmake ninja hyperfine bsdtar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "archives.sh: $tool is missing" >&2; exit 1; }
done

mkdir -p "$OUT"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVARNISKII_BENCH=ON -DVARNISKII_UI=OFF >/dev/null
fi
ninja -C "$BUILD" -j2 gen_tree varniskii-cli >"$OUT/build-archives.log" 2>&1 ||
  { cat "$OUT/build-archives.log" >&2; exit 1; }
CLI=$BUILD/varniskii-cli

TREE=$OUT/tree-$FILES
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  "$BUILD/gen_tree" "$TREE" --files "$FILES"
  touch "$TREE.done"
fi
ARC=$OUT/archives-$FILES
mkdir -p "$ARC/zip" "$ARC/txz"
[ -f "$ARC/zip/tree.zip" ] || (cd "$TREE" && bsdtar -a -cf "$ARC/zip/tree.zip" .)
[ -f "$ARC/txz/tree.tar.xz" ] || (cd "$TREE" && bsdtar -cJf "$ARC/txz/tree.tar.xz" .)

SIG=$OUT/archives-sig.txt
UNPACK=$TMPFS/varniskii-bench-unpack
RESULTS=$OUT/results-archives
mkdir -p "$RESULTS"

# Median seconds of one command (hyperfine, warm cache).
median() {  # name command...
  local name=$1; shift
  hyperfine -N -i --style none --warmup 1 --runs "$RUNS" \
    --export-json "$RESULTS/$name.json" "$*" >/dev/null 2>&1
  python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" \
    "$RESULTS/$name.json"
}
# Peak resident memory of one run, in MiB.
peak() {
  /usr/bin/time -f %M "$@" >/dev/null 2>"$RESULTS/time.txt" || true
  echo $(( $(tail -1 "$RESULTS/time.txt") / 1024 ))
}
load() { uptime | sed 's/.*load average: //'; }

cat >"$RESULTS/unpack-then-sign.sh" <<SH
#!/bin/bash
set -e
rm -rf "$UNPACK"; mkdir -p "$UNPACK"
bsdtar -xf "\$1" -C "$UNPACK"
"$CLI" sign "$UNPACK" -o "$SIG" -q
rm -rf "$UNPACK"
SH
chmod +x "$RESULTS/unpack-then-sign.sh"

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1])/float(sys.argv[2]):.2f}')" "$1" "$2"; }

echo "tree: $FILES files, $(du -sh "$TREE" | cut -f1); zip $(du -h "$ARC/zip/tree.zip" | cut -f1), tar.xz $(du -h "$ARC/txz/tree.tar.xz" | cut -f1); $RUNS runs each"
for kind in zip txz; do
  file=$(ls "$ARC/$kind"/tree.*)
  a=$(median "$kind-archives" "$CLI sign $ARC/$kind -o $SIG -q --archives"); la=$(load)
  b=$(median "$kind-unpack" "$RESULTS/unpack-then-sign.sh $file"); lb=$(load)
  ma=$(peak "$CLI" sign "$ARC/$kind" -o "$SIG" -q --archives)
  printf '%-7s sign --archives %.2f s (load %s, peak %s MiB) | bsdtar to tmpfs + sign %.2f s (load %s) | ratio %s\n' \
    "$kind" "$a" "$la" "$ma" "$b" "$lb" "$(ratio "$a" "$b")"
done
a=$(median tree-archives "$CLI sign $TREE -o $SIG -q --archives"); la=$(load)
b=$(median tree-plain "$CLI sign $TREE -o $SIG -q"); lb=$(load)
ma=$(peak "$CLI" sign "$TREE" -o "$SIG" -q --archives)
mb=$(peak "$CLI" sign "$TREE" -o "$SIG" -q)
printf 'tree    sign --archives %.2f s (load %s, peak %s MiB) | sign %.2f s (load %s, peak %s MiB) | ratio %s\n' \
  "$a" "$la" "$ma" "$b" "$lb" "$mb" "$(ratio "$a" "$b")"
