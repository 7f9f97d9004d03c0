#!/bin/bash
# Runs the performance benchmark and prints medians and the ratios that
# matter: varniskii-cli against the plain-C baseline and its io_uring
# variant on the same tree, warm and with the page cache dropped, the
# plain (--io sync) path against the plain baseline, --io auto against
# the faster of --io uring and --io sync (and what auto picked), --jobs 1 against the
# default jobs, scan against sign, a 100,000-file tree against a
# 20,000-file one, the window's scan against the command line's, and the
# peak memory of a scan.
#
#   bench/run.sh [--quick] [--rounds N] [--window] [--no-cold]
#
#   --quick    small trees (2,000 and 10,000 files, 100,000-line database)
#              and fewer runs: a smoke test of the whole chain, in a minute
#   --rounds N how many times every command set is run (default 5; each
#              round runs every command twice, so a median is over 2N runs)
#   --window   also configure with the Qt window and build its benchmark
#              driver, if the build offers one
#   --no-cold  leave out the cold-cache runs. They drop the page cache
#              before every run (as root, through /proc/sys/vm/drop_caches),
#              which slows everything else on the machine for a while;
#              without root they are left out with a note.
#
# Every file is read in these rows (--no-cache): bench/cache.sh has the
# key cache's rows.
#
# Builds in build-bench/ (Release; BENCH_BUILD overrides), generates trees
# and the database under bench/out/ (reused when present) and leaves the
# raw hyperfine results in bench/out/results/. The warm runs come first:
# every command runs once before timing. Commands alternate round by
# round, so a burst of load from elsewhere hits all of them alike; the
# load average is shown with every round.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build-bench}
OUT=$ROOT/bench/out
RESULTS=$OUT/results

SMALL=20000
LARGE=100000
DB_LINES=1000000
KNOWN=300
ROUNDS=5
RUNS_PER_ROUND=2
WINDOW_BUILD=OFF
COLD=ON
while [ $# -gt 0 ]; do
  case $1 in
    --quick) SMALL=2000; LARGE=10000; DB_LINES=100000; KNOWN=50; ROUNDS=3 ;;
    --rounds) ROUNDS=$2; shift ;;
    --window) WINDOW_BUILD=ON ;;
    --no-cold) COLD=OFF ;;
    *) echo "usage: bench/run.sh [--quick] [--rounds N] [--window] [--no-cold]" >&2; exit 2 ;;
  esac
  shift
done

for tool in cmake ninja hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done

