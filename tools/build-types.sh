#!/usr/bin/env bash
# Builds at the optimised CMake build types the default build (RelWithDebInfo) does not use, each
# in a tree of its own under the build folder: their optimisers see more and warn of more
# (uninitialised values, dangling pointers, bounds of inlined copies), and here every warning is
# an error. Release builds everything (libraries, run-time, tests, tools, benchmarks), MinSizeRel
# the two libraries. Used by CI after the tests; build types given as arguments are built whole
# instead. QX_BUILD_JOBS sets the parallel jobs (the machine's cores by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
jobs=${QX_BUILD_JOBS:-$(nproc)}
whole=("$@")
libs=()
[ ${#whole[@]} -gt 0 ] || { whole=(Release); libs=(MinSizeRel); }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
build_type() {
  local type=$1 tree=$build/types/$1
  shift
  echo "build-types: $type${*:+ ($*)}"
  cmake -S "$top" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE="$type" -DQX_WARNINGS_AS_ERRORS=ON "${launcher[@]}" >/dev/null
  cmake --build "$tree" -j"$jobs" "$@"
}
for type in "${whole[@]}"; do build_type "$type" --target all qxbench qxbenchhello; done
for type in "${libs[@]}"; do build_type "$type" --target qxmg qxrt; done
