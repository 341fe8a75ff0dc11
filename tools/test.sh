#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs the whole test suite under Wine.
# The run has one virtual display from its start: the Wine server kept up for the whole run
# starts the prefix's desktop process with the first program, and a desktop started without a
# display makes every window made later under that server fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
export WINEPREFIX="$build/wineprefix"

if [ "${1:-}" != --on-display ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh"
  # A server left on the prefix may hold a desktop without a display, or on one that is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$top/tools/test.sh" --on-display "$@"
fi
shift

# One Wine server for the whole run instead of one per test executable, ended with the run.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p60 >/dev/null 2>&1 || true
QX_XVFB=1 "$top/tools/wine-run.sh" "$build/qxwineready.exe"
cd "$build"
ctest --output-on-failure "$@"
