#!/usr/bin/env bash
# The whole road through the library's exports: demo content, a two-note song rendered by
# notara-host to a WAV file (and once as AIFF), which libsndfile and sox then measure. The renders
# in real time check the song's clock, its first note and what the library reports; what is heard
# is measured on renders of the render clock (--freewheel), which hold the same samples on any
# machine.
# Arguments: notara-host, notara-demo-content, NotaraLib.so, and optionally the audio device the
# library plays through (default "MME Null Output") and its sample rate (default 44100).
set -uo pipefail
host=$1
demo=$2
lib=$3
device=${4:-MME Null Output}
rate=${5:-44100}

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$demo" --folder "$T" --register --audio-device "$device" || { echo "FAIL: demo content"; exit 1; }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import struct, sys
from smf_writer import write
folder = sys.argv[1]
# "QK Latency" = 50 as a dword of the player's key; the hive text takes a later key line as the
# same key and the last value of a name wins.
with open(folder + "/store/user.reg", "a") as hive:
    hive.write("[Software\\Veltrane\\NotaraLib]\ndword QK Latency=%s\n" % struct.pack("<I", 50).hex())

# 960 ticks a second, channel 0: A4 (69) from 0 to 1.0 s, A3 (57) from 1.5 to 2.5 s.
def song(name, events):
    write(folder + "/" + name, events)
