#!/usr/bin/env bash
# Sets up the machine when needed, builds the benchmarks and runs them under Wine; arguments are
# passed to the benchmark program (a text runs only the cases whose names hold it). On a machine
# that runs 32-bit programs through an emulator the figures are the emulator's, and it says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh" --target qxbench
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
