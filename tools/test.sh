#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs the whole test suite under Wine.
# The run has one virtual display from its start: the Wine server kept up for the whole run
# starts the prefix's desktop process with the first program, and a desktop started without a
# display makes every window made later under that server fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
export WINEPREFIX="$build/wineprefix"

if [ "${1:-}" != --on-display ]; then
  "$top/tools/setup.sh"
  "$top/tools/build.sh"
  # A server left on the prefix may hold a desktop without a display, or on one that is gone.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$top/tools/test.sh" --on-display "$@"
fi
shift

# One Wine server for the whole run instead of one per test executable, ended with the run.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# A peer no one here wrote, for the TCP tests: Python's own HTTP server on 127.0.0.1 over a
# fixture folder (a 10-byte and a 5 MB file). Its port and folder reach the tests through the
# environment, which Wine passes on; it ends with the run.
httpdir=$(mktemp -d)
python3 -c 'import sys; d = sys.argv[1]; open(d + "/ten.txt", "wb").write(b"0123456789"); open(d + "/five.bin", "wb").write((bytes(range(251)) * 20900)[:5 << 20])' "$httpdir"
python3 -u -m http.server --bind 127.0.0.1 --directory "$httpdir" 0 >"$httpdir.log" 2>&1 &
httppid=$!
trap 'kill "$httppid" 2>/dev/null; rm -rf "$httpdir" "$httpdir.log"; wineserver -k >/dev/null 2>&1 || true' EXIT
for _ in $(seq 100); do
  QX_HTTP_PORT=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$httpdir.log" | head -n 1)
  [ -n "$QX_HTTP_PORT" ] && break
  sleep 0.1
done
export QX_HTTP_PORT QX_HTTP_DIR="Z:${httpdir//\//\\}"
wineserver -p60 >/dev/null 2>&1 || true
QX_XVFB=1 "$top/tools/wine-run.sh" "$build/qxwineready.exe"
cd "$build"
ctest --output-on-failure "$@"
