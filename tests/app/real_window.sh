#!/usr/bin/env bash
# The program as a user sees it, in a real X server: it comes up maximised with the .dbx chooser
# over it, a second start shows its message and ends while the first runs on, and the close
# request asks its question and ends the program with exit code 0 after Yes.
#   real_window.sh PROGRAM [DISPLAY_NUMBER|auto] [SCREENSHOT_DIR]
# With "auto" (the default) the X server takes a free display number.
set -euo pipefail

program=$(readlink -f "$1")
display_arg=${2:-auto}
shots=${3:-}
work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
[ -n "${REAL_WINDOW_DEBUG:-}" ] && set -x

fail() { echo "real_window: FAIL: $*" >&2; exit 1; }

# Polls a command until it succeeds; 60 s at most (a loaded machine starts the web engine slowly).
wait_for() {
    local i
    for i in $(seq 1 600); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

shot() { [ -n "$shots" ] && import -display "$display" -window root "$shots/$1.png" || true; }

# Windows of a process that are mapped, one id a line.
windows_of() { DISPLAY=$display xdotool search --onlyvisible --pid "$1" 2>/dev/null; }
window_count_at_least() { [ "$(windows_of "$1" | wc -l)" -ge "$2" ]; }

# The largest visible window of a process: the main window.
main_window_of() {
    local best="" area=0 w width height
    for w in $(windows_of "$1"); do
        eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$w")"
        if [ $((WIDTH * HEIGHT)) -gt "$area" ]; then area=$((WIDTH * HEIGHT)); best=$w; fi
    done
    echo "$best"
}

if [ "$display_arg" = auto ]; then
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for test -s "$work/display" || fail "no X server"
    display=":$(head -1 "$work/display")"
else
    display=":$display_arg"
    Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
fi
wait_for xdpyinfo -display "$display" || fail "no X server on $display"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

export DISPLAY=$display
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export BROWSER=true # the home page opened on closing goes nowhere
export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# First start: the main window and, over it, the .dbx chooser.
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for window_count_at_least "$first" 2 || fail "the main window and the chooser did not appear"
sleep 1
main=$(main_window_of "$first")
[ -n "$main" ] || fail "no main window"
maximised() {
    local state
    state=$(xprop -id "$main" _NET_WM_STATE)
    [[ "$state" == *_NET_WM_STATE_MAXIMIZED_VERT* && "$state" == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
wait_for maximised || fail "main window not maximised: $(xprop -id "$main" _NET_WM_STATE)"
title=$(xdotool getwindowname "$main")
[ "$title" = "Mavrin for Outlook Express" ] || fail "main window title: $title"
shot start
# Cancel the chooser.
xdotool key --clearmodifiers Escape
wait_for test "$(windows_of "$first" | wc -l)" -eq 1 || fail "the chooser did not close"

# Second start: its message, then it ends; the first runs on.
"$program" >"$work/second.log" 2>&1 &
second=$!
pids+=($second)
wait_for window_count_at_least "$second" 1 || fail "the second start showed no message"
message=$(windows_of "$second" | head -1)
sleep 0.5
shot second-instance
xdotool windowactivate --sync "$message" key --clearmodifiers Return
set +e
wait "$second"
code=$?
set -e
[ "$code" -ne 0 ] || fail "the second start ended with code 0"
kill -0 "$first" 2>/dev/null || fail "the first instance ended"

# The close request asks; Yes ends the program with code 0.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+F4
wait_for window_count_at_least "$first" 2 || fail "closing asked no question"
sleep 0.5
shot close-question
question=$(for w in $(windows_of "$first"); do [ "$w" != "$main" ] && echo "$w"; done | head -1)
xdotool windowactivate --sync "$question" key --clearmodifiers Return
set +e
for i in $(seq 1 200); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
wait "$first"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the program ended with code $code after Yes"
echo "real_window: 3 passed, 0 failed"
