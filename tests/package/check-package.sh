#!/usr/bin/env bash
# Checks a Debian package of the program: it unpacks into a scratch folder with the
# program, a valid desktop entry, the icons and three systemd user units that start the
# installed program and pass systemd-analyze verify, and the unpacked program answers
# --version (without a display).
# Usage: check-package.sh PACKAGE.deb EXPECTED-VERSION
set -euo pipefail
deb="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

fail() { echo "package check: $*" >&2; exit 1; }
for f in usr/bin/tarmaq-bot usr/lib/tarmaq-bot/tarmaq-window.so usr/share/applications/tarmaq-bot.desktop \
         usr/share/icons/hicolor/scalable/apps/tarmaq-bot.svg usr/share/doc/tarmaq-bot/README.md \
         usr/lib/systemd/user/tarmaq-bot.service usr/lib/systemd/user/tarmaq-bot@.service \
         usr/lib/systemd/user/tarmaq-bot-accounts@.service; do
    [ -s "$scratch/$f" ] || fail "$f is missing"
done
for size in 16 22 24 32 48 64 128 256; do
    png="$scratch/usr/share/icons/hicolor/${size}x${size}/apps/tarmaq-bot.png"
    [ -s "$png" ] || fail "the ${size}x${size} icon is missing"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not a ${size}x${size} PNG"
done
desktop-file-validate "$scratch/usr/share/applications/tarmaq-bot.desktop" || fail "the desktop entry is not valid"
check_unit() {
    local unit="$1" instance="$2" file="$scratch/usr/lib/systemd/user/$1" exec program
    exec="$(sed -n 's/^ExecStart=//p' "$file")"
    [ "$(echo "$exec" | wc -l)" -eq 1 ] || fail "$unit has not one ExecStart: $exec"
    program="${exec%% *}"
    [ "$program" = /usr/bin/tarmaq-bot ] || fail "$unit starts '$program', not /usr/bin/tarmaq-bot"
    [ -x "$scratch$program" ] || fail "$unit starts $program, which the package does not hold"
    case " $exec " in *" --headless "*) ;; *) fail "$unit does not start the bot headless: $exec" ;; esac
    for line in Restart=on-failure 'RestartPreventExitStatus=2 3' 'ExecReload=/bin/kill -HUP $MAINPID' \
                WantedBy=default.target; do
        grep -qxF "$line" "$file" || fail "$unit lacks '$line'"
    done
    if grep -qE 'DISPLAY|graphical-session|xvfb' "$file"; then fail "$unit needs a display"; fi
    # systemd-analyze verify checks that the command exists: it is given the unpacked one.
    # It also wants an instance for a template. What it says is a warning even with exit 0.
    mkdir -p "$scratch/verify"
    sed "s|^ExecStart=$program|ExecStart=$scratch$program|" "$file" > "$scratch/verify/$instance"
    local said
    said="$(XDG_RUNTIME_DIR="$scratch/run" systemd-analyze --user verify "$scratch/verify/$instance" 2>&1)" ||
        fail "systemd-analyze verify refuses $unit: $said"
    [ -z "$said" ] || fail "systemd-analyze verify warns about $unit: $said"
    echo "package check: $unit verified as $instance"
}
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (the systemd package)"
mkdir -p -m 0700 "$scratch/run"
check_unit tarmaq-bot.service tarmaq-bot.service
check_unit tarmaq-bot@.service "tarmaq-bot@$(systemd-escape --path /home/pilot/settings.ini).service"
grep -qxF 'ExecStart=/usr/bin/tarmaq-bot --headless --start --settings %f' \
    "$scratch/usr/lib/systemd/user/tarmaq-bot@.service" || fail "tarmaq-bot@.service does not take its settings file from its instance"
check_unit tarmaq-bot-accounts@.service "tarmaq-bot-accounts@$(systemd-escape --path /home/pilot/bots).service"
grep -qxF 'ExecStart=/usr/bin/tarmaq-bot --headless --start --accounts %f' \
    "$scratch/usr/lib/systemd/user/tarmaq-bot-accounts@.service" || fail "tarmaq-bot-accounts@.service does not take its folder from its instance"
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')"
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libqt6widgets6 libqt6charts6 libsodium23 libsqlite3-0 \
              qt6-qpa-plugins fonts-wine; do
    echo "$depends" | grep -qx "$needed" || fail "the package does not depend on $needed: $(echo $depends)"
done
answer="$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/tarmaq-bot" --version)"
[ "$answer" = "Tarmaq Bot $version" ] || fail "--version answered '$answer'"
echo "package check: $(basename "$deb") unpacks whole, answers '$answer'"
