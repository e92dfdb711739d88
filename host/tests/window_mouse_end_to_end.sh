#!/usr/bin/env bash
# The player window and its dialogs driven with the mouse as a person drives them, on an X server
# without a window manager (run through tests/common/with_xvfb.sh): notara-host window with two
# demo instruments, clicks and drags sent through XTEST (xdotool) at the places where the shipped
# forms put the controls (read by notara-form-rects, never typed in here). After each step the
# expected windows exist or are gone (xwininfo), and the host prints the expected notify lines in
# order.
#   window_mouse_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
set -uo pipefail
host=$1
demo=$2
lib=$3
rects=$4

for tool in xdotool xwininfo xwd xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/packages-tests.txt)"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_common.sh"
export NOTARA_GUI=x11
finish() {
    if [ -n "$pid" ]; then
        # A dialog left open keeps the host in its modal loop: it is ended after a while.
        kill -INT "$pid" 2>/dev/null
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    pid=
    if [ "$failures" != 0 ]; then
        echo "--- output"
        cat "$T/out.log"
        echo "--- errors"
        tail -20 "$T/err.log"
        exit 1
    fi
    echo "player window and dialogs by mouse: ok"
    exit 0
}

"$demo" --folder "$T" --register > /dev/null || { echo "FAIL: demo content"; exit 1; }

# The layouts: the player window stacks the rack over the keyboard; the Settings dialog its
# general page, the streaming panel where the disk-streaming extension is there, and its button
# bar; the Audio Setup dialog its tabs, its pages (the sound card page shown first) and its
# buttons; the Info dialog shows its main page.
"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
"$rects" 1 11 2 > "$T/settings.rects" || { echo "FAIL: notara-form-rects 1 11 2"; exit 1; }
"$rects" 1 11 3 2 > "$T/settings-streaming.rects" || { echo "FAIL: notara-form-rects 1 11 3 2"; exit 1; }
"$rects" 1000 1007 1001 1006:off 1008:off 1002 > "$T/setup.rects" || { echo "FAIL: notara-form-rects 1000"; exit 1; }
"$rects" 1 5 > "$T/info.rects" || { echo "FAIL: notara-form-rects 1 5"; exit 1; }

start_player 200 || finish
[ "$(size "$player")" = "$(stack_size "$T/player.rects")" ] || fail "player window $(size "$player"), forms $(stack_size "$T/player.rects")"

# 1. Select slot 2 (its cell), then turn its volume knob up by a drag.
read -r x y < <(at "$T/player.rects" 100 17)
click "$px" "$py" "$x" "$y"
wait_line '^notify 4 1$' || fail "a click on slot 2's cell gave no \"notify 4 1\""
read -r x y < <(at "$T/player.rects" 100 2)
xdotool mousemove "$((px + x))" "$((py + y))" sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove "$((px + x))" "$((py + y - 20))" sleep 0.1 mousemove "$((px + x))" "$((py + y - 60))" sleep 0.1 mouseup 1
wait_line '^notify 3 1 0 ' || fail "dragging the volume knob gave no \"notify 3 1 0 …\""

# 2. Press a key of the on-screen keyboard: the key under the pointer shows pressed while the
# button is down. The first black key (C#, the second key) lies over two white keys: a click on
# it must press it and leave them as they are.
# The keyboard form's switches after its two wheels are the keys, listed in drawing order: the
# black key taken is the narrowest key, the leftmost of those.
black=$(awk '$1 == "control" && $2 == 1 && $3 != 2 && $3 != 3 { w = $6 - $4; if (min == "" || w < min || (w == min && $4 < left)) { min = w; left = $4; id = $3 } } END { print id }' "$T/player.rects")
read -r bl bt br bb < <(rect "$T/player.rects" 1 "$black")
# The white key whose face shows left of it.
white_left=$(awk -v x="$((bl - 1))" -v y="$((bb + 5))" '$1 == "control" && $2 == 1 && $3 != 2 && $3 != 3 && $4 <= x && x < $6 && $5 <= y && y < $7 { print $3; exit }' "$T/player.rects")
[ -n "$black" ] && [ -n "$white_left" ] || fail "no black key over a white key in the keyboard form"
snap "$player" "$T/keys-up.xwd"
xdotool mousemove "$((px + (bl + br) / 2))" "$((py + bt + (bb - bt) / 2))" sleep 0.1 mousedown 1
sleep 0.4
snap "$player" "$T/keys-down.xwd"
xdotool mouseup 1
sleep 0.3
pixels=$(dirname "$0")/../../tests/common/xwd_pixels.py
pixel() { "$python" "$pixels" "$1" "$2,$3" | cut -d' ' -f2; }
bx=$(((bl + br) / 2)); by=$(((bt + bb) / 2))
[ "$(pixel "$T/keys-up.xwd" "$bx" "$by")" != "$(pixel "$T/keys-down.xwd" "$bx" "$by")" ] \
    || fail "the black key under the pointer did not show pressed"
read -r wl wt wr wb < <(rect "$T/player.rects" 1 "$white_left")
wx=$(((wl + bl) / 2)); wy=$(((wt + wb) / 2))
[ "$(pixel "$T/keys-up.xwd" "$wx" "$wy")" = "$(pixel "$T/keys-down.xwd" "$wx" "$wy")" ] \
    || fail "a click on the black key pressed the white key under it"

# 3. Settings: open it, toggle a check box (its pixels change), close it with Close.
read -r x y < <(at "$T/player.rects" 100 10)
click "$px" "$py" "$x" "$y"
settings=$(wait_window Settings) || { fail "Settings did not open"; finish; }
if [ "$(size "$settings")" = "$(stack_size "$T/settings-streaming.rects")" ]; then
    cp "$T/settings-streaming.rects" "$T/settings.rects"
fi
[ "$(size "$settings")" = "$(stack_size "$T/settings.rects")" ] || fail "Settings $(size "$settings"), forms $(stack_size "$T/settings.rects")"
same_window "$(transient_for "$settings")" "$player" || fail "Settings is not transient for the player window"
read -r sx sy < <(origin "$settings")
read -r cl ct cr cb < <(rect "$T/settings.rects" 11 18)
snap "$settings" "$T/settings-before.xwd"
click "$sx" "$sy" "$(((cl + cr) / 2))" "$(((ct + cb) / 2))"
snap "$settings" "$T/settings-after.xwd"
unlike=$("$python" "$pixels" "$T/settings-after.xwd" --count-unlike "$cl,$ct,$cr,$cb,$(pixel "$T/settings-before.xwd" "$(((cl + cr) / 2))" "$(((ct + cb) / 2))")")
[ -n "$unlike" ] && [ "$unlike" -gt 0 ] || fail "the check box did not change when clicked"
read -r x y < <(at "$T/settings.rects" 2 22)
click "$sx" "$sy" "$x" "$y"
wait_gone Settings || fail "Close did not close Settings"

# 4. A click on slot 1 selects it and opens no dialog.
read -r x y < <(at "$T/player.rects" 100 12)
click "$px" "$py" "$x" "$y"
wait_line '^notify 4 0$' || fail "a click on slot 1's cell after Settings gave no \"notify 4 0\""
sleep 0.5
[ -z "$(named Settings)" ] || fail "a click on slot 1 opened Settings again"

# 5. Audio Setup: open it, switch to the Routing tab (the dialog's pixels change), Cancel.
read -r x y < <(at "$T/player.rects" 100 11)
click "$px" "$py" "$x" "$y"
wait_line '^notify 0 0$' || fail "Audio Setup gave no \"notify 0 0\""
setup=$(wait_window "Audio Setup") || { fail "Audio Setup did not open"; finish; }
[ "$(size "$setup")" = "$(stack_size "$T/setup.rects")" ] || fail "Audio Setup $(size "$setup"), forms $(stack_size "$T/setup.rects")"
same_window "$(transient_for "$setup")" "$player" || fail "Audio Setup is not transient for the player window"
read -r ax ay < <(origin "$setup")
snap "$setup" "$T/setup-before.xwd"
read -r x y < <(at "$T/setup.rects" 1007 103)
click "$ax" "$ay" "$x" "$y"
snap "$setup" "$T/setup-after.xwd"
cmp -s "$T/setup-before.xwd" "$T/setup-after.xwd" && fail "the Routing tab changed nothing in Audio Setup"
read -r x y < <(at "$T/setup.rects" 1002 2)
click "$ax" "$ay" "$x" "$y"
wait_gone "Audio Setup" || fail "Cancel did not close Audio Setup"
wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Audio Setup closed"