# --- build ---------------------------------------------------------------
mkdir -p "$OUT" "$RESULTS"
if [ ! -f "$BUILD/CMakeCache.txt" ] || [ "$WINDOW_BUILD" = ON ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVARNISKII_BENCH=ON -DVARNISKII_UI=$WINDOW_BUILD >/dev/null
fi
targets="gen_tree gen_db baseline baseline_uring varniskii-cli"
if ninja -C "$BUILD" -t targets all 2>/dev/null | grep -q '^varniskii-bench-window:'; then
  targets="$targets varniskii-bench-window"
fi
ninja -C "$BUILD" -j2 $targets > "$OUT/build.log" 2>&1 ||
  { cat "$OUT/build.log" >&2; exit 1; }
CLI=$BUILD/varniskii-cli
BASE=$BUILD/baseline
UBASE=$BUILD/baseline_uring
WINDOW=$BUILD/varniskii-bench-window

# --- inputs ----------------------------------------------------------------
make_tree() {  # a tree is reused only if its generation finished
  local n=$1 dir=$OUT/tree-$1
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    echo "generating $dir"
    "$BUILD/gen_tree" "$dir" --files "$n"
    touch "$dir.done"
  fi
}
make_tree "$SMALL"
make_tree "$LARGE"
T_SMALL=$OUT/tree-$SMALL
T_LARGE=$OUT/tree-$LARGE

# The database takes some keys from the tree as the current build signs it,
# so it is remade whenever those keys change.
DB=$OUT/db-$DB_LINES.txt
"$CLI" sign "$T_SMALL" -o "$OUT/signed-$SMALL.new" -q
if [ ! -f "$DB" ] || ! cmp -s "$OUT/signed-$SMALL.new" "$OUT/signed-$SMALL.txt"; then
  mv "$OUT/signed-$SMALL.new" "$OUT/signed-$SMALL.txt"
  "$BUILD/gen_db" "$DB" --lines "$DB_LINES" --known "$OUT/signed-$SMALL.txt" --take "$KNOWN"
else
  rm "$OUT/signed-$SMALL.new"
fi

# Both programs must see the same files: the counts agree or the run stops.
signed=$(grep -c '|' "$OUT/signed-$SMALL.txt")
based=$("$BASE" "$T_SMALL" | cut -d' ' -f1)
ubased=$("$UBASE" "$T_SMALL" | cut -d' ' -f1)
echo "tree-$SMALL: $signed files fingerprinted by varniskii-cli, $based by the baseline, $ubased by its io_uring variant"
[ "$signed" = "$based" ] && [ "$signed" = "$ubased" ] || { echo "run.sh: they disagree" >&2; exit 1; }
"$CLI" sign "$T_SMALL" -o - --io sync | cmp -s - "$OUT/signed-$SMALL.txt" ||
  { echo "run.sh: --io sync and the default give different output" >&2; exit 1; }
# What --io auto picks here, warm, on one and two jobs (cold: below).
auto_choice() {  # label, then the sign arguments
  local label=$1
  shift
  echo "$label: $("$CLI" sign "$@" --no-cache -o /dev/null 2>&1 >/dev/null |
                  grep -o 'io: [a-z+]*\( (auto: [a-z]*)\)\?' || echo unknown)"
}
CPU_MODEL="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "CPU: $CPU_MODEL" > "$RESULTS/auto-choice.txt"
for j in 1 2; do
  auto_choice "warm, --jobs $j" "$T_SMALL" --jobs $j >> "$RESULTS/auto-choice.txt"
done
cat "$RESULTS/auto-choice.txt"
echo "uptime: $(uptime)"
found=$("$CLI" scan "$T_SMALL" -d "$DB" -q | grep -c ' FOUND$' || true)
echo "scan of tree-$SMALL with $(basename "$DB"): $found files found"

# --- timing ----------------------------------------------------------------
# sign and scan without --jobs and --io: the defaults (cores, auto).
commands=(
  base1 "$BASE -j 1 $T_SMALL"
  base2 "$BASE -j 2 $T_SMALL"
  ubase1 "$UBASE -j 1 $T_SMALL"
  ubase2 "$UBASE -j 2 $T_SMALL"
  sign1 "$CLI sign $T_SMALL -o - -q --jobs 1 --no-cache"
  sign "$CLI sign $T_SMALL -o - -q --no-cache"
  sync1 "$CLI sign $T_SMALL -o - -q --jobs 1 --io sync --no-cache"
  sync2 "$CLI sign $T_SMALL -o - -q --jobs 2 --io sync --no-cache"
  uring1 "$CLI sign $T_SMALL -o - -q --jobs 1 --io uring --no-cache"
  uring2 "$CLI sign $T_SMALL -o - -q --jobs 2 --io uring --no-cache"
  auto2 "$CLI sign $T_SMALL -o - -q --jobs 2 --no-cache"
  scan "$CLI scan $T_SMALL -d $DB -q --no-cache"
  large_base2 "$BASE -j 2 $T_LARGE"
  large_sign "$CLI sign $T_LARGE -o - -q --no-cache"
)
# >>> window hook: runs only once the Qt window's benchmark driver is built.
# It is expected to scan DIR against DB exactly as the window's Scan button
# does (offscreen, helper threads, events pumped), print the found rows and
# exit. Compared with scan2 above.
# It appends the time of the click itself (no Qt start-up) to a file.
WINDOW_TIMES=$RESULTS/window-scan-seconds.txt
rm -f "$WINDOW_TIMES"
if [ -x "$WINDOW" ]; then
  export QT_QPA_PLATFORM=offscreen
  commands+=(window "$WINDOW --scan $T_SMALL --db $DB --times $WINDOW_TIMES")
