#!/usr/bin/env bash
# The program under a real window manager while it lists a generated file of over 200 MB: a
# double click on another file's label, a click on a third file's label and on its check box,
# clicks on the main window and on its title bar. The program must live through them, the
# listing must end with the engine's own row count, no check box or bold mark may change, and
# the progress dialog must stand above the main window the whole time.
#   real_window_busy.sh PROGRAM DBXGEN DBXBENCH [SCREENSHOT_DIR]
# The grid's row count is read through the accessibility bus, on a private session bus.
set -euo pipefail

if [ -z "${REAL_WINDOW_BUSY_WORK:-}" ]; then
    REAL_WINDOW_BUSY_WORK=$(mktemp -d)
    export REAL_WINDOW_BUSY_WORK
    # The accessibility bus keeps its socket under these; everything stays in the work folder.
    export XDG_RUNTIME_DIR=$REAL_WINDOW_BUSY_WORK/runtime XDG_CACHE_HOME=$REAL_WINDOW_BUSY_WORK/cache
    mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    set +e
    dbus-run-session -- "$0" "$@"
    code=$?
    rm -rf "$REAL_WINDOW_BUSY_WORK"
    exit $code
fi

program=$(readlink -f "$1")
dbxgen=$(readlink -f "$2")
dbxbench=$(readlink -f "$3")
shots=${4:-}
samples=$(cd "$(dirname "$0")/../fixtures/dbx" && pwd)
work=$REAL_WINDOW_BUSY_WORK
pids=()
monitor=""

