#!/usr/bin/env bash
# The grain modes in tune on real material, through the library's exports: a demo instrument
# rewritten to play one of four samples (a sawtooth at its root key, a sawtooth 2.1 semitones
# above it, a spoken phrase from espeak-ng, a drum loop) in the sampler mode, in tempo_grain at
# speeds 0.5, 1 and 2 and (the sawtooths) in pitch_grain, each a song of the keys from an octave
# below the root to an octave above, rendered by notara-host on the render clock and measured
# note by note by notara-pitch-measure (YIN over 46 ms windows, every 50 ms):
#   - most windows where the sampler mode finds a pitch at a key have one in the grain mode;
#   - the grain mode's pitch is the sampler mode's at the same key within 10 cents (the median of
#     the windows; for the drum loop, most windows lie within 10 cents of a pitch the sampler
#     mode plays);
#   - a note lasts the sample's length over the speed within 2 %, and keeps the root key's level
#     (its energy) within 1 dB.
# Where Rubber Band is installed, it stretches and shifts each sample the same way, and its
# pitch is ours within the same tolerance.
# Arguments: notara-host, notara-demo-content, NotaraLib.so, notara-pitch-measure.
set -uo pipefail
host=$1
demo=$2
lib=$3
measure=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

command -v espeak-ng >/dev/null || { echo "FAIL: espeak-ng is not installed (scripts/packages-tests.txt)"; exit 1; }
"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

# The samples, 44.1 kHz 16-bit mono, written without dither (whose noise sox draws afresh each
# run) so that every run plays the same samples.
samples=$T/samples
sox -D -n -r 44100 -b 16 -c 1 "$samples/saw440.wav" synth 2 sawtooth 440 gain -6 &&
    sox -D -n -r 44100 -b 16 -c 1 "$samples/saw500.wav" synth 2 sawtooth 500 gain -6 &&
    espeak-ng -w "$T/phrase.wav" "Every sampler plays the phrase in tune" &&
    sox -D "$T/phrase.wav" -r 44100 -b 16 -c 1 "$samples/speech.wav" ||
    { echo "FAIL: the tone and speech samples"; exit 1; }
"$python" - "$samples/drums.wav" <<'PY' || { echo "FAIL: the drum loop"; exit 1; }
# Two bars at 120 beats a minute in eighths: kick (60 Hz body), snare (noise and 190 Hz), tom
# (150 Hz), a hat on every eighth, over a quiet floor.
import math, random, struct, sys, wave
rate = 44100
random.seed(69)
out = []
noise = [random.uniform(-1, 1) for _ in range(2 * rate)]
for i in range(2 * rate):
    t = i / rate
    step = int(t / 0.25)
    tau = t - step * 0.25
    v = 0.002 * noise[i]
    kind = step % 4
    if kind == 0:
        v += 0.8 * math.exp(-tau / 0.15) * math.sin(2 * math.pi * 60 * tau)
    elif kind == 2:
        v += 0.4 * math.exp(-tau / 0.08) * noise[i] + 0.4 * math.exp(-tau / 0.1) * math.sin(2 * math.pi * 190 * tau)
    elif kind == 3:
        v += 0.6 * math.exp(-tau / 0.2) * math.sin(2 * math.pi * 150 * tau)
    v += 0.075 * math.exp(-tau / 0.02) * (noise[i] - noise[i - 1])
    out.append(max(-32767, min(32767, int(round(v * 32767)))))
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(rate)
w.writeframes(struct.pack("<%dh" % len(out), *out))
PY

# Writes instrument 1: one zone over every key playing the sample at the root key, without a
# loop, in the mode (sampler, tempo_grain or pitch_grain) at the speed.
instrument() { # sample, root key, mode, speed
    "$python" - "$T" "$@" <<'PY'
import re, sys, zlib
folder, name, root, mode, speed = sys.argv[1:6]
path = folder + "/instruments/Demo/1.vpi"
data = open(path, "rb").read()
text = zlib.decompress(data[36:]).decode()
grain = {
    "sampler": '<Grain version="0.70"/>',
    "tempo_grain": '<Grain version="0.70"><V name="type" value="tempo_grain"/><V name="speed" value="%s"/>'
                   '<V name="smooth" value="1"/><V name="grainLength" value="40"/><V name="hiQuality" value="yes"/>'
                   '</Grain>' % speed,
    "pitch_grain": '<Grain version="0.70"><V name="type" value="pitch_grain"/><V name="speed" value="1"/>'
                   '<V name="smooth" value="1"/><V name="formantShift" value="1"/><V name="dcFilter" value="no"/>'
                   '</Grain>',
}[mode]
text, count = re.subn(r'<Grain version="0\.70"(/>|>.*?</Grain>)', grain, text, flags=re.S)
if count != 1:
    sys.exit("instrument 1 has not one Grain element")
text = re.sub(r"<Loops>.*?</Loops>", "<Loops/>", text, flags=re.S)
text = re.sub(r'(<V name="rootKey" value=")\d+', r"\g<1>" + root, text)
# The location names the file by the length of its name.
text, count = re.subn(r"f\d{6}[A-Za-z0-9_]+\.wav", "f%03d000%s" % (len(name), name), text)
if count != 1:
    sys.exit("instrument 1 has not one sample location")
open(path, "wb").write(data[:36] + zlib.compress(text.encode()))
PY
}

