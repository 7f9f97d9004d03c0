#!/usr/bin/env bash
# Takes a picture of each tab of the real window on a virtual display:
# docs/screenshot-scan.png and docs/screenshot-about.png. Needs xvfb,
# imagemagick (import), xdotool and fonts-wqy-microhei.
# Usage: tools/screenshots.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/varniskii" ] || { echo "no $build/varniskii; build first" >&2; exit 1; }
for tool in xvfb-run import xdotool; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

if [ -z "${VARNISKII_IN_XVFB:-}" ]; then
  exec env VARNISKII_IN_XVFB=1 xvfb-run -a -s "-screen 0 800x600x24" "$0" "$build"
fi

# The window opens at 206,179 with an outer size of 522x370; with no
# window manager there is no frame, so that is the region to keep.
region=522x370+206+179
"$build/varniskii" &
app=$!
trap 'kill "$app" 2>/dev/null || true' EXIT
window=
for _ in $(seq 50); do
  window=$(xdotool search --name '^VarniskII 1\.0$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 0.5
mkdir -p docs
import -window root -crop "$region" +repage docs/screenshot-scan.png
# The About tab is the second tab of the bar at the window's top left.
xdotool mousemove --window "$window" 62 10 click 1
sleep 0.5
import -window root -crop "$region" +repage docs/screenshot-about.png
echo "wrote docs/screenshot-scan.png docs/screenshot-about.png"
