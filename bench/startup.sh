#!/usr/bin/env bash
# Start-up time: from exec to the window "Tarmaq Bot" shown, median of several runs, under
# a fresh X server. Usage: bench/startup.sh [runs] (default 9). Needs a build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"

if [ -z "${TARMAQ_STARTUP_INNER:-}" ]; then
    [ -x build/app/tarmaq-bot ] || { echo "build first: scripts/build" >&2; exit 1; }
    TARMAQ_STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$runs"
fi

export QTWEBENGINE_DISABLE_SANDBOX=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the program in a directory of its own, so that its settings.ini is fresh.
cp build/app/tarmaq-bot "$work/"
times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$work/tarmaq-bot" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Tarmaq Bot$' >/dev/null 2>&1; do
        sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    times+=($(( (end - start) / 1000000 )))
done
printf '%s\n' "${times[@]}" | sort -n |
    awk '{a[NR]=$1} END {printf "start-up to window shown: runs %d, min %d ms, median %d ms, max %d ms\n", NR, a[1], a[int((NR+1)/2)], a[NR]}'
