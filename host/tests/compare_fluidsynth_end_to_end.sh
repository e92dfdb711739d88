#!/usr/bin/env bash
# scripts/compare-fluidsynth.sh and notara-fluid-time fail when a render fails.
# notara-fluid-time (where libfluidsynth-dev built it) on songs it cannot render (not a MIDI file,
# a header with no track) and with a WAV it cannot write: exit 1, no timing line, no WAV; on a
# 1 s song: one line and the WAV. The script, run on a copy of it in a tree of stand-in
# programs (a cmake that builds nothing, renders of 1 s), on a FluidSynth render that fails after
# its line, one of ours that fails after its "Rendered" line and renders it cannot measure: each
# exits non-zero with its message, where a run of sound renders prints its table.
# Arguments: the source folder, notara-fluid-time (empty when not built).
set -uo pipefail
source_dir=$1
fluid_time=$2

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -n "$fluid_time" ]; then
    bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1)
    [ -n "$bank" ] || { echo "FAIL: the timgm6mb-soundfont package (scripts/packages.txt) is not installed"; exit 1; }
    "$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
folder = sys.argv[1]
note(folder + "/one.mid", 69, 960)
open(folder + "/text.mid", "w").write("not a song\n")
# A header that promises a track, and none.
open(folder + "/headonly.mid", "wb").write(open(folder + "/one.mid", "rb").read()[:14])
PY
    for row in "text.mid $T/text.wav not a MIDI file" "headonly.mid $T/headonly.wav rendered nothing" \
        "one.mid $T/missing/one.wav not written"; do
        read -r song wav expected <<<"$row"
        line=$("$fluid_time" "$bank" "$T/$song" --out "$wav" 2>"$T/fluid.err")
        status=$?
        echo "notara-fluid-time $song --out $wav: exit $status, $(cat "$T/fluid.err")"
        [ $status -ne 0 ] || fail "notara-fluid-time $song --out $wav exits with 0"
        [ -z "$line" ] || fail "notara-fluid-time $song --out $wav prints its line: $line"
        [ ! -e "$wav" ] || fail "notara-fluid-time $song wrote $wav"
        grep -q "$expected" "$T/fluid.err" || fail "notara-fluid-time $song --out $wav does not say \"$expected\""
    done
    line=$("$fluid_time" "$bank" "$T/one.mid" --out "$T/one.wav")
    status=$?
    [ $status -eq 0 ] || fail "notara-fluid-time one.mid exits with $status"
    [[ "$line" =~ ^fluidsynth\ [0-9.]+\ [0-9.]+\ [0-9.]+$ ]] || fail "notara-fluid-time one.mid prints \"$line\""
    check "notara-fluid-time one.mid writes a WAV of the song" "x >= 1" "$(soxi -D "$T/one.wav" 2>/dev/null)"
else
    echo "SKIP: notara-fluid-time is not built (libfluidsynth-dev): only the script is checked"
fi

# The tree of stand-ins: the script where it lies in the source tree, its programs in
# build/default/host, and a cmake that builds nothing first on the PATH.
tree=$T/tree
bin=$tree/build/default/host
mkdir -p "$tree/scripts" "$bin" "$T/path"
cp "$source_dir/scripts/compare-fluidsynth.sh" "$source_dir/scripts/common.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$T/path/cmake"
# notara-gm-song --out FILE ...: an empty song; notara-collection: nothing.
printf '#!/bin/sh\n: > "$2"\n' > "$bin/notara-gm-song"
printf '#!/bin/sh\nexit 0\n' > "$bin/notara-collection"
# The renders write 1 s of a sine at --out (8-bit for ours in the row "unmeasurable"); the
# row "fluid-fails" fails FluidSynth's render after its line, "ours-fails" ours after its
# "Rendered" line.
cat > "$bin/notara-fluid-time" <<'SH'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do [ "$1" = --out ] && out=$2; shift; done
sox -n -r 44100 -c 2 -b 16 "$out" synth 1 sine 440 vol 0.5 || exit 1
echo "fluidsynth 1.000 0.0100 2.00"
[ "$FAKE_ROW" != fluid-fails ]
SH
cat > "$bin/notara-host" <<'SH'
#!/usr/bin/env bash
while [ $# -gt 0 ]; do [ "$1" = --out ] && out=$2; shift; done
bits=16
[ "$FAKE_ROW" = unmeasurable ] && bits=8
sox -n -r 44100 -c 2 -b "$bits" "$out" synth 1 sine 440 vol 0.5 || exit 1
echo "Mean active voices 2.00 over 44100 frames" >&2
echo "Rendered 1.00 s in 0.10 s (10.0x real time)"
[ "$FAKE_ROW" = ours-fails ] && exit 5
echo "Wrote $out (1.00 s)"
SH
chmod +x "$T/path/cmake" "$bin"/*
: > "$T/bank.sf2"

for row in "sound 0 median ratio" "fluid-fails 1 FluidSynth's render of" "ours-fails 1 our render of" \
    "unmeasurable 1 cannot be measured"; do
    read -r name code expected <<<"$row"
    FAKE_ROW=$name PATH="$T/path:$PATH" bash "$tree/scripts/compare-fluidsynth.sh" --rounds 1 --bank "$T/bank.sf2" \
        > "$T/compare.log" 2>&1
    status=$?
    echo "compare-fluidsynth.sh, $name: exit $status"
    if [ "$code" = 0 ]; then
        [ $status -eq 0 ] || { cat "$T/compare.log"; fail "compare-fluidsynth.sh, $name: exit $status, not 0"; }
    else
        [ $status -ne 0 ] || { cat "$T/compare.log"; fail "compare-fluidsynth.sh, $name: exit 0"; }
    fi
    grep -q "$expected" "$T/compare.log" || { cat "$T/compare.log"; fail "compare-fluidsynth.sh, $name: no \"$expected\""; }
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "compare-fluidsynth end to end: all checks passed"
