#!/usr/bin/env bash
# Start-up time, in alternating runs: from exec to the window "Tarmaq Bot" shown, beside a
# bare Qt window of the same size (bench-bare-window) in the same fresh X server, and the
# ratio of the two; and from exec of `tarmaq-bot --headless --start` (no display in its
# environment) to its first request to the simulator on the build's addresses (the portal's
# login page: the way in a headless copy takes), and on to its first request to the game
# through the portal. Medians with min and max; the window's figures against its floors
# (at most 250 ms, and at most 4 times the bare window). Usage: bench/startup.sh [runs]
# (default 9). Needs a build in build/ and the simulator's default port 8480 free; on a
# machine where others use that port, run it in a network namespace of its own (as root):
#   unshare -n sh -c 'ip link set lo up && bench/startup.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-9}"

if [ -z "${TARMAQ_STARTUP_INNER:-}" ]; then
    [ -x build/app/tarmaq-bot ] && [ -x build/sim/tarmaq-sim ] && [ -x build/bench/bench-bare-window ] ||
        { echo "build first: scripts/build" >&2; exit 1; }
    if curl -s -o /dev/null --max-time 2 http://127.0.0.1:8480/; then
        echo "the simulator's default port 8480 is taken (is scripts/run or an e2e test running?)" >&2
        exit 1
    fi
    TARMAQ_STARTUP_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$runs"
fi

export QTWEBENGINE_DISABLE_SANDBOX=1
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A copy of the program in a directory of its own, so that its settings.ini is fresh.
cp build/app/tarmaq-bot "$work/"

# The simulator on the build's addresses, for the headless copy to log in to.
build/sim/tarmaq-sim --port 8480 --player pilot:bench >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 500); do
    grep -q 'control token ' "$work/sim.out" && break
    sleep 0.01
done
token=$(sed -n 's/^tarmaq-sim: control token //p' "$work/sim.out")
[ -n "$token" ] || { echo "the simulator did not start:" >&2; cat "$work/sim.out" >&2; exit 1; }
sim="http://127.0.0.1:8480"

# The headless copy's settings: the portal way, its password stored protected.
headless_settings="$work/headless/settings.ini"
mkdir -p "$work/headless"
# Set up as a player without a screen would: --set, and the password on standard input.
build/app/tarmaq-bot --settings "$headless_settings" --set Type=1 --set Login=pilot --set Services=1 \
    --set Transits=1 --set MainPause=9 >/dev/null
printf 'bench\n' | build/app/tarmaq-bot --settings "$headless_settings" --set-password >/dev/null

# The requests the simulator has seen, as its state lists them; empty before the first.
requests() { curl -s "$sim/__sim/state" | sed -n 's/.*"requests":\[\(.*\)\]}$/\1/p'; }

window_times=()
bare_times=()
ratios=()
first_times=()
game_times=()
first_seen=
# Milliseconds from exec of a program to its window, titled as given, shown; then it ends.
time_to_window() {
    local program="$1" title="$2" start end pid
    start=$(date +%s%N)
    "$program" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
        sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}
for _ in $(seq "$runs"); do
    # The window, then the bare window right after it in the same X server.
    window_times+=($(time_to_window "$work/tarmaq-bot" 'Tarmaq Bot'))
    bare_times+=($(time_to_window build/bench/bench-bare-window 'Bare Qt Window'))
    ratios+=($(awk -v a="${window_times[-1]}" -v b="${bare_times[-1]}" 'BEGIN {printf "%.2f", a / (b > 0 ? b : 1)}'))

    # Without a window: the simulator forgets its sessions and requests first.
    curl -s -o /dev/null "$sim/__sim/control?token=$token&logout=1&clear_requests=1"
    start=$(date +%s%N)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$work/tarmaq-bot" --settings "$headless_settings" --headless --start >"$work/headless.out" 2>&1 &
    pid=$!
    first=
    until [ -n "$first" ]; do
        seen=$(requests)
        if [ -n "$seen" ]; then
            first=$(date +%s%N)
            first_seen=${seen%%\}*}\}
        elif ! kill -0 "$pid" 2>/dev/null; then
            echo "the headless copy ended before its first request:" >&2
            cat "$work/headless.out" >&2
            exit 1
        else
            sleep 0.005
        fi
    done
    until [[ $(requests) == *'"host":"portal-game"'* ]]; do
        kill -0 "$pid" 2>/dev/null || { echo "the headless copy ended:" >&2; cat "$work/headless.out" >&2; exit 1; }
        sleep 0.005
    done
    game=$(date +%s%N)
    kill -TERM "$pid" 2>/dev/null || { echo "the headless copy ended:" >&2; cat "$work/headless.out" >&2; exit 1; }
    wait "$pid" 2>/dev/null || true
    ! kill -0 "$pid" 2>/dev/null || { echo "the headless copy did not end by SIGTERM" >&2; exit 1; }
    first_times+=($(( (first - start) / 1000000 )))
    game_times+=($(( (game - start) / 1000000 )))
done

summary() {
    local label=$1
    shift
    printf '%s\n' "$@" | sort -n |
        awk -v label="$label" '{a[NR]=$1} END {printf "%s: runs %d, min %d ms, median %d ms, max %d ms\n", label, NR, a[1], a[int((NR+1)/2)], a[NR]}'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "alternating runs; each end is seen by polling every 5 ms (a poll itself takes a few ms)"
echo "the headless copy's first request: $first_seen"
summary "start-up to window shown" "${window_times[@]}"
summary "bare Qt window of the same size shown" "${bare_times[@]}"
printf '%s\n' "${ratios[@]}" | sort -g |
    awk '{a[NR]=$1} END {printf "window / bare window, run by run: min %.2fx, median %.2fx, max %.2fx\n", a[1], a[int((NR+1)/2)], a[NR]}'
# The floors, from this run's medians.
window_median=$(median "${window_times[@]}")
ratio_median=$(median "${ratios[@]}")
floor() { awk -v v="$2" -v f="$3" -v label="$1" -v unit="$4" 'BEGIN {printf "floor: %s %s%s against at most %s%s: %s\n", label, v, unit, f, unit, (v <= f ? "met" : "NOT MET")}'; }
floor "window shown, median" "$window_median" 250 " ms"
floor "window / bare window, median" "$ratio_median" 4 "x"
summary "--headless --start to its first request (the portal's login page)" "${first_times[@]}"
summary "--headless --start to its first request to the game (through the portal)" "${game_times[@]}"
