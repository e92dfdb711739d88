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

"$host" window --lib "$lib" --collection Demo --slot 1=1 --slot 2=2 --seconds 200 > "$T/out.log" 2> "$T/err.log" &
pid=$!

player=
for _ in $(seq 1 300); do
    player=$(sed -n 's/^window \([0-9][0-9]*\)$/\1/p' "$T/out.log")
    [ -n "$player" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$player" ] && [ "$player" != 0 ] || { fail "no window handle line"; finish; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }
for _ in $(seq 1 100); do viewable "$player" && break; sleep 0.1; done
viewable "$player" || { fail "the player window is not viewable"; finish; }

origin() { # the window's client origin on the screen: "x y"
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
size() { xwininfo -id "$1" | awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print w "x" h }'; }
read -r px py < <(origin "$player")
[ "$(size "$player")" = "$(stack_size "$T/player.rects")" ] || fail "player window $(size "$player"), forms $(stack_size "$T/player.rects")"

# The top-level windows with that name, one id a line.
named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
wait_window() { # name → its id, once it is viewable
    local id=
    for _ in $(seq 1 100); do
        id=$(named "$1" | head -1)
        [ -n "$id" ] && viewable "$id" && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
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
seen=1 # the window line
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

popup_menus_in_the_player_window
popup_menus_in_audio_setup
tab_and_space_in_settings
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

desktop_conventions
setup_ok_then_sigterm
setup_cancel_keeps_every_setting

finish
