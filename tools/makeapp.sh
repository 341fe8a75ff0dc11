#!/bin/bash
# Builds an application: one executable holding the run-time and a VI library of the given VIs.
#
#   tools/makeapp.sh [-b BUILD] -o OUT.exe TOP.json [SUB.json ...]
#
# Each description NAME.json is built by tools/vibuild.py; the first one is the top-level VI (run
# when the application starts). A description whose "code" names NAME.o has its diagram in
# NAME.c beside it: the script writes the controls' offsets header NAME_controls.h (from the
# description), compiles NAME.c with the code-block flags (tools/qxcode.h; demo/vicall.h is on
# the include path) and lets the VI builder turn the object into the VI's code block. Generated
# files go to BUILD/generated/<top's NAME>/. BUILD (default: the checkout's build/) must hold
# the built run-time (quarvex.exe) and its resource file (quarvex.rsrc): `./tools/build.sh`
# makes both.
# QX_CC names the cross compiler (default i686-w64-mingw32-gcc), QX_PYTHON the Python (python3).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
out=
while getopts "b:o:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ -z "$out" ] || [ $# -lt 1 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
cc=${QX_CC:-i686-w64-mingw32-gcc}
py=${QX_PYTHON:-python3}
for f in "$build/quarvex.exe" "$build/quarvex.rsrc"; do
  [ -f "$f" ] || { echo "makeapp.sh: $f is missing (run ./tools/build.sh first)" >&2; exit 1; }
done

top=$(basename "$1" .json)
gen=$build/generated/$top
mkdir -p "$gen"
members=()
for desc in "$@"; do
  [ -f "$desc" ] || { echo "makeapp.sh: $desc: no such description" >&2; exit 1; }
  name=$(basename "$desc" .json)
  dir=$(dirname "$desc")
  # The builder reads the code named by the description beside it: the copy in $gen.
  cp "$desc" "$gen/$name.json"
  if [ -f "$dir/$name.c" ]; then
    "$py" "$root/tools/vibuild.py" header "$gen/${name}_controls.h" "$desc"
    "$cc" -O2 -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables -fno-builtin \
      -ffreestanding -fno-jump-tables -fno-tree-loop-distribute-patterns \
      -I"$root/tools" -I"$root/demo" -I"$gen" -I"$dir" -c "$dir/$name.c" -o "$gen/$name.o"
  fi
  if [ ${#members[@]} -eq 0 ]; then members+=("$gen/$name.json:top"); else members+=("$gen/$name.json"); fi
done
"$py" "$root/tools/vibuild.py" app "$gen/$top.rsrc" "$build/quarvex.rsrc" "${members[@]}"
"$py" "$root/tools/rsrcfile.py" pack "$build/quarvex.exe" "$gen/$top.rsrc" "$out" --flags 1
echo "$out"
