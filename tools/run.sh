#!/usr/bin/env bash
# Sets up the machine when needed, builds the run-time and starts it under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh" --target quarvex
QX_XVFB=1 exec "$top/tools/wine-run.sh" "$build/quarvex.exe" "$@"
