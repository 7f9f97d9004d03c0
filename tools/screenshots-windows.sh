#!/usr/bin/env bash
# Takes a picture of each tab of the Win32 window, run under Wine on a
# virtual display: docs/screenshot-windows-scan.png and
# docs/screenshot-windows-about.png. Needs wine, xvfb, imagemagick
# (import), xdotool and fonts-wqy-microhei.
# Usage: tools/screenshots-windows.sh [varniskii.exe] (default:
# build-windows/varniskii.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build-windows/varniskii.exe}
[ -f "$exe" ] || { echo "no $exe; build first" >&2; exit 1; }
for tool in wine xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

if [ -z "${VARNISKII_IN_XVFB:-}" ]; then
  exec env VARNISKII_IN_XVFB=1 xvfb-run -a -s "-screen 0 800x600x24" "$0" "$exe"
fi

# The window opens at 206,179 with an outer size of 522x370 (at 96 dpi,
# Wine's default); that is the region to keep.
region=522x370+206+179
# As on Chinese Windows (code page 936); a Wine server from a start
# without this display would keep the window off it.
wineserver -k 2>/dev/null || true
LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree=;mshtml=" WINEDEBUG=-all wine "$exe" &
app=$!
trap 'kill "$app" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^VarniskII 1\.0$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 2
mkdir -p docs
import -window root -crop "$region" +repage docs/screenshot-windows-scan.png
# The About tab: the second tab of the bar at the top left of the client
# area, below the caption.
read -r x y < <(xdotool getwindowgeometry "$window" |
  sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
xdotool mousemove $((x + 85)) $((y + 12)) click 1
sleep 1
import -window root -crop "$region" +repage docs/screenshot-windows-about.png
echo "wrote docs/screenshot-windows-scan.png docs/screenshot-windows-about.png"
