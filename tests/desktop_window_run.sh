#!/bin/sh
# Runs the real program as a person would start it.
#   desktop_window_run.sh no-display TORVELLE
#     without any display, or with one that cannot be reached: one clear line on standard
#     error and a non-zero exit code.
#   desktop_window_run.sh screenshot TORVELLE CHECKER
#     on a private Xvfb: two screenshots of the window (xwd) show a drawn, turning field on the
#     canvas; Esc then ends the program with exit code 0 (when xdotool is there to press it).
#     Exits 77 (skipped) when Xvfb or xwd is missing or Xvfb cannot start.
#   desktop_window_run.sh record TORVELLE MEDIA_INFO
#     on a private Xvfb, as a person would with xdotool: "Record..." from the canvas's context
#     menu with the offered name, Ctrl+R to stop; then Ctrl+R again with a name typed into the
#     dialog (clip.mp4), and Esc to end the program. Both files must play: MEDIA_INFO reads
#     them with FFmpeg's decoders. Exits 77 when Xvfb or xdotool is missing.
#   desktop_window_run.sh outside TORVELLE MEDIA_INFO
#     on a private Xvfb: SIGTERM while recording leaves a file that plays and ends the program
#     by the signal; a preset folder that cannot be made is shown in a box that Return closes;
#     a kill while the start-up shows a box dismisses it and ends the program.
#     Exits 77 when Xvfb or xdotool is missing.
#   desktop_window_run.sh fit TORVELLE
#     on a private 1920 x 1080 Xvfb with a window manager (openbox) that puts a title bar and a
#     frame on the window: at a scale factor of 2 the whole window, frame included, lies on the
#     screen. Exits 77 when Xvfb, openbox or x11-utils is missing.
set -u
mode=$1
torvelle=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Starts a private Xvfb and points DISPLAY at it; exits 77 when it cannot start.
start_xvfb() {
    # Xvfb picks a free display number itself and writes it once it accepts connections,
    # so no other X server on this machine (another run, another user) can get in the way.
    # -noreset: by default the server resets whenever its last client leaves, and a program
    # that connects during that moment is refused; the probes below connect and leave often.
    Xvfb -displayfd 3 -noreset -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>display.txt 2>xvfb.err &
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
}

# Exits 77 (skipped) unless every tool named is installed.
need_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# Starts the program with ARGS in the background, its standard error in torvelle.err; sets pid.
start_torvelle() {
    "$torvelle" "$@" 2>torvelle.err &
    pid=$!
}

# Waits for the program $pid to end; sets rc to its exit code and shows its standard error.
ended() {
    wait "$pid"
    rc=$?
    cat torvelle.err
}

# Sets wid to the visible window named NAME (Torvelle when not given: the window, or a box of
# that name) of the program $pid once it shows; fails when the program ended without one.
wait_for_window() {
    name=${1:-Torvelle}
    tries=0
    until wid=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1) &&
        [ -n "$wid" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            cat torvelle.err; echo "FAIL: no window named $name appeared"; exit 1
        fi
        sleep 0.1
    done
}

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
    need_tools Xvfb xwd
    start_xvfb
    # The window shows its first frame a moment after it maps, so shots are taken every
    # half second until two in a row show a drawn, turning field.
    start_torvelle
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
    ended
    [ "$shown" = yes ] || { echo "FAIL: the canvas never showed a drawn, turning field"; exit 1; }
    if command -v xdotool >/dev/null 2>&1; then
        [ "$rc" -eq 0 ] || { echo "FAIL: Esc ended with $rc"; exit 1; }
        echo "ok: Esc ended the program with exit code 0"
    fi
    ;;
