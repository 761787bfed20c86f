#!/bin/sh
# Runs window_bench on its own Xvfb with a 1920 x 1080 screen and reports the server's CPU
# use beside the program's.   window_bench.sh WINDOW_BENCH [SECONDS [FRAMES]]
set -u
bench=$1
shift
display=:$(( $$ % 200 + 100 ))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
sleep 1
DISPLAY=$display WINDOW_BENCH_SERVER_PID=$server QT_QPA_PLATFORM=xcb "$bench" "$@"
