#!/bin/bash
# The windows keeping up with many found rows: a scan that lists about
# 30,000 rows, in each window beside the command line's scan of the same
# tree against the same database (hyperfine: all runs of the command line,
# then all of the window), with the CPU-time ratio beside the wall-time one,
# as it moves less when other work shares the machine; then the time from a
# Stop click to the command's end while rows are being added.
#
#   bench/window_rows.sh [--files N] [--runs N] [--stop-after ROWS]
#
#   --files N        files in the generated tree (default 48,000: about
#                    30,000 of them are PE images the key admits, each
#                    made a match)
#   --runs N         timed runs of each command (default 5)
#   --stop-after R   Stop is clicked once the list holds R rows (10,000)
#
# Qt: build-bench/ (Release, with the Qt window; BENCH_BUILD overrides),
# the window offscreen, against varniskii-cli natively. Win32:
# build-bench-windows/ (mingw-w64, Release; BENCH_WINDOWS_BUILD overrides),
# the window and varniskii-cli.exe both under Wine on a virtual display
# (xvfb-run), in a Wine prefix of its own under bench/out/. A build folder
# given must have the benchmarks on (VARNISKII_BENCH, and the Qt window).
# Inputs go to bench/out/ and are reused. Prints medians and ratios.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/bench/out
RESULTS=$OUT/results
FILES=48000
RUNS=5
STOP_AFTER=10000
while [ $# -gt 0 ]; do
  case $1 in
    --files) FILES=$2; shift ;;
    --runs) RUNS=$2; shift ;;
    --stop-after) STOP_AFTER=$2; shift ;;
    *) echo "usage: bench/window_rows.sh [--files N] [--runs N] [--stop-after ROWS]" >&2; exit 2 ;;
  esac
  shift
done

# Wine's windows need a display: the whole script runs on one.
if [ -z "${VARNISKII_IN_XVFB:-}" ]; then
  exec env VARNISKII_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$0" --files "$FILES" --runs "$RUNS" --stop-after "$STOP_AFTER"
fi
for tool in cmake ninja hyperfine python3 wine winepath; do
  command -v "$tool" >/dev/null || { echo "window_rows.sh: $tool is missing" >&2; exit 1; }
done

