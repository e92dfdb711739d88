#!/usr/bin/env bash
# The keyboard after a dialog, and drop-downs closed by a click beside them, on an X server
# without a window manager (run through tests/common/with_xvfb.sh) and then under twm:
# notara-host window, clicks and keys sent through XTEST (xdotool) at the places where the shipped
# forms put the controls (read by notara-form-rects).
# - Settings closed by Escape and by its Close button, Audio Setup by Escape, OK and Cancel: after
#   each the X focus lies in the player window, and a key typed then (no window named) reaches the
#   host as "notify 5 98".
# - Without a window manager, an open drop-down of Audio Setup (the interface, the rate, the output
#   device) closes on a click beside it: on the page's empty area, on the tab bar beside the tabs,
#   on a caption and on the latency slider; the routing page's port menu on a click on its page's
#   empty area.
#   window_focus_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
set -uo pipefail
host=$1
demo=$2
lib=$3
rects=$4

for tool in xdotool xwininfo xwd twm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/packages-tests.txt)"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_common.sh"
export NOTARA_GUI=x11

"$demo" --folder "$T" --register > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
need_streaming_extension
"$rects" 1 11 3 2 > "$T/settings.rects" || { echo "FAIL: notara-form-rects 1 11 3 2"; exit 1; }
"$rects" 1000 1007 1001 1006:off 1008:off 1002 > "$T/setup.rects" || { echo "FAIL: notara-form-rects 1000"; exit 1; }
"$rects" 1000 1007 1001:off 1006 1008:off 1002 > "$T/routing.rects" || { echo "FAIL: notara-form-rects 1000 routing"; exit 1; }

# The dialog (<title>, opened by the player's control <opener>) closed by <how>: the keyboard is
# the player window's again. The pointer rests on the opener, over the player beside the dialog:
# a key closes the dialog from there, and after a click on the dialog's button it goes back there
# (under twm, which gives the keyboard to the window under the pointer, a pointer left on the
# root window would take it away).
keyboard_back() { # <where> <title> <opener> <how>
    local what="$1: $2 closed by $4" x y ox oy dialog dx dy
    read -r ox oy < <(at "$T/player.rects" 100 "$3")
    click "$px" "$py" "$ox" "$oy"
    dialog=$(wait_window "$2") || { fail "$what: it did not open"; return; }
    read -r dx dy < <(origin "$dialog")
    for _ in $(seq 1 30); do focus_in "$dialog" && break; sleep 0.1; done
    focus_in "$dialog" || fail "$what: the dialog did not take the keyboard"
    case $4 in
    Escape) xdotool key Escape ;;
    Close) read -r x y < <(at "$T/settings.rects" 2 22); click "$dx" "$dy" "$x" "$y" ;;
    OK) read -r x y < <(at "$T/setup.rects" 1002 1); click "$dx" "$dy" "$x" "$y" ;;
    Cancel) read -r x y < <(at "$T/setup.rects" 1002 2); click "$dx" "$dy" "$x" "$y" ;;
    esac
    wait_gone "$2" || { fail "$what: it did not close"; return; }
    xdotool mousemove "$((px + ox))" "$((py + oy))"
    if [ "$2" = "Audio Setup" ]; then
        wait_line '^notify 1 0$' || fail "$what: no \"notify 1 0\" after it ended"
    fi
    for _ in $(seq 1 30); do focus_in "$player" && break; sleep 0.1; done
    focus_in "$player" || fail "$what: the X focus is $(xdotool getwindowfocus 2>&1), not in the player window"
    xdotool key b
    wait_line '^notify 5 98$' || fail "$what: a typed b did not reach the host"
}

# Audio Setup's drop-downs, each opened and then a click beside it; Cancel ends the dialog.
dropdowns_close_beside() { # <where>
    local where=$1 setup sx sy x y row arrow target l t r b
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || { fail "$where: Audio Setup did not open"; return; }
    read -r sx sy < <(origin "$setup")
    # The places beside the menus: the sound card page's panel right of the captions of the
    # latencies, the tab bar right of the last tab, the output latency's caption and its slider.
    read -r l t r b < <(rect "$T/setup.rects" 1001 26)
    local panel="$((r - 20)) $((b - 10))"
    read -r l t r b < <(rect "$T/setup.rects" 1007 104)
    local tabbar="$((r + 40)) $(((t + b) / 2))"
    local caption slider
    caption=$(at "$T/setup.rects" 1001 18)
    slider=$(at "$T/setup.rects" 1001 2)
    # Each place with another of the drop-downs: the interface's, the rate's and the device's.
    for row in "24 panel" "23 tabbar" "14 caption" "24 slider"; do
        read -r arrow target <<< "$row"
        local what="$where: the drop-down of arrow $arrow, then a click on the $target"
        read -r x y < <(at "$T/setup.rects" 1001 "$arrow")
        click "$sx" "$sy" "$x" "$y"
        menu_shows "$setup" "$what" || { xdotool key Escape; continue; }
        read -r x y <<< "${!target}"
        click "$sx" "$sy" "$x" "$y"
        menu_shows "$setup" "$what" gone || xdotool key Escape
        sleep 0.2
    done
    # The routing page's port menu (row 1), then a click on its page's panel below the list.
    read -r x y < <(at "$T/setup.rects" 1007 103)
    click "$sx" "$sy" "$x" "$y"
    read -r l t r b < <(rect "$T/routing.rects" 1006 1)
    click "$sx" "$sy" "$((r - 47))" "$((t + 30))"
    if menu_shows "$setup" "$where: the routing page's port menu"; then
        read -r l t r b < <(rect "$T/routing.rects" 1006 26)
        click "$sx" "$sy" "$((r - 20))" "$((b - 4))"
        menu_shows "$setup" "$where: the routing page's port menu, then a click on the page's panel" gone
    fi
    read -r x y < <(at "$T/setup.rects" 1002 2)
    click "$sx" "$sy" "$x" "$y"
    wait_gone "Audio Setup" || fail "$where: Cancel did not close Audio Setup after its drop-downs"
    wait_line '^notify 1 0$' || fail "$where: no \"notify 1 0\" after Audio Setup's drop-downs"
}

pass() { # <where>
    local row
    start_player 120 || return
    for row in "Settings 10 Escape" "Settings 10 Close" "Audio Setup 11 Escape" "Audio Setup 11 OK" \
        "Audio Setup 11 Cancel"; do
        # The title may hold a space: the last two words are the opener and the way.
        read -r -a words <<< "$row"
        keyboard_back "$1" "${words[*]:0:${#words[@]}-2}" "${words[-2]}" "${words[-1]}"
    done
    # The drop-downs do without a window manager's help: one pass.
    [ "$1" = twm ] || dropdowns_close_beside "$1"
    kill -INT "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    pid=
    [ "$status" = 130 ] || fail "$1: the host ended with $status after SIGINT, not 130"
}

without_and_under_twm pass
finish_window_script "focus and drop-downs"
