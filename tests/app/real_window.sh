#!/usr/bin/env bash
# The program as a user sees it, in a real X server, started as ./scripts/run.sh starts it: with
# no web-engine flags of a test's. It comes up maximised with the .dbx chooser over it, lists a
# sample chosen there and previews a message; a second start, with the same or another temporary
# folder, shows its message and ends while the first runs on, and the close request asks its
# question and ends the program with exit code 0 after Yes. As root, the first start runs though
# another user made the name of its private temporary folder first. Run as root (as CI runs it), the same start and preview follow as an ordinary user
# where runuser can switch to one, and beside that user's instance, with the same temporary
# folder, root's first start runs and its second shows its message and ends.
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

fail() { echo "real_window: FAIL: $*" >&2; shot failure; exit 1; }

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
window_count_is() { [ "$(windows_of "$1" | wc -l)" -eq "$2" ]; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }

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
export BROWSER=true # the home page opened on closing goes nowhere
# What a user's shell has: none of the flags that tests of the web engine use.
unset QT_QPA_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS QTWEBENGINE_DISABLE_SANDBOX

# A user's folders in $1, owned by $2: settings whose system drive holds no identities (the tree
# then holds just the files opened) and has a tab in its name, whose store folder has a comma in
# its name and whose home page begins with "@", all written by hand; a runtime folder, a temporary
# folder and a sample to open.
settings_file="config/Mavrin for Outlook Express134/Mavrin for Outlook Express.conf"
drive_name=$'drive\tC'
make_home() {
    local home=$1 owner=$2
    mkdir -p "$home/config/Mavrin for Outlook Express134" "$home/runtime" "$home/tmp" "$home/$drive_name"
    printf '[General]\nSystemDrive=%s\nStoreRoot=%s\n[Settings]\nHomePage=@home\n' "$home/$drive_name" "$home/mail,old" \
        >"$home/$settings_file"
    cp "$samples/basic.dbx" "$home/basic.dbx"
    chmod 700 "$home/runtime"
    chown -R "$owner" "$home"
}
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../fixtures/dbx
make_home "$work/root" "$(id -u):$(id -g)"
export HOME=$work/root XDG_CONFIG_HOME=$work/root/config XDG_RUNTIME_DIR=$work/root/runtime TMPDIR=$work/root/tmp

# Dark pixels in a rectangle of the screen: x0 y0 x1 y1.
dark_pixels() {
    import -window root -depth 8 "ppm:$work/screen.ppm"
    python3 "$here/ppm.py" dark "$work/screen.ppm" "$@"
}
# The first grid row (under the list's caption) and the page of the preview (below its header
# pane, which reaches lower with a row of attachments), on the maximised 1600x1000 window.
grid_listed() { [ "$(dark_pixels 290 158 830 176)" -gt 20 ]; }
page_shown() { [ "$(dark_pixels 230 440 1580 960)" -gt 100 ]; }

# With the .dbx chooser of process $1 open: chooses the sample $2, lists it (Up on the tree,
# which has the focus) and clicks the first row. The web engine must render its page.
open_and_preview() {
    local pid=$1 file=$2 name=$3
    xdotool type --delay 5 "$file"
    xdotool key --clearmodifiers Return
    wait_for window_count_is "$pid" 1 || fail "$name: the chooser did not close"
    page_shown && fail "$name: the preview shows a page before any row was clicked"
    xdotool key --clearmodifiers Up
    wait_for grid_listed || fail "$name: the sample was not listed"
    xdotool mousemove 600 167 click 1
    wait_for page_shown || fail "$name: no message page was shown"
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended: $(tail -3 "$work/$name.log")"
}

# Another user's folder under the name of root's private temporary folder stops nothing.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    mkdir -m 700 "$TMPDIR/mavrin-oe-0"
    chown nobody "$TMPDIR/mavrin-oe-0"
fi

# First start: the main window and, over it, the .dbx chooser.
"$program" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
wait_for window_count_at_least "$first" 2 \
    || fail "the main window and the chooser did not appear: $(tail -3 "$work/first.log")"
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
open_and_preview "$first" "$work/root/basic.dbx" first
shot preview
# The preview's web view may have made the main window's native window anew.
main=$(main_window_of "$first")

