#!/usr/bin/env bash
# Text as the window and its dialogs show it, on an X server without a window manager (run
# through tests/common/with_xvfb.sh): notara-host window on demo content, screenshots (xwd) of
# the places that show the text compared between runs that differ in the text alone.
#   - A slot's name from its companion text keeps its letters beyond ASCII: "Café Über" is drawn
#     with its é and Ü (unlike "Caf? ?ber", and unlike "Caf ber" where they were dropped); "Ω日",
#     which the rack's font lacks, is drawn "??", not nothing. Each letter of Windows-1252 in
#     "|é|ß|Ø|Æ|Ü|ç|Œ|" has ink between its bars, in the rack's cell and in the selected slot's
#     line, and none is drawn as the '?' of "|?|?|?|?|?|?|?|".
#   - The dialogs' own font draws ß Ø Æ æ ø Ð ð Þ þ × ÷: a folder named with them shows otherwise
#     in the missing-sample dialog than one named with '?' in their place.
#   - The missing-sample dialog and the progress window show host paths: the same folder named
#     through drive C or through a drive D mapped onto it shows alike.
#   window_text_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so> <notara-form-rects>
set -uo pipefail
host=$1
demo=$2
lib=$3
rects=$4

for tool in xdotool xwininfo xwd; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/packages-tests.txt)"; exit 1; }
done

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/x11_common.sh"
export NOTARA_GUI=x11
differ=$(dirname "$0")/../../tests/common/xwd_diff.py
run=

"$rects" 1 100 1 > "$T/player.rects" || { echo "FAIL: notara-form-rects 1 100 1"; exit 1; }
cell_rect() { # the rack cell's name of a slot (form 100): "l,t,r,b"
    awk -v c="$1" '$1 == "control" && $2 == 100 && $3 == c { print $4 "," $5 "," $6 "," $7; exit }' "$T/player.rects"
}

# Starts a host on the store <name>: window <slot options...>; sets run.
start_host() {
    local name=$1
    shift
    NOTARA_REGISTRY_USER=$T/$name/user.reg NOTARA_REGISTRY_MACHINE=$T/$name/machine.reg \
        "$host" window --lib "$lib" --collection Demo "$@" --seconds 120 > "$T/$name.log" 2> "$T/$name.err" &
    run=$!
}
stop_host() {
    [ -n "$run" ] || return
    kill -TERM "$run" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$run" 2>/dev/null
    wait "$run" 2>/dev/null
    run=
}
trap 'stop_host; cleanup' EXIT
# The pixels that differ between two screenshots within a rectangle "l,t,r,b".
unlike() {
    local n
    read -r n _ < <("$python" "$differ" "$1" "$2" --within "$3")
    echo "${n:-none}"
}
# A store <name> of demo content in <folder>, made with the drive map <map> (empty: the default).
make_store() {
    NOTARA_DRIVE_MAP=${3:-C=/} NOTARA_REGISTRY_USER=$T/$1/user.reg NOTARA_REGISTRY_MACHINE=$T/$1/machine.reg \
        "$demo" --folder "$2" --register > /dev/null
}

# ---- Slot names: slot 1 plays the Pluck (all its samples there) under each name in turn, and
# its rack cell is captured once the name is drawn.
make_store names "$T/names-content" || { echo "FAIL: demo content"; exit 1; }
cell=$(cell_rect 117)
[ -n "$cell" ] || { echo "FAIL: no rect of the rack cell 117"; exit 1; }
line=$(cell_rect 13)
[ -n "$line" ] || { echo "FAIL: no rect of the selected slot's line 13"; exit 1; }
IFS=, read -r l t r b <<< "$cell"
cell_x=$(((l + r) / 2)) cell_y=$(((t + b) / 2))
name_cell() { # <label> <name>: the player window's screenshot in $T/name-<label>.xwd
    { printf '%s\n' "$2"; tail -n +2 "$T/names-content/instruments/Demo/2.txt.orig"; } > "$T/names-content/instruments/Demo/2.txt"
    start_host names --slot 1=2
    local window
    window=$(window_handle "$T/names.log" "$run") || { fail "name \"$2\": no player window: $(tail -2 "$T/names.err" | tr '\n' ' ')"; stop_host; return 1; }
    sleep 1
    # A click on the cell selects the slot: the line below the rack shows its name as well.
    xdotool mousemove --window "$window" "$cell_x" "$cell_y" click 1
    sleep 0.5
    xwd -silent -id "$window" > "$T/name-$1.xwd"
    stop_host
}
cp "$T/names-content/instruments/Demo/2.txt" "$T/names-content/instruments/Demo/2.txt.orig"
name_cell accented "Café Über" && name_cell questioned "Caf? ?ber" && name_cell dropped "Caf ber" &&
    name_cell lacking "Ω日" && name_cell two-marks "??" && name_cell empty "" &&
    name_cell barred "|é|ß|Ø|Æ|Ü|ç|Œ|" && name_cell barred-marks "|?|?|?|?|?|?|?|"
if [ -s "$T/name-empty.xwd" ]; then
    [ "$(unlike "$T/name-accented.xwd" "$T/name-questioned.xwd" "$cell")" != 0 ] \
        || fail "\"Café Über\" is drawn as \"Caf? ?ber\""
    [ "$(unlike "$T/name-accented.xwd" "$T/name-dropped.xwd" "$cell")" != 0 ] \
        || fail "\"Café Über\" is drawn without its é and Ü"
    [ "$(unlike "$T/name-lacking.xwd" "$T/name-two-marks.xwd" "$cell")" = 0 ] \
        || fail "\"Ω日\" is not drawn as \"??\" (the rack's font lacks both)"
    [ "$(unlike "$T/name-lacking.xwd" "$T/name-empty.xwd" "$cell")" != 0 ] \
        || fail "\"Ω日\" is drawn as nothing"
