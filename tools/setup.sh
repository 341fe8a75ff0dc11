#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine and makes the Wine prefix.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

need=()
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686 mingw-w64-i686-dev)
[ -x /usr/lib/wine/wine ] || need+=(wine wine32:i386)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Some kernels run no 32-bit code natively; there the 32-bit Wine loader runs through qemu's user
# emulation, registered as the handler of i386 executables.
if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  if [ ! -x /usr/bin/qemu-i386-static ]; then
    echo "setup: installing qemu-user-static (this kernel runs no 32-bit code)"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
  fi
  [ -e /proc/sys/fs/binfmt_misc/register ] || as_root mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    as_root sh -c "echo ':qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/bin/qemu-i386-static:F' > /proc/sys/fs/binfmt_misc/register"
  fi
  /lib/ld-linux.so.2 --version >/dev/null 2>&1 || { echo "setup: 32-bit programs cannot run on this machine" >&2; exit 1; }
fi

# A booted Wine prefix is kept once per machine (booting one takes minutes under emulation) and
# copied into each build tree: the tests' own prefix, never the user's ~/.wine.
# Under emulation a boot can end early and leave a prefix with its registry but without its
# system libraries: a prefix counts as booted only when kernel32 is in place.
cache=${QX_WINEPREFIX_CACHE:-/var/cache/quarvex/wineprefix}
booted() { [ -f "$1/system.reg" ] && [ -f "$1/drive_c/windows/system32/kernel32.dll" ]; }
if ! booted "$cache"; then
  echo "setup: booting a Wine prefix (first time on this machine, takes a while)"
  as_root mkdir -p "$(dirname "$cache")"
  for attempt in 1 2 3; do
    rm -rf "$cache.new"
    WINEPREFIX="$cache.new" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 1800 wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$cache.new" timeout 600 wineserver -w >/dev/null 2>&1 || true
    WINEPREFIX="$cache.new" wineserver -k >/dev/null 2>&1 || true
    booted "$cache.new" && break
    echo "setup: Wine prefix boot $attempt was incomplete, retrying"
  done
  booted "$cache.new" || { echo "setup: Wine prefix was not created" >&2; exit 1; }
  rm -f "$cache.new/wineserver"
  rm -rf "$cache" && mv "$cache.new" "$cache"
fi
mkdir -p "$build"
if ! booted "$build/wineprefix"; then
  rm -rf "$build/wineprefix"
  cp -a "$cache" "$build/wineprefix"
fi