# 6. The Info dialog: opened by the logo, closed by its button.
read -r x y < <(at "$T/player.rects" 100 153)
click "$px" "$py" "$x" "$y"
info=$(wait_window "About PlexonPlayer") || { fail "the Info dialog did not open"; finish; }
same_window "$(transient_for "$info")" "$player" || fail "the Info dialog is not transient for the player window"
read -r ix iy < <(origin "$info")
read -r x y < <(at "$T/info.rects" 5 1)
click "$ix" "$iy" "$x" "$y"
wait_gone "About PlexonPlayer" || fail "its button did not close the Info dialog"

# --- Popup menus, fast clicks and the keyboard played by dragging. Each block stands alone: it
# opens what it needs and leaves the windows as it found them.
differ=$(dirname "$0")/../../tests/common/xwd_diff.py
menu_colour=FFF0FF # the rows of every menu
# Waits (up to 3 s, for a loaded machine's repaint) until a check on fresh screenshots of a window
# holds: <window> <file> <command…>, the command run after each screenshot into the file.
settles() {
    local win=$1 file=$2
    shift 2
    for _ in $(seq 1 10); do
        snap "$win" "$file"
        "$@" && return 0
        sleep 0.3
    done
    return 1
}
# Whether two screenshots agree: <before> <after> [xwd_diff.py options].
same_pixels() {
    local n
    read -r n _ < <("$python" "$differ" "$@")
    [ "${n:-1}" = 0 ]
}
# The pixels of a window in that colour: <xwd file> <width> <height>.
in_menu_colour() {
    local area=$(($2 * $3)) unlike
    unlike=$("$python" "$pixels" "$1" --count-unlike "0,0,$2,$3,$menu_colour")
    echo $((area - unlike))
}
# Opens a menu by a click on its button and picks a row by a click: the screen where the menu lay
# is afterwards as it was before the menu opened (but the button), and the pick reached no
# control under the menu: no notify line but the expected one (when given).
#   menu_pick <what> <window> <origin x> <y> <rects> <form> <button id> <items> <index> [line]
menu_pick() {
    local what=$1 win=$2 ox=$3 oy=$4 rects=$5 form=$6 id=$7 items=$8 index=$9 line=${10:-}
    local bl bt br bb n ml mt mr mb
    read -r bl bt br bb < <(rect "$rects" "$form" "$id")
    snap "$win" "$T/menu-$id-before.xwd"
    click "$ox" "$oy" "$(((bl + br) / 2))" "$(((bt + bb) / 2))"
    snap "$win" "$T/menu-$id-open.xwd"
    # The panel in its row colour, less its shadow of 1 at the right and the bottom.
    read -r n ml mt mr mb < <("$python" "$differ" --bounds "$menu_colour" "$T/menu-$id-open.xwd")
    [ "${n:-0}" -gt 0 ] || { fail "$what: the menu did not open"; return; }
    mr=$((mr + 1))
    mb=$((mb + 1))
    # The rows lie inside a margin of 4.
    local row=$(((mb - mt - 9) / items))
    [ "$row" -gt 0 ] || { fail "$what: a menu of $((mb - mt)) pixels holds no $items rows"; return; }
    local before_lines
    before_lines=$(wc -l < "$T/out.log")
    click "$ox" "$oy" "$(((ml + mr) / 2))" "$((mt + 4 + index * row + row / 2))"
    if [ -n "$line" ]; then
        wait_line "$line" || fail "$what: the pick gave no line matching \"$line\""
    fi
    sleep 0.3
    if ! settles "$win" "$T/menu-$id-after.xwd" same_pixels "$T/menu-$id-before.xwd" "$T/menu-$id-after.xwd" \
        --within "$ml,$mt,$mr,$mb" --except "$bl,$bt,$br,$bb"; then
        read -r n _ < <("$python" "$differ" "$T/menu-$id-before.xwd" "$T/menu-$id-after.xwd" --within "$ml,$mt,$mr,$mb" \
            --except "$bl,$bt,$br,$bb")
        fail "$what: $n pixels where the menu lay differ from before it opened"
    fi
    local stray
    stray=$(tail -n +"$((before_lines + 1))" "$T/out.log" | grep -vE "${line:-^\$}" | grep '^notify' | head -1)
    [ -z "$stray" ] || fail "$what: the pick also reached a control under the menu: \"$stray\""
    seen=$(wc -l < "$T/out.log")
}

# The rack's controller-mode menu: "aftertouch" lies over the amount slider; the output menu.
popup_menus_in_the_player_window() {
    menu_pick "controller-mode menu" "$player" "$px" "$py" "$T/player.rects" 100 80 7 2 '^notify 3 [0-9]+ 19 2$'
    menu_pick "output menu" "$player" "$px" "$py" "$T/player.rects" 100 99 1 0
}

# Audio Setup: the interface drop-down picked at its current entry leaves the dialog as it was;
# a routing drop-down's picture is gone after a pick and after a switch to the MIDI tab.
popup_menus_in_audio_setup() {
    local x y setup ax ay w h
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || { fail "Audio Setup did not open for its menus"; return; }
    read -r ax ay < <(origin "$setup")
    read -r w h < <(size "$setup" | tr x ' ')
    local fl ft fr fb
    read -r fl ft fr fb < <(rect "$T/setup.rects" 1001 8)
    snap "$setup" "$T/setup-menu-before.xwd"
    read -r x y < <(at "$T/setup.rects" 1001 24)
    click "$ax" "$ay" "$x" "$y"
    snap "$setup" "$T/setup-menu-open.xwd"
    [ "$(in_menu_colour "$T/setup-menu-open.xwd" "$w" "$h")" -gt 0 ] || fail "the interface drop-down did not open"
    # Its entry now: the field's text is one of the rows; the row drawn highlighted is the current one.
    local n ml mt mr mb
    read -r n ml mt mr mb < <("$python" "$differ" --bounds "$menu_colour" "$T/setup-menu-open.xwd")
    # Two rows (DirectSound, MultiMedia) of a menu with a margin of 4 and a shadow of 1; the
    # current one is drawn highlighted, which the right end of its row shows past the text.
    local row=$(((mb + 1 - mt - 9) / 2)) current
    current=$("$python" "$pixels" "$T/setup-menu-open.xwd" "$((mr - 6)),$((mt + 4 + row / 2))" | cut -d' ' -f2)
    if [ "$current" = "$menu_colour" ]; then # the first row is not highlighted: the second is current
        click "$ax" "$ay" "$((mr - 6))" "$((mt + 4 + row + row / 2))"
    else
        click "$ax" "$ay" "$((mr - 6))" "$((mt + 4 + row / 2))"
    fi
    sleep 0.3
    settles "$setup" "$T/setup-menu-after.xwd" same_pixels "$T/setup-menu-before.xwd" "$T/setup-menu-after.xwd" \
        || fail "picking the interface it had left Audio Setup changed"
    # Routing: open the first row's drop-down, pick its first entry, then the MIDI tab.
    read -r x y < <(at "$T/setup.rects" 1007 103)
    click "$ax" "$ay" "$x" "$y"
    local ll lt lr lb
    read -r ll lt lr lb < <(rect "$T/setup.rects" 1006 1)
    # The routing page takes the sound card page's place below the tabs.
    local top=$((lt - 237 + 32))
    snap "$setup" "$T/routing-before.xwd"
    click "$ax" "$ay" "$((lr - 47))" "$((top + 30))"
    snap "$setup" "$T/routing-open.xwd"
    if [ "$(in_menu_colour "$T/routing-open.xwd" "$w" "$h")" -gt 0 ]; then
        read -r n ml mt mr mb < <("$python" "$differ" --bounds "$menu_colour" "$T/routing-open.xwd")
        click "$ax" "$ay" "$(((ml + mr) / 2))" "$((mb - 8))"
        no_menu() { [ "$(in_menu_colour "$1" "$w" "$h")" = 0 ]; }
        sleep 0.3
        settles "$setup" "$T/routing-after.xwd" no_menu "$T/routing-after.xwd" \
            || fail "the routing drop-down stayed drawn after a pick"
        read -r x y < <(at "$T/setup.rects" 1007 104)
        click "$ax" "$ay" "$x" "$y"
        settles "$setup" "$T/midi-tab.xwd" no_menu "$T/midi-tab.xwd" \
            || fail "the routing drop-down is drawn over the MIDI tab"
    else
        fail "no routing drop-down opened at the first row"
    fi
    read -r x y < <(at "$T/setup.rects" 1002 2)
    click "$ax" "$ay" "$x" "$y"
    wait_gone "Audio Setup" || fail "Cancel did not close Audio Setup after its menus"
    wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Audio Setup closed"
    seen=$(wc -l < "$T/out.log")
}

