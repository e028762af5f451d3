#!/usr/bin/env bash
# Runs the host call order table (tests/e2e/host_call_orders.cpp) against the
# Windows build under Wine: the Windows ffgl-order-host.exe loads the plugin
# DLL by full path and drives it on WGL core contexts (Wine's WGL on Mesa, on
# an Xvfb display), one child process per order. The reference frame is
# rendered by the Linux build inside the test.
# Usage: bash tools/windows_host_orders_test.sh MINGW_BUILD ORDERS_TEST
# MINGW_BUILD is the folder tools/windows_build.sh built; its wineprefix/
# folder holds the Wine prefix, made at the first run and reused.
# Missing Wine or Xvfb is a failure (./run test installs them).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: windows_host_orders_test.sh MINGW_BUILD ORDERS_TEST" >&2; exit 2; }
mingw=$(readlink -f "$1") orders_test=$(readlink -f "$2")
started=$SECONDS

wine=$(command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
[ -n "$wine" ] || { echo "windows_host_orders_test: Wine is missing (Debian package wine64; ./run test installs it)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "windows_host_orders_test: xvfb-run is missing (Debian packages xvfb, xauth)" >&2; exit 1; }
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
for f in "$mingw/plugin/Qel_Halostrands.dll" "$mingw/ffgl-order-host.exe" "$orders_test"; do
    [ -f "$f" ] || { echo "windows_host_orders_test: $f is missing" >&2; exit 1; }
done

export WINEPREFIX
WINEPREFIX=$mingw/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export QEL_ORDER_HOST_WINE=$wine QEL_ORDER_HOST_EXE=$mingw/ffgl-order-host.exe
export QEL_ORDER_HOST_PLUGIN=$mingw/plugin/Qel_Halostrands.dll
status=0
xvfb-run -a -s "-screen 0 320x240x24" bash -c '
    set -u
    wine=$1 wineserver=$2 orders_test=$3
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "windows_host_orders_test: making the Wine prefix $WINEPREFIX (first run only)"
        "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
        "$wineserver" -w
    fi
    "$orders_test"
    rc=$?
    "$wineserver" -w
    exit $rc
' _ "$wine" "$wineserver" "$orders_test" || status=$?
echo "windows_host_orders_test: took $((SECONDS - started)) s"
exit "$status"