# --- build ---------------------------------------------------------------
mkdir -p "$OUT" "$RESULTS"
LINUX=${BENCH_BUILD:-$ROOT/build-bench}
WINDOWS=${BENCH_WINDOWS_BUILD:-$ROOT/build-bench-windows}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# A build folder given that is already configured is used as it is.
if [ ! -f "$LINUX/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$LINUX" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVARNISKII_BENCH=ON -DVARNISKII_UI=ON "${launcher[@]}" >/dev/null
fi
ninja -C "$LINUX" -j2 gen_tree gen_db varniskii-cli varniskii-bench-window \
      > "$OUT/build-rows.log" 2>&1 || { cat "$OUT/build-rows.log" >&2; exit 1; }
if [ ! -f "$WINDOWS/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$WINDOWS" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DVARNISKII_BENCH=ON -DVARNISKII_TESTS=OFF "${launcher[@]}" >/dev/null
fi
ninja -C "$WINDOWS" -j2 varniskii-cli varniskii-bench-window \
      >> "$OUT/build-rows.log" 2>&1 || { cat "$OUT/build-rows.log" >&2; exit 1; }

# --- inputs ----------------------------------------------------------------
TREE=$OUT/tree-rows-$FILES
if [ ! -f "$TREE.done" ]; then
  rm -rf "$TREE"
  echo "generating $TREE"
  "$LINUX/gen_tree" "$TREE" --files "$FILES"
  touch "$TREE.done"
fi
# Every key the command line signs is a match: as many rows as PE files.
SIGNED=$OUT/signed-rows-$FILES.txt
DB=$OUT/db-rows-$FILES.txt
"$LINUX/varniskii-cli" sign "$TREE" -o "$SIGNED.new" -q
if [ ! -f "$DB" ] || ! cmp -s "$SIGNED.new" "$SIGNED"; then
  mv "$SIGNED.new" "$SIGNED"
  "$LINUX/gen_db" "$DB" --lines 200000 --known "$SIGNED" --take 1000000 >/dev/null
else
  rm "$SIGNED.new"
fi

export QT_QPA_PLATFORM=offscreen
export WINEPREFIX=$OUT/wine LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# A Wine server of this prefix only, kept up between runs so that each run
# pays the same start-up; ended at exit.
# wineboot's own server lingers a few seconds, and -p refuses to start
# while one runs: wait for it to end first.
wineboot -i >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
WTREE=$(winepath -w "$TREE")
WDB=$(winepath -w "$DB")
WCLI=$WINDOWS/varniskii-cli.exe
WWINDOW=$WINDOWS/varniskii-bench-window.exe

found=$("$LINUX/varniskii-cli" scan "$TREE" -d "$DB" -q | grep -c ' FOUND$' || true)
wfound=$(wine "$WCLI" scan "$WTREE" -d "$WDB" -q | grep -c ' FOUND' || true)
qrows=$("$LINUX/varniskii-bench-window" --scan "$TREE" --db "$DB" | cut -d' ' -f1)
wrows=$(wine "$WWINDOW" --scan "$WTREE" --db "$WDB" | cut -d' ' -f1)
echo "rows: varniskii-cli $found, Qt window $qrows; under Wine varniskii-cli.exe $wfound, Win32 window $wrows"
[ "$found" = "$qrows" ] && [ "$found" = "$wfound" ] && [ "$found" = "$wrows" ] ||
  { echo "window_rows.sh: they disagree" >&2; exit 1; }
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; uptime: $(uptime)"

# --- timing ----------------------------------------------------------------
# The scan exits with 1 when it finds files, which is success here.
QT_TIMES=$RESULTS/rows-qt-click.txt
WIN_TIMES=$RESULTS/rows-win32-click.txt
rm -f "$QT_TIMES" "$WIN_TIMES"
hyperfine -N -i --style none --warmup 1 --runs "$RUNS" --export-json "$RESULTS/rows-qt.json" \
  -n cli "$LINUX/varniskii-cli scan $TREE -d $DB -q" \
  -n qt_window "$LINUX/varniskii-bench-window --scan $TREE --db $DB --times $QT_TIMES" \
  >/dev/null 2>>"$RESULTS/hyperfine-rows.log"
echo "Qt timed (load: $(cut -d' ' -f1-3 /proc/loadavg))"
hyperfine -N -i --style none --warmup 1 --runs "$RUNS" --export-json "$RESULTS/rows-win32.json" \
  -n wine_cli "wine $WCLI scan '$WTREE' -d '$WDB' -q" \
  -n win32_window "wine $WWINDOW --scan '$WTREE' --db '$WDB' --times '$(winepath -w "$WIN_TIMES")'" \
  >/dev/null 2>>"$RESULTS/hyperfine-rows.log"
echo "Win32 timed (load: $(cut -d' ' -f1-3 /proc/loadavg))"

# --- Stop while rows are added ------------------------------------------------
STOPS=$RESULTS/rows-stop.txt
rm -f "$STOPS"
for ((r = 1; r <= RUNS; r++)); do
  "$LINUX/varniskii-bench-window" --scan "$TREE" --db "$DB" --stop-after "$STOP_AFTER" |
    sed -n "s/^stop \([0-9.]*\) s, posted at \([0-9]*\) rows, handled after \([0-9.]*\) s/qt \1 \2 \3/p" >> "$STOPS"
  wine "$WWINDOW" --scan "$WTREE" --db "$WDB" --stop-after "$STOP_AFTER" |
    tr -d '\r' | sed -n "s/^stop \([0-9.]*\) s, posted at \([0-9]*\) rows, handled after \([0-9.]*\) s/win32 \1 \2 \3/p" >> "$STOPS"
done

python3 - "$RESULTS" "$found" "$STOP_AFTER" <<'PY'
import json, statistics, sys
results, rows, stop_after = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def medians(name):
    with open(f"{results}/{name}.json") as f:
        return {r["command"]: statistics.median(r["times"]) for r in json.load(f)["results"]}
# hyperfine's warm-up run writes its click too, first: left out.
def clicks(name):
    with open(f"{results}/{name}") as f:
        return statistics.median([float(line) for line in f if line.strip()][1:])
# Mean user + system seconds of the process (a Wine server's are not in it).
def cpu(name):
    with open(f"{results}/{name}.json") as f:
        return {r["command"]: r["user"] + r["system"] for r in json.load(f)["results"]}
qt, win = medians("rows-qt"), medians("rows-win32")
qt_cpu, win_cpu = cpu("rows-qt"), cpu("rows-win32")
print(f"\n{rows} rows; medians of whole runs, each window against the command line")
print(f"  Qt    window {qt['qt_window']:7.3f} s  varniskii-cli {qt['cli']:7.3f} s"
      f"  ratio {qt['qt_window'] / qt['cli']:.2f} (target <= 1.5)")
print(f"        the click alone {clicks('rows-qt-click.txt'):7.3f} s"
      f"  ratio {clicks('rows-qt-click.txt') / qt['cli']:.2f}")
print(f"        CPU time {qt_cpu['qt_window']:.2f} s against {qt_cpu['cli']:.2f} s"
      f"  ratio {qt_cpu['qt_window'] / qt_cpu['cli']:.2f}")
print(f"  Win32 window {win['win32_window']:7.3f} s  varniskii-cli.exe {win['wine_cli']:7.3f} s"
      f"  ratio {win['win32_window'] / win['wine_cli']:.2f} (target <= 1.5; both under Wine)")
print(f"        the click alone {clicks('rows-win32-click.txt'):7.3f} s"
      f"  ratio {clicks('rows-win32-click.txt') / win['wine_cli']:.2f}")
print(f"        CPU time {win_cpu['win32_window']:.2f} s against {win_cpu['wine_cli']:.2f} s"
      f"  ratio {win_cpu['win32_window'] / win_cpu['wine_cli']:.2f}")
stops = {}
with open(f"{results}/rows-stop.txt") as f:
    for line in f:
        window, seconds, at, handled = line.split()
        stops.setdefault(window, []).append((float(seconds), int(at), float(handled)))
print(f"Stop posted once {stop_after} rows are listed, to the command's end (target <= 0.2 s):")
for window in ("qt", "win32"):
    runs = stops.get(window, [])
    if not runs:
        print(f"  {window}: no stop measured")
        continue
    secs = [s for s, _, _ in runs]
    handled = [h for _, _, h in runs]
    print(f"  {window:5}: median {statistics.median(secs):.3f} s, max {max(secs):.3f} s"
          f" over {len(secs)} runs; the click handled after {statistics.median(handled):.3f} s"
          f" (median); posted at {min(a for _, a, _ in runs)}..{max(a for _, a, _ in runs)} rows")
PY
