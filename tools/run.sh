#!/usr/bin/env bash
# Sets up the machine when needed, builds the run-time with the demo application packed into it
# (build/quarvex-demo.exe) and runs the demo under Wine, on a virtual display when none is set.
# The demo shows its top-level VI's panel while the rows and their sum grow, then for about two
# seconds, writes its table next to the executable and quits; a screenshot of the panel, taken
# about when the last row is in (QX_SHOT_DELAY_MS after the window shows, default 2800), is
# saved as build/quarvex-demo-panel.png. This prints the table file's path and the demo's exit code, which
# is also this script's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
if [ "${QX_RUN_INNER:-0}" != 1 ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" --target quarvex-demo --target qxwinshot
  # Both programs need one display: without one, the rest runs on a virtual display of its own.
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" env QX_RUN_INNER=1 "$0" "$@"
  fi
fi
table="$build/quarvex-demo-table.txt"
shot="$build/quarvex-demo-panel"
rm -f "$table" "$shot.bmp" "$shot.png"
code=0
# Both programs on one display: the demo, and the helper that waits for its panel window.
both() {
  # Taken about when the last row is in: the rows come 200 ms apart, then the panel shows 2 s.
  "$top/tools/wine-run.sh" "$build/qxwinshot.exe" "Demo Table.vi" "$shot.bmp" 30000 "${QX_SHOT_DELAY_MS:-2800}" &
  local helper=$!
  local rc=0
  "$top/tools/wine-run.sh" "$build/quarvex-demo.exe" "$@" || rc=$?
  wait "$helper" || true
  return "$rc"
}
QX_XVFB=1 both "$@" || code=$?
if [ -f "$shot.bmp" ] && python3 "$top/tools/bmp2png.py" "$shot.bmp" "$shot.png"; then
  echo "The demo's panel: $shot.png"
else
  echo "No screenshot of the demo's panel was taken"
fi
if [ -f "$table" ]; then
  echo "The demo wrote its table to $table"
else
  echo "The demo wrote no table (expected at $table)"
fi
echo "The demo ended with exit code $code"
exit "$code"