# Twenty clicks on a check box, each within a double-click's time of the one before: the box
# changes its picture at every one of them.
fast_clicks_on_a_check_box() {
    local x y settings sx sy cl ct cr cb
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    settings=$(wait_window Settings) || { fail "Settings did not open for the fast clicks"; return; }
    read -r sx sy < <(origin "$settings")
    read -r cl ct cr cb < <(rect "$T/settings.rects" 11 18)
    xdotool mousemove "$((sx + (cl + cr) / 2))" "$((sy + (ct + cb) / 2))"
    sleep 0.3
    snap "$settings" "$T/fast-0.xwd"
    for i in $(seq 1 20); do
        xdotool click 1
        sleep 0.08
        snap "$settings" "$T/fast-$i.xwd"
    done
    local flips=0 n
    for i in $(seq 1 20); do
        read -r n _ < <("$python" "$differ" "$T/fast-$((i - 1)).xwd" "$T/fast-$i.xwd" --within "$cl,$ct,$cr,$cb")
        [ "${n:-0}" -gt 0 ] && flips=$((flips + 1))
    done
    [ "$flips" = 20 ] || fail "20 fast clicks changed the check box $flips times"
    # Back as it was (an even count), then closed.
    read -r x y < <(at "$T/settings.rects" 2 22)
    click "$sx" "$sy" "$x" "$y"
    wait_gone Settings || fail "Close did not close Settings after the fast clicks"
}

# Pressing a white key and dragging across the next two with the button held: each key shows
# pressed while the mouse is on it, the one it left shows released.
dragging_across_the_keyboard() {
    local keys
    # The white keys (the tallest of the keyboard form's switches), left to right; three in the
    # middle of the keyboard.
    keys=$(awk '$1 == "control" && $2 == 1 && $3 != 2 && $3 != 3 { h = $7 - $5; if (h > tall) tall = h; line[NR] = $0 }
        END { for (i in line) { split(line[i], f, " "); if (f[7] - f[5] == tall) print f[4], f[5], f[6], f[7] } }' \
        "$T/player.rects" | sort -n | sed -n '20,22p')
    [ "$(echo "$keys" | wc -l)" = 3 ] || { fail "no three white keys in the keyboard form"; return; }
    local xs=() ys=()
    while read -r l t r b; do xs+=($(((l + r) / 2))); ys+=($((b - 8))); done <<< "$keys"
    snap "$player" "$T/drag-up.xwd"
    xdotool mousemove "$((px + xs[0]))" "$((py + ys[0]))" sleep 0.1 mousedown 1
    sleep 0.4
    snap "$player" "$T/drag-0.xwd"
    xdotool mousemove "$((px + xs[1]))" "$((py + ys[1]))"
    sleep 0.4
    snap "$player" "$T/drag-1.xwd"
    xdotool mousemove "$((px + xs[2]))" "$((py + ys[2]))"
    sleep 0.4
    snap "$player" "$T/drag-2.xwd"
    xdotool mouseup 1
    sleep 0.4
    snap "$player" "$T/drag-done.xwd"
    local i k up now
    for i in 0 1 2; do
        for k in 0 1 2; do
            up=$(pixel "$T/drag-up.xwd" "${xs[k]}" "${ys[k]}")
            now=$(pixel "$T/drag-$i.xwd" "${xs[k]}" "${ys[k]}")
            if [ "$k" = "$i" ]; then
                [ "$now" != "$up" ] || fail "dragging onto key $((k + 1)) of three did not press it"
            else
                [ "$now" = "$up" ] || fail "with the mouse on key $((i + 1)) of three, key $((k + 1)) shows pressed"
            fi
        done
    done
    for k in 0 1 2; do
        [ "$(pixel "$T/drag-done.xwd" "${xs[k]}" "${ys[k]}")" = "$(pixel "$T/drag-up.xwd" "${xs[k]}" "${ys[k]}")" ] \
            || fail "key $((k + 1)) of three stayed pressed after the button was let go"
    done
}

# Tab in Settings: the focused control shows a frame; Tab brings it to the keyboard-animation
# check box, and Space toggles that (the host hears "notify 7").
tab_and_space_in_settings() {
    local x y settings sx sy cl ct cr cb n fl ft fr fb reached=
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    settings=$(wait_window Settings) || { fail "Settings did not open for Tab"; return; }
    read -r sx sy < <(origin "$settings")
    read -r cl ct cr cb < <(rect "$T/settings.rects" 11 18)
    xdotool mousemove "$((sx - 5))" "$((sy - 5))"
    sleep 0.3
    snap "$settings" "$T/tab-0.xwd"
    for i in $(seq 1 20); do
        xdotool key Tab
        sleep 0.15
        snap "$settings" "$T/tab-$i.xwd"
        read -r n fl ft fr fb < <("$python" "$differ" "$T/tab-0.xwd" "$T/tab-$i.xwd")
        [ "${n:-0}" -gt 0 ] || { fail "Tab showed no focus in Settings"; break; }
        if [ "$fl $ft $fr $fb" = "$cl $ct $cr $cb" ]; then
            reached=$i
            break
        fi
    done
    if [ -n "$reached" ]; then
        xdotool key space
        wait_line '^notify 7 [01]$' || fail "Space on the focused check box toggled nothing"
        xdotool key space # back as it was
        wait_line '^notify 7 [01]$' || fail "a second Space on the focused check box toggled nothing"
    else
        fail "20 Tabs never brought the focus frame to the keyboard-animation check box"
    fi
    read -r x y < <(at "$T/settings.rects" 2 22)
    click "$sx" "$sy" "$x" "$y"
    wait_gone Settings || fail "Close did not close Settings after Tab"
}

# Tab in an open Settings until the focus frame lies on a control: <settings id> <left> <top>
# <right> <bottom> <picture without a frame>; false when 20 Tabs never get there.
tab_to() {
    local i n l t r b
    for i in $(seq 1 20); do
        xdotool key Tab
        sleep 0.15
        snap "$1" "$T/tab-to.xwd"
        read -r n l t r b < <("$python" "$differ" "$6" "$T/tab-to.xwd")
        [ "${n:-0}" -gt 0 ] || return 1
        [ "$l $t $r $b" = "$2 $3 $4 $5" ] && return 0
    done
    return 1
}

# The master tune from the keyboard: Tab to its field in Settings, type 15 and Return. The slider
# beside the field follows at once, and Settings opened again shows the new tune (its slider no
# longer stands where it stood at first); 0 typed the same way puts the tune back.
typed_master_tune_in_settings() {
    local x y settings sx sy fl ft fr fb tl tt tr tb n
    read -r fl ft fr fb < <(rect "$T/settings.rects" 11 25)
    read -r tl tt tr tb < <(rect "$T/settings.rects" 11 13)
    for value in 15 0; do
        read -r x y < <(at "$T/player.rects" 100 10)
        click "$px" "$py" "$x" "$y"
        settings=$(wait_window Settings) || { fail "Settings did not open for the master tune"; return; }
        read -r sx sy < <(origin "$settings")
        xdotool mousemove "$((sx - 5))" "$((sy - 5))"
        sleep 0.3
        snap "$settings" "$T/tune-$value-open.xwd"
        if [ "$value" = 0 ]; then
            read -r n _ < <("$python" "$differ" "$T/tune-15-open.xwd" "$T/tune-0-open.xwd" --within "$tl,$tt,$tr,$tb")
            [ "${n:-0}" -gt 0 ] || fail "Settings opened again does not show the master tune typed before"
        fi
        if tab_to "$settings" "$fl" "$ft" "$fr" "$fb" "$T/tune-$value-open.xwd"; then
            xdotool type --delay 60 "$value"
            xdotool key Return
            sleep 0.4
            snap "$settings" "$T/tune-$value-typed.xwd"
            read -r n _ < <("$python" "$differ" "$T/tune-$value-open.xwd" "$T/tune-$value-typed.xwd" --within "$tl,$tt,$tr,$tb")
            [ "${n:-0}" -gt 0 ] || fail "typing $value and Return in the master-tune field did not move its slider"
        else
            fail "Tab never brought the focus frame to the master-tune field"
        fi
        read -r x y < <(at "$T/settings.rects" 2 22)
        click "$sx" "$sy" "$x" "$y"
        wait_gone Settings || { fail "Close did not close Settings after the master tune"; return; }
    done
}

popup_menus_in_the_player_window
popup_menus_in_audio_setup
tab_and_space_in_settings
typed_master_tune_in_settings
fast_clicks_on_a_check_box
dragging_across_the_keyboard

# The player window is still there and still answers.
viewable "$player" || fail "the player window is gone"
read -r x y < <(at "$T/player.rects" 100 17)
click "$px" "$py" "$x" "$y"
wait_line '^notify 4 1$' || fail "the player window no longer answers a click on slot 2"
# ---- Audio Setup's OK and Cancel against the preference store, each on a host of its own with a
# copy of the store, ended by SIGTERM: what reaches the store file is what OK wrote at once.
setup_host=
setup_start() { # <name>: starts a host on the store copy $T/<name>; sets setup_host, sp_x, sp_y
    setup_name=$1
    rm -rf "$T/$1"
    cp -r "$T/store" "$T/$1"
    NOTARA_REGISTRY_USER=$T/$1/user.reg NOTARA_REGISTRY_MACHINE=$T/$1/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/$1.log" 2> "$T/$1.err" &
    setup_host=$!
    local handle=
    for _ in $(seq 1 300); do
        handle=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$T/$1.log")
        [ -n "$handle" ] && break
        sleep 0.1
    done
    [ -n "$handle" ] && [ "$handle" != 0 ] || return 1
    for _ in $(seq 1 100); do viewable "$handle" && break; sleep 0.1; done
    read -r sp_x sp_y < <(origin "$handle")
}
setup_stop() { # SIGTERM: no clean exit, nothing written at the end
    kill -TERM "$setup_host" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$setup_host" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$setup_host" 2>/dev/null
    wait "$setup_host" 2>/dev/null
    setup_host=
}
setup_open() { # opens Audio Setup from the player window: sets setup_win, sw_x, sw_y
    local x y
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$sp_x" "$sp_y" "$x" "$y"
    setup_win=$(wait_window "Audio Setup") || return 1
    read -r sw_x sw_y < <(origin "$setup_win")
}
setup_button() { # <control id of form 1002>: OK 1, Cancel 2; waits until the dialog has returned
    local x y before
    before=$(grep -c '^notify 1 0$' "$T/$setup_name.log")
    read -r x y < <(at "$T/setup.rects" 1002 "$1")
    click "$sw_x" "$sw_y" "$x" "$y"
    wait_gone "Audio Setup" || return 1
    # The host hears "notify 1 0" once the dialog's OK or Cancel has done its work.
    for _ in $(seq 1 200); do
        [ "$(grep -c '^notify 1 0$' "$T/$setup_name.log")" -gt "$before" ] && return 0
        sleep 0.1
    done
    return 1
}
# Picks item k of n of the sound card page's menu that the arrow <arrow id> opens under the field
# <field id>: the menu's rows are measured on the screen (it is what changed below the field).
setup_pick() { # <arrow id> <field id> <n> <k>
    local x y l t r b place=
    read -r l t r b < <(rect "$T/setup.rects" 1001 "$2")
    snap "$setup_win" "$T/pick-before.xwd"
    read -r x y < <(at "$T/setup.rects" 1001 "$1")
    click "$sw_x" "$sw_y" "$x" "$y"
    for _ in $(seq 1 20); do
        snap "$setup_win" "$T/pick-after.xwd"
        place=$("$python" - "$T/pick-before.xwd" "$T/pick-after.xwd" "$l" "$b" "$r" "$3" "$4" <<'PY'
import os
import sys
sys.path.insert(0, os.environ["NOTARA_XWD_DIR"])
import xwd_pixels as xp
before, after = xp.read_xwd(sys.argv[1]), xp.read_xwd(sys.argv[2])
left, top, right, n, k = (int(v) for v in sys.argv[3:8])
last = None
for y in range(top, after["height"]):
    if any(xp.rgb(before, x, y) != xp.rgb(after, x, y) for x in range(left, right)):
        last = y
# The menu: a margin of 4 around its rows and a shadow of 1 below; rows of at least 8 pixels.
if last is not None and (last - top + 1 - 9) >= 8 * n:
    row = (last - top + 1 - 9) / n
    print((left + right) // 2, int(top + 4 + row * (k + 0.5)))
PY
)
        [ -n "$place" ] && break
        sleep 0.2
    done
    [ -n "$place" ] || { fail "no menu opened under field $2"; return 1; }
    read -r x y <<< "$place"
    click "$sw_x" "$sw_y" "$x" "$y"
}
stored() { # <store folder> <value name>: the stored value's text in the user store file
    sed -n "s/^\(sz\|dword\) $2=//p" "$T/$1/user.reg" | head -1
}
export NOTARA_XWD_DIR=$(cd "$(dirname "$0")/../../tests/common" && pwd)

# OK in Audio Setup, then SIGTERM: the choice made is in the store.
setup_ok_then_sigterm() {
    setup_start store-ok || { fail "OK row: no host window"; return; }
    setup_open || { fail "OK row: Audio Setup did not open"; setup_stop; return; }
    setup_pick 24 8 2 0 # Interface: DirectSound, the first of "DirectSound", "MultiMedia"
    setup_button 1 || fail "OK row: OK did not close Audio Setup"
    setup_stop
    case "$(stored store-ok "QK AudioDevice")" in
    DS*) ;;
    *) fail "OK row: after OK and SIGTERM the store holds the device \"$(stored store-ok "QK AudioDevice")\", not the DirectSound one chosen" ;;
    esac
}