# A start while an instance runs: its message and nothing else, then Return ends it with a code
# other than 0. $1 names it in failures and $2 its log and screenshot.
refused_start() {
    local name=$1 pid code
    "$program" >"$work/$2.log" 2>&1 &
    pid=$!
    pids+=($pid)
    wait_for window_count_at_least "$pid" 1 || fail "$name showed no message"
    sleep 0.5
    shot "$2"
    window_count_is "$pid" 1 || fail "$name runs: $(tail -3 "$work/$2.log")"
    xdotool windowactivate --sync "$(windows_of "$pid" | head -1)" key --clearmodifiers Return
    wait_for has_ended "$pid" || fail "$name did not end"
    set +e
    wait "$pid"
    code=$?
    set -e
    [ "$code" -ne 0 ] || fail "$name ended with code 0"
}

# Second start: its message, then it ends; the first runs on. Another temporary folder changes
# nothing.
refused_start "the second start" second-instance
mkdir -m 700 "$work/root/tmp2"
TMPDIR="$work/root/tmp2" refused_start "a start with another temporary folder" second-other-temp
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
# The start and the close wrote the settings file; the store folder still means the same folder.
grep -qxF -e "StoreRoot=$work/root/mail,old" -e "StoreRoot=\"$work/root/mail,old\"" "$work/root/$settings_file" \
    || fail "the store folder written by hand was changed: $(grep StoreRoot "$work/root/$settings_file")"
# The tab as written, or in quotes as QSettings' escape, which both readings take for a tab; bare,
# "\t" would name a folder with a backslash.
grep -qxF -e "SystemDrive=$work/root/$drive_name" -e "SystemDrive=\"$work/root/drive\\tC\"" "$work/root/$settings_file" \
    || fail "the system drive written by hand was changed: $(grep SystemDrive "$work/root/$settings_file")"
# The home page as written, or in quotes, not with the "@" that QSettings doubles.
grep -qxF -e "HomePage=@home" -e "HomePage=\"@home\"" "$work/root/$settings_file" \
    || fail "the home page written by hand was changed: $(grep HomePage "$work/root/$settings_file")"
passed=3

# As an ordinary user, with Chromium's own sandbox: where root can switch to one who can run the
# build (a checkout in a folder closed to others cannot).
user=nobody
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null && id "$user" >/dev/null 2>&1 \
    && runuser -u "$user" -- test -x "$program"; then
    chmod 755 "$work"
    make_home "$work/user" "$user:$(id -gn "$user")"
    runuser -u "$user" -- env HOME="$work/user" XDG_CONFIG_HOME="$work/user/config" \
        XDG_RUNTIME_DIR="$work/user/runtime" TMPDIR="$work/user/tmp" "$program" >"$work/user.log" 2>&1 &
    userrun=$!
    pids+=($userrun)
    # runuser's child is the program: its windows carry the child's process id.
    wait_for pgrep -P "$userrun" || fail "as $user: the program did not start"
    userpid=$(pgrep -P "$userrun" | head -1)
    wait_for window_count_at_least "$userpid" 2 \
        || fail "as $user: the main window and the chooser did not appear: $(tail -3 "$work/user.log")"
    open_and_preview "$userpid" "$work/user/basic.dbx" user
    shot preview-user
    passed=$((passed + 1))

    # Root with the same temporary folder, while the user's instance runs: that instance
    # neither stops root's first start nor lets a second one of root's run.
    TMPDIR="$work/user/tmp" "$program" >"$work/root-beside.log" 2>&1 &
    beside=$!
    pids+=($beside)
    wait_for window_count_at_least "$beside" 2 \
        || fail "as root beside $user: no main window: $(tail -3 "$work/root-beside.log")"
    TMPDIR="$work/user/tmp" refused_start "as root beside $user, the second start" second-beside-user
    kill -0 "$userpid" 2>/dev/null || fail "as $user: the program ended beside root's"
    kill "$beside" "$userpid"
    passed=$((passed + 1))
else
    echo "real_window: the start as an ordinary user is skipped (not root, no runuser, or $user cannot run $program)"
fi
echo "real_window: $passed passed, 0 failed"
