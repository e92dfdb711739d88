#!/usr/bin/env bash
# Drop-downs opened from another's open menu, on an X server without a window manager (run through
# tests/common/with_xvfb.sh): notara-host window, clicks and keys sent through XTEST (xdotool) at
# the places where the shipped forms put the controls (read by notara-form-rects). In Audio Setup
# every ordered pair of the sound card tab's drop-downs (the second opened while the first is
# open) and the routing tab's port menus of two rows, each then closed by Escape and the dialog
# ended by Escape, OK or Cancel (two pairs ended by OK or Cancel with the menu open); Settings' one
# drop-down closed by Escape and by a click on Close; in the player window the controller-mode and
# output menus one from the other. The menu opened from another's shows its choices right
# under its own field; the host lives through every one of them and ends by its time limit with
# exit 0. Settings' streaming tick, clicked, leaves the keyboard in Settings, and so do its ticks
# and drop-down and Audio Setup's tabs and drop-downs driven from the keyboard alone. A menu left
# open while a click changes what lies under it (another tab, the routing page's direction
# switch, Settings' streaming tick, another slot of the player window) closes.
#   window_dialog_sweep_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
set -uo pipefail
host=$1
demo=$2
lib=$3
rects=$4

for tool in xdotool xwininfo xwd; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/packages-tests.txt)"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_common.sh"
export NOTARA_GUI=x11
pixels=$(dirname "$0")/../../tests/common/xwd_pixels.py
differ=$(dirname "$0")/../../tests/common/xwd_diff.py
menu_colour=FFF0FF # the rows of every menu

report() {
    if [ "$failures" != 0 ]; then
        echo "--- output"
        tail -40 "$T/out.log"
        echo "--- errors"
        tail -20 "$T/err.log"
        exit 1
    fi
    echo "dialog sweep: ok"
    exit 0
}

"$demo" --folder "$T" --register > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
need_streaming_extension
"$rects" 1 11 3 2 > "$T/settings.rects" || { echo "FAIL: notara-form-rects 1 11 3 2"; exit 1; }
"$rects" 1000 1007 1001 1006:off 1008:off 1002 > "$T/setup.rects" || { echo "FAIL: notara-form-rects 1000"; exit 1; }
"$rects" 1000 1007 1001:off 1006 1008:off 1002 > "$T/routing.rects" || { echo "FAIL: notara-form-rects 1000 routing"; exit 1; }

# Long enough for every row on a loaded machine; the host must then end by itself.
seconds=${NOTARA_SWEEP_SECONDS:-360}
started=$(date +%s)
start_player "$seconds" || report

alive() { kill -0 "$pid" 2>/dev/null; }
gone_host() { # <what>: a host that ended before its time fails the run at once
    alive && return 0
    wait "$pid"
    fail "$1: the host ended with status $?"
    pid=
    report
}
# The first row from the top, at column x, whose pixel has the menu colour in a screenshot: the
# top of a menu there, or nothing.
menu_top_at() { # <xwd file> <x> <from y>
    "$python" - "$1" "$2" "$3" "$menu_colour" <<'PY'
import os
import sys
sys.path.insert(0, os.environ["NOTARA_XWD_DIR"])
import xwd_pixels as xp
picture = xp.read_xwd(sys.argv[1])
x, top, colour = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
for y in range(max(top, 0), picture["height"]):
    if "%06X" % xp.rgb(picture, x, y) == colour:
        print(y)
        break
PY
}
export NOTARA_XWD_DIR=$(cd "$(dirname "$0")/../../tests/common" && pwd)
# Whether the open menu of a drop-down begins right under its field: <window> <rects> <form>
# <field id> <what>. Its top is the field's bottom (the cut corner left aside), never above.
menu_under() {
    local win=$1 l t r b top=
    read -r l t r b < <(rect "$2" "$3" "$4")
    for _ in $(seq 1 10); do
        snap "$win" "$T/menu.xwd"
        top=$(menu_top_at "$T/menu.xwd" "$((l + 4))" "$((t - 60))")
        [ "$top" = "$b" ] && return 0
        sleep 0.3
    done
    fail "$5: the menu's top at ${top:-none}, not under its field (bottom $b)"
}

