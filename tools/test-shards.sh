#!/usr/bin/env bash
# Runs one GoogleTest executable under Wine as parallel shards (ctest's qx_tests entry).
# Usage: test-shards.sh EXE [test arguments]
#
# Shards: one per core, at most 8 (QX_TEST_JOBS sets the count). Each shard has its own copy of
# the build's booted prefix, its own Wine server and its own virtual display, so no shard sees
# another's windows, DDE services, instance counters or temporary files. A copy holds real copies
# only of what Wine writes (registry files, .ini files, the user folders) and links to one copy of
# everything else. The run is shuffled with a fresh seed (QX_TEST_SEED pins it, QX_TEST_SHUFFLE=0
# keeps the normal order). Each shard's output stays in build/test-shards/shard-K.log; a failing
# shard's order is written beside it as shard-K.order and its reproducing command is printed.
# The prefix copies are removed at the end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
shift
build=${QX_BUILD_DIR:-$(cd "$(dirname "$exe")" && pwd)}
base=$build/wineprefix
out=$build/test-shards

jobs=${QX_TEST_JOBS:-$(nproc)}
[ -n "${QX_TEST_JOBS:-}" ] || [ "$jobs" -le 8 ] || jobs=8
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
order=()
if [ "${QX_TEST_SHUFFLE:-1}" != 0 ]; then
  seed=${QX_TEST_SEED:-$((RANDOM % 99999 + 1))}
  order=(--gtest_shuffle "--gtest_random_seed=$seed")
fi
bound=${QX_TEST_SHARD_TIMEOUT:-1200}  # seconds; every wait inside a test is bounded far below it

rm -rf "$out"
mkdir -p "$out"
xvfb_pids=()
cleanup() {
  local k
  for ((k = 0; k < jobs; ++k)); do
    [ -d "$out/prefix-$k" ] && WINEPREFIX=$out/prefix-$k wineserver -k >/dev/null 2>&1
  done
  for pid in "${xvfb_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$out"/prefix-*
}
trap cleanup EXIT

# A prefix copy: directories are made, Wine's system files are linked, what Wine writes is copied.
copy_prefix() {
  local to=$1
  mkdir -p "$to"
  cp -a "$base"/*.reg "$base"/.update-timestamp "$base"/dosdevices "$to"/
  cp -a "$base"/.qx-* "$to"/ 2>/dev/null
  mkdir -p "$to/drive_c"
  local d
  for d in "$base"/drive_c/*; do
    if [ "$(basename "$d")" = windows ]; then cp -as "$d" "$to/drive_c/"; else cp -a "$d" "$to/drive_c/"; fi
  done
  local f
  for f in "$to"/drive_c/windows/*.ini; do [ -L "$f" ] && cp --remove-destination "$(readlink "$f")" "$f"; done
  return 0
}

# One shard: a display of its own (the server picks a free number and reports it), a persistent
# Wine server on its prefix, the prefix's services waited for, then its part of the tests.
run_shard() {
  local k=$1 prefix=$out/prefix-$k log=$out/shard-$k.log
  shift
  local display
  for _ in $(seq 100); do
    display=$(cat "$out/display-$k" 2>/dev/null) && [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "test-shards: shard $k: the virtual display did not start" >"$log"
    return 1
  fi
  export DISPLAY=:$display WINEPREFIX=$prefix QX_WINEPREFIX=$prefix QX_XVFB=1
  wineserver -p60 >/dev/null 2>&1
  {
    "$here/wine-run.sh" "$build/qxwineready.exe" &&
      GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$k timeout -k 10 "$bound" \
        "$here/wine-run.sh" "$exe" "$@" "${order[@]}"
  } >"$log" 2>&1
  local rc=$?
  [ "$rc" != 124 ] || echo "test-shards: shard $k did not end within ${bound}s" >>"$log"
  if [ "$rc" = 0 ] && ! tr -d '\r' <"$log" | grep -q '^\[  PASSED  \] [0-9]* test'; then
    echo "test-shards: shard $k ended without the test summary" >>"$log"
    rc=1
  fi
  if [ "$rc" != 0 ]; then
    QX_RUN_ORDER=1 GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$k timeout 120 \
      "$here/wine-run.sh" "$exe" "$@" "${order[@]}" 2>/dev/null | tr -d '\r' >"$out/shard-$k.order"
  fi
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  return "$rc"
}

start=$SECONDS
pids=()
for ((k = 0; k < jobs; ++k)); do
  copy_prefix "$out/prefix-$k" || { echo "test-shards: could not copy the prefix for shard $k" >&2; exit 1; }
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$out/display-$k" >"$out/xvfb-$k.log" 2>&1 &
  xvfb_pids+=($!)
  run_shard "$k" "$@" &
  pids+=($!)
done
failed=()
for ((k = 0; k < jobs; ++k)); do
  wait "${pids[$k]}" || failed+=("$k")
done

echo "test-shards: $jobs shards${order[*]:+, shuffled with seed $seed}, $((SECONDS - start)) s; logs in $out"
for ((k = 0; k < jobs; ++k)); do
  summary=$(tr -d '\r' <"$out/shard-$k.log" | grep -E '^\[  (PASSED|FAILED)  \] [0-9]+ test' | tr '\n' ' ')
  echo "  shard $k: ${summary:-no summary (see shard-$k.log)}"
done
# The slowest tests of the run, the ones a shorter run would start from.
cat "$out"/shard-*.log | tr -d '\r' | sed -n 's/^\[       OK \] \(.*\) (\([0-9]*\) ms)$/\2 \1/p' |
  sort -rn | head -5 | awk '{ printf "  slow: %s %d ms\n", $2, $1 }'
for k in "${failed[@]}"; do
  echo
  echo "test-shards: shard $k of $jobs FAILED; its order: $out/shard-$k.order; reproduce with"
  echo "  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$k QX_XVFB=1 tools/wine-run.sh $exe ${*:+$* }${order[*]}"
  tr -d '\r' <"$out/shard-$k.log" | grep -E '^\[  FAILED  \]|^test-shards:|unhandled exception' | sort -u
  # What each failed test printed (its failed expectations), 80 lines of each at most.
  tr -d '\r' <"$out/shard-$k.log" | awk '
    /^\[ RUN      \] / { name = substr($0, 14); n = 0; delete lines; next }
    name != "" && index($0, "[  FAILED  ] " name " (") == 1 {
      print "--- " name " printed ---"
      for (i = 1; i <= n && i <= 80; ++i) print lines[i]
      name = ""; next
    }
    name != "" && /^\[       OK \] / { name = ""; next }
    name != "" { lines[++n] = $0 }'
  echo "--- shard $k output (tail) ---"
  tr -d '\r' <"$out/shard-$k.log" | tail -60
done
[ ${#failed[@]} = 0 ]
