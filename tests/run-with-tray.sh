#!/bin/sh
# Runs a test under a fresh X server with a small notification-area host beside it.
# Without xvfb-run or trayer the test runs as it is and skips what needs the tray.
test_exe="$1"
shift
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v trayer >/dev/null 2>&1; then
    exec "$test_exe" "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
    tray=$!
    "$@"
    rc=$?
    kill $tray 2>/dev/null
    exit $rc
' sh "$test_exe" "$@"