open_setup() { # sets setup, sx, sy
    local x y
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || return 1
    read -r sx sy < <(origin "$setup")
}
# Ends Audio Setup by Escape, OK or Cancel; it must go and the host hear its end.
end_setup() { # <escape|ok|cancel> <what>
    local x y
    case $1 in
    escape) xdotool key Escape ;;
    ok) read -r x y < <(at "$T/setup.rects" 1002 1); click "$sx" "$sy" "$x" "$y" ;;
    cancel) read -r x y < <(at "$T/setup.rects" 1002 2); click "$sx" "$sy" "$x" "$y" ;;
    esac
    wait_gone "Audio Setup" || { fail "$2: $1 did not end Audio Setup"; return 1; }
    wait_line '^notify 1 0$' || fail "$2: no \"notify 1 0\" after Audio Setup ended"
    sleep 0.3
    gone_host "$2"
}

# The sound card tab's drop-downs: arrow and field of the device, the interface and the rate.
setup_pairs() {
    local a b how what x y field
    local -A fields=([14]=6 [24]=8 [23]=22)
    for a in 14 24 23; do
        for b in 14 24 23; do
            [ "$a" = "$b" ] && continue
            # Every pair closed by Escape first; two of them left open while OK or Cancel ends the
            # dialog.
            local ways="escape ok cancel"
            [ "$a $b" = "14 24" ] && ways="$ways open-ok"
            [ "$a $b" = "23 14" ] && ways="$ways open-cancel"
            for how in $ways; do
                what="Audio Setup: drop-down $a then $b, $how"
                open_setup || { fail "$what: Audio Setup did not open"; continue; }
                read -r x y < <(at "$T/setup.rects" 1001 "$a")
                click "$sx" "$sy" "$x" "$y"
                read -r x y < <(at "$T/setup.rects" 1001 "$b")
                click "$sx" "$sy" "$x" "$y"
                field=${fields[$b]}
                menu_under "$setup" "$T/setup.rects" 1001 "$field" "$what"
                case $how in
                open-*) end_setup "${how#open-}" "$what" ;;
                *)
                    xdotool key Escape
                    sleep 0.3
                    end_setup "$how" "$what"
                    ;;
                esac
            done
        done
    done
}

# The routing tab: the port menu of row 1, then the one of row 0 (above it) while it is open.
routing_pairs() {
    local how what x y ll lt lr lb
    read -r ll lt lr lb < <(rect "$T/routing.rects" 1006 1)
    for how in escape ok cancel; do
        what="Audio Setup: routing rows 2 then 1, $how"
        open_setup || { fail "$what: Audio Setup did not open"; continue; }
        read -r x y < <(at "$T/setup.rects" 1007 103)
        click "$sx" "$sy" "$x" "$y"
        # The rows below the list's header; the port column left of the arrow column.
        click "$sx" "$sy" "$((lr - 47))" "$((lt + 30 + 16))"
        click "$sx" "$sy" "$((lr - 47))" "$((lt + 30))"
        xdotool key Escape
        sleep 0.3
        end_setup "$how" "$what"
    done
}

# A menu left open while its page changes: a sound card drop-down's menu, then another tab; the
# routing page's port menu, then the Sound Card tab or its Outputs switch (the player has no
# inputs: the only direction). The click leaves no menu open over the dialog; Cancel ends it.
menus_across_pages() {
    local row opener then what x y ll lt lr lb
    read -r ll lt lr lb < <(rect "$T/routing.rects" 1006 1)
    for row in "arrow-14 tab-103" "arrow-23 tab-104" "arrow-24 tab-103" "port tab-100" "port tab-104" \
        "port outputs"; do
        read -r opener then <<< "$row"
        what="Audio Setup: menu of $opener, then $then"
        open_setup || { fail "$what: Audio Setup did not open"; continue; }
        if [ "$opener" = port ]; then
            read -r x y < <(at "$T/setup.rects" 1007 103)
            click "$sx" "$sy" "$x" "$y"
            click "$sx" "$sy" "$((lr - 47))" "$((lt + 30))"
        else
            read -r x y < <(at "$T/setup.rects" 1001 "${opener#arrow-}")
            click "$sx" "$sy" "$x" "$y"
        fi
        if menu_shows "$setup" "$what"; then
            if [ "$then" = outputs ]; then
                # Without inputs the Outputs switch takes the place of the Inputs switch, hidden.
                read -r x y < <(at "$T/routing.rects" 1006 116)
            else
                read -r x y < <(at "$T/setup.rects" 1007 "${then#tab-}")
            fi
            click "$sx" "$sy" "$x" "$y"
            menu_shows "$setup" "$what" gone
        fi
        end_setup cancel "$what"
    done
}

