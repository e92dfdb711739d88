#!/usr/bin/env bash
# The General MIDI road: the TimGM6mb bank becomes a collection of patches, a General MIDI song
# renders through it on the render clock (twice, to the same samples) and once in real time.
# Arguments: notara-host, notara-collection, notara-gm-song, NotaraLib.so.
set -uo pipefail
host=$1
collection=$2
gmsong=$3
lib=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1)
[ -n "$bank" ] || { echo "FAIL: the timgm6mb-soundfont package (scripts/packages.txt) is not installed"; exit 1; }

"$collection" make "$bank" --folder "$T" --collection GM --register --audio-device "MME Null Output" \
    > "$T/make.log" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$T/make.log"; fail "notara-collection make exited with $status"; }
patches=$(ls "$T"/instruments/GM/*.vpi 2>/dev/null | wc -l)
texts=$(ls "$T"/instruments/GM/*.txt 2>/dev/null | wc -l)
[ "$patches" -eq 136 ] && [ "$texts" -eq 136 ] || fail "$patches patches and $texts texts, not 136 of each"
grep -q "^136 patches in " "$T/make.log" || fail "the tool does not report 136 patches"
[ "$(head -n 1 "$T/instruments/GM/1.txt")" = "$("$collection" list "$bank" | awk -F '\t' '$1 == 1 { print $4 }')" ] ||
    fail "1.txt does not start with the name of preset 1"

"$gmsong" --out "$T/song.mid" --seconds 8 || { echo "FAIL: notara-gm-song"; exit 1; }

for round in 1 2; do
    log=$("$host" render --gm --freewheel --lib "$lib" --midi "$T/song.mid" --collection GM --preroll 0.2 --tail 1 \
          --out "$T/free$round.wav" 2>&1)
    status=$?
    echo "$log"
    [ $status -eq 0 ] || fail "the freewheel render $round exited with $status"
    echo "$log" | grep -Eq "^Rendered [0-9.]+ s in [0-9.]+ s \([0-9.]+× real time\)$" ||
        fail "the freewheel render $round prints no \"Rendered\" line"
    # The song plays five programs (piano, guitar, violin, flute, drums): one slot each.
    echo "$log" | grep -Eq "^Loaded 5 instruments in [0-9.]+ s$" ||
        fail "the freewheel render $round prints no \"Loaded 5 instruments\" line"
done
cmp -s "$T/free1.wav" "$T/free2.wav" || fail "two freewheel renders of one song differ"

# The song sounds in every quarter second of its 8 s (a hi-hat every eighth note at least), from
# its first sounding frame on; the file holds the lead-in, the song (its last note ends at
# 7.875 s) and the tail of 1 s, and no more than a driver buffer beyond.
onset=$("$python" - "$T/free1.wav" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
data = array.array("h", w.readframes(w.getnframes()))
left = data[0::2]
print(next((i for i, x in enumerate(left) if abs(x) > 327), -1) / w.getframerate())
PY
)
length=$(soxi -D "$T/free1.wav")
awk -v o="$onset" -v l="$length" 'BEGIN { exit !(o >= 0.2 && o < 0.6 && l >= o + 8.8 && l < o + 9.4) }' ||
    fail "the song starts at $onset s of $length s"
silent=0
for i in $(seq 0 31); do
    rms=$(sox "$T/free1.wav" -n trim "$(awk -v o="$onset" -v i="$i" 'BEGIN { print o + i * 0.25 }')" 0.25 stat 2>&1 |
          awk '/RMS +amplitude/ { print $3 }')
    awk -v r="$rms" 'BEGIN { exit !(r > 0.003) }' || { silent=$((silent + 1)); echo "window $i: RMS $rms"; }
done
[ $silent -eq 0 ] || fail "$silent of 32 quarter-second windows of the song are silent"

# One kick drum (channel 10, key 36, an eighth note): the bank's kick zone does not loop, so the
# hit is over with its sample (under 0.2 s in this bank) and the voice ends; it never repeats
# the sample until its 3 s envelope runs out.
"$python" - "$T/kick.mid" <<'PY'
import sys
from smf_writer import note
note(sys.argv[1], 36, 240, channel=9)
PY
"$host" render --gm --freewheel --lib "$lib" --midi "$T/kick.mid" --collection GM --preroll 0.2 --tail 2 \
    --out "$T/kick.wav" > /dev/null 2>&1 || fail "the kick render failed"
sounding=$("$python" - "$T/kick.wav" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
left = [abs(x) for x in array.array("h", w.readframes(w.getnframes()))[0::2]]
peak = max(left)
loud = [i for i, x in enumerate(left) if x > peak / 1000] if peak > 0 else []
print("%.3f" % ((loud[-1] - loud[0]) / w.getframerate()) if loud else "silent")
PY
)
echo "kick: above -60 dB of its peak for $sounding s"
awk -v s="$sounding" 'BEGIN { exit !(s + 0 > 0.02 && s + 0 < 0.5) }' ||
    fail "the kick sounds for $sounding s, not once for the length of its sample"

# In real time: it renders and records.
"$gmsong" --out "$T/short.mid" --seconds 2 || fail "notara-gm-song --seconds 2"
"$host" render --gm --lib "$lib" --midi "$T/short.mid" --collection GM --preroll 0.2 --tail 0.5 \
    --out "$T/real.wav" > /dev/null 2>&1 || fail "the real-time render failed"
[ -s "$T/real.wav" ] || fail "the real-time render wrote nothing"

if [ $failures -ne 0 ]; then
    echo "gm end to end: $failures failure(s)"
    exit 1
fi
echo "gm end to end: all checks passed"
