#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs the whole test suite under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh"
# Keep one Wine server up for the whole run instead of one per test executable.
WINEPREFIX="$build/wineprefix" wineserver -p60 >/dev/null 2>&1 || true
"$top/tools/wine-run.sh" "$build/qxwineready.exe"
cd "$build"
ctest --output-on-failure "$@"
