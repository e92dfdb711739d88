#!/usr/bin/env bash
# What notara-host says on stderr, through the library's exports: every line names the program
# (never a bare ": "), a file by its path on this machine (not the stored Windows form) with the
# system's reason, and the surprises get a word: a song without notes, a name whose extension
# says the other format, a stored audio device that is not present, NOTARA_GUI=x11 without a
# display. A plain render says nothing on stderr (no ALSA complaint, no stray dialog title).
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless

"$demo" --folder "$T/demo" --register --audio-device "MME Null Output" > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import write
# Controllers only, for a second: no note.
write(sys.argv[1] + "/nonotes.mid", [(0, b"\xb0\x07\x64"), (960, b"\xb0\x07\x50")])
write(sys.argv[1] + "/note.mid", [(0, b"\x90\x45\x64"), (480, b"\x80\x45\x40")])
PY

render() { # out, then more options; stderr to $T/err, the status in $status
    local out=$1
    shift
    "$host" render --lib "$lib" --collection Demo --slot 0=1 --tail 0.2 --midi "$T/note.mid" --out "$out" "$@" \
        > "$T/out" 2> "$T/err"
    status=$?
}
said() { grep -qF -- "$1" "$T/err"; }
every_line_named() {
    grep -v '^$' "$T/err" | grep -v '^notara-host: \|^Can not open file for writing !$\|^No such file or directory$' |
        grep -q . && fail "$1: a line does not name the program: $(cat "$T/err")"
    grep -q '\\' "$T/err" && fail "$1: a path in Windows form: $(cat "$T/err")"
    grep -q '^ALSA lib' "$T/err" && fail "$1: alsa-lib's own complaint reached stderr"
    return 0
}

# A plain freewheel render: nothing on stderr.
render "$T/plain.wav" --freewheel
[ $status -eq 0 ] && [ ! -s "$T/err" ] || fail "a plain render: exit $status, stderr: $(cat "$T/err")"

# A folder that does not exist: one line that says so, exit 2, before anything loads.
render "$T/nofolder/a.wav" --freewheel
[ $status -eq 2 ] || fail "a missing folder: exit $status, not 2"
[ "$(cat "$T/err")" = "notara-host: $T/nofolder/a.wav: the folder $T/nofolder does not exist" ] ||
    fail "a missing folder: not one line that says so: $(cat "$T/err")"
grep -q Loaded "$T/out" && fail "a missing folder: the instruments loaded first"
every_line_named "a missing folder"

# Names put first beside --out where the render once recorded (a folder, a dangling link) stop
# nothing: the recording has a folder of its own, the render says nothing on stderr, and the names
# stay as they were.
mkdir -p "$T/blocked/.a.wav.rendering"
ln -s "$T/blocked/made-through-link" "$T/blocked/.a.wav.rendering-"
render "$T/blocked/a.wav" --freewheel
[ $status -eq 0 ] && [ ! -s "$T/err" ] || fail "names put first beside --out: exit $status, stderr: $(cat "$T/err")"
[ -d "$T/blocked/.a.wav.rendering" ] && [ -L "$T/blocked/.a.wav.rendering-" ] && [ ! -e "$T/blocked/made-through-link" ] ||
    fail "names put first beside --out: changed: $(ls -A "$T/blocked")"
[ "$(ls -A "$T/blocked" | tr '\n' ' ')" = ".a.wav.rendering .a.wav.rendering- a.wav " ] ||
    fail "names put first beside --out: left: $(ls -A "$T/blocked")"

# A song without notes renders, and says it will be silent.
"$host" render --lib "$lib" --collection Demo --slot 0=1 --tail 0.2 --freewheel --midi "$T/nonotes.mid" \
    --out "$T/silent.wav" > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 0 ] && said "notara-host: $T/nonotes.mid holds no notes: the recording will be silent" ||
    fail "a song without notes: exit $status, stderr: $(cat "$T/err")"

# The format follows --aiff; a name that says the other one is pointed out.
render "$T/y.wav" --freewheel --aiff
[ $status -eq 0 ] && [ "$(head -c 4 "$T/y.wav")" = FORM ] &&
    said "notara-host: $T/y.wav: --aiff writes an AIFF file, though the name ends in .wav" ||
    fail "--aiff with a .wav name: exit $status, stderr: $(cat "$T/err")"
render "$T/z.AIFF" --freewheel
[ $status -eq 0 ] && [ "$(head -c 4 "$T/z.AIFF")" = RIFF ] &&
    said "notara-host: $T/z.AIFF: a WAV file is written, though the name ends in .aiff (--aiff writes AIFF)" ||
    fail "a WAV file named .AIFF: exit $status, stderr: $(cat "$T/err")"

# A stored device that is not present: named, with where to choose another; no dialog title.
"$demo" --folder "$T/demo" --audio-device "MME Gone Card" > /dev/null
render "$T/gone.wav"
[ $status -eq 3 ] || fail "an absent device: exit $status, not 3"
said 'notara-host: the stored audio device "MME Gone Card" is not present; choose another in the Audio Setup dialog' &&
    said "--audio-device NAME" || fail "an absent device is not named: $(cat "$T/err")"
grep -qx "Audio Setup" "$T/err" && fail "a stray \"Audio Setup\" line"
every_line_named "an absent device"
"$demo" --folder "$T/demo" --audio-device "MME Null Output" > /dev/null

# NOTARA_GUI=x11 insists: without a display the window is refused with a message.
env -u DISPLAY NOTARA_GUI=x11 "$host" window --lib "$lib" --seconds 60 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 3 ] && said "NOTARA_GUI=x11, but no X display is reachable (DISPLAY is not set)" ||
    fail "NOTARA_GUI=x11 without a display: exit $status, stderr: $(cat "$T/err")"
grep -q "^window " "$T/out" && fail "NOTARA_GUI=x11 without a display opened a window"

echo "messages end to end: $failures failures"
[ "$failures" -eq 0 ]