# Cancel keeps every setting: DirectSound at 48000 cancelled, then DirectSound confirmed with OK:
# the store holds DirectSound at the rate it had before, not 48000.
setup_cancel_keeps_every_setting() {
    setup_start store-cancel || { fail "Cancel row: no host window"; return; }
    setup_open || { fail "Cancel row: Audio Setup did not open"; setup_stop; return; }
    setup_pick 24 8 2 0 # DirectSound
    setup_pick 23 22 6 3 # 22050 32000 44100 48000 88200 96000: 48000
    setup_button 2 || fail "Cancel row: Cancel did not close Audio Setup"
    setup_open || { fail "Cancel row: Audio Setup did not open again"; setup_stop; return; }
    setup_pick 24 8 2 0 # DirectSound again
    setup_button 1 || fail "Cancel row: OK did not close Audio Setup"
    setup_stop
    local device rate
    device=$(stored store-cancel "QK AudioDevice")
    rate=$(stored store-cancel "QK SampleRate")
    case "$device" in DS*) ;; *) fail "Cancel row: the store holds the device \"$device\", not DirectSound" ;; esac
    [ "$rate" = 44ac0000 ] || fail "Cancel row: the store holds the rate $rate, not 44100 (44ac0000): the cancelled 48000 (80bb0000) leaked"
}

# Desktop conventions: the player window names its program and class, gives its hints and an
# icon, asks a window manager to keep its client area where it is placed (so a saved position
# does not creep by the frame), and a second host does not open exactly on top of the first.
desktop_conventions() {
    local props
    props=$(xprop -id "$player")
    grep -q '^WM_CLASS(STRING) = "notara-host", "NotaraLib"$' <<< "$props" || fail "the player window has no WM_CLASS \"notara-host\", \"NotaraLib\""
    grep -q 'Client accepts input or input focus: True' <<< "$props" || fail "the player window has no WM_HINTS asking for input"
    grep -q '^_NET_WM_ICON(CARDINAL) = ' <<< "$props" || fail "the player window has no icon"
    grep -q 'window gravity: Static' <<< "$props" || fail "the player window does not ask for static gravity"
    setup_start store-second || { fail "second host: no window"; return; }
    [ "$sp_x $sp_y" != "$px $py" ] || fail "a second host opened exactly on top of the first ($px $py)"
    setup_stop
}

# The MIDI tab of a machine without MIDI ports: each list shows its "- no MIDI ... ports -" row,
# drawn in more colours than the list's own two.
midi_lists_show_their_text() {
    local x y setup ax ay id l t r b
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || { fail "Audio Setup did not open for the MIDI tab"; return; }
    read -r ax ay < <(origin "$setup")
    read -r x y < <(at "$T/setup.rects" 1007 104)
    click "$ax" "$ay" "$x" "$y"
    sleep 0.3
    snap "$setup" "$T/midi-lists.xwd"
    # The MIDI page takes the sound card page's place below the tabs.
    local shift
    shift=$(awk '$1 == "form" && $2 == 1001 { s = $4 } $1 == "form" && $2 == 1008 { m = $4 } END { print s - m }' "$T/setup.rects")
    for id in 1 2; do
        read -r l t r b < <(rect "$T/setup.rects" 1008 "$id")
        t=$((t + shift))
        b=$((b + shift))
        # Inside its frame: pixels unlike the list's background are its text.
        local inner="$((l + 4)),$((t + 4)),$((r - 4)),$((b - 4))" ink
        ink=$("$python" "$pixels" "$T/midi-lists.xwd" --count-unlike "$inner,$(pixel "$T/midi-lists.xwd" "$((l + 4))" "$((t + 4))")")
        [ "${ink:-0}" -gt 0 ] || fail "MIDI list $id with no ports shows no text"
    done
    read -r x y < <(at "$T/setup.rects" 1002 2)
    click "$ax" "$ay" "$x" "$y"
    wait_gone "Audio Setup" || fail "Cancel did not close Audio Setup after the MIDI tab"
    wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Audio Setup closed"
    seen=$(wc -l < "$T/out.log")
}