# Each song plays the five keys one after the other, every 10 s, each held for 9 s (960 ticks a
# second); the samples last at most 2.4 s, at half speed 4.8 s.
slot=10
for root in 60 69; do
    "$python" - "$T/keys$root.mid" "$root" "$slot" <<'PY' || { echo "FAIL: songs"; exit 1; }
import sys
from smf_writer import write
path, root, slot = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
events = []
for i, key in enumerate([root - 12, root - 5, root, root + 7, root + 12]):
    events.append((i * slot * 960, bytes([0x90, key, 100])))
    events.append(((i * slot + 9) * 960, bytes([0x80, key, 64])))
write(path, events)
PY
done

# Renders instrument 1 through a song; prints the WAV's path.
render() { # song, name
    local out=$T/$2.wav log
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/$1" --collection Demo --slot 0=1 \
          --preroll 0.2 --tail 1 --out "$out" 2>&1) || { echo "$log" >&2; return 1; }
    echo "$out"
}
# The measures of every note of a recording (or of a file per note) into $T/<name>.txt.
measure_song() { # wav, name, lags
    local i
    : >"$T/$2.txt"
    for i in 0 1 2 3 4; do
        echo "note $i" >>"$T/$2.txt"
        "$measure" "$1" "$((i * slot))" "$((slot - 1))" "$3" >>"$T/$2.txt" || return 1
    done
}

have_rubberband=0
command -v rubberband >/dev/null && have_rubberband=1
[ $have_rubberband -eq 1 ] || echo "note: Rubber Band is not installed: no outside reference"

# sample, root, lags of the pitch windows (the drum loop's kick sounds down to 30 Hz), kind
materials="saw440.wav:69:1024:tone saw500.wav:69:1024:tone speech.wav:60:1024:speech drums.wav:60:2048:drums"
for entry in $materials; do
    IFS=: read -r name root lags kind <<<"$entry"
    base=${name%.wav}
    instrument "$name" "$root" sampler 1 || { fail "$base: instrument"; continue; }
    wav=$(render "keys$root.mid" "$base-sampler") || { fail "$base: the sampler mode did not render"; continue; }
    measure_song "$wav" "$base-sampler" "$lags" || { fail "$base: measures"; continue; }
    # The sample itself every 10 ms: the sampler mode's pitch at a key is this times the key's ratio.
    { echo "note"; "$measure" "$samples/$name" 0 20 "$lags" 0.01; } >"$T/$base-source.txt" ||
        { fail "$base: measures"; continue; }
    runs="tempo_grain:0.5 tempo_grain:1 tempo_grain:2"
    [ "$kind" = tone ] && runs="$runs pitch_grain:1"
    for run in $runs; do
        IFS=: read -r mode speed <<<"$run"
        instrument "$name" "$root" "$mode" "$speed" || { fail "$base: instrument"; continue; }
        wav=$(render "keys$root.mid" "$base-$mode-$speed") || { fail "$base $mode $speed: did not render"; continue; }
        measure_song "$wav" "$base-$mode-$speed" "$lags" || { fail "$base $mode $speed: measures"; continue; }
        references=""
        if [ $have_rubberband -eq 1 ] && [ "$mode" = tempo_grain ]; then
            : >"$T/$base-rubberband-$speed.txt"
            for shift in -12 -5 0 7 12; do
                rubberband -q -t "$(awk -v s="$speed" 'BEGIN { print 1 / s }')" -p "$shift" "$samples/$name" "$T/rb.wav" >/dev/null 2>&1 ||
                    { fail "$base: Rubber Band"; break; }
                echo "note" >>"$T/$base-rubberband-$speed.txt"
                "$measure" "$T/rb.wav" 0 20 "$lags" >>"$T/$base-rubberband-$speed.txt"
            done
            references="$T/$base-rubberband-$speed.txt"
        fi
        "$python" - "$T/$base-sampler.txt" "$T/$base-source.txt" "$T/$base-$mode-$speed.txt" "$mode" "$speed" \
            "$base" $references <<'PY' || failures=$((failures + $?))
import math, sys
sampler_path, source_path, ours_path, mode, speed, base = sys.argv[1:7]
speed = float(speed)
rubberband = sys.argv[7] if len(sys.argv) > 7 else None

