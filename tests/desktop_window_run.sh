#!/bin/sh
# Runs the real program as a person would start it.
#   desktop_window_run.sh no-display TORVELLE
#     without any display, or with one that cannot be reached: one clear line on standard
#     error and a non-zero exit code.
#   desktop_window_run.sh screenshot TORVELLE CHECKER
#     on a private Xvfb: two screenshots of the window (xwd) show a drawn, turning field on the
#     canvas; Esc then ends the program with exit code 0 (when xdotool is there to press it).
#     Exits 77 (skipped) when Xvfb or xwd is missing or Xvfb cannot start.
set -u
mode=$1
torvelle=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

case "$mode" in
no-display)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$torvelle" >out.txt 2>err.txt
    rc=$?
    cat err.txt
    [ "$rc" -ne 0 ] || { echo "FAIL: exit code 0 without a display"; exit 1; }
    [ "$rc" -lt 128 ] || { echo "FAIL: ended by signal ($rc)"; exit 1; }
    [ "$(wc -l <err.txt)" -eq 1 ] || { echo "FAIL: not one line"; exit 1; }
    grep -q -- '--script' err.txt || { echo "FAIL: --script not named"; exit 1; }
    grep -q 'xvfb-run' err.txt || { echo "FAIL: xvfb-run not named"; exit 1; }
    [ ! -s out.txt ] || { echo "FAIL: wrote to standard output"; exit 1; }
    echo "ok: exit code $rc"
    # A display that is named but cannot be reached: the same one line, with Qt's reason.
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65000 "$torvelle" >out.txt 2>err.txt
    rc=$?
    cat err.txt
    [ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || { echo "FAIL: unreachable display ended with $rc"; exit 1; }
    [ "$(wc -l <err.txt)" -eq 1 ] || { echo "FAIL: not one line for an unreachable display"; exit 1; }
    grep -q ':65000' err.txt || { echo "FAIL: the display is not named"; exit 1; }
    echo "ok: unreachable display, exit code $rc"
    ;;
screenshot)
    checker=$3
    for tool in Xvfb xwd; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    # Xvfb picks a free display number itself and writes it once it accepts connections,
    # so no other X server on this machine (another run, another user) can get in the way.
    # -noreset: by default the server resets whenever its last client leaves, and a program
    # that connects during that moment is refused; the probes below connect and leave often.
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>display.txt 2>xvfb.err &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
    tries=0
    until [ -s display.txt ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
            cat xvfb.err; echo "SKIP: Xvfb did not start"; exit 77
        fi
        sleep 0.1
    done
    DISPLAY=":$(head -n 1 display.txt)"
    export DISPLAY
    xwd -root -silent -out /dev/null || { echo "SKIP: Xvfb on $DISPLAY does not answer"; exit 77; }
    # The test runner may name Qt's offscreen platform for the other tests; this run is on X.
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY

    # The window shows its first frame a moment after it maps, so shots are taken every
    # half second until two in a row show a drawn, turning field.
    "$torvelle" 2>torvelle.err &
    pid=$!
    tries=0
    until xwd -silent -name Torvelle -out first.xwd 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            cat torvelle.err
            echo "FAIL: no window named Torvelle appeared on $DISPLAY"; kill "$pid" 2>/dev/null; exit 1
        fi
        sleep 0.1
    done
    # The canvas: (2, 8) to (548, 580) in the window's client area, which has no frame here.
    shown=no
    tries=0
    while [ "$tries" -lt 20 ]; do
        sleep 0.5
        xwd -silent -name Torvelle -out second.xwd || break
        if "$checker" first.xwd second.xwd 2 8 546 572 >check.txt; then
            shown=yes
            break
        fi
        mv second.xwd first.xwd
        tries=$((tries + 1))
    done
    cat check.txt
    if command -v xdotool >/dev/null 2>&1; then
        xdotool search --name '^Torvelle$' windowfocus --sync key Escape
    else
        kill "$pid"
    fi
    wait "$pid"
    rc=$?
    cat torvelle.err
    [ "$shown" = yes ] || { echo "FAIL: the canvas never showed a drawn, turning field"; exit 1; }
    if command -v xdotool >/dev/null 2>&1; then
        [ "$rc" -eq 0 ] || { echo "FAIL: Esc ended with $rc"; exit 1; }
        echo "ok: Esc ended the program with exit code 0"
    fi
    ;;
*)
    echo "usage: $0 no-display TORVELLE | screenshot TORVELLE CHECKER"; exit 2
    ;;
esac
