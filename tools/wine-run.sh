#!/usr/bin/env bash
# Runs a Windows executable under Wine the way the tests need it: the build tree's own prefix,
# no debug chatter, and a pinned time zone and locale so results do not depend on the machine.
# QX_XVFB=1 gives the program an X display (a virtual one when none is set).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${QX_BUILD_DIR:-$(cd "$here/.." && pwd)/build}
export WINEPREFIX=${QX_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export TZ=${QX_TZ:-Europe/Berlin}
export LANG=C LC_ALL=C
# The tests' own drive Q:, a folder of this prefix, for the volume-level cases (never C: or Z:).
if [ -d "$WINEPREFIX/dosdevices" ] && [ ! -e "$WINEPREFIX/dosdevices/q:" ]; then
  mkdir -p "$WINEPREFIX/drive_q" && ln -sfn ../drive_q "$WINEPREFIX/dosdevices/q:"
fi
if [ "${QX_XVFB:-0}" = 1 ] && [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" wine "$@"
fi
[ "${QX_XVFB:-0}" = 1 ] || unset DISPLAY
exec wine "$@"
