#!/usr/bin/env bash
# Windows resized from outside, on an X server (run through tests/common/with_xvfb.sh): the player
# window, Settings and Audio Setup of notara-host window, each resized by xdotool windowsize (the
# server's own resize without a window manager, a ConfigureRequest that twm grants under twm) to
# sizes wider, taller, both, smaller and larger again than its forms. After each resize every
# pixel of the window is drawn: none beyond the forms is left white (the colour of pixels no one
# drew), and the forms show as they did at their own size. Audio Setup keeps that through a tab
# chosen after the resize.
#   window_resize_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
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
pixels=$(dirname "$0")/../../tests/common/xwd_pixels.py

"$demo" --folder "$T" --register > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
need_streaming_extension
"$rects" 1 11 3 2 > "$T/settings.rects" || { echo "FAIL: notara-form-rects 1 11 3 2"; exit 1; }
"$rects" 1000 1007 1001 1006:off 1008:off 1002 > "$T/setup.rects" || { echo "FAIL: notara-form-rects 1000"; exit 1; }

# Resizes a window and waits until the server shows it at that size: <window> <width> <height>.
resize_to() {
    xdotool windowsize "$1" "$2" "$3" || return 1
    for _ in $(seq 1 30); do
        [ "$(size "$1")" = "$2x$3" ] && return 0
        sleep 0.1
    done
    return 1
}
export NOTARA_XWD_DIR=$(cd "$(dirname "$0")/../../tests/common" && pwd)
# Two counts of a screenshot of a window that may be larger or smaller than its forms: its white
# pixels beyond the forms' <width> x <height> at its top left corner (the colour of pixels no one
# drew), and the pixels of the forms' area (where the window shows it) unlike the reference
# screenshot taken at the forms' own size, less a rectangle of things that change by themselves
# (the player's meters).
#   measure <reference xwd> <xwd> <forms' width> <height> [<except L,T,R,B>] → "<white> <changed>"
measure() {
    "$python" - "$@" <<'PY'
import os
import sys
sys.path.insert(0, os.environ["NOTARA_XWD_DIR"])
import xwd_pixels as xp

def rows(picture):
    # Each row's pixels as raw values, masked to the colour bits.
    size = picture["bpp"] // 8
    order = "little" if picture["lsb"] else "big"
    mask = picture["masks"][0] | picture["masks"][1] | picture["masks"][2]
    data, offset, stride = picture["data"], picture["offset"], picture["stride"]
    for y in range(picture["height"]):
        start = offset + y * stride
        line = data[start:start + picture["width"] * size]
        yield [int.from_bytes(line[i:i + size], order) & mask for i in range(0, len(line), size)]

reference, shot = xp.read_xwd(sys.argv[1]), xp.read_xwd(sys.argv[2])
fw, fh = int(sys.argv[3]), int(sys.argv[4])
except_rect = tuple(int(v) for v in sys.argv[5].split(",")) if len(sys.argv) > 5 else (0, 0, 0, 0)
white_value = shot["masks"][0] | shot["masks"][1] | shot["masks"][2]
before = list(rows(reference))
white = changed = 0
for y, row in enumerate(rows(shot)):
    for x, value in enumerate(row):
        if x >= fw or y >= fh:
            white += value == white_value
        elif y < len(before) and x < len(before[y]) and not (
                except_rect[0] <= x < except_rect[2] and except_rect[1] <= y < except_rect[3]):
            changed += value != before[y][x]
print(white, changed)
PY
}

# Sweeps the sizes over one window: <window> <what> <forms' width> <height> [<except rectangle>];
# the reference screenshot of the forms is taken first, at their own size.
sweep_sizes() {
    local win=$1 what=$2 fw=$3 fh=$4 except=${5:-} w h white changed
    resize_to "$win" "$fw" "$fh" || { fail "$what: not at its own size ${fw}x${fh} ($(size "$win"))"; return; }
    sleep 0.5
    snap "$win" "$T/reference.xwd"
    # Wider, taller, both, smaller, and larger again after the smaller size.
    for size in "$((fw + 200)) $fh" "$fw $((fh + 150))" "$((fw + 300)) $((fh + 250))" \
        "$((fw / 2)) $((fh / 2))" "$((fw + 100)) $((fh + 350))"; do
        read -r w h <<< "$size"
        resize_to "$win" "$w" "$h" || { fail "$what: xdotool windowsize $w $h left it at $(size "$win")"; continue; }
        white=unread
        changed=unread
        # Painting follows the resize: a loaded machine may take its time.
        for _ in $(seq 1 10); do
            sleep 0.3
            snap "$win" "$T/resized.xwd"
            read -r white changed < <(measure "$T/reference.xwd" "$T/resized.xwd" "$fw" "$fh" $except)
            [ "$white" = 0 ] && [ "$changed" = 0 ] && break
        done
        [ "$white" = 0 ] || fail "$what at ${w}x$h: $white white pixels beyond its forms (${fw}x$fh)"
        [ "$changed" = 0 ] || fail "$what at ${w}x$h: $changed pixels of its forms unlike at its own size"
    done
}

# One pass on the display as it is, or under twm: the player window, then Settings, then Audio
# Setup (with a tab chosen at its largest size), each dialog closed by its button.
pass() { # <what>
    local what=$1 x y settings setup wx wy fw fh
    start_player 120 || return
    sweep_sizes "$player" "$what: the player window" 796 351 "640,110,796,235"
    resize_to "$player" 796 351
    read -r px py < <(origin "$player")

    read -r x y < <(at "$T/player.rects" 100 10)
    click "$px" "$py" "$x" "$y"
    if settings=$(wait_window Settings); then
        read -r fw fh < <(stack_size "$T/settings.rects" | tr x ' ')
        sweep_sizes "$settings" "$what: Settings" "$fw" "$fh"
        resize_to "$settings" "$fw" "$fh"
        read -r wx wy < <(origin "$settings")
        read -r x y < <(at "$T/settings.rects" 2 22)
        click "$wx" "$wy" "$x" "$y"
        wait_gone Settings || fail "$what: Close did not close Settings"
    else
        fail "$what: Settings did not open"
    fi

    read -r x y < <(at "$T/player.rects" 100 11)
    click "$px" "$py" "$x" "$y"
    if setup=$(wait_window "Audio Setup"); then
        read -r fw fh < <(stack_size "$T/setup.rects" | tr x ' ')
        sweep_sizes "$setup" "$what: Audio Setup" "$fw" "$fh"
        # At its largest size, the Routing tab: the page changes, the area beyond stays drawn.
        read -r wx wy < <(origin "$setup")
        read -r x y < <(at "$T/setup.rects" 1007 103)
        click "$wx" "$wy" "$x" "$y"
        sleep 0.5
        read -r w h < <(size "$setup" | tr x ' ')
        snap "$setup" "$T/routing.xwd"
        read -r white _ < <(measure "$T/routing.xwd" "$T/routing.xwd" "$fw" "$fh")
        [ "$white" = 0 ] || fail "$what: Audio Setup at ${w}x$h, Routing tab chosen: $white white pixels beyond its forms"
        resize_to "$setup" "$fw" "$fh"
        read -r x y < <(at "$T/setup.rects" 1002 2)
        click "$wx" "$wy" "$x" "$y"
        wait_gone "Audio Setup" || fail "$what: Cancel did not close Audio Setup"
    else
        fail "$what: Audio Setup did not open"
    fi

    kill -INT "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    pid=
    [ "$status" = 130 ] || fail "$what: the host ended with $status after SIGINT, not 130"
}

without_and_under_twm pass
finish_window_script "resize"
