#!/usr/bin/env bash
# Giga files of the later layout (version 3 and on: eight dimensions, 256 dimension regions a
# region), which this system does not read, are named so by notara-collection list and make, in
# one line naming the file, with exit 4 and nothing written; a file of version 2 still imports and
# plays at its pitch, and a damaged one keeps its own message. The files are written by libgig,
# and gigdump tells their versions.
# Arguments: notara-host, notara-collection, collection_fixtures, NotaraLib.so, notara-pitch-measure.
set -uo pipefail
host=$1
collection=$2
fixtures=$3
lib=$4
pitch=$5

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless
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
PY
"$python" - "$T" <<'PY'
import sys
from smf_writer import note
note(sys.argv[1] + "/e659.mid", 76, 480)
PY

# file | the version gigdump shows | refused by its version, read, or damaged (listed, and its import
# failing with the message it had before the versions were told apart)
damaged="import failed (8, not of the kind its name says (a plain DLS instrument, or another file))"
rows=(
    "sine lead.gig|3|refused"
    "Layers v3.gig|3|refused"
    "Sine Lead v4.gig|4|refused"
    "Sine v2.gig|2|read"
    "cut v2.gig||damaged"
    "count33 v2.gig||damaged"
)
for row in "${rows[@]}"; do
    IFS='|' read -r file version kind <<< "$row"
    if [ -n "$version" ] && command -v gigdump > /dev/null; then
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

[ $failures -eq 0 ] && echo "PASS" || { echo "$failures failure(s)"; exit 1; }
