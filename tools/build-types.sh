#!/usr/bin/env bash
# Builds the two libraries at the optimised CMake build types the default build (RelWithDebInfo)
# does not use, each in a tree of its own under the build folder: their optimisers see more and
# warn of more (uninitialised values, dangling pointers), and the libraries build with -Werror,
# so such a warning fails here. Used by CI after the tests; build types can be given instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
types=("$@")
[ ${#types[@]} -gt 0 ] || types=(Release MinSizeRel)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for type in "${types[@]}"; do
  tree=$build/types/$type
  echo "build-types: $type"
  cmake -S "$top" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" >/dev/null
  cmake --build "$tree" -j"$(nproc)" --target qxmg qxrt
done