fi
# <<< window hook

args=()
for ((i = 0; i < ${#commands[@]}; i += 2)); do
  args+=(-n "${commands[i]}" "${commands[i + 1]}")
done
rm -f "$RESULTS"/round-*.json "$RESULTS"/cold-*.json "$RESULTS/hyperfine.log"
echo "timing $((${#commands[@]} / 2)) commands: $ROUNDS rounds of $RUNS_PER_ROUND runs each (load: $(cut -d' ' -f1-3 /proc/loadavg))"
for ((r = 1; r <= ROUNDS; r++)); do
  # The scan exits with 1 when it finds files, which is success here.
  hyperfine -N -i --style none --warmup 1 --runs "$RUNS_PER_ROUND" \
            --export-json "$RESULTS/round-$r.json" "${args[@]}" \
            >/dev/null 2>>"$RESULTS/hyperfine.log"
  echo "  round $r of $ROUNDS done (load: $(cut -d' ' -f1-3 /proc/loadavg))"
done

# --- cold cache ---------------------------------------------------------------
# Every run starts with the page cache (and dentries and inodes) dropped,
# so opens and reads wait for the disk. One run a command a round.
cold_note=""
if [ "$COLD" = OFF ]; then
  cold_note="cold-cache runs left out (--no-cold)"
elif [ "$(id -u)" != 0 ] || ! [ -w /proc/sys/vm/drop_caches ]; then
  cold_note="cold-cache runs left out: dropping the page cache needs root"
else
  cold=(
    cold_base1 "$BASE -j 1 $T_SMALL"
    cold_base2 "$BASE -j 2 $T_SMALL"
    cold_ubase1 "$UBASE -j 1 $T_SMALL"
    cold_sign "$CLI sign $T_SMALL -o - -q --no-cache"
    cold_sync2 "$CLI sign $T_SMALL -o - -q --jobs 2 --io sync --no-cache"
    cold_auto1 "$CLI sign $T_SMALL -o - -q --jobs 1 --no-cache"
    cold_uring1 "$CLI sign $T_SMALL -o - -q --jobs 1 --io uring --no-cache"
    cold_sync1 "$CLI sign $T_SMALL -o - -q --jobs 1 --io sync --no-cache"
    cold_auto2 "$CLI sign $T_SMALL -o - -q --jobs 2 --no-cache"
    cold_uring2 "$CLI sign $T_SMALL -o - -q --jobs 2 --io uring --no-cache"
  )
  cargs=()
  for ((i = 0; i < ${#cold[@]}; i += 2)); do
    cargs+=(-n "${cold[i]}" "${cold[i + 1]}")
  done
  echo "timing $((${#cold[@]} / 2)) commands on a cold cache: $ROUNDS rounds of 1 run each"
  for ((r = 1; r <= ROUNDS; r++)); do
    hyperfine -N -i --style none --runs 1 --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" \
              --export-json "$RESULTS/cold-$r.json" "${cargs[@]}" \
              >/dev/null 2>>"$RESULTS/hyperfine.log"
    echo "  cold round $r of $ROUNDS done (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  done
  for j in 1 2; do
    sync; echo 3 > /proc/sys/vm/drop_caches
    auto_choice "cold, --jobs $j" "$T_SMALL" --jobs $j >> "$RESULTS/auto-choice.txt"
  done
fi

# --- peak memory of a scan ---------------------------------------------------
peak_kb=0
for _ in 1 2 3; do
  kb=$( { /usr/bin/time -v "$CLI" scan "$T_SMALL" -d "$DB" -q --no-cache >/dev/null; } 2>&1 |
        awk '/Maximum resident set size/ {print $NF}' || true)
  if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
done

python3 "$ROOT/bench/summarize.py" "$RESULTS" --small "$SMALL" --large "$LARGE" \
        --db "$DB" --peak-kb "$peak_kb" --window-times "$WINDOW_TIMES" \
        --cold-note "$cold_note" --auto-choice "$RESULTS/auto-choice.txt"
