#!/usr/bin/env bash
# Builds into build/ and starts the window. Without a display it says how
# to start it under a virtual one, or how to use the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat <<'MSG'
No display here. Start the window on a virtual one:
    xvfb-run -a -s "-screen 0 1024x768x24" build/varniskii
or use the command line:
    build/varniskii-cli --help
    build/varniskii-cli scan FOLDER -d graysoft.txt
MSG
  exit 0
fi
exec build/varniskii "$@"
