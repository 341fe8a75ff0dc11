#!/usr/bin/env bash
# Sets up the machine when needed, builds the run-time with the demo application packed into it
# (build/quarvex-demo.exe) and runs the demo under Wine, on a virtual display when none is set.
# The demo writes its table next to the executable and quits; this prints the table file's path
# and the demo's exit code, which is also this script's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh" --target quarvex-demo
table="$build/quarvex-demo-table.txt"
rm -f "$table"
code=0
QX_XVFB=1 "$top/tools/wine-run.sh" "$build/quarvex-demo.exe" "$@" || code=$?
if [ -f "$table" ]; then
  echo "The demo wrote its table to $table"
else
  echo "The demo wrote no table (expected at $table)"
fi
echo "The demo ended with exit code $code"
exit "$code"
