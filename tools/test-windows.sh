#!/usr/bin/env bash
# Cross-builds the Windows programs (tools/build-windows.sh) and runs their
# tests under Wine on a virtual display: the core, command-line and window
# tests, the known keys and the walk past POSIX links as Wine shows them.
# The 32-bit build is compiled too. tools/test.sh calls this.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build-windows.sh
./tools/build-windows.sh --i686
# Nothing here needs Wine's .NET or HTML engines: without them no first
# start offers to download them. That first start makes Wine's prefix;
# doing it here keeps it out of the tests' time limits.
export WINEDLLOVERRIDES="mscoree=;mshtml="
WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
# A Wine server started without a display keeps a desktop that has none,
# and the window tests that follow would find no windows: end it, so the
# tests' own server starts on the virtual display.
wineserver -k 2>/dev/null || true
xvfb-run -a ctest --test-dir build-windows --output-on-failure
