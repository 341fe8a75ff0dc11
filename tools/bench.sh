#!/usr/bin/env bash
# Sets up the machine when needed, builds the benchmarks and runs them under Wine; arguments are
# passed to the benchmark program (a text runs only the cases whose names hold it). On a machine
# that runs 32-bit programs through an emulator the figures are the emulator's, and it says so.
# The run has a display (a virtual one when none is set and xvfb-run is there).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
if [ "${QX_BENCH_INNER:-0}" != 1 ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh" --target qxbench
  # Some cases make windows (the start-up case starts whole programs): without a display the run
  # gets a virtual one, with a Wine server started on it (one left on the prefix may hold a
  # desktop without a display).
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    export WINEPREFIX="$build/wineprefix"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    exec xvfb-run -a -s "-screen 0 1024x768x24" env QX_BENCH_INNER=1 QX_XVFB=1 "$0" "$@"
  fi
fi
handler=/proc/sys/fs/binfmt_misc/qemu-i386
emulated=
if [ -e "$handler" ] && grep -qx enabled "$handler"; then
  emulated=$(sed -n 's/^interpreter //p' "$handler")
fi
note() {
  [ -z "$emulated" ] || echo "bench: EMULATED: 32-bit programs run through $emulated on this machine;" \
                            "the figures and ratios are the emulator's, not the program's"
}
note
code=0
"$top/tools/wine-run.sh" "$build/qxbench.exe" "$@" | tr -d '\r' || code=$?
note
exit "$code"
