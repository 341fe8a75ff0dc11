#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs the whole test suite under Wine.
# The test executable runs as parallel shards, each with a prefix copy, a Wine server and a
# virtual display of its own (tools/test-shards.sh; QX_TEST_JOBS sets the shard count).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
export WINEPREFIX="$build/wineprefix"

"$top/tools/setup.sh"
"$top/tools/build.sh"
cd "$build"
ctest --output-on-failure "$@"
