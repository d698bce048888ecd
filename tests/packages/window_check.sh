#!/usr/bin/env bash
# Starts a window program on the current X display, waits for its window by its exact title,
# presses Enter in it (the focus starts on "Çıkış", so Enter ends the program) and expects the
# program to end with code 0. Run inside xvfb-run by the package tests.
#
#   window_check.sh TITLE COMMAND [ARGUMENT...]
set -uo pipefail

title=$1
shift
"$@" >/dev/null 2>&1 &
program=$!

# WINDOW_CHECK_SECONDS and WINDOW_CHECK_END_SECONDS lengthen both bounds, for a program started
# through an emulator.
appear_seconds=${WINDOW_CHECK_SECONDS:-30}
end_seconds=${WINDOW_CHECK_END_SECONDS:-10}
window=$(timeout "$appear_seconds" xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
if [[ -z $window ]]; then
    echo "FAIL no window titled \"$title\" appeared within $appear_seconds s"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null
    exit 1
fi
echo "ok   window \"$title\" is up"
xdotool windowfocus --sync "$window"
xdotool key Return

# The program has 10 s to end after Enter; a program that hangs is stopped and fails.
for _ in $(seq $((end_seconds * 10))); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
    echo "FAIL the program did not end within $end_seconds s of Enter"
    kill "$program"
    wait "$program" 2>/dev/null
    exit 1
fi
wait "$program"
code=$?
if ((code != 0)); then
    echo "FAIL the program ended with code $code after Enter"
    exit 1
fi
echo "ok   Enter ended the program with code 0"