# Return in Audio Setup with no control focused presses the default button, OK: the dialog closes
# and the host hears that it did. Tab brings the focus frame to OK before Cancel, and Return then
# presses the focused button.
return_presses_ok_in_audio_setup() {
    local x y setup ax ay n fl ft fr fb ok cancel first= second=
    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || { fail "Audio Setup did not open for Return"; return; }
    sleep 0.3
    xdotool key Return
    wait_gone "Audio Setup" || { fail "Return did not close Audio Setup"; return; }
    wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Return closed Audio Setup"
    seen=$(wc -l < "$T/out.log")
    click "$px" "$py" "$x" "$y"
    setup=$(wait_window "Audio Setup") || { fail "Audio Setup did not open again for Tab"; return; }
    read -r ax ay < <(origin "$setup")
    xdotool mousemove "$((ax - 5))" "$((ay - 5))"
    sleep 0.3
    ok=$(rect "$T/setup.rects" 1002 1)
    cancel=$(rect "$T/setup.rects" 1002 2)
    snap "$setup" "$T/setup-tab-0.xwd"
    for i in $(seq 1 30); do
        xdotool key Tab
        sleep 0.15
        snap "$setup" "$T/setup-tab-$i.xwd"
        read -r n fl ft fr fb < <("$python" "$differ" "$T/setup-tab-0.xwd" "$T/setup-tab-$i.xwd")
        if [ "$fl $ft $fr $fb" = "$ok" ] || [ "$fl $ft $fr $fb" = "$cancel" ]; then
            if [ -z "$first" ]; then first="$fl $ft $fr $fb"; else second="$fl $ft $fr $fb"; break; fi
        fi
    done
    [ "$first" = "$ok" ] && [ "$second" = "$cancel" ] \
        || fail "Tab in Audio Setup framed \"$first\" then \"$second\", not OK ($ok) then Cancel ($cancel)"
    xdotool key Return
    wait_gone "Audio Setup" || { fail "Return on the focused button did not close Audio Setup"; return; }
    wait_line '^notify 1 0$' || fail "no \"notify 1 0\" after Return on a focused button"
    seen=$(wc -l < "$T/out.log")
}

# On a screen of 800 x 600, a load whose sample is missing: the progress and missing-sample
# dialogs, Locate Sample, its message box and then the player window (its position saved on a
# larger screen) lie wholly on the screen. Escape leaves the missing-sample dialog open (only its
# buttons end it); a path pasted into Locate Sample is taken; the message box about a path that
# does not exist is centred on Locate Sample and names its class.
small_screen_load_with_a_missing_sample() {
    local big=$DISPLAY store=$T/small-store content=$T/small-content small_host= small_x=
    local moved=$T/small-moved/a-folder-whose-long-name-runs-past-the-end-of-the-path-field
    Xvfb -displayfd 7 -screen 0 800x600x24 -nolisten tcp 7>"$T/small.display" 2>"$T/small-xvfb.log" &
    small_x=$!
    for _ in $(seq 1 100); do [ -s "$T/small.display" ] && break; sleep 0.1; done
    [ -s "$T/small.display" ] || { fail "no 800x600 X server"; kill "$small_x"; return; }
    export DISPLAY=:$(head -1 "$T/small.display")
    small_done() {
        [ -n "$small_host" ] && { kill -TERM "$small_host" 2>/dev/null; wait "$small_host" 2>/dev/null; }
        kill "$small_x" 2>/dev/null
        wait "$small_x" 2>/dev/null
        export DISPLAY=$big
    }
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$demo" --folder "$content" --register > /dev/null || { fail "small screen: demo content"; small_done; return; }
    # The player window was last closed at 300,200 of a larger screen (little-endian dwords).
    sed -i '/^sz ContentDir=/a dword Window.PositionX=2c010000\ndword Window.PositionY=c8000000' "$store/user.reg"
    mkdir -p "$moved"
    mv "$content/samples/sine_60.wav" "$moved/"
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/small.log" 2> "$T/small.err" &
    small_host=$!
    # Every viewable top-level window that does not lie wholly on the screen: "id WxH+X+Y".
    off_screen() {
        local id
        for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
            xwininfo -id "$id" | awk -v id="$id" '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } /Map State:/ { m = $NF }
                END { if (m == "IsViewable" && (x < 0 || y < 0 || x + w > 800 || y + h > 600)) print id, w "x" h "+" x "+" y }'
        done
    }
    local missing locate box off id
    missing=$(wait_window "Missing Sample") || { fail "small screen: no missing-sample dialog"; small_done; return; }
    [ -n "$(named Progress)" ] || fail "small screen: no progress window while the sample is missing"
    off=$(off_screen)
    [ -z "$off" ] || fail "small screen: windows of the load run past the 800x600 screen: $off"
    xdotool key Escape
    sleep 0.5
    viewable "$missing" || fail "small screen: Escape ended the missing-sample dialog (only its buttons do)"
    # "Find" (dialog units 7,76 50x14: pixels twice that).
    local mx my lx ly
    read -r mx my < <(origin "$missing")
    click "$mx" "$my" 64 166
    locate=$(wait_window "Locate Sample") || { fail "small screen: Find opened no Locate Sample"; small_done; return; }
    xprop -id "$locate" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG \
        || fail "small screen: Locate Sample has no dialog window type"
    off=$(off_screen)
    [ -z "$off" ] || fail "small screen: Locate Sample runs past the screen: $off"
    # Off the screen's centre, so that a box centred on the screen would not be centred on it.
    xdotool windowmove "$locate" 10 20
    sleep 0.3
    read -r lx ly < <(origin "$locate")
    # A path pasted over the name field's text (7,19 266x14 units), then Return: <path> <how>, the
    # clipboard and Ctrl+V, or the selected text (the primary selection) and a middle click.
    paste_path() {
        local selection=clipboard
        [ "$2" = middle ] && selection=primary
        printf '%s' "$1" | xclip -quiet -selection "$selection" > /dev/null 2>&1 &
        local clip=$!
        sleep 0.3
        click "$lx" "$ly" 280 52
        if [ "$2" = middle ]; then
            xdotool key ctrl+a BackSpace click 2
        else
            xdotool key ctrl+a ctrl+v
        fi
        sleep 0.3
        xdotool key Return
        sleep 0.5
        kill "$clip" 2>/dev/null
        wait "$clip" 2>/dev/null
    }
    # The message box over Locate Sample, once it is viewable; empty after five seconds without one.
    box_over_locate() {
        local found= id
        for _ in $(seq 1 50); do
            for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
                viewable "$id" && same_window "$(transient_for "$id")" "$locate" && found=$id
            done
            [ -n "$found" ] && break
            sleep 0.1
        done
        echo "$found"
    }
    # A path that does not exist, by a middle click: the box that says so shows that it was taken.
    paste_path "$T/small-moved/nowhere/sine_60.wav" middle
    box=$(box_over_locate)
    if [ -n "$box" ]; then
        xprop -id "$box" WM_CLASS | grep -q '"NotaraLib"' || fail "small screen: the message box has no WM_CLASS"
        xprop -id "$box" _NET_WM_PID | grep -q '= [0-9]' || fail "small screen: the message box has no _NET_WM_PID"
        local bx by bw bh lw lh
        read -r bx by < <(origin "$box")
        read -r bw bh < <(size "$box" | tr x ' ')
        read -r lw lh < <(size "$locate" | tr x ' ')
        # Centred on its owner's window (its frame's caption may shift it by half a caption).
        local dx=$(((bx + bw / 2) - (lx + lw / 2))) dy=$(((by + bh / 2) - (ly + lh / 2)))
        [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 16 ] \
            || fail "small screen: the message box's centre lies $dx,$dy from Locate Sample's"
        off=$(off_screen)
        [ -z "$off" ] || fail "small screen: the message box runs past the screen: $off"
        xdotool key Return
        sleep 0.5
    else
        fail "small screen: no message box about the path that does not exist"
    fi
    # A folder named with 199 degree signs (each two bytes of UTF-8, the second 0xB0): the box
    # that says it does not exist breaks the name into lines and lies on the screen.
    local degrees=
    for _ in $(seq 1 199); do degrees+=$'\xc2\xb0'; done
    paste_path "$T/small-moved/$degrees/sine_60.wav" ctrl+v
    box=$(box_over_locate)
    if [ -n "$box" ]; then
        off=$(off_screen)
        [ -z "$off" ] || fail "small screen: the box about a folder of 199 degree signs runs past the screen: $off"
        xdotool key Return
        sleep 0.5
    else
        fail "small screen: no message box about a folder of 199 degree signs"
    fi
    # The sample's real place, pasted: the load goes on and the player window opens.
    paste_path "$moved/sine_60.wav" ctrl+v
    local window=
    for _ in $(seq 1 100); do
        window=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$T/small.log")
        [ -n "$window" ] && break
        kill -0 "$small_host" 2>/dev/null || break
        sleep 0.1
    done
    if [ -n "$window" ]; then
        for _ in $(seq 1 50); do viewable "$window" && break; sleep 0.1; done
        off=$(off_screen)
        [ -z "$off" ] || fail "small screen: the player window (saved at 300,200) runs past the screen: $off"
    else
        fail "small screen: the pasted path was not taken (no player window): $(tail -3 "$T/small.err" | tr '\n' ' ')"
    fi
    small_done
}

