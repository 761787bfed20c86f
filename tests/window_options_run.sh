#!/bin/sh
# The window's command-line options with the real program on Qt's offscreen platform:
#   window_options_run.sh TORVELLE
set -u
torvelle=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "$1"; exit 1; }

# -platform reaches Qt without a display in the environment; --fps prints a line a second.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout -s INT 3.6 \
  "$torvelle" -platform offscreen --fps --fullscreen 2>err.txt
lines=$(grep -c '^fps [0-9][0-9]*\.[0-9] frame [0-9][0-9]*\.[0-9][0-9] ms$' err.txt)
[ "$lines" -ge 2 ] || { cat err.txt; fail "expected a frame-rate line a second, got $lines"; }
others=$(grep -v '^fps ' err.txt | grep -v 'XDG_RUNTIME_DIR' | wc -l)
[ "$others" -eq 0 ] || { cat err.txt; fail "unexpected lines on standard error"; }

# A value that is a word of Qt's options is not taken for one: without a display it is still
# said so in one line.
mkdir platform
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$torvelle" --presets platform 2>err.txt
code=$?
[ "$code" -eq 1 ] || fail "--presets platform without a display: exit code $code, not 1"
grep -q "^torvelle: no display (DISPLAY and WAYLAND_DISPLAY are not set)" err.txt ||
  { cat err.txt; fail "--presets platform: wrong message"; }

# A preset that is not stored ends the program before the window opens.
QT_QPA_PLATFORM=offscreen "$torvelle" --preset 5 2>err.txt
code=$?
[ "$code" -eq 2 ] || fail "--preset 5 without 5.torvelle: exit code $code, not 2"
grep -qx 'torvelle: no preset 5 (5.torvelle) in the current directory' err.txt || { cat err.txt; fail "wrong message"; }
echo "window options work"
