#!/usr/bin/env bash
# Giga files of the later layout (version 3 and on: eight dimensions, 256 dimension regions a
# region), which this system does not read, are named so by notara-collection list and make, in
# one line naming the file, with exit 4 and nothing written; so is one cut before its first
# dimension table, by the version its "vers" says, and one whose "vers" says 2 by its tables of
# the later layout's size (version 3). A file of version 2 still imports and plays at
# its pitch, and a damaged one keeps its own message. The files are written by libgig, and gigdump
# tells their versions. A collection made from the version-2 file whose file is then replaced by
# an edition of a later version: the render names the file as notara-collection does, plays
# nothing and writes nothing, and plays again once the file is back.
# In the window, the library's box asks whether to go on without the sample, naming the version,
# where before the missing-sample dialog asked to locate it: headless (the box's line on stderr) or
# under X ("x11": the box shows, Return answers it, and the window opens).
# Arguments: notara-host, notara-collection, collection_fixtures, NotaraLib.so, notara-pitch-measure
# and the backend, headless (the default) or x11.
set -uo pipefail
host=$1
collection=$2
fixtures=$3
lib=$4
pitch=$5
backend=${6:-headless}

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless
[ "$backend" = x11 ] && source "$(dirname "${BASH_SOURCE[0]}")/x11_common.sh"
unset NOTARA_DEBUG_OUTPUT

src=$T/src
"$fixtures" "$src" > /dev/null || { echo "FAIL: collection_fixtures"; exit 1; }
# A version-2 file damaged inside its dimension table: cut there, or counting 33 dimension regions.
"$python" - "$src" <<'PY'
import struct, sys
src = sys.argv[1]
data = open(src + "/Sine v2.gig", "rb").read()
at = data.find(b"3lnk")
open(src + "/cut v2.gig", "wb").write(data[:at + 8 + 60])
count = bytearray(data)
struct.pack_into("<I", count, at + 8, 33)
open(src + "/count33 v2.gig", "wb").write(bytes(count))
# The version-3 file cut before its first dimension table (where it begins, and inside the item
# before it), and its "vers" saying 5 and 65535 (the major version is the second word of the
# chunk's body).
later = open(src + "/sine lead.gig", "rb").read()
open(src + "/cut v3.gig", "wb").write(later[:later.find(b"3lnk")])
open(src + "/cut inside v3.gig", "wb").write(later[:later.find(b"3lnk") - 3])
# Its "vers" saying 2: its dimension tables, of the later layout's size, name it version 3.
for version, name in ((2, "later tables v2.gig"), (5, "Sine v5.gig"), (65535, "Sine v65535.gig")):
    edited = bytearray(later)
    struct.pack_into("<H", edited, later.find(b"vers") + 10, version)
    open(src + "/" + name, "wb").write(bytes(edited))
PY
"$python" - "$T" <<'PY'
import sys
from smf_writer import note
note(sys.argv[1] + "/e659.mid", 76, 480)
PY

# file | its version (gigdump shows it where it reads the file whole) | refused by its version, read,
# or damaged (listed, and its import failing with the message it had before the versions were told
# apart)
damaged="import failed (8, not of the kind its name says (a plain DLS instrument, or another file))"
rows=(
    "sine lead.gig|3|refused"
    "Layers v3.gig|3|refused"
    "Sine Lead v4.gig|4|refused"
    "Sine v5.gig|5|refused"
    "Sine v65535.gig|65535|refused"
    "cut v3.gig|3|refused"
    "cut inside v3.gig|3|refused"
    "later tables v2.gig|3|refused"
    "Sine v2.gig|2|read"
    "cut v2.gig||damaged"
    "count33 v2.gig||damaged"
)
for row in "${rows[@]}"; do
    IFS='|' read -r file version kind <<< "$row"
    if [ -n "$version" ] && [[ $file != cut* && $file != later* ]] && command -v gigdump > /dev/null; then
        [[ $(gigdump "$src/$file" 2>&1) == *"Version: $version."* ]] || fail "$file: gigdump does not show version $version"
    fi
    refusal="notara-collection: $src/$file: a Giga file of version $version, which this system does not read"
    for command in list make; do
        out=$T/$command.out err=$T/$command.err
        # The read file's collection is registered for the render below.
        register=()
        [ "$kind/$command" = read/make ] && register=(--register --audio-device "MME Null Output")
        "$collection" $command "$src/$file" --folder "$T/$command-$file" --collection Giga "${register[@]}" \
            > "$out" 2> "$err"
        status=$?
        case $kind/$command in
        refused/*)
            [ $status -eq 4 ] || fail "$command $file: exit $status, not 4"
            [ "$(cat "$err")" = "$refusal" ] ||
                fail "$command $file: stderr is not the one line naming version $version: $(cat "$err")"
            [ -z "$(grep -v "^0 patches in " "$out")" ] || fail "$command $file: $(cat "$out")"
            [ ! -e "$T/$command-$file" ] || fail "$command $file left $(find "$T/$command-$file")" ;;
        */list)
            [ $status -eq 0 ] && [ "$(cat "$out")" = $'1\tGiga\tinstrument 0\tSine' ] ||
                fail "list $file: exit $status: $(cat "$out" "$err")" ;;
        read/make)
            [ $status -eq 0 ] && grep -q "^1 patches in " "$out" || fail "make $file: exit $status: $(cat "$out" "$err")" ;;
        damaged/make)
            [ $status -eq 4 ] && grep -qxF "notara-collection: 1 Sine: $damaged" "$err" ||
                fail "make $file: exit $status: $(cat "$out" "$err")" ;;
        esac
        ! grep -q "version [0-9]" "$out" || fail "$command $file: a version is named on stdout: $(cat "$out")"
        [ "$kind" = refused ] || ! grep -q "which this system does not read" "$err" ||
            fail "$command $file is called a later version: $(cat "$err")"
    done
