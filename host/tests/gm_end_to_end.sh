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
[ -n "$bank" ] || { echo "FAIL: the timgm6mb-soundfont package (scripts/packages-gm.txt) is not installed"; exit 1; }

# The tool's default collection ("GM") is the one render --gm plays without --collection.
"$collection" make "$bank" --folder "$T" --register --audio-device "MME Null Output" \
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
# Into a pipe the song goes as it comes, and a reader that goes ends the writer at once (SIGPIPE).
timeout 20 "$gmsong" --out /dev/stdout --seconds 3600 | head -c 100 > "$T/head.mid"
status=${PIPESTATUS[0]}
[ "$status" -eq 141 ] && [ "$(wc -c < "$T/head.mid")" -eq 100 ] ||
    fail "notara-gm-song into a pipe whose reader went ended with $status, not SIGPIPE (141)"

for round in 1 2; do
    # The second round also asks for the library's debug output, which ends a recording with its
    # mean voice count, and names no collection: --gm's own is "GM", the same song in the same
    # samples.
    debug=$([ $round -eq 2 ] && echo 1 || echo 0)
    named=$([ $round -eq 1 ] && echo "--collection GM")
    log=$(NOTARA_DEBUG_OUTPUT=$debug "$host" render --gm --freewheel --lib "$lib" --midi "$T/song.mid" $named \
          --preroll 0.2 --tail 1 --out "$T/free$round.wav" 2>&1)
    status=$?
    echo "$log"
    [ $status -eq 0 ] || fail "the freewheel render $round exited with $status"
    grep -Eq "^Rendered [0-9.]+ s in [0-9.]+ s \([0-9.]+× real time\)$" <<<"$log" ||
        fail "the freewheel render $round prints no \"Rendered\" line"
    # The song plays five programs (piano, guitar, violin, flute, drums): one slot each.
    grep -Eq "^Loaded 5 instruments in [0-9.]+ s$" <<<"$log" ||
        fail "the freewheel render $round prints no \"Loaded 5 instruments\" line"
done
cmp -s "$T/free1.wav" "$T/free2.wav" || fail "two freewheel renders of one song differ"
# Five parts of a note or a chord at a time, with release tails: between 4 and 40 voices on average.
voices=$(echo "$log" | grep -Eo "Mean active voices [0-9.]+ over [0-9]+ frames" | awk '{ print $4 }')
awk -v v="${voices:-0}" 'BEGIN { exit !(v >= 4 && v <= 40) }' || fail "the mean voice count is \"$voices\""

# The dense song plays all 16 channels, the piano (channel 1) with its sustain pedal.
"$gmsong" --seconds 4 --out "$T/dense.mid" --dense || fail "notara-gm-song --dense"
"$python" - "$T/dense.mid" <<'PY' || fail "the dense song does not play 16 channels with a pedalled piano"
import sys
data = open(sys.argv[1], "rb").read()
channels, pedal, at = set(), False, 14
while at + 8 <= len(data):
    length = int.from_bytes(data[at + 4:at + 8], "big")
    track, at, i, status = data[at + 8:at + 8 + length], at + 8 + length, 0, 0
    while i < len(track):
        while track[i] & 0x80:  # delta time
            i += 1
        i += 1
        if track[i] == 0xFF:
            i += 2
            n = 0
            while True:
                n = (n << 7) | (track[i] & 0x7F)
                i += 1
                if not track[i - 1] & 0x80:
                    break
            i += n
            continue
        if track[i] & 0x80:
            status = track[i]
            i += 1
        if status >> 4 == 0x9 and track[i + 1] > 0:
            channels.add(status & 0x0F)
        if status == 0xB0 and track[i] == 64 and track[i + 1] == 127:
            pedal = True
        i += 1 if status >> 4 in (0xC, 0xD) else 2
sys.exit(0 if len(channels) == 16 and pedal else 1)
PY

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

# Clipping is counted at the stop: the dense song at the default level says nothing; 24 dB above it
# the line gives the number of samples at full scale that the file holds.
clipped() { # WAV: the 16-bit samples at 32766 in magnitude or beyond
    "$python" - "$1" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
print(sum(1 for x in array.array("h", w.readframes(w.getnframes())) if abs(x) >= 32766))
PY
}
for gain in 0 24; do
    "$host" render --gm --freewheel --gain $gain --lib "$lib" --midi "$T/dense.mid" --collection GM --tail 0.5 \
        --out "$T/gain$gain.wav" > /dev/null 2> "$T/gain$gain.err" || fail "the render at --gain $gain failed"
    said=$(sed -n "s|^notara-host: \([0-9]*\) samples of $T/gain$gain.wav are clipped at full scale.*|\1|p" "$T/gain$gain.err")
    counted=$(clipped "$T/gain$gain.wav")
    echo "--gain $gain: $counted samples at full scale, the host says \"${said:-nothing}\""
    if [ "$counted" -eq 0 ]; then
        [ -z "$said" ] && [ ! -s "$T/gain$gain.err" ] || fail "--gain $gain: a word on clipping without it: $(cat "$T/gain$gain.err")"
    else
        [ "$said" = "$counted" ] || fail "--gain $gain: the host says \"$said\" clipped samples, the file holds $counted"
    fi
done
[ "$(clipped "$T/gain24.wav")" -gt 0 ] || fail "--gain 24 clips nothing: the check proves nothing"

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
