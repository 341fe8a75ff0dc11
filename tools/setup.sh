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
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || need+=(fonts-dejavu-core)
command -v gs >/dev/null || need+=(ghostscript)  # renders what the tests' printer wrote
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Some kernels run no 32-bit code natively; there the 32-bit Wine loader runs through qemu's user
# emulation, registered as the handler of i386 executables. Debian 12's qemu (7.2) makes every
# process start take minutes, so the setup takes the one qemu-user package of the next Debian
# suite (static binaries, no dependencies) into the project's cache folder, through an apt source
# list and state folder of its own: the machine's own sources stay as they are and nothing else
# comes from that suite. Only when that fails does it fall back to the system's qemu-user-static.
runs32() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }
qemu_cache=${QX_QEMU_CACHE:-/var/cache/quarvex/qemu}
fetch_qemu() {
  local work=$qemu_cache/apt
  as_root rm -rf "$work" && as_root mkdir -p "$work/lists/partial" "$work/cache" "$qemu_cache/root"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" |
    as_root tee "$work/sources.list" >/dev/null
  local opts=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Architecture=amd64)
  as_root apt-get -qq "${opts[@]}" update >/dev/null 2>&1 || return 1
  (cd "$work" && as_root apt-get -qq "${opts[@]}" download qemu-user >/dev/null 2>&1) || return 1
  as_root dpkg -x "$work"/qemu-user_*.deb "$qemu_cache/root" || return 1
  as_root rm -rf "$work"
  [ -x "$qemu_cache/root/usr/bin/qemu-i386" ]
}
if ! runs32 || [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  [ -e /proc/sys/fs/binfmt_misc/register ] || as_root mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  qemu=$qemu_cache/root/usr/bin/qemu-i386
  if [ ! -x "$qemu" ]; then
    echo "setup: this kernel runs no 32-bit code: fetching qemu-user from Debian trixie"
    if ! fetch_qemu; then
      echo "setup: qemu-user could not be fetched; falling back to the system's qemu-user-static (7.2)," \
           "with which every process start takes minutes" >&2
      [ -x /usr/bin/qemu-i386-static ] ||
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
      qemu=/usr/bin/qemu-i386-static
    fi
  fi
  handler=/proc/sys/fs/binfmt_misc/qemu-i386
  if [ -e "$handler" ] && ! grep -qx "interpreter $qemu" "$handler"; then
    as_root sh -c "echo -1 > $handler"
  fi
  if [ ! -e "$handler" ]; then
    as_root sh -c "echo ':qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F' > /proc/sys/fs/binfmt_misc/register"
  fi
  runs32 || { echo "setup: 32-bit programs cannot run on this machine" >&2; exit 1; }
fi

# A booted Wine prefix is kept once per machine (booting one takes minutes under emulation) and
# copied into each build tree: the tests' own prefix, never the user's ~/.wine.
# Under emulation a boot can end early and leave a prefix with its registry but without its
# system libraries: a prefix counts as booted only when kernel32 is in place.
cache=${QX_WINEPREFIX_CACHE:-/var/cache/quarvex/wineprefix}
booted() { [ -f "$1/system.reg" ] && [ -f "$1/drive_c/windows/system32/kernel32.dll" ]; }
# A crash in a test, or in a process a test starts, ends that process with its exception code:
# the prefix has no crash debugger, which could wait for ever. Its AeDebug entry names no program
# (without the entry Wine would start its own debugger) and Wine's crash dialog is off.
aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
no_debugger() {
  # The key as the registry file writes it: backslashes doubled, without the root.
  local section="[${aedebug#HKLM\\}]"
  section=${section//\\/\\\\}
  S=$section awk 'index($0, ENVIRON["S"]) == 1 { s = 1; next } /^\[/ { s = 0 }
                  s && $0 == "\"Debugger\"=\"\"" { f = 1 } END { exit !f }' "$1/system.reg" &&
    grep -qx '"ShowCrashDialog"=dword:00000000' "$1/user.reg"
}
debugger_off() {
  no_debugger "$1" && return 0
  local run=(env -u DISPLAY WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  "${run[@]}" wine reg add "$aedebug" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
  "${run[@]}" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  WINEPREFIX="$1" timeout 120 wineserver -w >/dev/null 2>&1 || true  # the registry is saved when it ends
  [ "$1" != "$cache" ] || rm -f "$1/wineserver"  # the cache is copied: no server state in it
  no_debugger "$1" || { echo "setup: could not turn the crash debugger off in $1" >&2; exit 1; }
}
if ! booted "$cache"; then
  echo "setup: booting a Wine prefix (first time on this machine, takes a while)"
  as_root mkdir -p "$(dirname "$cache")"
  [ -w "$(dirname "$cache")" ] || as_root chown "$(id -u):$(id -g)" "$(dirname "$cache")"
  for attempt in 1 2 3; do
    rm -rf "$cache.new"
    WINEPREFIX="$cache.new" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 1800 wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$cache.new" timeout 600 wineserver -w >/dev/null 2>&1 || true
    WINEPREFIX="$cache.new" wineserver -k >/dev/null 2>&1 || true
    booted "$cache.new" && break
    echo "setup: Wine prefix boot $attempt was incomplete, retrying"
  done
  booted "$cache.new" || { echo "setup: Wine prefix was not created" >&2; exit 1; }
  debugger_off "$cache.new"
  rm -f "$cache.new/wineserver"
  rm -rf "$cache" && mv "$cache.new" "$cache"
fi
# A cache that is not ours to change (booted by another user) is left as it is: the copy gets it.
[ ! -w "$cache/system.reg" ] || debugger_off "$cache"
mkdir -p "$build"
if ! booted "$build/wineprefix"; then
  rm -rf "$build/wineprefix"
  cp -a "$cache" "$build/wineprefix"
fi
debugger_off "$build/wineprefix"

# The fonts the tests measure: DejaVu Sans and DejaVu Sans Mono (regular and bold) in the tests'
# prefix, with the faces the run-time asks for by name replaced by them, so that measurements do
# not depend on what else the machine has. The registry file is edited only while the prefix's
# wineserver is down (it writes the registry back when it ends).
fonts_done=$build/wineprefix/.qx-pinned-fonts-1
if [ ! -f "$fonts_done" ]; then
  prefix=$build/wineprefix
  mkdir -p "$prefix/drive_c/windows/Fonts"
  for f in DejaVuSans DejaVuSans-Bold DejaVuSansMono DejaVuSansMono-Bold; do
    cp /usr/share/fonts/truetype/dejavu/$f.ttf "$prefix/drive_c/windows/Fonts/"
  done
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  python3 - "$prefix/user.reg" <<'PY'
import sys, time
path = sys.argv[1]
key = "[Software\\\\Wine\\\\Fonts\\\\Replacements]"
pairs = [("Arial", "DejaVu Sans"), ("Helvetica", "DejaVu Sans"), ("Tahoma", "DejaVu Sans"),
         ("MS Shell Dlg", "DejaVu Sans"), ("MS Sans Serif", "DejaVu Sans"),
         ("Courier New", "DejaVu Sans Mono")]
with open(path, encoding="utf-8", newline="") as f:
    lines = f.read().split("\n")
out, skip = [], False
for line in lines:
    if line.startswith("["):
        skip = line.split(" ")[0] == key
    if not skip:
        out.append(line)
while out and out[-1] == "":
    out.pop()
out += ["", "%s %d" % (key, int(time.time())), "#time=0"]
out += ['"%s"="%s"' % p for p in pairs]
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write("\n".join(out) + "\n")
PY
  touch "$fonts_done"
fi

# Top-level windows are not handed to a window manager: the tests' displays run none, and Wine
# waits up to a second on every hide of a managed window for a manager to withdraw it.
unmanaged_done=$build/wineprefix/.qx-unmanaged-1
if [ ! -f "$unmanaged_done" ]; then
  env -u DISPLAY WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  WINEPREFIX="$build/wineprefix" timeout 120 wineserver -w >/dev/null 2>&1 || true
  grep -qx '"Managed"="N"' "$build/wineprefix/user.reg" ||
    { echo "setup: could not keep the test windows from a window manager" >&2; exit 1; }
  touch "$unmanaged_done"
fi

# The tests' printer: a printer of Wine's PostScript driver whose port is a file, the default of
# the build's prefix (never of the shared cache). The helper that adds it is a Windows program,
# compiled here because the set-up runs before the build.
printer_done=$build/wineprefix/.qx-file-printer-1
if [ ! -f "$printer_done" ]; then
  helper=$build/qxprinters.exe
  i686-w64-mingw32-g++-posix -O1 -static -o "$helper" "$top/tools/printers.cpp" -lwinspool
  run=(env -u DISPLAY WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
  "${run[@]}" wine "$helper" add "Quarvex File Printer" 'C:\qxprint\Quarvex File Printer.ps' &&
    "${run[@]}" wine "$helper" default "Quarvex File Printer" ||
    { echo "setup: could not add the test printer" >&2; exit 1; }
  WINEPREFIX="$build/wineprefix" timeout 120 wineserver -w >/dev/null 2>&1 || true
  touch "$printer_done"
fi