fi
# The boxes between the bars of "|é|ß|Ø|Æ|Ü|ç|Œ|", drawn in white in the cell and in the line.
if [ -s "$T/name-barred-marks.xwd" ]; then
    for place in "cell:$cell" "line:$line"; do
        rect=${place#*:}
        "$python" "$differ" --glyph-boxes FFFFFF "$rect" "$T/name-barred.xwd" > "$T/boxes-${place%%:*}"
        "$python" "$differ" --glyph-boxes FFFFFF "$rect" "$T/name-barred-marks.xwd" > "$T/marks-${place%%:*}"
        [ "$(wc -l < "$T/boxes-${place%%:*}")" = 7 ] && [ "$(wc -l < "$T/marks-${place%%:*}")" = 7 ] \
            || { fail "${place%%:*}: not 7 boxes between the bars: $(cat "$T/boxes-${place%%:*}" "$T/marks-${place%%:*}" | tr '\n' ' ')"; continue; }
        i=0
        for letter in é ß Ø Æ Ü ç Œ; do
            i=$((i + 1))
            read -r ink shape < <(sed -n "${i}p" "$T/boxes-${place%%:*}")
            read -r _ mark < <(sed -n "${i}p" "$T/marks-${place%%:*}")
            [ "$ink" -gt 0 ] || fail "${place%%:*}: $letter is drawn as a blank"
            [ "$shape" != "$mark" ] || fail "${place%%:*}: $letter is drawn as '?'"
        done
    done
fi

# ---- The missing-sample dialog of a load whose sample lies elsewhere: its path field (edit 401,
# dialog units 7,23 289x12: pixels twice that) and the progress window's heading (static 302,
# 7,7 251x8).
field=14,46,592,70
heading=14,14,516,30
# <store> <label>: screenshots of both windows in $T/<label>-missing.xwd, $T/<label>-progress.xwd.
missing_dialog() {
    start_host "$1" --slot 1=1
    local missing progress
    missing=$(wait_window "Missing Sample") || { fail "$2: no missing-sample dialog: $(tail -2 "$T/$1.err" | tr '\n' ' ')"; stop_host; return 1; }
    progress=$(named Progress | head -1)
    # Both open centred on the screen: the dialog is moved off the progress window, which then
    # shows again.
    xdotool windowmove "$missing" 0 0
    sleep 1
    xwd -silent -id "$missing" > "$T/$2-missing.xwd"
    [ -n "$progress" ] && xwd -silent -id "$progress" > "$T/$2-progress.xwd"
    stop_host
}
# A folder named with the eleven letters and signs, and one with '?' in their place.
own=ßØÆæøÐðÞþ×÷
for kind in own marks; do
    folder=$T/fonts/$own
    [ "$kind" = marks ] && folder=$T/fonts/???????????
    make_store "font-$kind" "$folder" || { fail "font $kind: demo content"; continue; }
    mkdir -p "$T/font-$kind-moved"
    mv "$folder/samples/sine_60.wav" "$T/font-$kind-moved/"
    missing_dialog "font-$kind" "font-$kind"
done
if [ -s "$T/font-own-missing.xwd" ] && [ -s "$T/font-marks-missing.xwd" ]; then
    [ "$(unlike "$T/font-own-missing.xwd" "$T/font-marks-missing.xwd" "$field")" != 0 ] \
        || fail "the missing-sample dialog draws $own as '?'"
fi

# The same content through drive C (the default map) and through a drive D mapped onto its
# folder's parent: made, registered and loaded under each map in turn.
for drive in c d; do
    map=C=/
    [ "$drive" = d ] && map="C=/;D=$T/drives"
    rm -rf "$T/drives/content"
    make_store "drive-$drive" "$T/drives/content" "$map" || { fail "drive $drive: demo content"; continue; }
    grep -q "ContentDir=.*$( [ "$drive" = d ] && echo 'D:' || echo 'C:')" "$T/drive-$drive/user.reg" \
        || fail "drive $drive: the store names the content otherwise: $(grep ContentDir "$T/drive-$drive/user.reg")"
    mkdir -p "$T/drive-$drive-moved"
    mv "$T/drives/content/samples/sine_60.wav" "$T/drive-$drive-moved/"
    NOTARA_DRIVE_MAP=$map missing_dialog "drive-$drive" "drive-$drive"
done
if [ -s "$T/drive-c-missing.xwd" ] && [ -s "$T/drive-d-missing.xwd" ]; then
    [ "$(unlike "$T/drive-c-missing.xwd" "$T/drive-d-missing.xwd" "$field")" = 0 ] \
        || fail "the missing-sample dialog shows the same file otherwise through drive D than through C (no host path)"
    if [ -s "$T/drive-c-progress.xwd" ] && [ -s "$T/drive-d-progress.xwd" ]; then
        [ "$(unlike "$T/drive-c-progress.xwd" "$T/drive-d-progress.xwd" "$heading")" = 0 ] \
            || fail "the progress window shows the same patch otherwise through drive D than through C (no host path)"
    else
        fail "no progress window while the sample is missing"
    fi
fi

if [ "$failures" != 0 ]; then
    exit 1
fi
echo "text in the window and its dialogs: ok"