from pitch_notes import cents, median, notes

sampler, ours = notes(sampler_path), notes(ours_path)
source = notes(source_path)[0]["windows"]
outside = notes(rubberband) if rubberband else None
failed = 0
def check(ok, text):
    global failed
    print(("" if ok else "FAIL: ") + text)
    failed += 0 if ok else 1

# The cents from the sampler mode's pitch of each window with a pitch: the sample's own pitch
# where the window's sound lies in the sample, times the key's ratio (the nearest of the sample's
# windows up to 20 ms away: a join may move the sound by 10 ms). A tempo grain plays, on average,
# what lies half a 40 ms grain's reading ahead of its play position.
def offsets(windows, ratio, rate, lead):
    out = []
    for t, hz in windows:
        if hz <= 0:
            continue
        at = t * rate + lead
        near = [cents(hz, f * ratio) for u, f in source if f > 0 and abs(u - at) <= 0.025]
        if near:
            out.append(min(near, key=abs))
    return out

keys = [-12, -5, 0, 7, 12]
label = "%s %s at speed %g" % (base, mode, speed)
length = sampler[2]["length"] / (speed if mode == "tempo_grain" else 1.0)
for i, shift in enumerate(keys):
    ratio = 2 ** (shift / 12)
    ref, got = sampler[i], ours[i]
    share = sum(1 for _, h in got["windows"] if h > 0) / max(1, len(got["windows"]))
    ref_share = sum(1 for _, h in ref["windows"] if h > 0) / max(1, len(ref["windows"]))
    where = "%s, key %+d" % (label, shift)
    # Rubber Band does the same to the sample; without it, the sampler mode at the key, whose
    # windows hold less of the sample when the grain mode plays it faster (which leaves fewer
    # windows with a pitch in any stretcher's output): those speeds are not compared.
    reference = "the sampler mode"
    ref_found = sum(1 for _, h in ref["windows"] if h > 0)
    if outside:
        ref_found = sum(1 for _, h in outside[i]["windows"] if h > 0)
        ref_share = ref_found / max(1, len(outside[i]["windows"]))
        reference = "Rubber Band"
    if (outside or speed <= 1) and ref_found >= 4:
        check(share >= 0.5 * ref_share, "%s: a pitch in %.0f %% of the windows (%s: %.0f %%)"
              % (where, 100 * share, reference, 100 * ref_share))
    lead = 0.5 * 0.040 * (ratio - speed) if mode == "tempo_grain" else 0.0
    off = offsets(got["windows"], ratio, speed if mode == "tempo_grain" else 1.0, lead)
    if len(off) >= 5:
        close = sum(1 for c in off if abs(c) <= 10) / len(off)
        check(close >= 0.6 and abs(median(off)) <= 10, "%s: %.0f %% of the windows within 10 cents of the sampler "
              "mode's pitch (median %+.1f cents)" % (where, 100 * close, median(off)))
    check(abs(got["length"] - length) <= 0.02 * length, "%s: lasts %.3f s for %.3f s" % (where, got["length"], length))
    # The level over the whole note (its energy: every key lasts as long) within 1 dB of the root
    # key's, or of the change the sampler mode or Rubber Band makes at the key (the sampler mode's
    # power over its own length: an octave up the spoken phrase loses what the interpolation
    # cuts near half the rate; at double speed Rubber Band raises the drum loop's level an octave
    # up by more than 1 dB as well).
    level = 10 * math.log10(got["energy"] / ours[2]["energy"])
    sampled = 10 * math.log10(ref["energy"] * ratio / sampler[2]["energy"])
    theirs = 10 * math.log10(outside[i]["energy"] / outside[2]["energy"]) if outside else sampled
    check(min(abs(level), abs(level - sampled), abs(level - theirs)) <= 1,
          "%s: level %+.2f dB from the root key's (the sampler mode's %+.2f dB%s)"
          % (where, level, sampled, ", Rubber Band's %+.2f dB" % theirs if outside else ""))
    if outside:
        # Where both find a pitch in enough windows; on the drum loop only shown (a phase vocoder
        # smears the kick's 30 Hz at an octave down).
        theirs = offsets(outside[i]["windows"], ratio, speed, 0.0)
        text = "%s: Rubber Band's pitch %+.1f cents from the sampler mode's (ours %+.1f)" % (
            where, median(theirs), median(off))
        if len(theirs) >= 5 and len(off) >= 5 and base != "drums":
            check(abs(median(theirs) - median(off)) <= 10, text)
        else:
            print("note: " + text + ", %d and %d windows" % (len(theirs), len(off)))
sys.exit(min(failed, 100))
PY
    done
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "grain tuning end to end: all checks passed"