# Settings: its one drop-down (the streaming presets) closed by Escape, then left open while
# Close is clicked (until Settings goes: the first click may only close the menu).
settings_dropdown() {
    local x y settings wx wy cx cy
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    settings=$(wait_window Settings) || { fail "Settings did not open"; return; }
    read -r wx wy < <(origin "$settings")
    read -r cx cy < <(at "$T/settings.rects" 2 22)
    if read -r x y < <(centre "$T/settings.rects" 3 9); then
        click "$wx" "$wy" "$x" "$y"
        xdotool key Escape
        sleep 0.3
        click "$wx" "$wy" "$x" "$y"
    fi
    click "$wx" "$wy" "$cx" "$cy"
    sleep 1
    [ -n "$(named Settings)" ] && click "$wx" "$wy" "$cx" "$cy"
    wait_gone Settings || fail "Close did not close Settings after its drop-down"
    gone_host "Settings' drop-down"
}

# Settings' drop-down open, then a click on its streaming tick; the player window's controller-mode
# and output menus open, then a click on another slot's cell: no menu stays open.
menus_across_clicks() {
    local x y settings wx wy row menu cell
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    if settings=$(wait_window Settings); then
        read -r wx wy < <(origin "$settings")
        read -r x y < <(at "$T/settings.rects" 3 9)
        click "$wx" "$wy" "$x" "$y"
        if menu_shows "$settings" "Settings' drop-down"; then
            read -r x y < <(at "$T/settings.rects" 3 6)
            click "$wx" "$wy" "$x" "$y"
            menu_shows "$settings" "Settings' drop-down, then its streaming tick" gone
        fi
        xdotool key Escape
        wait_gone Settings || fail "Escape did not close Settings after its drop-down and tick"
    else
        fail "Settings did not open for its drop-down and tick"
    fi
    gone_host "Settings' drop-down and tick"
    for row in "80 12" "99 17"; do
        read -r menu cell <<< "$row"
        read -r x y < <(at "$T/player.rects" 100 "$menu")
        click "$px" "$py" "$x" "$y"
        menu_shows "$player" "the player window's menu $menu" || continue
        read -r x y < <(at "$T/player.rects" 100 "$cell")
        click "$px" "$py" "$x" "$y"
        menu_shows "$player" "the player window's menu $menu, then the cell of slot $cell" gone
        gone_host "the player window's menu $menu, then a slot"
    done
}

# Settings: the streaming tick clicked on and off again keeps the keyboard in the dialog (its
# toggle shows a progress box for a moment): the focus stays in Settings after each, and Escape
# then closes it.
streaming_tick_keeps_the_keyboard() {
    local x y settings wx wy i
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    settings=$(wait_window Settings) || { fail "Settings did not open for its streaming tick"; return; }
    read -r wx wy < <(origin "$settings")
    if read -r x y < <(centre "$T/settings.rects" 3 6); then
        for i in 1 2; do
            click "$wx" "$wy" "$x" "$y"
            sleep 0.5
            focus_in "$settings" || fail "streaming tick, click $i: the X focus left Settings"
        done
    fi
    xdotool key Escape
    wait_gone Settings || fail "Escape did not close Settings after its streaming tick"
    gone_host "Settings' streaming tick"
}

