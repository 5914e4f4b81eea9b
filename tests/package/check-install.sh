#!/usr/bin/env bash
# Checks that the README's install works after scripts/run's build alone: the files the
# install takes that only a build makes (the drawn icons) are made with the program.
# Usage: check-install.sh (from the source tree, with build/ configured)
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

rm -rf build/gui/icons
scripts/run --build-only >/dev/null
cmake --install build --prefix "$scratch" >"$scratch.log" 2>&1 || { cat "$scratch.log" >&2; rm -f "$scratch.log"; fail "cmake --install failed after scripts/run's build"; }
rm -f "$scratch.log"
for f in bin/tarmaq-bot lib/tarmaq-bot/tarmaq-window.so share/applications/tarmaq-bot.desktop share/icons/hicolor/256x256/apps/tarmaq-bot.png \
         share/icons/hicolor/16x16/apps/tarmaq-bot.png share/doc/tarmaq-bot/README.md; do
    [ -s "$scratch/$f" ] || fail "$f is missing after scripts/run's build and the install"
done
# The installed program finds its window's library where the install put it.
home="$scratch/home"
mkdir -p "$home"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen \
    "$scratch/bin/tarmaq-bot" --settings "$home/settings.ini" >"$home/out.log" 2>&1 &
program=$!
for _ in $(seq 200); do
    [ -e "$home/journal.db" ] || ! kill -0 "$program" 2>/dev/null && break
    sleep 0.1
done
window=0
grep -q "$scratch/lib/tarmaq-bot/tarmaq-window.so" "/proc/$program/maps" 2>/dev/null && window=1
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
[ "$window" = 1 ] || { cat "$home/out.log" >&2; fail "the installed program did not open its window from lib/tarmaq-bot"; }
echo "install check: scripts/run's build installs whole"
