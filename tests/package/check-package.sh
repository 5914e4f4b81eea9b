#!/usr/bin/env bash
# Checks a Debian package of the program: it unpacks into a scratch folder with the
# program, a valid desktop entry and the icons, and the unpacked program answers
# --version (without a display).
# Usage: check-package.sh PACKAGE.deb EXPECTED-VERSION
set -euo pipefail
deb="$1"
version="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"

fail() { echo "package check: $*" >&2; exit 1; }
for f in usr/bin/tarmaq-bot usr/share/applications/tarmaq-bot.desktop \
         usr/share/icons/hicolor/scalable/apps/tarmaq-bot.svg usr/share/doc/tarmaq-bot/README.md; do
    [ -s "$scratch/$f" ] || fail "$f is missing"
done
for size in 16 22 24 32 48 64 128 256; do
    png="$scratch/usr/share/icons/hicolor/${size}x${size}/apps/tarmaq-bot.png"
    [ -s "$png" ] || fail "the ${size}x${size} icon is missing"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is not a ${size}x${size} PNG"
done
desktop-file-validate "$scratch/usr/share/applications/tarmaq-bot.desktop" || fail "the desktop entry is not valid"
depends="$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')"
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libqt6widgets6 libqt6charts6 libsodium23 libsqlite3-0 \
              qt6-qpa-plugins fonts-wine; do
    echo "$depends" | grep -qx "$needed" || fail "the package does not depend on $needed: $(echo $depends)"
done
answer="$(env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/tarmaq-bot" --version)"
[ "$answer" = "Tarmaq Bot $version" ] || fail "--version answered '$answer'"
echo "package check: $(basename "$deb") unpacks whole, answers '$answer'"