cleanup() {
    [ -n "$monitor" ] && kill "$monitor" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
[ -n "${REAL_WINDOW_DEBUG:-}" ] && set -x

fail() { echo "real_window_busy: FAIL: $*" >&2; exit 1; }

# Polls a command until it succeeds; the limit in tenths of a second (a loaded machine is slow).
wait_for() {
    local tenths=$1 i
    shift
    for ((i = 0; i < tenths; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

# --- The files: a generated one of over 200 MB, two samples, and the engine's counts. ---
mkdir -p "$work/files" "$work/drive" "$work/tmp" "$work/config/Mavrin for Outlook Express134"
big=$work/files/big.dbx
"$dbxgen" "$big" --messages 16000 --sizes realistic >"$work/dbxgen.log" 2>&1 || fail "dbxgen: $(cat "$work/dbxgen.log")"
[ "$(stat -c %s "$big")" -ge $((200 * 1024 * 1024)) ] || fail "the generated file is smaller than 200 MB"
cp "$samples/basic.dbx" "$work/files/basic.dbx"
cp "$samples/deep-tree.dbx" "$work/files/deep.dbx"
engine_rows() { "$dbxbench" "$1" --mode list 2>/dev/null | sed -n 's/.* rows=\([0-9]*\) .*/\1/p' | head -1; }
big_rows=$(engine_rows "$big")
basic_rows=$(engine_rows "$work/files/basic.dbx")
[ -n "$big_rows" ] && [ "$big_rows" -gt 1000 ] || fail "the engine listed no rows of the generated file"
[ -n "$basic_rows" ] && [ "$basic_rows" -gt 0 ] || fail "the engine listed no rows of basic.dbx"

# --- X server, window manager, the program with an empty system drive. ---
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 600 test -s "$work/display" || fail "no X server"
export DISPLAY=":$(head -1 "$work/display")"
wait_for 600 xdpyinfo || fail "no X server on $DISPLAY"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 600 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

printf '[General]\nSystemDrive=%s\n' "$work/drive" >"$work/config/Mavrin for Outlook Express134/Mavrin for Outlook Express.conf"
export XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
export BROWSER=true # the home page opened on closing goes nowhere
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# Started as a user starts it: no web-engine flags of a test's.
unset QT_QPA_PLATFORM QTWEBENGINE_CHROMIUM_FLAGS QTWEBENGINE_DISABLE_SANDBOX
"$program" >"$work/program.log" 2>&1 &
app=$!
pids+=($app)

windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null || true; }
window_count_is() { [ "$(windows | wc -l)" -eq "$1" ]; }
dialog_shown() { xdotool search --onlyvisible --name '^Please wait while current process finishes$' >/dev/null 2>&1; }
main_window() {
    local best="" area=0 w
    for w in $(windows); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ $((WIDTH * HEIGHT)) -gt "$area" ]; then area=$((WIDTH * HEIGHT)); best=$w; fi
    done
    echo "$best"
}
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended: $(tail -5 "$work/program.log")"; }
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" || true; }

# The three files through Open, in this order: basic, big, deep (top-level items 0, 1, 2).
wait_for 600 window_count_is 2 || fail "the main window and the .dbx chooser did not appear"
first=1
for name in basic big deep; do
    if [ $first -eq 0 ]; then
        xdotool key --clearmodifiers ctrl+o
        wait_for 600 window_count_is 2 || fail "Open showed no chooser"
    fi
    first=0
    xdotool type --delay 5 "$work/files/$name.dbx"
    xdotool key --clearmodifiers Return
    wait_for 600 window_count_is 1 || fail "the chooser did not close"
done
xdotool mousemove 800 700

# --- Where the tree shows its items: from a picture of the screen. ---
# Pictures are read as 8-bit PPM files: width, height and the RGB bytes.
export PYTHONPATH=$(cd "$(dirname "$0")" && pwd) PYTHONDONTWRITEBYTECODE=1 # ppm.py
# The folder pane's caption is the pale yellow bar at the left edge; below it every row of the
# tree holds dark pixels (check mark, label); a row's check box begins at its first non-white
# pixel and its label at the first dark pixel past the box and the icon.
layout() {
    import -window root -depth 8 "ppm:$work/screen.ppm"
    python3 - "$work/screen.ppm" <<'EOF'
import sys
from ppm import load
width, height, pixels = load(sys.argv[1])
def rgb(x, y):
    i = (y * width + x) * 3
    return tuple(pixels[i:i + 3])
def dark(x, y):
    return sum(rgb(x, y)) < 200
yellow = [y for y in range(height) if rgb(5, y) == (255, 255, 166)]
if not yellow:
    sys.exit("no folder caption")
caption_bottom = max(yellow)
bands = []
for y in range(caption_bottom + 3, min(height, caption_bottom + 300)):
    if any(dark(x, y) for x in range(2, 170)):
        if bands and y - bands[-1][1] <= 3:
            bands[-1][1] = y
        else:
            bands.append([y, y])
rows = [b for b in bands if b[1] - b[0] >= 6]
for top, bottom in rows:
    y = (top + bottom) // 2
    box = next(x for x in range(2, 170) if sum(rgb(x, y)) < 740)
    box_right = max(x for x in range(box, box + 20) if rgb(x, y) == rgb(box, y))
    label = next((x for x in range(box_right + 24, 190) if dark(x, y)), box_right + 30)
    print(y, top, bottom, (box + box_right) // 2, label + 10)
print("caption", caption_bottom)
EOF
}
three_rows() { layout >"$work/layout" 2>"$work/layout.err" && [ "$(grep -vc caption "$work/layout")" -eq 3 ]; }
wait_for 600 three_rows || fail "no tree of three files in the picture: $(cat "$work/layout" "$work/layout.err")"
mapfile -t rows < <(grep -v caption "$work/layout")
read -r basic_y basic_top basic_bottom basic_box basic_label <<<"${rows[0]}"
read -r big_y big_top big_bottom big_box big_label <<<"${rows[1]}"
read -r deep_y deep_top deep_bottom deep_box deep_label <<<"${rows[2]}"
caption_bottom=$(sed -n 's/^caption //p' "$work/layout")
cp "$work/screen.ppm" "$work/before.ppm"
[ -z "${REAL_WINDOW_DEBUG:-}" ] || cp "$work/before.ppm" "$shots/"

# --- The grid's rows, as the accessibility bus reports them. ---
cat >"$work/a11y.py" <<'EOF'
import re, subprocess, sys
def run(*args):
    return subprocess.run(['gdbus', 'call', *args], capture_output=True, text=True, timeout=60).stdout
address = re.search(r"'([^']*)'", run('--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
                                      '--method', 'org.a11y.Bus.GetAddress')).group(1)
def call(dest, path, method, *args):
    return run('--address', address, '--dest', dest, '--object-path', path, '--method', method, *args)
def children(dest, path):
    return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)", call(dest, path, 'org.a11y.atspi.Accessible.GetChildren'))
def role(dest, path):
    m = re.search(r"\((?:uint32 )?(\d+),\)", call(dest, path, 'org.a11y.atspi.Accessible.GetRole'))
    return int(m.group(1)) if m else -1
ROLE_TABLE = 55
def find_table(dest, path, depth=0):
    if role(dest, path) == ROLE_TABLE:
        return path
    if depth < 30:
        for d, p in children(dest, path):
            found = find_table(d, p, depth + 1)
            if found:
                return found
    return None
if sys.argv[1] == 'find':
    for dest, path in children('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root'):
        table = find_table(dest, path)
        if table:
            print(dest, table)
            break
else:
    out = call(sys.argv[2], sys.argv[3], 'org.freedesktop.DBus.Properties.Get', 'org.a11y.atspi.Table', 'NRows')
    m = re.search(r"<(?:int32 )?(\d+)>", out)
    print(m.group(1) if m else -1)
EOF
grid_rows() { python3 "$work/a11y.py" rows $table_bus; }
grid_rows_are() { [ "$(grid_rows)" = "$1" ]; }

# --- basic listed and one of its messages previewed: the preview's web view makes the main
# window's native window anew, after which the dialog must still name it. ---
xdotool mousemove "$basic_label" "$basic_y" click 1
wait_for 1200 sh -c "python3 '$work/a11y.py' find >'$work/table' && test -s '$work/table'" \
    || fail "no grid on the accessibility bus"
table_bus=$(cat "$work/table")
wait_for 1200 grid_rows_are "$basic_rows" || fail "basic.dbx listed $(grid_rows) rows, the engine $basic_rows"
main_before=$(main_window)
main_changed() { [ "$(main_window)" != "$main_before" ]; }
xdotool mousemove 500 $((caption_bottom + 45)) click 1
wait_for 300 main_changed || true # not every Qt makes it anew
xdotool mousemove 800 700
alive

# --- While the big file is listed: the dialog's place among the windows, sampled all along. ---
(
    set +e
    while :; do
        dialog=$(xdotool search --onlyvisible --name '^Please wait while current process finishes$' 2>/dev/null | head -1)
        if [ -n "$dialog" ]; then
            main=$(xdotool search --all --onlyvisible --pid "$app" --name '^Mavrin for Outlook Express$' 2>/dev/null | head -1)
            stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
            # Bottom to top: the dialog must come after the main window.
            read -ra ids <<<"$stacking"
            at_dialog=-1 at_main=-1
            for k in "${!ids[@]}"; do
                ((ids[k] == dialog)) && at_dialog=$k
                ((ids[k] == ${main:-0})) && at_main=$k
            done
            if ((at_dialog < 0 || at_main < 0)); then above=gone
            elif ((at_dialog > at_main)); then above=above
            else above=below; fi
            echo "$above $stacking" >>"$work/stacking"
        fi
        sleep 0.1
    done
) 2>/dev/null &
monitor=$!

xdotool mousemove "$big_label" "$big_y" click 1
wait_for 600 dialog_shown || fail "the listing of the big file showed no progress dialog"
shot busy-listing
# Another file's label twice, a third file's label and check box, the grid, the main window and
# its title bar: all while the tree and the grid are disabled.
xdotool mousemove "$basic_label" "$basic_y" click --repeat 2 --delay 80 1
xdotool mousemove "$deep_label" "$deep_y" click 1
xdotool mousemove "$deep_box" "$deep_y" click 1
xdotool mousemove 500 $((caption_bottom + 45)) click 1
xdotool mousemove 800 700 click 1
xdotool mousemove 700 8 click 1
xdotool mousemove 800 700 click 1
alive
dialog_shown || fail "the progress dialog was gone right after the clicks: a click replaced the listing, or the file is too small"
shot busy-after-clicks
alive

wait_for 6000 sh -c '! xdotool search --onlyvisible --name "^Please wait while current process finishes$"' \
    || fail "the listing did not end within ten minutes"
alive
kill "$monitor" 2>/dev/null || true
wait "$monitor" 2>/dev/null || true
monitor=""
[ -s "$work/stacking" ] || fail "the progress dialog was never seen"
if grep -q '^below' "$work/stacking"; then
    fail "the progress dialog fell behind the main window: $(grep '^below' "$work/stacking" | head -3)"
fi
seen=$(grep -c '^above' "$work/stacking" || true)
[ "$seen" -gt 0 ] || fail "the progress dialog's place was never sampled: $(head -3 "$work/stacking")"

wait_for 1200 grid_rows_are "$big_rows" || fail "the big file listed $(grid_rows) rows, the engine $big_rows"

# --- No mark changed: the rows of the two files that were clicked look as before, and so does
# the listed file's check box. ---
xdotool mousemove 800 700
import -window root -depth 8 "ppm:$work/after.ppm"
shot busy-done
[ -z "${REAL_WINDOW_DEBUG:-}" ] || cp "$work/after.ppm" "$shots/"
python3 - "$work/before.ppm" "$work/after.ppm" "$basic_top $basic_bottom $basic_box $basic_label" \
    "$deep_top $deep_bottom $deep_box $deep_label" "$big_top $big_bottom $big_box $big_label" <<'EOF' \
    || fail "a check box or a bold mark changed"
import sys
from ppm import load
width, _, before = load(sys.argv[1])
_, _, after = load(sys.argv[2])
def dark(pixels, x0, x1, y0, y1):
    return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
               if sum(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) < 200)
# Every file starts checked and bold, and every label shows the same elided text. Inside each
# row, clear of the focus frame around the current item: the check box must still hold its
# check mark, and the label of a row that was not listed (whose colours stay) as much ink as
# the last row's label before the listings, when it was neither current nor selected: a label
# that lost its bold mark has visibly less.
rows = [tuple(map(int, spec.split())) for spec in sys.argv[3:6]]
top, bottom, box, label = rows[1] # all three items are top-level: their labels begin alike
bold_ink = dark(before, label - 10, label + 80, top + 2, bottom - 2)
for n, (top, bottom, box, _) in enumerate(rows):
    if dark(after, box - 4, box + 5, top + 2, bottom - 2) < 5:
        sys.exit("row %d-%d: the check box is no longer checked" % (top, bottom))
    ink = dark(after, label - 10, label + 80, top + 2, bottom - 2)
    if n < 2 and abs(ink - bold_ink) > bold_ink // 10:
        sys.exit("row %d-%d: the label's weight changed (%d dark pixels, bold %d)" % (top, bottom, ink, bold_ink))
EOF
alive
echo "real_window_busy: passed: $big_rows rows listed, the dialog above the main window in $seen samples"
