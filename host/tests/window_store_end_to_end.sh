#!/usr/bin/env bash
# Settings made in the player window as the preference store keeps them, on an X server without a
# window manager (run through tests/common/with_xvfb.sh): notara-host window on demo content, the
# Settings dialog driven through XTEST at the shipped forms' places.
#   - The streaming panel: the preload slider dragged to its end, above the voice buffer. The voice
#     buffer shown moves up with it; applied by Apply, or by Escape and the Enter key on "Apply QBS
#     changes?", the store holds both sizes as shown, and Settings at a new start shows the same.
#   - Two players on one store: the master tune and the preload changed in the first, the first
#     ended, then the second (which changed neither): the store still holds the first's values.
#   window_store_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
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
need_streaming_extension
differ=$(dirname "$0")/../../tests/common/xwd_diff.py

"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
"$rects" 1 11 3 2 > "$T/settings.rects" || { echo "FAIL: notara-form-rects 1 11 3 2"; exit 1; }

hosts=()
# Starts a host on the store <name> (made with the demo content when new), its output in
# $T/<name>-<label>.log: sets pid and window.
start_host() {
    local name=$1
    if [ ! -d "$T/$name" ]; then
        mkdir -p "$T/$name"
        NOTARA_REGISTRY_USER=$T/$name/user.reg NOTARA_REGISTRY_MACHINE=$T/$name/machine.reg \
            "$demo" --folder "$T/$name/content" --register > /dev/null || return 1
    fi
    NOTARA_REGISTRY_USER=$T/$name/user.reg NOTARA_REGISTRY_MACHINE=$T/$name/machine.reg \
        "$host" window --lib "$lib" --collection Demo --slot 1=1 --seconds 120 > "$T/$name-$2.log" 2> "$T/$name-$2.err" &
    pid=$!
    hosts+=("$pid")
    window=$(window_handle "$T/$name-$2.log" "$pid") || { kill -KILL "$pid"; return 1; }
    viewable "$window" || { kill -KILL "$pid"; return 1; }
}
# Ends a host by SIGTERM, as a desktop ends it, and waits for it (it writes the store at its end).
stop_host() {
    kill -TERM "$1" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
trap 'for p in "${hosts[@]}"; do kill -KILL "$p" 2>/dev/null; done; cleanup' EXIT
# A stored number: <store> <value name> → its decimal value (little-endian dword), empty if none.
stored() {
    local hex
    hex=$(sed -n "s/^dword $2=//p" "$T/$1/user.reg" | head -1)
    [ ${#hex} = 8 ] && echo $((16#${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}))
}
# Opens Settings over the player window <window>: sets settings, sx, sy.
open_settings() {
    local px py x y
    xdotool windowraise "$1"
    read -r px py < <(origin "$1")
    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    settings=$(wait_window Settings) || return 1
    [ "$(size "$settings")" = "$(stack_size "$T/settings.rects")" ] || return 1
    read -r sx sy < <(origin "$settings")
}
# Drags the slider <form> <control> of Settings by <dx> pixels from its centre.
drag() {
    local x y
    read -r x y < <(at "$T/settings.rects" "$1" "$2")
    xdotool mousemove "$((sx + x))" "$((sy + y))" sleep 0.1 mousedown 1 sleep 0.1 \
        mousemove "$((sx + x + $3 / 2))" "$((sy + y))" sleep 0.1 mousemove "$((sx + x + $3))" "$((sy + y))" sleep 0.1 mouseup 1
    sleep 0.3
}
labels() { # the streaming panel's two size labels, preload and voice buffer, as "l,t,r,b"
    local l t r b
    for id in 26 31; do
        read -r l t r b < <(rect "$T/settings.rects" 3 "$id")
        echo "$l,$t,$r,$b"
    done
}
read -r preload_label voice_label < <(labels | tr '\n' ' ')
[ -n "$preload_label" ] && [ -n "$voice_label" ] || { echo "FAIL: no size labels in the streaming panel's form"; exit 1; }
unlike() { # <xwd> <xwd> <rect>: the pixels that differ within the rectangle
    local n
    read -r n _ < <("$python" "$differ" "$1" "$2" --within "$3")
    echo "${n:-none}"
}
largest=$((36 * 24576)) # the preload slider's end: index 35

# ---- The preload above the voice buffer, applied by Apply and by Escape and Yes.
for way in apply escape; do
    start_host "$way" first || { fail "$way: no player window"; continue; }
    open_settings "$window" || { fail "$way: Settings did not open"; stop_host "$pid"; continue; }
    snap "$settings" "$T/$way-before.xwd"
    drag 3 10 240
    snap "$settings" "$T/$way-dragged.xwd"
    [ "$(unlike "$T/$way-before.xwd" "$T/$way-dragged.xwd" "$preload_label")" != 0 ] \
        || fail "$way: dragging the preload slider did not change the preload shown"
    [ "$(unlike "$T/$way-before.xwd" "$T/$way-dragged.xwd" "$voice_label")" != 0 ] \
        || fail "$way: the voice buffer shown stayed below the preload dragged above it"
    if [ "$way" = apply ]; then
        read -r x y < <(at "$T/settings.rects" 3 5)
        click "$sx" "$sy" "$x" "$y"
        read -r x y < <(at "$T/settings.rects" 2 22)
        click "$sx" "$sy" "$x" "$y"
    else
        xdotool key Escape
        # The question's box bears the library's title; Enter takes its first button, Yes.
        if wait_window Veltrane > /dev/null; then
            xdotool key Return
        else
            fail "escape: no question about the streaming changes"
        fi
    fi
    wait_gone Settings || fail "$way: Settings did not close"
    stop_host "$pid"
    [ "$(stored "$way" bufferSizeQBS)" = "$largest" ] && [ "$(stored "$way" bufferSizeVoiceQBS)" = "$largest" ] \
        || fail "$way: the store holds the preload $(stored "$way" bufferSizeQBS) and the voice buffer $(stored "$way" bufferSizeVoiceQBS), not $largest for both as shown"
    # A new start's Settings shows what the first showed after the drag.
    start_host "$way" second || { fail "$way: no player window at the new start"; continue; }
    if open_settings "$window"; then
        snap "$settings" "$T/$way-again.xwd"
        for label in "$preload_label" "$voice_label"; do
            [ "$(unlike "$T/$way-dragged.xwd" "$T/$way-again.xwd" "$label")" = 0 ] \
                || fail "$way: Settings at a new start shows other sizes than the ones applied ($label)"
        done
        xdotool key Escape
        wait_gone Settings || fail "$way: Escape did not close Settings at the new start"
    else
        fail "$way: Settings did not open at the new start"
    fi
    stop_host "$pid"
done

# ---- Two players on one store: the first changes the master tune and the preload and ends first.
first= second=
start_host shared first && { first=$pid; first_window=$window; } || fail "shared: no first player window"
start_host shared second && { second=$pid; } || fail "shared: no second player window"
if [ -n "$first" ] && [ -n "$second" ]; then
    tune_before=$(stored shared masterTune)
    if open_settings "$first_window"; then
        drag 11 13 60
        drag 3 10 240
        read -r x y < <(at "$T/settings.rects" 3 5)
        click "$sx" "$sy" "$x" "$y"
        read -r x y < <(at "$T/settings.rects" 2 22)
        click "$sx" "$sy" "$x" "$y"
        wait_gone Settings || fail "shared: Close did not close Settings"
    else
        fail "shared: Settings did not open in the first player"
    fi
    stop_host "$first"
    tune=$(stored shared masterTune)
    [ -n "$tune" ] && [ "$tune" != "${tune_before:-2000}" ] \
        || fail "shared: the first player's end did not store its master tune ($tune_before before, $tune after)"
    [ "$(stored shared bufferSizeQBS)" = "$largest" ] || fail "shared: the first player's end did not store its preload"
    stop_host "$second"
    [ "$(stored shared masterTune)" = "$tune" ] \
        || fail "shared: the second player's end put the master tune back to $(stored shared masterTune) from $tune"
    [ "$(stored shared bufferSizeQBS)" = "$largest" ] && [ "$(stored shared bufferSizeVoiceQBS)" = "$largest" ] \
        || fail "shared: the second player's end put the streaming sizes back to $(stored shared bufferSizeQBS) / $(stored shared bufferSizeVoiceQBS)"
fi

if [ "$failures" != 0 ]; then
    exit 1
fi
echo "settings kept in the store: ok"