# A sample moved into a folder named with "é" (UTF-8 on disk, as the file system names it) is
# located through Locate Sample by its path typed (xdotool types the é on a key it maps for it,
# and the path must reach the file system byte for byte) and by its path pasted from the
# clipboard and from the selected text: the load goes on and the player window opens. A path
# whose é was dropped or turned into Latin-1 names no folder, and Locate Sample says so instead.
# Each road runs on a host and a store of its own (a located folder is remembered).
locate_in_an_accented_folder() { # <typed|ctrl+v|middle>
    local how=$1 name=accent-${1//[^a-z]/}
    local store=$T/$name-store content=$T/$name-content moved=$T/$name-moved/café accent_host=
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$demo" --folder "$content" --register > /dev/null || { fail "accented $how: demo content"; return; }
    mkdir -p "$moved"
    mv "$content/samples/sine_60.wav" "$moved/"
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/$name.log" 2> "$T/$name.err" &
    accent_host=$!
    accent_done() {
        kill -TERM "$accent_host" 2>/dev/null
        for _ in $(seq 1 50); do kill -0 "$accent_host" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$accent_host" 2>/dev/null
        wait "$accent_host" 2>/dev/null
    }
    local missing locate mx my lx ly clip=
    missing=$(wait_window "Missing Sample") || { fail "accented $how: no missing-sample dialog"; accent_done; return; }
    read -r mx my < <(origin "$missing")
    click "$mx" "$my" 64 166 # "Find"
    locate=$(wait_window "Locate Sample") || { fail "accented $how: Find opened no Locate Sample"; accent_done; return; }
    read -r lx ly < <(origin "$locate")
    local path=$moved/sine_60.wav
    case $how in
    typed)
        click "$lx" "$ly" 280 52 # the name field (7,19 266x14 units)
        xdotool key ctrl+a BackSpace
        # xdotool maps the é on a spare key and maps it back after its delay: a host that reads
        # the key only after that finds no letter on it, so the é gets time of its own.
        local before=${path%%é*} after=${path#*é}
        xdotool type --delay 20 "$before"
        xdotool type --delay 1000 "é"
        xdotool type --delay 20 "$after"
        ;;
    ctrl+v | middle)
        local selection=clipboard
        [ "$how" = middle ] && selection=primary
        printf '%s' "$path" | xclip -quiet -selection "$selection" > /dev/null 2>&1 &
        clip=$!
        sleep 0.3
        click "$lx" "$ly" 280 52
        if [ "$how" = middle ]; then
            xdotool key ctrl+a BackSpace click 2
        else
            xdotool key ctrl+a ctrl+v
        fi
        ;;
    esac
    sleep 0.5
    xdotool key Return
    local window=
    for _ in $(seq 1 100); do
        window=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$T/$name.log")
        [ -n "$window" ] && break
        kill -0 "$accent_host" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$clip" ] && { kill "$clip" 2>/dev/null; wait "$clip" 2>/dev/null; }
    if [ -z "$window" ]; then
        local box=
        for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
            viewable "$id" && same_window "$(transient_for "$id")" "$locate" && box=$id
        done
        fail "accented $how: the path under café/ was not taken (no player window${box:+; a message box came})"
        [ -n "$box" ] && xdotool key Return
    fi
    accent_done
}

accented_paths_typed_and_pasted() {
    local how
    for how in typed ctrl+v middle; do
        locate_in_an_accented_folder "$how"
    done
}

desktop_conventions
midi_lists_show_their_text
return_presses_ok_in_audio_setup
small_screen_load_with_a_missing_sample
accented_paths_typed_and_pasted
setup_ok_then_sigterm
setup_cancel_keeps_every_setting

# ---- The host ends whatever is open. Each row runs a host of its own on a store of its own.
x_close=$(dirname "$0")/../../tests/common/x_close.py
stop_host=
# Starts a host: <store name> <seconds> [display]; sets stop_host, stop_player (its window), st_x,
# st_y (the window's origin). Without a window (a load that waits for an answer) stop_player is
# empty.
stop_start() {
    local handle=
    # Demo content of its own, as first registered: the rows above change the shared store (the
    # instrument set among others, and with it whether Settings has its streaming panel).
    if [ ! -d "$T/stop-store" ]; then
        NOTARA_REGISTRY_USER=$T/stop-store/user.reg NOTARA_REGISTRY_MACHINE=$T/stop-store/machine.reg \
            "$demo" --folder "$T/stop-content" --register > /dev/null || return 1
    fi
    rm -rf "$T/$1"
    cp -r "$T/stop-store" "$T/$1"
    NOTARA_REGISTRY_USER=$T/$1/user.reg NOTARA_REGISTRY_MACHINE=$T/$1/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds "$2" > "$T/$1.log" 2> "$T/$1.err" &
    stop_host=$!
    stop_log=$T/$1.log
    stop_player=
    handle=$(window_handle "$stop_log" "$stop_host") || return 1
    stop_player=$handle
    read -r st_x st_y < <(origin "$handle")
}
# Waits at most <seconds> for the host to end: stop_status is its exit status, or "running" (it
# is then killed).
stop_wait() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    while kill -0 "$stop_host" 2>/dev/null; do
        if [ "$(date +%s%N)" -gt "$deadline" ]; then
            kill -KILL "$stop_host" 2>/dev/null
            wait "$stop_host" 2>/dev/null
            stop_host=
            stop_status=running
            return
        fi
        sleep 0.1
    done
    wait "$stop_host"
    stop_status=$?
    stop_host=
}
# Opens what a row needs over the player window of stop_start: settings or setup (Audio Setup).
# Echoes the id of the window that opened.
stop_open() {
    local x y
    case "$1" in
    settings)
        read -r x y < <(at "$T/player.rects" 100 10)
        click "$st_x" "$st_y" "$x" "$y"
        wait_window Settings
        ;;
    setup)
        read -r x y < <(at "$T/player.rects" 100 11)
        click "$st_x" "$st_y" "$x" "$y"
        wait_window "Audio Setup"
        ;;
    esac
}
stop_signal_status() { # <signal name> → the status the README gives
    case "$1" in INT) echo 130 ;; TERM) echo 143 ;; HUP) echo 129 ;; *) echo 0 ;; esac
}

# SIGTERM, SIGINT, SIGHUP and --seconds with Settings or Audio Setup open: the host ends within
# 3 s with 128 + the signal's number, or 0 for the seconds. (Message boxes: the load rows below.)
stopped_with_a_dialog_open() {
    local row what how top started limit
    for row in settings:TERM settings:INT settings:seconds setup:HUP; do
        what=${row%:*}
        how=${row#*:}
        if [ "$how" = seconds ]; then
            stop_start "stop-$what-$how" 8 || { fail "stop $row: no host window"; continue; }
            started=$(date +%s) # the seconds count from the window's opening
        else
            stop_start "stop-$what-$how" 120 || { fail "stop $row: no host window"; continue; }
        fi
        top=$(stop_open "$what") || { fail "stop $row: $what did not open"; stop_wait 0; continue; }
        if [ "$how" = seconds ]; then
            # Still open when the seconds are up: the limit ends it within 3 s of them.
            viewable "$top" || fail "stop $row: $what closed by itself"
            limit=$((started + 8 + 3 - $(date +%s)))
            [ "$limit" -gt 0 ] || limit=1
        else
            sleep 0.3
            kill -"$how" "$stop_host"
            limit=3
        fi
        stop_wait "$limit"
        [ "$stop_status" = "$(stop_signal_status "$how")" ] \
            || fail "stop $row: the host ended with \"$stop_status\", not $(stop_signal_status "$how"), within $limit s: $(tail -2 "$stop_log" | tr '\n' ' ')"
        if [ "$how" != seconds ]; then
            grep -q "^notara-host: stopped by SIG$how\$" "$T/stop-$what-$how.err" \
                || fail "stop $row: no \"stopped by SIG$how\" on stderr"
        fi
    done
}

# Audio Setup with DirectSound picked, then SIGTERM: the dialog ends as cancelled and the store
# does not hold DirectSound (which OK would have written at once).
stopped_audio_setup_stores_nothing() {
    local device
    stop_start stop-setup-store 120 || { fail "stopped Audio Setup: no host window"; return; }
    setup_host=$stop_host setup_name=stop-setup-store sp_x=$st_x sp_y=$st_y
    setup_open || { fail "stopped Audio Setup: it did not open"; stop_wait 0; return; }
    setup_pick 24 8 2 0 # DirectSound
    kill -TERM "$stop_host"
    stop_wait 3
    [ "$stop_status" = 143 ] || fail "stopped Audio Setup: the host ended with \"$stop_status\", not 143"
    device=$(stored stop-setup-store "QK AudioDevice")
    case "$device" in
    DS*) fail "stopped Audio Setup: the store holds the DirectSound device \"$device\" picked before the stop" ;;
    esac
}

