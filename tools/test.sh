#!/usr/bin/env bash
# Sets up the machine when needed, builds everything and runs the whole test suite under Wine.
# The test executable runs as parallel shards, each with a prefix copy, a Wine server and a
# virtual display of its own (tools/test-shards.sh; QX_TEST_JOBS sets the shard count).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
export WINEPREFIX="$build/wineprefix"

"$top/tools/setup.sh"
"$top/tools/build.sh"

# A peer no one here wrote, for the TCP tests: Python's own HTTP server on 127.0.0.1 over a
# fixture folder (a 10-byte and a 5 MB file). Its port and folder reach the tests through the
# environment, which Wine passes on; it ends with the run.
httpdir=$(mktemp -d)
python3 -c 'import sys; d = sys.argv[1]; open(d + "/ten.txt", "wb").write(b"0123456789"); open(d + "/five.bin", "wb").write((bytes(range(251)) * 20900)[:5 << 20])' "$httpdir"
python3 -u -m http.server --bind 127.0.0.1 --directory "$httpdir" 0 >"$httpdir.log" 2>&1 &
httppid=$!
trap 'kill "$httppid" 2>/dev/null; rm -rf "$httpdir" "$httpdir.log"' EXIT
for _ in $(seq 100); do
  QX_HTTP_PORT=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$httpdir.log" | head -n 1)
  [ -n "$QX_HTTP_PORT" ] && break
  sleep 0.1
done
export QX_HTTP_PORT QX_HTTP_DIR="Z:${httpdir//\//\\}"
cd "$build"
rc=0
ctest --output-on-failure "$@" || rc=$?
# The ten slowest tests of this run (from the shards' logs it wrote), where a shorter run starts.
logs=$(find "$build/test-shards" -name 'shard-*.log' -newer "$httpdir.log" 2>/dev/null)
if [ -n "$logs" ]; then
  echo "Slowest tests:"
  cat $logs | tr -d '\r' |
    sed -n 's/^\[       OK \] \(.*\) (\([0-9]*\) ms)$/\2 \1/p' | sort -rn |
    awk 'NR <= 10 { printf "  %7d ms  %s\n", $1, $2 }'
fi
exit "$rc"