# Settings and Audio Setup driven from the keyboard alone (each opened by a click): Tab to a tick,
# a tab or a drop-down, then Space. A tick or tab changes the dialog, a drop-down opens its menu
# (closed by Escape); after each the X focus stays in the dialog, and Escape at the end closes it.
#   keyboard_rows <title> <player control that opens it> <row>...
# Each row is "<Tabs before it> <kind> <name>": kind "toggle" (its Space changes the dialog) or
# "menu" (its Space opens a menu).
keyboard_rows() {
    local title=$1 opener=$2 dialog x y row tabs kind name n
    shift 2
    read -r x y < <(at "$T/player.rects" 100 "$opener")
    click "$px" "$py" "$x" "$y"
    dialog=$(wait_window "$title") || { fail "$title did not open for the keyboard"; return; }
    sleep 0.5
    for row in "$@"; do
        read -r tabs kind name <<< "$row"
        for _ in $(seq 1 "$tabs"); do xdotool key Tab; sleep 0.2; done
        snap "$dialog" "$T/key-before.xwd"
        xdotool key space
        # The streaming tick's progress box holds the focus for a moment (longer on a loaded
        # machine): the next key waits until the dialog has it back.
        for _ in $(seq 1 50); do sleep 0.2; focus_in "$dialog" && break; done
        sleep 0.3
        if [ "$kind" = menu ]; then
            menu_shows "$dialog" "$title, Space on the $name" && {
                xdotool key Escape
                menu_shows "$dialog" "$title, Escape on the $name's menu" gone
            }
        else
            snap "$dialog" "$T/key-after.xwd"
            read -r n _ < <("$python" "$differ" "$T/key-before.xwd" "$T/key-after.xwd")
            [ "${n:-0}" -gt 0 ] || fail "$title, Space on the $name: nothing changed"
        fi
        focus_in "$dialog" || fail "$title, Space on the $name: the X focus left $title"
    done
    xdotool key Escape
    wait_gone "$title" || fail "Escape did not close $title after its keyboard rows"
    [ "$title" = "Audio Setup" ] && { wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Audio Setup's keyboard rows"; }
    gone_host "$title from the keyboard"
}
keyboard_alone() {
    # Settings' Tab stops: the master tune's slider and field, its four ticks, the streaming tick,
    # the two buffer sliders, the voices, the presets, Apply, Close.
    keyboard_rows Settings 10 "5 toggle animation tick" "0 toggle animation tick" "2 toggle streaming tick" \
        "0 toggle streaming tick" "4 menu presets drop-down"
    # Audio Setup's: its three tabs, the interface, rate and device drop-downs, the latency, OK,
    # Cancel.
    keyboard_rows "Audio Setup" 11 "4 menu interface drop-down" "1 menu rate drop-down" "1 menu device drop-down" \
        "5 toggle Routing tab" "1 toggle MIDI tab"
}

# The player window: the controller-mode menu, then the output drop-down clicked while it is
# open, and the other way round; each closed by Escape. Slot 2 is selected for the rack's menus.
player_pairs() {
    local x y a b
    read -r x y < <(at "$T/player.rects" 100 17)
    click "$px" "$py" "$x" "$y"
    for pair in "80 99" "99 80"; do
        read -r a b <<< "$pair"
        read -r x y < <(at "$T/player.rects" 100 "$a")
        click "$px" "$py" "$x" "$y"
        read -r x y < <(at "$T/player.rects" 100 "$b")
        click "$px" "$py" "$x" "$y"
        xdotool key Escape
        sleep 0.3
        gone_host "the player window's menus $pair"
    done
}

setup_pairs
routing_pairs
menus_across_pages
echo "Audio Setup rows done after $(($(date +%s) - started)) s"
settings_dropdown
streaming_tick_keeps_the_keyboard
keyboard_alone
player_pairs
menus_across_clicks

# The host ends by its time limit, with exit 0.
limit=$((started + seconds + 20 - $(date +%s)))
for _ in $(seq 1 "$((limit > 0 ? limit * 10 : 1))"); do alive || break; sleep 0.1; done
if alive; then
    fail "the host still runs 20 s past its --seconds"
else
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "the host ended with $status, not 0"
fi
pid=
report