fit)
    need_tools Xvfb openbox xwininfo xprop
    start_xvfb 1920x1080
    HOME=$work openbox --sm-disable >openbox.log 2>&1 &
    wm=$!
    trap 'kill "$pid" "$wm" "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
    sleep 1
    QT_SCALE_FACTOR=2 "$torvelle" 2>torvelle.err &
    pid=$!
    # The window manager frames the window after it maps, and the window then fits itself
    # again: watched for up to five seconds.
    tries=0
    while :; do
        tries=$((tries + 1))
        wid=$(xwininfo -name Torvelle 2>/dev/null | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
        if [ -n "$wid" ]; then
            geometry=$(xwininfo -id "$wid")
            x=$(echo "$geometry" | sed -n 's/.*Absolute upper-left X: *//p')
            y=$(echo "$geometry" | sed -n 's/.*Absolute upper-left Y: *//p')
            w=$(echo "$geometry" | sed -n 's/.*Width: *//p')
            h=$(echo "$geometry" | sed -n 's/.*Height: *//p')
            # left, right, top, bottom
            set -- $(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)
            if [ $# -eq 4 ] && [ "$3" -gt 0 ]; then
                found="window $w x $h at $x,$y, frame $*"
                if [ $((x - $1)) -ge 0 ] && [ $((y - $3)) -ge 0 ] &&
                   [ $((x + w + $2)) -le 1920 ] && [ $((y + h + $4)) -le 1080 ]; then
                    echo "ok: $found lies on the 1920 x 1080 screen"
                    exit 0
                fi
            fi
        fi
        if [ "$tries" -gt 50 ] || ! kill -0 "$pid" 2>/dev/null; then
            cat torvelle.err
            echo "FAIL: ${found:-no framed window named Torvelle} does not lie on the 1920 x 1080 screen"
            exit 1
        fi
        sleep 0.1
    done
    ;;
record)
    media_info=$3
    need_tools Xvfb xdotool
    start_xvfb
    start_torvelle
    wait_for_window
    sleep 1
    # The context menu of the canvas; Up from the top wraps round to its last entry, and Record
    # stands above the five playback entries.
    xdotool windowfocus --sync "$wid" mousemove --window "$wid" 200 200 click 3
    sleep 0.5
    xdotool key Up Up Up Up Up Up Return
    # The file dialog offers torvelle-YYYYMMDD-HHMMSS.gif in the current directory.
    sleep 1
    xdotool key Return
    sleep 2
    xdotool windowfocus --sync "$wid" key ctrl+r
    sleep 0.5
    # Ctrl+R again asks for a file: this time a typed name, another type.
    xdotool windowfocus --sync "$wid" key ctrl+r
    sleep 1
    xdotool key ctrl+a type clip.mp4
    xdotool key Return
    sleep 1.5
    xdotool windowfocus --sync "$wid" key Escape
    ended
    [ "$rc" -eq 0 ] || { echo "FAIL: Esc ended with $rc"; exit 1; }
    ls -a
    set -- torvelle-*.gif
    [ -f "$1" ] || { echo "FAIL: no torvelle-*.gif was recorded"; exit 1; }
    gif=$("$media_info" "$1") || { echo "FAIL: $1 does not play"; exit 1; }
    echo "$1: $gif"
    mp4=$("$media_info" clip.mp4) || { echo "FAIL: clip.mp4 does not play"; exit 1; }
    echo "clip.mp4: $mp4"
    # The canvas, for as long as each recording ran by the clock: about 2 s and 1.5 s (the
    # sleeps above, give or take the keys' own time), at most 50 frames a second.
    echo "$gif" | grep -Eq '^gif 546x572 frames ([2-9][0-9]|1[0-9][0-9]) ' ||
        { echo "FAIL: not the canvas, or not 20 to 199 frames"; exit 1; }
    echo "$mp4" | grep -Eq '^h264 546x572 frames ([1-9][0-9]|1[0-9][0-9]) ' ||
        { echo "FAIL: not the canvas, or not 10 to 199 frames"; exit 1; }
    gif_ms=$(echo "$gif" | sed -n 's/.* duration \([0-9]*\) ms$/\1/p')
    mp4_ms=$(echo "$mp4" | sed -n 's/.* duration \([0-9]*\) ms$/\1/p')
    [ "${gif_ms:-0}" -ge 1700 ] && [ "$gif_ms" -le 4000 ] ||
        { echo "FAIL: the GIF plays $gif_ms ms, not about 2 s"; exit 1; }
    [ "${mp4_ms:-0}" -ge 1200 ] && [ "$mp4_ms" -le 3500 ] ||
        { echo "FAIL: the MP4 plays $mp4_ms ms, not about 1.5 s"; exit 1; }
    [ "$(ls -A | grep -c '\.tmp$')" -eq 0 ] || { echo "FAIL: a temporary file was left"; exit 1; }
    echo "ok: both recordings play"
    ;;
outside)
    media_info=$3
    need_tools Xvfb xdotool
    start_xvfb
    # A kill while recording: the recording is finished and in place, and the program then ends
    # by the signal.
    start_torvelle
    wait_for_window
    sleep 1
    xdotool windowfocus --sync "$wid" key ctrl+r
    sleep 1
    xdotool key Return
    sleep 1.5
    kill -TERM "$pid"
    ended
    [ "$rc" -eq 143 ] || { echo "FAIL: SIGTERM ended the window with $rc, not 143"; exit 1; }
    set -- torvelle-*.gif
    [ -f "$1" ] || { echo "FAIL: the recording was lost"; exit 1; }
    gif=$("$media_info" "$1") || { echo "FAIL: $1 does not play"; exit 1; }
    echo "$1: $gif"
    echo "ok: a kill while recording leaves the recording"
    # Started as the desktop menu starts it, with a preset folder that cannot be made: a box
    # says why, as well as standard error, which nobody reads then.
    : >afile
    XDG_DATA_HOME="$work/afile" "$torvelle" --user-presets 2>torvelle.err &
    pid=$!
    wait_for_window
    sleep 0.5
    xdotool windowfocus --sync "$wid" key Return
    ended
    [ "$rc" -eq 2 ] || { echo "FAIL: an unusable preset folder ended with $rc, not 2"; exit 1; }
    grep -q "cannot make the preset folder '$work/afile/torvelle'" torvelle.err ||
        { echo "FAIL: standard error does not say why"; exit 1; }
    echo "ok: an unusable preset folder is shown in a box"
    # A kill while the start-up's box is up (a start-up preset that cannot be read) dismisses it
    # and ends the program before the window shows.
    mkdir 0.torvelle
    start_torvelle
    wait_for_window 'Could Not Load Settings'
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" -eq 143 ] || { echo "FAIL: SIGTERM with the start-up box up ended with $rc"; exit 1; }
    echo "ok: a kill dismisses the start-up box"
    rmdir 0.torvelle
    # With --fps printing on standard error into a reader that goes away (`2>&1 | less`, then
    # q), the window runs on and still ends by Esc.
    mkfifo err.fifo
    head -c 1 err.fifo >/dev/null &
    "$torvelle" --fps 2>err.fifo &
    pid=$!
    wait_for_window
    sleep 2.5
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "FAIL: the window ended with $? once its standard error had no reader"; exit 1; }
    xdotool windowfocus --sync "$wid" key Escape
    wait "$pid"
    rc=$?
    [ "$rc" -eq 0 ] || { echo "FAIL: Esc ended the window with $rc after its standard error lost its reader"; exit 1; }
    echo "ok: a standard error without a reader leaves the window running"
    ;;
*)
    echo "usage: $0 no-display TORVELLE | screenshot TORVELLE CHECKER | record TORVELLE MEDIA_INFO |"
    echo "       fit TORVELLE | outside TORVELLE MEDIA_INFO"
    exit 2
    ;;
esac
