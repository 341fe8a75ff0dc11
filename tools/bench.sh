#!/usr/bin/env bash
# Sets up the machine when needed, builds the benchmarks and runs them under Wine; a text as
# argument runs only the cases whose names hold it. On a machine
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
# Each case runs alone in a process of its own (no case sees what an earlier one left behind),
# bounded by QX_BENCH_CASE_TIMEOUT seconds; its lines are printed as it ends. A case that fails,
# crashes or passes its bound is FAILED with the reason and the run goes on; the run ends with
# the count of goals missed.
bound=${QX_BENCH_CASE_TIMEOUT:-300}
bench() { "$top/tools/wine-run.sh" "$build/qxbench.exe" "$@" 2>&1 | tr -d '\r'; }
mapfile -t cases < <(bench --list "$@")
[ ${#cases[@]} -gt 0 ] || { echo "bench: no case matches ${1:-}" >&2; exit 1; }
printf '%-40s %14s %14s %8s %8s\n' "case" "project ns/op" "reference" "ratio" "goal"
missed=0
for name in "${cases[@]}"; do
  rc=0
  out=$(timeout -k 10 "$bound" "$top/tools/wine-run.sh" "$build/qxbench.exe" "--case=$name" --no-header 2>&1) || rc=$?
  out=$(tr -d '\r' <<<"$out")
  count=$(sed -n 's/^goals missed: \([0-9]*\)$/\1/p' <<<"$out")
  out=$(grep -v '^goals missed: ' <<<"$out" || true)
  [ -z "$out" ] || printf '%s\n' "$out"
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    printf '%-40s FAILED (did not end within %ss)\n' "$name" "$bound"
    missed=$((missed + 1))
  elif [ -z "$count" ]; then
    printf '%-40s FAILED (ended with code %s before its figures)\n' "$name" "$rc"
    missed=$((missed + 1))
  else
    missed=$((missed + count))
  fi
done
echo "bench: goals missed: $missed"
note
exit "$((missed > 0 ? 1 : 0))"