done

# The version-2 file plays key 76 a fifth above its 440 Hz sine at root 69.
"$host" render --freewheel --lib "$lib" --midi "$T/e659.mid" --collection Giga --slot 0=1 --preroll 0.1 --tail 0.3 \
    --out "$T/v2.wav" > "$T/render.log" 2>&1 ||
    { cat "$T/render.log"; fail "the render of the version-2 instrument failed"; }
hz=$("$pitch" "$T/v2.wav" 0.1 0.4 600 2>/dev/null | awk '$1 == "window" && $3 > 0 { print $3 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }')
echo "version 2: $hz Hz, expected 659.26 Hz"
check "the version-2 instrument plays 659.26 Hz" "x > 649 && x < 669" "$hz"

# The collection's file replaced by an edition of a later version: the render names the file in
# one line as notara-collection does (not as a file without the sample, and no search for it),
# exits 4 and writes nothing; the version-2 file back, it plays again.
cp "$src/Sine v2.gig" "$T/Sine v2.kept"
for later in "sine lead.gig|3" "Sine Lead v4.gig|4" "Sine v5.gig|5" "Sine v65535.gig|65535" "cut v3.gig|3" \
    "cut inside v3.gig|3" "later tables v2.gig|3"; do
    IFS='|' read -r file version <<< "$later"
    cp "$src/$file" "$src/Sine v2.gig"
    rm -f "$T/later.wav"
    "$host" render --freewheel --lib "$lib" --midi "$T/e659.mid" --collection Giga --slot 0=1 --preroll 0.1 \
        --tail 0.3 --out "$T/later.wav" > "$T/out" 2> "$T/err"
    status=$?
    named="notara-host: slot 0, instrument 1: $src/Sine v2.gig (1 sample): a Giga file of version $version, which this system does not read"
    [ $status -eq 4 ] || fail "$file in the collection's place: exit $status, not 4: $(cat "$T/err")"
    [ ! -e "$T/later.wav" ] || fail "$file in the collection's place: a recording was written"
    [ "$(grep -cxF "$named" "$T/err")" -eq 1 ] || fail "$file in the collection's place is not named as version $version: $(cat "$T/err")"
    ! grep -qi "the file is there\|missing sample\|locate\|not of the kind" "$T/err" ||
        fail "$file in the collection's place: $(grep -i "the file is there\|missing sample\|locate\|not of the kind" "$T/err")"
done
# The window on the version-3 edition: the box names the version, no dialog asks for the file.
cp "$src/sine lead.gig" "$src/Sine v2.gig"
box="ERROR: could not load sample (a Giga file of version 3, which this system does not read)"
if [ "$backend" = x11 ]; then
    NOTARA_GUI=x11 "$host" window --lib "$lib" --collection Giga --slot 0=1 --seconds 120 > "$T/out.log" \
        2> "$T/err.log" &
    pid=$!
    # The box bears the library's title; Return takes its first button, Yes (go on without it).
    if wait_window Veltrane > /dev/null; then
        [ -z "$(named "Missing Sample")" ] || fail "the window: a missing-sample dialog beside the box"
        xdotool key Return
        window_handle "$T/out.log" "$pid" > /dev/null || fail "the window did not open after the box: $(cat "$T/err.log")"
    else
        fail "the window: no box about the version-3 file: $(named "Missing Sample" | sed 's/^/a missing-sample dialog /')"
    fi
    [ -z "$(named "Missing Sample")" ] || fail "the window: a missing-sample dialog asks for the version-3 file"
    kill -INT "$pid" 2> /dev/null
    wait "$pid"
    pid=
else
    "$host" window --lib "$lib" --collection Giga --slot 0=1 --seconds 5 > "$T/out.log" 2> "$T/err.log"
    status=$?
    [ $status -eq 0 ] || fail "the window on the version-3 file: exit $status: $(cat "$T/err.log")"
    grep -qxF "Veltrane: $box" "$T/err.log" && grep -qxF "Sine v2.gig" "$T/err.log" ||
        fail "the window's box does not name the file as version 3: $(cat "$T/err.log")"
    ! grep -qi "missing sample\|locate\|the file is there" "$T/err.log" ||
        fail "the window asks for the version-3 file: $(cat "$T/err.log")"
fi
cp "$T/Sine v2.kept" "$src/Sine v2.gig"
"$host" render --freewheel --lib "$lib" --midi "$T/e659.mid" --collection Giga --slot 0=1 --preroll 0.1 --tail 0.3 \
    --out "$T/back.wav" > "$T/render.log" 2>&1 ||
    { cat "$T/render.log"; fail "the render with the version-2 file back failed"; }
hz=$("$pitch" "$T/back.wav" 0.1 0.4 600 2>/dev/null | awk '$1 == "window" && $3 > 0 { print $3 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }')
check "the version-2 file back plays 659.26 Hz" "x > 649 && x < 669" "$hz"

[ $failures -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
