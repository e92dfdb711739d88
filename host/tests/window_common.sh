# Sourced by the scripts that drive the player window and its dialogs through XTEST (xdotool), after
# common.sh: where the shipped forms put a control (from notara-form-rects' lines), windows by
# name and state, clicks, screenshots, and the host's output lines in order ($T/out.log;
# wait_line counts the lines matched so far in $seen).
source "$(dirname "${BASH_SOURCE[0]}")/x11_common.sh"

# The centre of a control: <rects file> <form id> <control id> → "x y" in the window.
centre() {
    awk -v f="$2" -v c="$3" '$1 == "control" && $2 == f && $3 == c {
        printf "%d %d\n", ($4 + $6) / 2, ($5 + $7) / 2; found = 1; exit }
        END { if (!found) exit 1 }' "$1"
}
rect() {
    awk -v f="$2" -v c="$3" '$1 == "control" && $2 == f && $3 == c { print $4, $5, $6, $7; exit }' "$1"
}
stack_size() { awk '$1 == "stack" { print $2 "x" $3; exit }' "$1"; }
origin() { # the window's client origin on the screen: "x y"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
size() { xwininfo -id "$1" | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w "x" h }'; }
wait_gone() {
    for _ in $(seq 1 100); do
        [ -z "$(named "$1")" ] && return 0
        sleep 0.1
    done
    return 1
}
wait_line() { # a regular expression the output must match at a line after the previous match
    for _ in $(seq 1 100); do
        tail -n +"$((seen + 1))" "$T/out.log" | grep -qE "$1" && {
            seen=$((seen + $(tail -n +"$((seen + 1))" "$T/out.log" | grep -nE "$1" | head -1 | cut -d: -f1)))
            return 0
        }
        sleep 0.1
    done
    return 1
}
# A left click at a point of a window: <window origin x> <y> <x> <y>.
click() {
    xdotool mousemove "$(($1 + $3))" "$(($2 + $4))" sleep 0.1 click 1
    sleep 0.3
}
at() { centre "$@" || echo "missing"; }
snap() { # <window id> <file>: the window's pixels
    xwd -silent -id "$1" > "$2"
}
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p'; }
same_window() { [ -n "$1" ] && [ -n "$2" ] && [ $(($1)) = $(($2)) ]; }
# The scripts that place clicks in Settings by its streaming panel (forms 11, 3 and 2) need the
# streaming extension beside the library: without it the panel is not there and every click below
# the general page misses (a build of chosen targets may leave it out).
need_streaming_extension() {
    local extension
    extension="$(dirname "$lib")/VT_QBS_1_2_9.so"
    [ -e "$extension" ] || { echo "FAIL: no streaming extension $extension (build the target VT_QBS)"; exit 1; }
}
# Starts notara-host window on the demo's instruments 1 and 2 for <seconds>, its output in
# $T/out.log: sets pid, player (the window), px and py (its client origin) and seen; false (with a
# failure counted) when no window shows.
start_player() {
    "$host" window --lib "$lib" --collection Demo --slot 1=1 --slot 2=2 --seconds "$1" > "$T/out.log" 2> "$T/err.log" &
    pid=$!
    player=$(window_handle "$T/out.log" "$pid") || { fail "no window handle line"; return 1; }
    seen=1 # the window line
    viewable "$player" || { fail "the player window is not viewable"; return 1; }
    read -r px py < <(origin "$player")
}
# The pixels of a window in the menus' row colour: <window>.
menu_colour=FFF0FF # the rows of every menu
menu_pixels() {
    local w h unlike
    read -r w h < <(size "$1" | tr x ' ')
    snap "$1" "$T/menu-check.xwd"
    unlike=$("$python" "$(dirname "${BASH_SOURCE[0]}")/../../tests/common/xwd_pixels.py" "$T/menu-check.xwd" \
        --count-unlike "0,0,$w,$h,$menu_colour")
    echo $((w * h - unlike))
}
# Waits until a menu shows in a window (<window> <what>), or until none does (with "gone").
menu_shows() { # <window> <what> [gone]
    local n=
    for _ in $(seq 1 10); do
        n=$(menu_pixels "$1")
        if [ -n "${3:-}" ]; then [ "$n" = 0 ] && return 0; else [ "$n" -gt 0 ] && return 0; fi
        sleep 0.3
    done
    if [ -n "${3:-}" ]; then fail "$2: a menu stays open ($n pixels in its colour)"; else fail "$2: no menu opened"; fi
    return 1
}
# Whether the X focus lies in a top-level window or one of its children.
focus_in() { # <window id>
    local focus
    focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ -n "$focus" ] || return 1
    [ $((focus)) = $(($1)) ] && return 0
    xwininfo -tree -id "$1" 2>/dev/null | grep -qi "^ *$(printf '0x%x' "$focus") "
}
# Writes a twm configuration to <file>: windows placed where they ask (no placing by hand), titles
# in the server's own font.
write_twmrc() {
    printf '%s\n' RandomPlacement 'UsePPosition "on"' 'TitleFont "fixed"' 'ResizeFont "fixed"' 'MenuFont "fixed"' \
        'IconFont "fixed"' 'IconManagerFont "fixed"' > "$1"
}
# Runs <pass> (a function taking the window manager's name) on this X server without a window
# manager, then under twm (stopped afterwards); a twm that does not start is a failure.
without_and_under_twm() { # <pass>
    "$1" "no window manager"
    write_twmrc "$T/twmrc"
    twm -f "$T/twmrc" > "$T/twm.log" 2>&1 &
    local wm=$!
    sleep 1
    if kill -0 "$wm" 2>/dev/null; then
        "$1" twm
        kill "$wm" 2>/dev/null
        wait "$wm" 2>/dev/null
    else
        fail "twm did not start: $(head -3 "$T/twm.log")"
    fi
}
# The end of a window script: with failures, the host's last output and errors, and exit 1; else
# "<what>: ok".
finish_window_script() { # <what>
    if [ "$failures" != 0 ]; then
        echo "--- output"
        tail -20 "$T/out.log"
        echo "--- errors"
        tail -20 "$T/err.log"
        exit 1
    fi
    echo "$1: ok"
}