# The window manager's close of the player window while Settings or Audio Setup is open is held
# back: the host and both windows stay; once the dialog is closed, the same close ends the host
# with 0.
closing_the_player_under_a_dialog() {
    local what top x y
    for what in settings setup; do
        stop_start "close-$what" 120 || { fail "close under $what: no host window"; continue; }
        top=$(stop_open "$what") || { fail "close under $what: it did not open"; stop_wait 0; continue; }
        "$python" "$x_close" "$stop_player"
        sleep 1
        kill -0 "$stop_host" 2>/dev/null || fail "close under $what: the host ended"
        viewable "$top" || fail "close under $what: the dialog was closed"
        viewable "$stop_player" || fail "close under $what: the player window was closed"
        grep -q '^notify 2 ' "$stop_log" && fail "close under $what: the host heard the window close"
        # The dialog's own close still works; then the player window's.
        "$python" "$x_close" "$top"
        for _ in $(seq 1 30); do viewable "$top" || break; sleep 0.1; done
        viewable "$top" && fail "close under $what: its own close left it open"
        "$python" "$x_close" "$stop_player"
        stop_wait 3
        [ "$stop_status" = 0 ] || fail "close under $what: closing the player window after it ended the host with \"$stop_status\""
    done
}

# A second X server for a row: <width>x<height> [window manager command]; DISPLAY points at it
# until own_display_done.
own_display() {
    own_big=$DISPLAY
    own_wm=
    Xvfb -displayfd 7 -screen 0 "$1"x24 -nolisten tcp 7>"$T/own.display" 2>"$T/own-xvfb.log" &
    own_x=$!
    for _ in $(seq 1 100); do [ -s "$T/own.display" ] && break; sleep 0.1; done
    [ -s "$T/own.display" ] || { kill "$own_x"; wait "$own_x" 2>/dev/null; return 1; }
    export DISPLAY=:$(head -1 "$T/own.display")
    rm -f "$T/own.display"
    if [ -n "${2:-}" ]; then
        $2 > "$T/own-wm.log" 2>&1 &
        own_wm=$!
        sleep 1
    fi
}
own_display_done() {
    [ -n "$stop_host" ] && { kill -KILL "$stop_host" 2>/dev/null; wait "$stop_host" 2>/dev/null; stop_host=; }
    [ -n "$own_wm" ] && { kill "$own_wm" 2>/dev/null; wait "$own_wm" 2>/dev/null; }
    kill "$own_x" 2>/dev/null
    wait "$own_x" 2>/dev/null
    export DISPLAY=$own_big
}
# A store <name> of demo content whose sample sine_60.wav is missing (moved away): the load asks
# for it. The content is made once; each store is a copy.
store_with_a_missing_sample() {
    if [ ! -d "$T/missing-store" ]; then
        NOTARA_REGISTRY_USER=$T/missing-store/user.reg NOTARA_REGISTRY_MACHINE=$T/missing-store/machine.reg \
            "$demo" --folder "$T/missing-content" --register > /dev/null || return 1
        mkdir -p "$T/missing-moved"
        mv "$T/missing-content/samples/sine_60.wav" "$T/missing-moved/"
    fi
    rm -rf "$T/$1"
    cp -r "$T/missing-store" "$T/$1"
}
# The viewable window of ours transient for <window>, once there is one (up to 5 s); a window
# manager's frames hold them further down the tree.
transient_of() {
    local id
    for _ in $(seq 1 50); do
        for id in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) .*("[^"]*" "NotaraLib").*/\1/p'); do
            viewable "$id" && same_window "$(transient_for "$id")" "$1" && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# The pixels of a message box's last line of text unlike those of another box's (<box xwd>
# <other box's xwd>), or without another box those unlike the box's grey (its ink). The lines lie
# from 12 pixels in, one line height apart, above the buttons' 23 pixels and margins of 12 above
# and below them; the other box (the short one) has two lines.
last_line_unlike() {
    "$python" - "$@" <<'PY'
import os
import sys
sys.path.insert(0, os.environ["NOTARA_XWD_DIR"])
import xwd_pixels as xp
box = xp.read_xwd(sys.argv[1])
other = xp.read_xwd(sys.argv[2]) if len(sys.argv) > 2 else box
height = (other["height"] - 59) // 2
def last_top(picture):
    return 12 + ((picture["height"] - 59) // height - 1) * height
a, b = last_top(box), last_top(other)
if other is box:
    unlike = sum(1 for y in range(height) for x in range(box["width"]) if xp.rgb(box, x, a + y) != 0xD4D0C8)
else:
    unlike = sum(1 for y in range(height) for x in range(min(box["width"], other["width"]))
                 if xp.rgb(box, x, a + y) != xp.rgb(other, x, b + y))
print(unlike)
PY
}

# On a screen of 800 x 600, the box that says a path does not exist, for a path of 60 characters,
# of 200 in folders of 40, of 200 in one name without a separator, and of 131,072 bytes in one
# name (more lines than the screen holds: cut inside the path): each lies wholly on the screen,
# the long ones taller than the short one (wrapped, not cut short), each ends with the reason
# "Path does not exist." (its last line as the short box's), and Return closes each.
long_lines_in_a_message_box() {
    own_display 800x600 || { fail "long lines: no 800x600 X server"; return; }
    store_with_a_missing_sample long || { fail "long lines: demo content"; own_display_done; return; }
    NOTARA_REGISTRY_USER=$T/long/user.reg NOTARA_REGISTRY_MACHINE=$T/long/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/long.log" 2> "$T/long.err" &
    stop_host=$!
    local missing locate mx my lx ly box bx by bw bh short_h= path kind folder
    missing=$(wait_window "Missing Sample") || { fail "long lines: no missing-sample dialog"; own_display_done; return; }
    read -r mx my < <(origin "$missing")
    click "$mx" "$my" 64 166 # Find
    locate=$(wait_window "Locate Sample") || { fail "long lines: Find opened no Locate Sample"; own_display_done; return; }
    read -r lx ly < <(origin "$locate")
    for kind in short folders one-name pasted-128k; do
        case "$kind" in
        short) folder=/nowhere/$(printf 'a%.0s' $(seq 1 50)) ;;
        folders) folder=$(for _ in 1 2 3 4 5; do printf '/%s' "$(printf 'b%.0s' $(seq 1 39))"; done) ;;
        one-name) folder=/$(printf 'c%.0s' $(seq 1 199)) ;;
        pasted-128k) folder=/$(head -c 131059 /dev/zero | tr '\0' d) ;; # with /sine_60.wav: 131,072 bytes
        esac
        path=$folder/sine_60.wav
        printf '%s' "$path" | xclip -quiet -selection clipboard > /dev/null 2>&1 &
        local clip=$!
        sleep 0.3
        click "$lx" "$ly" 280 52
        xdotool key ctrl+a ctrl+v
        sleep 0.3
        xdotool key Return
        box=$(transient_of "$locate") || { fail "long lines, $kind: no message box"; kill "$clip"; continue; }
        kill "$clip" 2>/dev/null
        wait "$clip" 2>/dev/null
        read -r bx by < <(origin "$box")
        read -r bw bh < <(size "$box" | tr x ' ')
        [ "$bx" -ge 0 ] && [ "$by" -ge 0 ] && [ $((bx + bw)) -le 800 ] && [ $((by + bh)) -le 600 ] \
            || fail "long lines, $kind (${#folder} characters): the box ${bw}x${bh}+$bx+$by runs past the 800x600 screen"
        if [ "$kind" = short ]; then
            short_h=$bh
            for _ in $(seq 1 10); do
                snap "$box" "$T/long-short.xwd"
                [ "$(last_line_unlike "$T/long-short.xwd")" -gt 0 ] && break
                sleep 0.3
            done
        else
            if [ -n "$short_h" ] && [ "$bh" -le "$short_h" ]; then
                fail "long lines, $kind (${#folder} characters): the box is $bh high, no taller than the short one's $short_h: not wrapped"
            fi
            local unlike=
            for _ in $(seq 1 10); do
                snap "$box" "$T/long-$kind.xwd"
                unlike=$(last_line_unlike "$T/long-$kind.xwd" "$T/long-short.xwd")
                [ "$unlike" = 0 ] && break
                sleep 0.3
            done
            [ "$unlike" = 0 ] || fail "long lines, $kind: the box's last line is not the reason \"Path does not exist.\" ($unlike pixels unlike the short box's)"
        fi
        xdotool key Return
        for _ in $(seq 1 30); do viewable "$box" || break; sleep 0.1; done
        viewable "$box" && fail "long lines, $kind: Return did not close the box"
    done
    own_display_done
}

