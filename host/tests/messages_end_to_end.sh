#!/usr/bin/env bash
# What notara-host says on stderr, through the library's exports: every line names the program
# (never a bare ": "), a file by its path on this machine (not the stored Windows form) with the
# system's reason, and the surprises get a word: a song without notes, a name whose extension
# says the other format, a stored audio device that is not present, NOTARA_GUI=x11 without a
# display. A plain render says nothing on stderr (no ALSA complaint, no stray dialog title); the
# debug output, when asked for, comes in whole lines.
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

# A name that says a format the render does not write is pointed out the same way; a name without
# an extension, or one of the format written, is not.
# name | --aiff | what is said ("" nothing) | the file begins with
extension_cases=(
    "m.mp3|no|a WAV file is written, though the name ends in .mp3 (the render writes WAV, or AIFF with --aiff)|RIFF"
    "m.FLAC|yes|--aiff writes an AIFF file, though the name ends in .flac|FORM"
    "m.Wav|no||RIFF"
    "m.aif|yes||FORM"
    "m|no||RIFF"
)
for row in "${extension_cases[@]}"; do
    IFS='|' read -r name aiff says magic <<< "$row"
    more=()
    [ "$aiff" = no ] || more=(--aiff)
    render "$T/$name" --freewheel "${more[@]}"
    if [ -n "$says" ]; then
        [ $status -eq 0 ] && [ "$(cat "$T/err")" = "notara-host: $T/$name: $says" ] || fail "$name: exit $status, stderr: $(cat "$T/err")"
    else
        [ $status -eq 0 ] && [ ! -s "$T/err" ] || fail "$name: exit $status, stderr: $(cat "$T/err")"
    fi
    [ "$(head -c 4 "$T/$name")" = "$magic" ] || fail "$name: the file does not begin with $magic"
done

# Without a registered content folder the library says so in its own words, and the host names
# the folder it looked in (the default one) and how to register another; with one registered that
# lacks the collection, the same line names that folder.
mkdir -p "$T/fresh"
NOTARA_REGISTRY_USER=$T/fresh/user.reg NOTARA_REGISTRY_MACHINE=$T/fresh/machine.reg XDG_DATA_HOME=$T/fresh/data \
    render "$T/unregistered.wav" --freewheel
content=$T/fresh/data/NotaraLib/Content
[ $status -eq 4 ] && said "notara-host: Key InstallDir not found in Registry/Preferences" &&
    said "notara-host: slot 0, instrument 1: the patch is missing or unreadable: $content/instruments/Demo/1.vpi" &&
    said "notara-host: there is no collection Demo in the content folder $content; the folder a collection lies in becomes the content folder with notara-collection make ... --register (or notara-demo-content --register)" ||
    fail "no content folder registered: exit $status, stderr: $(cat "$T/err")"
"$host" render --lib "$lib" --collection Nowhere --slot 0=1 --tail 0.2 --midi "$T/note.mid" --out "$T/nowhere.wav" \
    --freewheel > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && said "notara-host: there is no collection Nowhere in the content folder $T/demo; the folder a collection lies in becomes the content folder with notara-collection make ... --register (or notara-demo-content --register)" ||
    fail "a collection that is not there: exit $status, stderr: $(cat "$T/err")"
# A malformed drive map (here a folder where entries belong) is named and passed over (C keeps its
# default, and the render runs); a well-formed one that unmaps nothing it needs says nothing.
NOTARA_DRIVE_MAP=/nonexistent render "$T/unmapped.wav" --freewheel
[ $status -eq 0 ] && said "notara-host: NOTARA_DRIVE_MAP=\"/nonexistent\" holds \"/nonexistent\", which is no drive (a letter, '=' and a folder, as in C=/;D=/media/cdrom): it is passed over" ||
    fail "a malformed drive map: exit $status, stderr: $(cat "$T/err")"
NOTARA_DRIVE_MAP="C=/;" render "$T/mapped.wav" --freewheel
[ $status -eq 0 ] && ! grep -q NOTARA_DRIVE_MAP "$T/err" || fail "a well-formed drive map: exit $status, stderr: $(cat "$T/err")"
# A map that puts C elsewhere moves only what is stored through drive C: a collection made and
# registered under it (its folder below C's) is found, and the --midi and --out given, host paths
# outside C's folder, are read and written where they are named; a map that names only D keeps C
# at the root. Each in a store of its own.
mkdir -p "$T/drive-c" "$T/takes"
for map in "C=$T/drive-c" "C=$T/drive-c;D=/nonexistent" "D=/nonexistent"; do
    rm -rf "$T/drive-c/content" "$T/takes"/*
    store=$T/map-store
    rm -rf "$store"
    NOTARA_DRIVE_MAP=$map NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$demo" --folder "$T/drive-c/content" --register --audio-device "MME Null Output" > "$T/out" 2> "$T/err" ||
        { fail "$map: demo content: $(cat "$T/err")"; continue; }
    # Stored through C: at C's root where C is moved, else with its whole path.
    stored="ContentDir=C:%5C.*drive-c%5Ccontent%5C"
    [ "${map#C=}" != "$map" ] && stored="ContentDir=C:%5Ccontent%5C"
    grep -q "$stored" "$store/user.reg" || fail "$map: the store names the content otherwise: $(grep ContentDir "$store/user.reg")"
    NOTARA_DRIVE_MAP=$map NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        render "$T/takes/moved.wav" --freewheel
    [ $status -eq 0 ] && [ -s "$T/takes/moved.wav" ] && ! grep -q NOTARA_DRIVE_MAP "$T/err" ||
        fail "$map: exit $status, --out $(ls "$T/takes"), stderr: $(cat "$T/err")"
    [ ! -e "$T/drive-c$T" ] || fail "$map: something was made under C's folder: $(find "$T/drive-c$T" | head -3)"
    check "$map: the take lasts the note and its tail" "x >= 0.6 && x <= 1.2" "$(soxi -D "$T/takes/moved.wav" 2>/dev/null)"
done
# An instrument missing from a collection that is there gets no such line.
render "$T/missing.wav" --freewheel --slot 0=77
[ $status -eq 4 ] && ! grep -q "there is no collection" "$T/err" || fail "an instrument missing from Demo: exit $status, stderr: $(cat "$T/err")"

# The library's debug output (NOTARA_DEBUG_OUTPUT=1) comes in whole lines: the recording's voice
# count starts a line of its own whatever came before it, as the line that says a machine has no
# MIDI sequencer (a render in real time looks for one; a freewheel render opens none).
NOTARA_DEBUG_OUTPUT=1 render "$T/debug.wav"
[ $status -eq 0 ] || fail "a render with the debug output: exit $status, stderr: $(cat "$T/err")"
grep -q "^Mean active voices [0-9.]* over [0-9]* frames$" "$T/err" ||
    fail "the recording's voice count is not a debug line of its own: $(cat "$T/err")"
[ -e /dev/snd/seq ] || grep -qx "no ALSA sequencer: no ALSA MIDI devices" "$T/err" ||
    fail "no whole debug line saying that there is no MIDI sequencer: $(cat "$T/err")"
NOTARA_DEBUG_OUTPUT=1 render "$T/debug.wav" --freewheel
[ $status -eq 0 ] || fail "a freewheel render with the debug output: exit $status, stderr: $(cat "$T/err")"
grep -q "^Mean active voices [0-9.]* over [0-9]* frames$" "$T/err" ||
    fail "the freewheel recording's voice count is not a debug line of its own: $(cat "$T/err")"
grep -q "sequencer" "$T/err" && fail "a freewheel render looked for a MIDI sequencer: $(cat "$T/err")"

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