song("a.mid", [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40"), (1440, b"\x90\x39\x64"), (2400, b"\x80\x39\x40")])
# One A4 from 0 to 1.0 s: its release must ring out after the song's end.
song("release.mid", [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40")])
# One short A4 from 0 to 0.3 s.
song("short.mid", [(0, b"\x90\x45\x64"), (288, b"\x80\x45\x40")])
PY

# Measures a recording against its song's start, the first frame above 1 % of full scale.
# Arguments: the WAV, then "onset", "rms FROM TO" or "peak FROM" with seconds from that start (rms
# and peak in full scale); prints one value per request.
measure() {
    "$python" - "$@" <<'PY'
import array, math, sys, wave
w = wave.open(sys.argv[1], "rb")
assert w.getsampwidth() == 2 and w.getnchannels() == 2
rate = w.getframerate()
data = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    data.byteswap()
left = data[0::2]
onset = next((i for i, x in enumerate(left) if abs(x) > 327), None)
args = sys.argv[2:]
while args:
    what = args.pop(0)
    if onset is None:
        print("none")
        args = args[2:] if what == "rms" else args[1:] if what == "peak" else args
        continue
    if what == "onset":
        print("%.4f" % (onset / rate))
    elif what == "rms":
        a, b = onset + int(float(args.pop(0)) * rate), onset + int(float(args.pop(0)) * rate)
        part = left[a:b]
        print("%.6f" % (math.sqrt(sum(x * x for x in part) / max(len(part), 1)) / 32768))
    elif what == "peak":
        part = left[onset + int(float(args.pop(0)) * rate):]
        print("%.6f" % (max((abs(x) for x in part), default=0) / 32768))
PY
}

# The value after a label of sox's stat report, for the file $out.
stat() {
    sox "$out" -n "$@" stat 2>&1 | awk -F: -v label="$STAT_LABEL" '$1 ~ label { gsub(/ /, "", $2); print $2 }'
}
# One audio period of the device (the "QK Latency" above) and a little for the onset's threshold.
period=0.05
slack=0.01
# In real time the song's first event lands within a period of the preroll either way on the null
# output; the other drivers fill a buffer ahead when the audio starts, so there it may be two.
first_late=$period
[ "$device" = "MME Null Output" ] || first_late=$(awk -v p="$period" 'BEGIN { print 2 * p }')

# Real time, through the device: the song's clock, its first note and the report. The file holds
# the preroll (0.2 s), the song (2.5 s) and the tail (1 s); a device that fell behind real time
# leaves out what the library reports missing, and nothing else is missing.
out=$T/out.wav
log=$("$host" render --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 --preroll 0.2 --tail 1 \
      --out "$out" 2>&1)
status=$?
echo "$log"
if [ $status -ne 0 ]; then
    echo "FAIL: notara-host render exited with $status"
    exit 1
fi
last=$(echo "$log" | tail -n 1)
[[ "$last" == "Wrote $out ("*" s)" ]] || fail "the last line is not \"Wrote $out (<seconds> s)\""

info=$(sndfile-info "$out")
grep -Eq '^Channels +: 2$' <<<"$info" || fail "not 2 channels"
grep -Eq "^Sample Rate +: $rate\$" <<<"$info" || fail "not $rate Hz"
# SF_FORMAT_WAV | SF_FORMAT_PCM_16
grep -Eq '^Format +: 0x00010002$' <<<"$info" || fail "not 16-bit PCM WAV"

missing=$(reported_missing "$log")
check "the library reports at most 1 s missing" "x <= 1.0" "$missing"
# NOTARA_E2E_MIN_DURATION lowers the floor for a device that skips cycles without a report.
floor=${NOTARA_E2E_MIN_DURATION:-$(awk -v m="$missing" -v p="$first_late" 'BEGIN { print 3.7 - m - p }')}
duration=$(soxi -D "$out")
check "duration from $floor to 3.7 s and a period ($missing s reported missing)" \
    "x >= $floor && x <= 3.7 + $first_late + $slack" "$duration"
# What may be missing before the first note as well.
allowance=$(awk -v f="$floor" 'BEGIN { print 3.7 - f }')
onset=$(measure "$out" onset)
check "the first note at the preroll (0.2 s) within an audio period ($missing s reported missing)" \
    "x >= 0.2 - $allowance - $slack && x <= 0.2 + $first_late + $slack" "$onset"
STAT_LABEL="Maximum amplitude"
check "maximum amplitude at least 0.05" "x >= 0.05" "$(stat)"

# A render held still in its song (SIGSTOP, then SIGCONT), as a busy machine may hold it: the
# device falls behind real time, and the take's clock waits for it, wherever in the song the hold
# falls: the take holds the song whole (its 3.7 s within a period of the device and the slack of
# the measure), or what it lacks is reported missing. It may be longer: an event of the song that
# fell due during the hold is sent when the host runs again, and the tail ends when the host gets
# there. The take and what is reported missing are then at most the recording's span, which the
# script bounds by the time from before the recording's audio began to the host's end. On the null
# outputs the hold is 0.6 s; a JACK server goes on without a client it finds stopped, and is held
# 1 s, past its client timeout (0.5 s); a hold at 3.2 s lasts past the song's end.
holds=
hold_for=0.6
[[ "$device" == *"Null Output" ]] && holds="0.4 0.9 1.6"
if [ "$device" = "JACK" ]; then
    holds="0.4 0.9 1.6 3.2"
    hold_for=1.0
fi
for hold in $holds; do
    take=$T/held.wav
    rm -f "$take"
    "$host" render --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 --preroll 0.2 --tail 1 \
        --out "$take" > "$T/held.log" 2>&1 &
    child=$!
    # The song's clock starts once audio reaches the recording: not before the last look that
    # found no file, or the file as it was made, without audio.
    bare=$(date +%s.%N)
    made=
    for _ in $(seq 400); do
        looked=$(date +%s.%N)
        size=$(find "$T" -path '*/.held.wav.rendering-*/.held.wav.rendering' -printf '%s\n' | head -n 1)
        [ -n "$size" ] && [ -z "$made" ] && made=$size
        { [ -z "$size" ] || [ "$size" = "$made" ]; } && bare=$looked
        [ -n "$size" ] && [ "$size" -gt 8192 ] && break
        sleep 0.025
    done
    sleep "$hold"
    kill -STOP "$child"
    sleep "$hold_for"
    kill -CONT "$child"
    wait "$child"
    status=$?
    ended=$(date +%s.%N)
    heldlog=$(cat "$T/held.log")
    echo "$heldlog"
    [ $status -eq 0 ] || { fail "the render held at $hold s exited with $status"; continue; }
    heldmissing=$(reported_missing "$heldlog")
    duration=$(soxi -D "$take")
    # The recording's span is at most the time from before its audio began to the host's end.
    most=$(awk -v a="$bare" -v b="$ended" 'BEGIN { print b - a }')
    check "held at $hold s: the take and the $heldmissing s reported missing hold the song's 3.7 s and at most the $most s the script saw it last, within a period" \
        "x + $heldmissing >= 3.7 - $first_late - $slack && x + $heldmissing <= $most + $first_late + $slack" "$duration"
    check "held at $hold s: the note at the preroll (0.2 s) within an audio period" \
        "x >= 0.2 - $slack && x <= 0.2 + $first_late + $slack" "$(measure "$take" onset)"
done

# With no preroll the first note is never lost and starts the file: the host starts the song once
# the library's audio runs and cuts what came before, so every one of 20 renders holds the note
# (0.3 s of it above 1 % of full scale) from its first audio period on.
lost=0
for round in $(seq 1 20); do
    take=$T/short$round.wav
    takelog=$("$host" render --lib "$lib" --midi "$T/short.mid" --collection Demo --slot 0=1 --preroll 0 --tail 0.1 \
        --out "$take" 2>&1) || { fail "short render $round failed"; continue; }
    read -r onset rms peak < <(measure "$take" onset rms 0.02 0.28 peak 0 | tr '\n' ' ')
    takemissing=$(reported_missing "$takelog")
    awk -v o="$onset" -v r="$rms" -v p="$peak" -v m="$takemissing" -v late="$first_late" -v s="$slack" \
        'BEGIN { exit !(r != "none" && r >= 0.02 && p >= 0.05 && (o <= late + s + m)) }' || {
        echo "render $round: onset $onset s, RMS $rms, peak $peak, $takemissing s reported missing"
        lost=$((lost + 1))
    }
done
[ $lost -eq 0 ] || fail "$lost of 20 renders with --preroll 0 lost the note or started it late"

# What is heard: on the render clock (the null outputs only) every render holds the same samples
# on any machine, so the pitches, the levels and the release tail are measured there; another
# device is measured on its real-time render above.
content=$out
if [[ "$device" == *"Null Output" ]]; then
    for round in 1 2; do
        take=$T/free$round.wav
        log=$("$host" render --freewheel --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 \
              --preroll 0.2 --tail 1 --out "$take" 2>&1)
        status=$?
        echo "$log"
        [ $status -eq 0 ] || { fail "the freewheel render $round exited with $status"; continue; }
        grep -Eq "^Rendered [0-9.]+ s in [0-9.]+ s \([0-9.]+× real time\)$" <<<"$log" ||
            fail "the freewheel render $round prints no \"Rendered\" line"
    done
    # The song starts at the same rendered frame and every event lands on the same frame, so two
    # renders hold the same samples.
    if [ -s "$T/free1.wav" ] && [ -s "$T/free2.wav" ]; then
        cmp -s "$T/free1.wav" "$T/free2.wav" || fail "two freewheel renders of one song differ"
    fi
    content=$T/free1.wav
    if [ -s "$content" ]; then
        check "freewheel: duration 3.7 s within an audio period" "x >= 3.7 - $period && x <= 3.7 + $period" \
            "$(soxi -D "$content")"
        check "freewheel: the first note at the preroll (0.2 s) within an audio period" \
            "x >= 0.2 - $slack && x <= 0.2 + $period + $slack" "$(measure "$content" onset)"
        out=$content
        STAT_LABEL="Maximum amplitude"
        check "freewheel: silence in the first 0.1 s" "x < 0.001" "$(stat trim 0 0.1)"
    fi
fi
if [ -s "$content" ]; then
    out=$content
    onset=$(measure "$out" onset)
    STAT_LABEL="Maximum amplitude"
    check "maximum amplitude at least 0.05" "x >= 0.05" "$(stat)"
    STAT_LABEL="Rough +frequency"
    check "440 Hz within 2 % from 0.3 s into the song" "x >= 431.2 && x <= 448.8" \
        "$(stat trim "$(awk -v o="$onset" 'BEGIN { print o + 0.3 }')" 0.5 remix 1)"
    check "220 Hz within 2 % from 1.8 s into the song" "x >= 215.6 && x <= 224.4" \
        "$(stat trim "$(awk -v o="$onset" 'BEGIN { print o + 1.8 }')" 0.5 remix 1)"
fi
# Another null output renders on the render clock as the MME one does: its blocks differ in length,
# so its take may be a block longer or shorter (3.7 s within a period is checked above), but the
# first note comes within a period of MME's and the notes hold MME's levels.
if [[ "$device" == *"Null Output" && "$device" != "MME Null Output" && -s "$content" ]]; then
    mme=$T/mme
    mme_store=("NOTARA_REGISTRY_USER=$mme/store/user.reg" "NOTARA_REGISTRY_MACHINE=$mme/store/machine.reg")
    mkdir -p "$mme"
    if env "${mme_store[@]}" "$demo" --folder "$mme" --register --audio-device "MME Null Output" > /dev/null &&
        printf '[Software\\Veltrane\\NotaraLib]\ndword QK Latency=%s\n' 32000000 >> "$mme/store/user.reg" &&
        env "${mme_store[@]}" "$host" render --freewheel --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 \
            --preroll 0.2 --tail 1 --out "$mme/free.wav" > /dev/null 2>&1; then
        read -r a440 a220 < <(measure "$content" rms 0.3 0.8 rms 1.8 2.3 | tr '\n' ' ')
        read -r m440 m220 < <(measure "$mme/free.wav" rms 0.3 0.8 rms 1.8 2.3 | tr '\n' ' ')
        echo "against MME: duration $(soxi -D "$content") and $(soxi -D "$mme/free.wav") s, onset $(measure "$content" onset) and $(measure "$mme/free.wav" onset) s, RMS $a440/$a220 and $m440/$m220"
        check "freewheel against MME: the first note within a period of MME's" "x <= $period + $slack" \
            "$(awk -v a="$(measure "$content" onset)" -v b="$(measure "$mme/free.wav" onset)" 'BEGIN { d = a - b; print d < 0 ? -d : d }')"
        check "freewheel against MME: A4 at MME's level within 0.1 dB" "x <= 0.1" \
            "$(awk -v a="$a440" -v b="$m440" 'BEGIN { d = 20 * log(a / b) / log(10); print d < 0 ? -d : d }')"
        check "freewheel against MME: A3 at MME's level within 0.1 dB" "x <= 0.1" \
            "$(awk -v a="$a220" -v b="$m220" 'BEGIN { d = 20 * log(a / b) / log(10); print d < 0 ? -d : d }')"
    else
        fail "the song does not render on MME Null Output for the comparison"
    fi
fi
render_flags=()
[[ "$device" == *"Null Output" ]] && render_flags=(--freewheel)

# The same song recorded as AIFF: sox and libsndfile read it and it is not silent.
aiff=$T/out.aif
log=$("$host" render "${render_flags[@]}" --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 \
      --preroll 0.2 --tail 1 --aiff --out "$aiff" 2>&1)
status=$?
echo "$log"
if [ $status -ne 0 ]; then
    fail "notara-host render --aiff exited with $status"
else
    [[ "$(echo "$log" | tail -n 1)" == "Wrote $aiff ("*" s)" ]] || fail "the AIFF render does not print \"Wrote $aiff (<seconds> s)\""
    [ "$(soxi -t "$aiff")" = aiff ] || fail "soxi does not report an AIFF"
    [ "$(soxi -c "$aiff")" = 2 ] || fail "the AIFF has not 2 channels"
    [ "$(soxi -b "$aiff")" = 16 ] || fail "the AIFF has not 16 bits"
    sndfile-info "$aiff" | grep -q '^\*' && fail "sndfile-info reports a fault in the AIFF"
    peak=$(sox "$aiff" -n stat 2>&1 | awk -F: '$1 ~ "Maximum amplitude" { gsub(/ /, "", $2); print $2 }')
    check "the AIFF's maximum amplitude at least 0.05" "x >= 0.05" "$peak"
    if [ ${#render_flags[@]} -gt 0 ]; then
        check "the AIFF: duration 3.7 s within an audio period" "x >= 3.7 - $period && x <= 3.7 + $period" \
            "$(soxi -D "$aiff")"
    fi
fi

# The release of the last note is in the file: a note-off at 1.0 s on "Sine" (release 0.3 s).
# 1.05 to 1.25 s still rings at more than a tenth of the held note; from 1.0 + 0.3 + 0.2 s the
# file is silent (the slots are muted only after the tail).
# A real-time take that lost time (a loaded machine) has its release earlier in the file than the
# song has it: such a take is rendered again, three times at most.
release=$T/release.wav
for _ in 1 2 3; do
    "$host" render "${render_flags[@]}" --lib "$lib" --midi "$T/release.mid" --collection Demo --slot 0=1 \
        --preroll 0.2 --tail 1 --out "$release" > /dev/null 2> "$T/release.err" || {
        fail "the release song did not render"
        break
    }
    grep -q "is incomplete" "$T/release.err" || break
    echo "release: the take lost time, rendered again: $(tail -n 1 "$T/release.err")"
done
read -r held ringing after < <(measure "$release" rms 0.2 0.9 rms 1.05 1.25 peak 1.5 | tr '\n' ' ')
echo "release: held RMS $held, 1.05-1.25 s RMS $ringing, peak after 1.5 s $after"
check "the held note sounds" "x >= 0.02" "$held"
check "the release rings after the note-off (above 10 % of the held RMS $held)" "x > 0.1 * $held" "$ringing"
check "silence after the release" "x < 0.001" "$after"

# A missing instrument: load error code 4, and the loader's answer told in words, with the patch
# it looked for.
missing=$("$host" render --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=9 --preroll 0 --tail 0 \
          --out "$T/missing.wav" 2>&1)
status=$?
echo "$missing"
[ $status -eq 4 ] || fail "a missing instrument exits with $status, not 4"
grep -qF -- "instrument 9: the patch is missing or unreadable: $T/instruments/Demo/9.vpi" <<<"$missing" ||
    fail "a missing instrument is not reported as a missing patch"

# A pitch envelope far stronger than any tuning (intensity 17, what a Giga import makes of a
# large EG3 depth) added to instrument 4: the song renders, the note sounds at its start and the
# output stays inside full scale.
strong=$T/instruments/Demo/4.vpi
if "$python" - "$strong" <<'PY'
import sys, zlib
path = sys.argv[1]
data = open(path, "rb").read()
text = zlib.decompress(data[36:]).decode()
pitch = ('<VuRU_IntMod index="1" version="0.50"><V name="target" value="pitch"/>'
         '<V name="intensity" value="17"/><V name="bypass" value="no"/><V name="retrigger" value="yes"/>'
         '<Envelope type="ahdsr" version="0.60"><V name="atkCurving" value="0"/><V name="attack" value="200"/>'
         '<V name="decay" value="100"/><V name="hold" value="0"/><V name="release" value="300"/>'
         '<V name="sustain" value="1"/><V name="noteOffLessMode" value="no"/></Envelope></VuRU_IntMod>')
if "</IntModulators>" not in text:
    sys.exit(1)
text = text.replace("</IntModulators>", pitch + "</IntModulators>", 1)
open(path, "wb").write(data[:36] + zlib.compress(text.encode()))
PY
then
    log=$("$host" render --lib "$lib" --midi "$T/short.mid" --collection Demo --slot 0=4 --preroll 0.2 --tail 0.3 \
          --out "$T/strong.wav" 2>&1)
    status=$?
    echo "$log"
    if [ $status -ne 0 ]; then
        fail "the instrument with a pitch envelope of intensity 17 exits with $status"
    else
        STAT_LABEL="Maximum amplitude"
        out=$T/strong.wav
        check "intensity 17: the note sounds" "x >= 0.01" "$(stat)"
    fi
else
    fail "instrument 4 has no modulators to add a pitch envelope to"
fi

# Ctrl-C or SIGTERM at random moments of a render's finish (the stop, the library's shutdown, the
# lead-in trim): a first signal ends the song at a random moment and a second one falls into the
# finish that follows (it lasts some 30 ms here). The host ends by itself with 128 + the signal's
# number, says what it wrote and leaves a WAV that sox reads whole (the recording with or without
# its lead-in, never a mix), with nothing beside it.
if [ "$device" = "MME Null Output" ]; then
    mkdir -p "$T/interrupted"
    take=$T/interrupted/take.wav
    for round in 1 2 3 4 5 6 7 8; do
        rm -f "$take"
        "$host" render --lib "$lib" --midi "$T/short.mid" --collection Demo --slot 0=1 --preroll 0.2 --tail 1 \
            --out "$take" > "$T/interrupted.log" 2>&1 &
        child=$!
        for _ in $(seq 200); do [ -n "$(find "$T/interrupted" -path '*/.take.wav.rendering-*/.take.wav.rendering' -size +0c)" ] && break; sleep 0.05; done
        # The song and its tail take some 1.9 s from the file's start.
        delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", 0.4 + 1.5 * r / 32767 }')
        second=$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 0.002 + 0.03 * r / 32767 }')
        signal=$([ $((round % 2)) -eq 0 ] && echo TERM || echo INT)
        sleep "$delay"
        kill -"$signal" "$child" 2>/dev/null
        sleep "$second"
        kill -"$signal" "$child" 2>/dev/null
        wait "$child"
        status=$?
        echo "interrupted render $round: SIG$signal after $delay s and $second s more, exit $status, $(soxi -s "$take" 2>/dev/null) frames"
        # A render that ended before the signals reached it exits 0.
        code=0
        grep -q "stopped by SIG$signal" "$T/interrupted.log" && code=$([ "$signal" = TERM ] && echo 143 || echo 130)
        if [ $status -ne "$code" ]; then
            cat "$T/interrupted.log"
            fail "the render interrupted after $delay s exited with $status, not $code"
        fi
        # Stopped before the first audio, the recording holds none and writes no file.
        if grep -q "$take holds no audio" "$T/interrupted.log"; then
            [ ! -e "$take" ] || fail "the render stopped before its first audio wrote $take"
            continue
        fi
        if ! grep -q "^Wrote $take (" "$T/interrupted.log"; then
            cat "$T/interrupted.log"
            fail "the render interrupted after $delay s does not say it wrote $take"
        fi
        "$python" - "$take" <<'PY' || fail "the WAV of the render interrupted after $delay s is not whole"
import os, struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE" and struct.unpack("<I", data[4:8])[0] == len(data) - 8
at = 12
while data[at:at + 4] != b"data":
    at += 8 + struct.unpack("<I", data[at + 4:at + 8])[0]
assert at + 8 + struct.unpack("<I", data[at + 4:at + 8])[0] <= len(data)
PY
        soxerr=$(sox -V2 "$take" -n 2>&1)
        [ -z "$soxerr" ] || fail "sox reads the interrupted render with: $soxerr"
        leftover=$(ls -A "$T/interrupted" | grep -v '^take\.wav$')
        [ -z "$leftover" ] || fail "left beside the interrupted render: $leftover"
    done
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "end to end: all checks passed"