# Under twm (a reparenting window manager) the box that says a typed path does not exist takes
# the keyboard though the pointer stays on Locate Sample, away from the box: Return answers it.
# Then, with the box open again, SIGTERM ends the host with 143.
message_box_takes_the_keyboard_under_twm() {
    local twmrc=$T/twmrc missing locate mx my lx ly box round
    write_twmrc "$twmrc"
    own_display 1024x768 "twm -f $twmrc" || { fail "twm: no X server"; return; }
    kill -0 "$own_wm" 2>/dev/null || { fail "twm did not start: $(head -3 "$T/own-wm.log")"; own_display_done; return; }
    store_with_a_missing_sample twm || { fail "twm: demo content"; own_display_done; return; }
    NOTARA_REGISTRY_USER=$T/twm/user.reg NOTARA_REGISTRY_MACHINE=$T/twm/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/twm.log" 2> "$T/twm.err" &
    stop_host=$!
    missing=$(wait_window "Missing Sample") || { fail "twm: no missing-sample dialog"; own_display_done; return; }
    sleep 0.5
    read -r mx my < <(origin "$missing")
    click "$mx" "$my" 64 166 # Find
    locate=$(wait_window "Locate Sample") || { fail "twm: Find opened no Locate Sample"; own_display_done; return; }
    sleep 0.5
    read -r lx ly < <(origin "$locate")
    click "$lx" "$ly" 280 52
    xdotool key ctrl+a
    xdotool type --delay 20 "/nowhere/sine_60.wav"
    # The pointer rests on Locate Sample's top left corner, where the box does not lie.
    xdotool mousemove "$((lx + 8))" "$((ly + 8))"
    sleep 0.3
    for round in Return TERM; do
        xdotool key Return
        box=$(transient_of "$locate") || { fail "twm: no box about the path that does not exist"; break; }
        sleep 0.5
        if [ "$round" = Return ]; then
            xdotool key Return
            for _ in $(seq 1 30); do viewable "$box" || break; sleep 0.1; done
            viewable "$box" && { fail "twm: Return did not answer the box (it has no keyboard focus)"; break; }
            sleep 0.3
        else
            kill -TERM "$stop_host"
            stop_wait 3
            [ "$stop_status" = 143 ] || fail "twm: SIGTERM with the box open ended the host with \"$stop_status\", not 143"
        fi
    done
    own_display_done
}

# While the load waits for an answer about a missing sample: SIGHUP with the missing-sample
# dialog, SIGINT with Locate Sample, and --seconds with the box that says a path does not exist,
# end the host within 3 s (of the seconds) with the README's status.
stopped_while_loading() {
    local row what how seconds started missing locate mx my lx ly top limit
    for row in missing:HUP locate:INT box:TERM box:seconds; do
        what=${row%:*}
        how=${row#*:}
        seconds=120
        # Counted from the host's start, which takes its time on a loaded machine.
        [ "$how" = seconds ] && seconds=15
        store_with_a_missing_sample "load-$what-$how" || { fail "stop while loading $row: demo content"; continue; }
        started=$(date +%s)
        NOTARA_REGISTRY_USER=$T/load-$what-$how/user.reg NOTARA_REGISTRY_MACHINE=$T/load-$what-$how/machine.reg \
            "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds "$seconds" \
            > "$T/load-$what-$how.log" 2> "$T/load-$what-$how.err" &
        stop_host=$!
        stop_log=$T/load-$what-$how.log
        top=$(wait_window "Missing Sample") || { fail "stop while loading $row: no missing-sample dialog"; stop_wait 0; continue; }
        if [ "$what" != missing ]; then
            read -r mx my < <(origin "$top")
            click "$mx" "$my" 64 166 # Find
            top=$(wait_window "Locate Sample") || { fail "stop while loading $row: no Locate Sample"; stop_wait 0; continue; }
        fi
        if [ "$what" = box ]; then
            locate=$top
            read -r lx ly < <(origin "$locate")
            click "$lx" "$ly" 280 52
            xdotool key ctrl+a type --delay 20 "/nowhere/sine_60.wav"
            xdotool key Return
            top=$(transient_of "$locate") || { fail "stop while loading $row: no message box"; stop_wait 0; continue; }
        fi
        if [ "$how" = seconds ]; then
            viewable "$top" || fail "stop while loading $row: $what closed by itself"
            limit=$((started + seconds + 3 - $(date +%s)))
            [ "$limit" -gt 0 ] || limit=1
        else
            sleep 0.3
            kill -"$how" "$stop_host"
            limit=3
        fi
        stop_wait "$limit"
        [ "$stop_status" = "$(stop_signal_status "$how")" ] \
            || fail "stop while loading $row: the host ended with \"$stop_status\", not $(stop_signal_status "$how")"
    done
}

# "Abort Loading" in the missing-sample dialog ends that instrument's load alone: its slot stays
# empty and stderr says the user aborted it, the other slots load (before it or after it), and
# the window opens; its close then ends the host with 0. Slot 1 plays the instrument whose sample
# is missing.
abort_loading_leaves_the_slot_empty() {
    local row missing mx my handle
    for row in "1=1 2=2" "2=2 1=1" "1=1" "3=3 1=1 2=2"; do
        local name=abort-${row// /-}
        name=${name//=/_}
        store_with_a_missing_sample "$name" || { fail "abort ($row): demo content"; continue; }
        local slots=()
        for slot in $row; do slots+=(--slot "$slot"); done
        NOTARA_REGISTRY_USER=$T/$name/user.reg NOTARA_REGISTRY_MACHINE=$T/$name/machine.reg \
            "$host" window --lib "$lib" --collection Demo "${slots[@]}" --seconds 120 > "$T/$name.log" 2> "$T/$name.err" &
        stop_host=$!
        missing=$(wait_window "Missing Sample") || { fail "abort ($row): no missing-sample dialog"; stop_wait 0; continue; }
        read -r mx my < <(origin "$missing")
        click "$mx" "$my" 542 166 # "Abort Loading" (246,76 50x14 units)
        if ! handle=$(window_handle "$T/$name.log" "$stop_host"); then
            stop_wait 0
            fail "abort ($row): no player window (exit \"$stop_status\"): $(tail -2 "$T/$name.err" | tr '\n' ' ')"
            continue
        fi
        grep -qx "notara-host: slot 1, instrument 1: the user aborted its loading; the slot stays empty" "$T/$name.err" \
            || fail "abort ($row): stderr does not say the user aborted slot 1's load: $(tail -2 "$T/$name.err" | tr '\n' ' ')"
        # Besides the abort, only the line of a first start that plays the null output (this run
        # stores no device) may stand there.
        [ "$(grep '^notara-host: ' "$T/$name.err" | grep -vc 'this run plays through "MME Null Output" and stores no device')" = 1 ] \
            || fail "abort ($row): more on stderr than the abort: $(grep '^notara-host: ' "$T/$name.err" | tr '\n' ' ')"
        "$python" "$x_close" "$handle"
        stop_wait 5
        [ "$stop_status" = 0 ] || fail "abort ($row): closing the window ended the host with \"$stop_status\""
    done
}

abort_loading_leaves_the_slot_empty
stopped_with_a_dialog_open
stopped_audio_setup_stores_nothing
closing_the_player_under_a_dialog
stopped_while_loading
long_lines_in_a_message_box
message_box_takes_the_keyboard_under_twm

finish
