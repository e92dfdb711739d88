#!/usr/bin/env bash
# pitch_grain through the library's exports on tones that show its limits: a demo instrument
# rewritten to play one sample in pitch_grain, rendered by notara-host on the render clock and
# measured by notara-pitch-measure (YIN over 46 ms windows) and a few lines of Python:
#   - a 440 Hz sine (root 69) at +9, +12 and +19 plays 740, 880 and 1318.5 Hz within 10 cents,
#     within 3 dB of the root key's level, with no offset and without a slip (the source's own
#     line 60 dB under the new one);
#   - a tone with a vibrato of +-20 cents at 5.5 Hz keeps at least half its spread at +5;
#   - a sawtooth whose sample begins with 300 frames of silence starts (its first 25 ms) within
#     2 dB of the same note without them; with 1000 frames of silence an octave up it holds the
#     plain note's level within 1 dB and its 2nd to 4th harmonics within 3 dB;
#   - a 1500 Hz sawtooth (root 90) whose zone starts at five phases of its period plays its
#     root key and a fourth up within 1 cent at each;
#   - the sawtooth from zone starts a third and two thirds of a period in keeps the harmonics of
#     the note from frame 0 at -12, +3 and +7 (within 3 dB); with a gap of 300 frames inside, at
#     +19 the part after it keeps the plain note's level (1 dB) and harmonics (3 dB);
#   - the sawtooth that goes on half a period off 0.2 s in (an edit), or a third of a period off
#     after 150 frames of silence, keeps the plain note's level (1 dB) and harmonics (3 dB) after
#     the jump at +12 and +19; a stereo sawtooth whose right channel is the left 20 frames late
#     keeps the right channel's level (1 dB) and harmonics (3 dB) at +12 and +19, and at keys from
#     an octave down to a twelfth up a right channel 0 to 100 frames late plays as late after the
#     left (within 1.5 frames, less whole periods) with the left's waveform (correlation 0.9) and
#     offset (0.01); one whose right channel is the left negated plays the right channel the left
#     negated at every key from an octave down to a nineteenth up (within 60 dB);
#   - a sawtooth spliced 0.2 s in into a softer tone of the same pitch a quarter, a half and three
#     quarters of a period off keeps the softer tone's level (1 dB) and harmonics (3 dB) at +7, +12
#     and +19;
#   - the dry clarinet and the trumpet a tenth and an octave up from four zone starts in the
#     sample's first period: their 2nd to 4th harmonics within 3 dB of each other a tenth up
#     and within 1.5 dB an octave up, and within 1.5 dB at both later in the note;
#   - FluidSynth's C4 of the TimGM6mb bank's marimba an octave, eleven, six and five semitones
#     down: every 90 ms window within 12 cents of the note's median;
#   - FluidSynth's E2 of the FluidR3 bank's finger, fretless and acoustic basses and tuba an
#     octave, a fifth and a fourth down: the period of every 90 ms window (every 30 ms) within 12
#     cents of the note's median;
#   - a reed-like tone (3 dB) and FluidSynth's C5 of the TimGM6mb bank's clarinet (wet and dry)
#     and trumpet (2 dB) a fifth, an octave and a twelfth up, started at the sample's head and
#     0.5 s in, keep the same 2nd to 4th harmonics (those within 30 dB of the fundamental) and
#     level (1 dB) over the same part of the sample;
#   - the sawtooth looped over 16 or 401 frames up to its last frame holds the level (1 dB, 3 dB
#     at +19) and harmonics (3 dB) of the same loop in the middle of the sample at 0, +12 and +19;
#   - the sawtooth on an offset of 0.25, loud or a tenth as loud, an octave down, at its root key
#     and a fifth up holds its level less its mean within 1 dB of the sampler mode's;
#   - a sawtooth bent up an octave from its root key (slowly and at once) and from a fifth up,
#     and down an octave from an octave and a twelfth up, holds after the bend the level (1.5 dB),
#     pitch (5 cents) and 1st to 4th harmonics (3 dB) of the note at the key it reaches;
#   - the same song, rendered twice on a loaded machine, gives the same recording;
#   - a sample of 0.8 s at 300 Hz then 0.8 s at 500 Hz, whose zone starts at 0.8 s (root 69),
#     plays key 76 within 1 % of 749.2 Hz;
#   - a phrase spoken by espeak-ng's male voice an octave up sounds an octave up window by window
#     (within 50 cents), and so does one in a lower male voice (about 100 Hz);
#   - a decaying harmonic note a fifth and an octave below its root keeps its 5 ms level about as
#     steady as the sampler mode's at the same keys (no buzz);
#   - a drum loop whose kick sweeps from 300 Hz to below 40 Hz keeps its kicks' bodies (their
#     spectral centroid) within 2 Hz of the sample's at the root key; an octave up the bodies
#     are an octave up (within 3 %) and their tails, which have no period, as in the sample
#     (within 3 Hz); pitch_grain keeps a one-partial sound's spectrum below its root, so the same
#     loop in tempo_grain an octave, a fifth and a semitone down keeps its length and lowers its
#     kicks' bodies (within 8 Hz) and tails (within 1 Hz) to those of the kick synthesized at the
#     lower pitch.
# Arguments: notara-host, notara-demo-content, NotaraLib.so, notara-pitch-measure.
set -uo pipefail
host=$1
demo=$2
lib=$3
measure=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

command -v espeak-ng >/dev/null || { echo "FAIL: espeak-ng is not installed (scripts/packages.txt)"; exit 1; }
"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

# The samples, 44.1 kHz 16-bit mono, written without dither (whose noise sox draws afresh each
# run) so that every run plays the same samples.
samples=$T/samples
sox -D -n -r 44100 -b 16 -c 1 "$samples/sine.wav" synth 2 sine 440 gain -6 &&
    sox -D -n -r 44100 -b 16 -c 1 "$samples/saw.wav" synth 2 sawtooth 261.63 gain -6 &&
    sox -D "$samples/saw.wav" "$samples/late.wav" pad 300s 0 &&
    sox -D "$samples/saw.wav" "$samples/later.wav" pad 1000s 0 &&
    sox -D -n -r 44100 -b 16 -c 1 "$T/low.wav" synth 0.8 sawtooth 300 gain -6 &&
    sox -D -n -r 44100 -b 16 -c 1 "$T/high.wav" synth 0.8 sawtooth 500 gain -6 &&
    sox -D "$T/low.wav" "$T/high.wav" "$samples/two.wav" ||
    { echo "FAIL: the samples"; exit 1; }
"$python" - "$samples/vibrato.wav" "$samples/decaying.wav" <<'PY' || { echo "FAIL: the synthesized tones"; exit 1; }
import math, struct, sys, wave

def write(path, values):
    w = wave.open(path, "wb")
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(struct.pack("<%dh" % len(values), *(int(round(v * 32767)) for v in values)))

# Six partials of 440 Hz whose pitch swings by +-20 cents at 5.5 Hz, 2 s.
rate, phase, out = 44100, 0.0, []
for i in range(2 * rate):
    hz = 440 * 2 ** (20 / 1200 * math.sin(2 * math.pi * 5.5 * i / rate))
    phase += 2 * math.pi * hz / rate
    out.append(0.4 * sum(math.sin(k * phase) / (k * k) for k in range(1, 7)))
write(sys.argv[1], out)
# Twelve partials of 261.63 Hz that fade (the higher the faster) from a struck start, 1.2 s.
out = []
for i in range(int(1.2 * rate)):
    t = i / rate
    out.append(0.45 * sum(math.exp(-t * (1.2 + 0.35 * k)) * math.sin(2 * math.pi * k * 261.63 * t + 0.3 * k) / k
                          for k in range(1, 13)))
write(sys.argv[2], out)
PY

# instrument and render: the sample played by instrument 1 of the demo collection.
source "$(dirname "${BASH_SOURCE[0]}")/grain_instrument.sh"

# The measures of each note into $T/<name>.txt, and the Python checks over them.
measure() { # wav, name, notes, lags[, hop seconds (0.02)]
    local i
    : >"$T/$2.txt"
    for ((i = 0; i < $3; i++)); do
        echo "note $i" >>"$T/$2.txt"
        "$measure" "$1" "$((i * 4))" 3 "$4" "${5:-0.02}" >>"$T/$2.txt" || return 1
    done
}
checks() { # python body; the notes of each measure file named after it
    "$python" - "$@" <<PY || failures=$((failures + $?))
import math, struct, subprocess, sys
from pitch_notes import cents, median, notes

def left(path, channel=0):
    # The left channel (or another) of a 16-bit or float WAV and its rate.
    data = open(path, "rb").read()
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            code, channels, rate, _, _, bits = fmt
            if bits == 16:
                frames = struct.unpack("<%dh" % (len(body) // 2), body)
                return [v / 32768 for v in frames[channel::channels]], rate
            frames = struct.unpack("<%df" % (len(body) // 4), body)
            return list(frames[channel::channels]), rate
        at += 8 + size + (size & 1)
    sys.exit("no data in " + path)

def harmonics(path, start, hz):
    # The power (dB) of the 1st to 4th harmonics of hz in sox's spectra of 1 s of the left channel
    # from start s: the power within 2.5 % of each, summed (a vibrato spreads a harmonic over a band).
    spectra = subprocess.run(["sox", path, "-n", "remix", "1", "trim", "%.4f" % start, "1", "stat", "-freq"],
                             capture_output=True, text=True).stderr
    power = [0.0] * 4
    for line in spectra.splitlines():
        try:
            f, p = (float(word) for word in line.split())
        except ValueError:
            continue
        for k in range(1, 5):
            if abs(f - k * hz) <= 0.025 * k * hz:
                power[k - 1] += p
    return [10 * math.log10(p + 1e-30) for p in power]

def held(measures, path, note, hz, channel=0):
    # A note's RMS and its 2nd to 4th harmonics against it (dB) from 0.3 to 1.3 s after its onset
    # (the notes 4 s apart).
    x, rate = left(path, channel)
    at = int((4 * note + notes(measures)[note]["onset"] + 0.3) * rate)
    part = x[at:at + rate]
    rms = math.sqrt(sum(v * v for v in part) / len(part))
    bands = []
    for k in (2, 3, 4):
        w = 2 * math.pi * k * hz / rate
        re = sum(v * math.cos(w * i) for i, v in enumerate(part))
        im = sum(v * math.sin(w * i) for i, v in enumerate(part))
        bands.append(20 * math.log10(2 * math.hypot(re, im) / len(part) / rms))
    return rms, bands

failed = 0
def check(ok, text):
    global failed
    print(("" if ok else "FAIL: ") + text)
    failed += 0 if ok else 1

$(cat)
sys.exit(min(failed, 100))
PY
}

# The sine a major sixth, an octave and a twelfth up.
instrument sine.wav 69 0 && wav=$(render sine 69 78 81 88) && measure "$wav" sine 4 1024 ||
    { echo "FAIL: the sine did not render"; exit 1; }
checks "$T/sine.txt" "$wav" <<'PY'
sine = notes(sys.argv[1])
x, rate = left(sys.argv[2])
def line(part, hz):
    # The power at hz under a Hann window over the part.
    n, re, im = len(part), 0.0, 0.0
    for i, v in enumerate(part):
        w = (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) * v
        re += w * math.cos(2 * math.pi * hz * i / rate)
        im += w * math.sin(2 * math.pi * hz * i / rate)
    return re * re + im * im
for i, shift in enumerate([0, 9, 12, 19]):
    hz = median([h for t, h in sine[i]["windows"] if h > 0 and 0.1 < t < 1.9])
    want = 440 * 2 ** (shift / 12)
    check(hz > 0 and abs(cents(hz, want)) <= 10, "sine at %+d: %.1f Hz for %.1f" % (shift, hz, want))
    level = 20 * math.log10(sine[i]["rms"] / sine[0]["rms"])
    check(abs(level) <= 3, "sine at %+d: level %+.2f dB from the root key's" % (shift, level))
    start = int((i * 4 + sine[i]["onset"] + 0.1) * rate)
    part = x[start:start + int(1.7 * rate)]
    offset = sum(part) / len(part)
    check(abs(offset) <= 0.1 * sine[i]["rms"], "sine at %+d: offset %.4f (RMS %.4f)" % (shift, offset, sine[i]["rms"]))
    # Above its root the tone never slips: the source's own line stays 60 dB under the new one in
    # each 0.37 s from 0.2 s into the note.
    if shift > 0:
        start = int((i * 4 + sine[i]["onset"] + 0.2) * rate)
        own = max(10 * math.log10(line(x[a:a + 16384], 440) / line(x[a:a + 16384], want) + 1e-30)
                  for a in range(start, start + 4 * 16384, 16384))
        check(own <= -60, "sine at %+d: its own line %.1f dB under the new one" % (shift, own))
PY

# The vibrato a fourth up keeps its swing.
instrument vibrato.wav 69 0 && wav=$(render vibrato 69 74) && measure "$wav" vibrato 2 1024 &&
    { echo "note"; "$measure" "$samples/vibrato.wav" 0 2 1024 0.02; } >"$T/vibrato-source.txt" ||
    { echo "FAIL: the vibrato did not render"; exit 1; }
checks "$T/vibrato.txt" "$T/vibrato-source.txt" <<'PY'
def spread(windows, hz):
    c = [cents(h, hz) for t, h in windows if h > 0 and 0.1 < t < 1.9]
    mean = sum(c) / len(c)
    return math.sqrt(sum((v - mean) ** 2 for v in c) / len(c))
played, source = notes(sys.argv[1]), notes(sys.argv[2])[0]
own = spread(source["windows"], 440)
up = spread(played[1]["windows"], 440 * 2 ** (5 / 12))
check(up >= 0.5 * own, "vibrato at +5: spread %.1f cents (the source's %.1f)" % (up, own))
PY

# The start after silence.
instrument saw.wav 60 0 && plain=$(render plain 72) && instrument late.wav 60 0 && late=$(render late 72) &&
    measure "$plain" plain 1 1024 && measure "$late" late 1 1024 ||
    { echo "FAIL: the sawtooths did not render"; exit 1; }
checks "$T/plain.txt" "$plain" "$T/late.txt" "$late" <<'PY'
def start_rms(measures, path):
    x, rate = left(path)
    at = int(notes(measures)[0]["onset"] * rate)
    part = x[at:at + int(0.025 * rate)]
    return math.sqrt(sum(v * v for v in part) / len(part))
a, b = start_rms(sys.argv[1], sys.argv[2]), start_rms(sys.argv[3], sys.argv[4])
level = 20 * math.log10(b / a)
check(abs(level) <= 2, "the note after 300 frames of silence starts %+.2f dB from the plain one's" % level)
PY

# An octave up after 1000 frames of silence: the held note's level and timbre are the plain one's.
instrument later.wav 60 0 && later=$(render later 72) && measure "$later" later 1 1024 ||
    { echo "FAIL: the sawtooth after silence did not render"; exit 1; }
checks "$T/plain.txt" "$plain" "$T/later.txt" "$later" <<'PY'
def held(measures, path):
    # RMS and the 2nd to 4th harmonics against it (dB) from 0.3 to 1.3 s after the onset.
    x, rate = left(path)
    at = int((notes(measures)[0]["onset"] + 0.3) * rate)
    part = x[at:at + rate]
    rms = math.sqrt(sum(v * v for v in part) / len(part))
    bands = []
    for k in (2, 3, 4):
        w = 2 * math.pi * k * 523.25 / rate
        re = sum(v * math.cos(w * i) for i, v in enumerate(part))
        im = sum(v * math.sin(w * i) for i, v in enumerate(part))
        bands.append(20 * math.log10(2 * math.hypot(re, im) / len(part) / rms))
    return rms, bands
(a, ha), (b, hb) = held(sys.argv[1], sys.argv[2]), held(sys.argv[3], sys.argv[4])
level = 20 * math.log10(b / a)
check(abs(level) <= 1, "the note an octave up after 1000 frames of silence holds %+.2f dB from the plain one's" % level)
for k, p, q in zip((2, 3, 4), ha, hb):
    check(abs(q - p) <= 3, "after 1000 frames of silence, harmonic %d an octave up %+.1f dB from the plain note's (%.1f)" % (k, q - p, p))
PY

# Where the zone starts in the period, and a short gap inside the sample, leave the timbre alone:
# the sawtooth from zone starts a third and two thirds of its period in, at -12, +3 and +7, holds
# its 2nd to 4th harmonics within 3 dB of the same keys from frame 0; with 300 frames of silence
# 0.2 s in, at +19 the part after the gap holds the plain note's level within 1 dB and its
# harmonics within 3 dB.
"$python" - "$samples/saw.wav" "$samples/gap.wav" <<'PY' || { echo "FAIL: the sawtooth with a gap"; exit 1; }
import sys, wave
r = wave.open(sys.argv[1], "rb")
params, data = r.getparams(), bytearray(r.readframes(r.getnframes()))
data[2 * 8820:2 * 9120] = bytes(2 * 300)
w = wave.open(sys.argv[2], "wb")
w.setparams(params)
w.writeframes(bytes(data))
PY
for start in 0 56 112; do
    instrument saw.wav 60 $start && render "phase$start" 48 63 67 >/dev/null && measure "$T/phase$start.wav" "phase$start" 3 1024 ||
        { echo "FAIL: the sawtooth from frame $start did not render"; exit 1; }
done
instrument saw.wav 60 0 && high=$(render saw79 79) && instrument gap.wav 60 0 && gap=$(render gap 79) &&
    measure "$high" saw79 1 1024 && measure "$gap" gap 1 1024 || { echo "FAIL: the sawtooth with a gap did not render"; exit 1; }
checks "$T/phase0.txt" "$T/phase0.wav" "$T/phase56.txt" "$T/phase56.wav" "$T/phase112.txt" "$T/phase112.wav" \
    "$T/saw79.txt" "$high" "$T/gap.txt" "$gap" <<'PY'
args = sys.argv[1:]
for note, shift in enumerate([-12, 3, 7]):
    hz = 261.63 * 2 ** (shift / 12)
    _, plain = held(args[0], args[1], note, hz)
    for start, (m, w) in zip((56, 112), (args[2:4], args[4:6])):
        _, bands = held(m, w, note, hz)
        for k, p, q in zip((2, 3, 4), plain, bands):
            check(abs(q - p) <= 3, "the sawtooth at %+d from frame %d: harmonic %d %+.1f dB from the note's from frame 0" % (shift, start, k, q - p))
hz = 261.63 * 2 ** (19 / 12)
(a, ha), (b, hb) = held(args[6], args[7], 0, hz), held(args[8], args[9], 0, hz)
level = 20 * math.log10(b / a)
check(abs(level) <= 1, "the sawtooth at +19 after a gap of 300 frames holds %+.2f dB from the plain note's" % level)
for k, p, q in zip((2, 3, 4), ha, hb):
    check(abs(q - p) <= 3, "the sawtooth at +19 after a gap of 300 frames: harmonic %d %+.1f dB from the plain note's" % (k, q - p))
PY

# Where the sound jumps inside the sample, and where the right channel lies later than the left:
# the sawtooth edited half a period on 0.2 s in, or a third of a period on after 150 frames of
# silence there, holds the plain note's level within 1 dB and its harmonics within 3 dB after the
# jump at +12 and +19; with its right channel 20 frames late, the right channel holds the left's.
"$python" - "$samples/saw.wav" "$samples/jump.wav" "$samples/jumpgap.wav" "$samples/lag.wav" <<'PY' ||
import struct, sys, wave
r = wave.open(sys.argv[1], "rb")
params, data = r.getparams(), r.readframes(r.getnframes())
period = 44100 / 261.63
def write(path, frames, channels=1):
    w = wave.open(path, "wb")
    w.setparams(params._replace(nchannels=channels, nframes=0))
    w.writeframes(frames)
at = 2 * 8820
write(sys.argv[2], data[:at] + data[at + 2 * round(period / 2):])
write(sys.argv[3], data[:at] + bytes(2 * 150) + data[at + 2 * (150 + round(period / 3)):])
values = struct.unpack("<%dh" % (len(data) // 2), data)
for lag in (20, 0, 5, 50, 100):
    late = (0,) * lag + values[:len(values) - lag]
    path = sys.argv[4] if lag == 20 else sys.argv[4].replace("lag.wav", "lag%d.wav" % lag)
    write(path, struct.pack("<%dh" % (2 * len(values)), *(v for pair in zip(values, late) for v in pair)), 2)
PY
    { echo "FAIL: the sawtooths that jump"; exit 1; }
for name in jump jumpgap lag; do
    instrument $name.wav 60 0 && render "$name" 72 79 >/dev/null && measure "$T/$name.wav" "$name" 2 1024 ||
        { echo "FAIL: $name.wav did not render"; exit 1; }
done
checks "$T/plain.txt" "$plain" "$T/saw79.txt" "$high" "$T/jump.txt" "$T/jump.wav" "$T/jumpgap.txt" "$T/jumpgap.wav" \
    "$T/lag.txt" "$T/lag.wav" <<'PY'
args = sys.argv[1:]
for note, shift in enumerate([12, 19]):
    hz = 261.63 * 2 ** (shift / 12)
    a, ha = held(args[2 * note], args[2 * note + 1], 0, hz)
    for what, (m, w) in (("half a period on", args[4:6]), ("a third of a period on after 150 frames of silence", args[6:8])):
        b, hb = held(m, w, note, hz)
        level = 20 * math.log10(b / a)
        check(abs(level) <= 1, "the sawtooth at %+d that goes on %s holds %+.2f dB from the plain note's" % (shift, what, level))
        for k, p, q in zip((2, 3, 4), ha, hb):
            check(abs(q - p) <= 3, "the sawtooth at %+d that goes on %s: harmonic %d %+.1f dB from the plain note's" % (shift, what, k, q - p))
    (l, hl), (r, hr) = held(args[8], args[9], note, hz), held(args[8], args[9], note, hz, 1)
    level = 20 * math.log10(r / l)
    check(abs(level) <= 1, "the stereo sawtooth at %+d: the right channel, 20 frames late, %+.2f dB from the left" % (shift, level))
    for k, p, q in zip((2, 3, 4), hl, hr):
        check(abs(q - p) <= 3, "the stereo sawtooth at %+d: the right channel's harmonic %d %+.1f dB from the left's" % (shift, k, q - p))
PY

# Where the waveform changes at another phase: a sawtooth spliced 0.2 s in into a softer tone of
# the same pitch (partial k at 1/k^2) a quarter, a half and three quarters of a period off holds the
# level of the softer tone alone within 1 dB and its harmonics within 3 dB at +7, +12 and +19.
"$python" - "$samples" <<'PY' || { echo "FAIL: the spliced tones"; exit 1; }
import math, struct, sys, wave
rate, hz, at = 44100, 261.63, 8820
def tone(power, i):
    return 0.3 * sum(math.sin(2 * math.pi * k * hz * i / rate) / k ** power for k in range(1, int(8000 / hz) + 1))
def write(path, values):
    w = wave.open(path, "wb")
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(struct.pack("<%dh" % len(values), *(int(round(v * 32767)) for v in values)))
saw = [tone(1, i) for i in range(at)]
for quarter in range(4):
    skip = quarter * rate / hz / 4
    soft = [tone(2, i + skip) for i in range(at, 2 * rate)]
    write("%s/%s.wav" % (sys.argv[1], "soft" if quarter == 0 else "splice%d" % quarter),
          ([tone(2, i) for i in range(at)] if quarter == 0 else saw) + soft)
PY
for name in soft splice1 splice2 splice3; do
    instrument $name.wav 60 0 && render "$name" 67 72 79 >/dev/null && measure "$T/$name.wav" "$name" 3 1024 ||
        { echo "FAIL: $name.wav did not render"; exit 1; }
done
checks "$T/soft.txt" "$T/soft.wav" "$T/splice1.txt" "$T/splice1.wav" "$T/splice2.txt" "$T/splice2.wav" \
    "$T/splice3.txt" "$T/splice3.wav" <<'PY'
args = sys.argv[1:]
for note, shift in enumerate([7, 12, 19]):
    hz = 261.63 * 2 ** (shift / 12)
    a, ha = held(args[0], args[1], note, hz)
    for quarter in (1, 2, 3):
        b, hb = held(args[2 * quarter], args[2 * quarter + 1], note, hz)
        level = 20 * math.log10(b / a)
        check(abs(level) <= 1, "the sawtooth into the softer tone %d/4 of a period off at %+d holds %+.2f dB from the softer tone's" % (quarter, shift, level))
        for k, p, q in zip((2, 3, 4), ha, hb):
            check(abs(q - p) <= 3, "the sawtooth into the softer tone %d/4 of a period off at %+d: harmonic %d %+.1f dB from the softer tone's" % (quarter, shift, k, q - p))
PY

# A reed and a brass note a fifth, an octave and a twelfth up from the sample's head and from
# 0.5 s in (its sustain): over the same part of the sample (0.8 to 1.8 s in) the two keep their
# level within 1 dB and their 2nd to 4th harmonics against the fundamental (those within 30 dB of
# it in the note from the head) within 3 dB of each other on a reed-like tone (odd partials at
# their own phases and a weak even part whose phase turns slowly) and within 2 dB on FluidSynth's
# C5 of the TimGM6mb bank's clarinet (with its reverb and chorus, and dry) and trumpet (2 s,
# mono; each harmonic's power summed over a band, as the trumpet's vibrato spreads it): the marks
# follow the waveform from the attack into the sustain, and a note takes the same phase wherever
# it starts (marks that kept the attack's phase left the trumpet's 2.5 to 6.3 dB apart and the
# dry clarinet's 4th harmonic 14.5 dB).
"$python" - "$samples/reed.wav" <<'PY' || { echo "FAIL: the reed-like tone"; exit 1; }
import math, struct, sys, wave
rate, hz = 44100, 523.25
odd, phases = (1.0, 0.75, 0.5, 0.3, 0.2), (0.0, 1.3, 2.9, 0.7, 4.1)
values = []
for i in range(2 * rate):
    w, turn = 2 * math.pi * hz * i / rate, 2 * math.pi * 0.7 * i / rate
    v = 0.03 * (math.sin(2 * w + turn) + math.sin(4 * w + 1.7 * turn))
    values.append(0.15 * (v + sum(a * math.sin((2 * k + 1) * w + p) for k, (a, p) in enumerate(zip(odd, phases)))))
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(rate)
w.writeframes(struct.pack("<%dh" % len(values), *(int(round(v * 32767)) for v in values)))
PY
command -v fluidsynth >/dev/null || { echo "FAIL: fluidsynth is not installed (scripts/packages-tests.txt)"; exit 1; }
bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1)
[ -n "$bank" ] || { echo "FAIL: the timgm6mb-soundfont package (scripts/packages-gm.txt) is not installed"; exit 1; }
for gm in "reed 0 3" "clarinet 71 2" "dryclarinet 71 2 -R 0 -C 0" "trumpet 56 2"; do
    set -- $gm
    name=$1 program=$2 tolerance=$3
    shift 3
    [ "$name" = reed ] || "$python" - "$T/$name.mid" "$program" <<'PY' || { echo "FAIL: the $name song"; exit 1; }
import sys
from smf_writer import write
write(sys.argv[1], [(0, bytes([0xC0, int(sys.argv[2])])), (0, bytes([0x90, 72, 100])), (2 * 960, bytes([0x80, 72, 64]))])
PY
    [ "$name" = reed ] || { timeout 60 fluidsynth -ni "$@" -F "$T/$name.fluid.wav" -r 44100 "$bank" "$T/$name.mid" >/dev/null 2>&1 &&
        sox -D "$T/$name.fluid.wav" -b 16 "$samples/$name.wav" remix 1 trim 0 2; } ||
        { echo "FAIL: FluidSynth's $name"; exit 1; }
    instrument $name.wav 72 0 && render "${name}head" 79 84 91 >/dev/null &&
        measure "$T/${name}head.wav" "${name}head" 3 1024 &&
        instrument $name.wav 72 22050 && render "${name}sustain" 79 84 91 >/dev/null &&
        measure "$T/${name}sustain.wav" "${name}sustain" 3 1024 ||
        { echo "FAIL: the $name did not render"; exit 1; }
    checks "$T/${name}head.txt" "$T/${name}head.wav" "$T/${name}sustain.txt" "$T/${name}sustain.wav" "$name" "$tolerance" <<'PY'
args = sys.argv[1:]
tolerance = float(args[5])
def part(measures, path, note, late):
    # RMS and the 1st to 4th harmonics (dB) over 1 s from `late` s after the onset: the power
    # within 2.5 % of each in sox's spectra of that second, summed (a vibrato spreads a harmonic
    # over a band), at the note's own pitch there (the median of its windows).
    x, rate = left(path)
    n = notes(measures)[note]
    hz = median([h for t, h in n["windows"] if h > 0 and n["onset"] + late <= t <= n["onset"] + late + 1])
    start = 4 * note + n["onset"] + late
    v = x[int(start * rate):int(start * rate) + rate]
    return math.sqrt(sum(p * p for p in v) / len(v)), harmonics(path, start, hz)
for note, shift in enumerate((7, 12, 19)):
    (a, ha), (b, hb) = part(args[0], args[1], note, 0.8), part(args[2], args[3], note, 0.3)
    level = 20 * math.log10(b / a)
    check(abs(level) <= 1, "the %s %+d from 0.5 s in holds %+.2f dB from the note from its head" % (args[4], shift, level))
    for k in (2, 3, 4):
        if ha[k - 1] - ha[0] < -30:
            continue
        off = (hb[k - 1] - hb[0]) - (ha[k - 1] - ha[0])
        check(abs(off) <= tolerance, "the %s %+d from 0.5 s in: harmonic %d (%.0f dB) %+.1f dB from the note from its head's" % (args[4], shift, k, ha[k - 1] - ha[0], off))
PY
done

# The dry clarinet and the trumpet a tenth and an octave up from four zone starts a quarter of a
# period apart in the sample's first period: the 2nd to 4th harmonics against the fundamental
# (those within 30 dB of it) over 1 s from 0.3 s after the onset within 3 dB of each other a tenth
# up (grains that held the most of the period had no one place over a spread energy: 5.4 and
# 7.8 dB; marks that kept any place within a tenth of a period of the energy's middle left the
# clarinet's 4.4 to 4.8 dB apart, its fundamental 12 to 16 dB under its 2nd harmonic) and within
# 1.5 dB an octave up, where a grain of a period settles on the place nearest its marks where it
# holds the most (marks that kept the attack's phase left the trumpet's 2.1 to 2.3 dB apart here,
# the bank's own sample's 9 dB); over the sample's last second (from 0.95 s) within 1.5 dB at both
# (marks that sought each swing of the energy's middle under the trumpet's vibrato left its 4th
# harmonic a tenth up 1.8 dB apart there).
for gm in "dryclarinet 3" "trumpet 3"; do
    set -- $gm
    name=$1 bound=$2
    for start in 0 21 42 63; do
        instrument $name.wav 72 $start && render "${name}q$start" 82 84 >/dev/null &&
            measure "$T/${name}q$start.wav" "${name}q$start" 2 1024 ||
            { echo "FAIL: the $name from frame $start did not render"; exit 1; }
    done
    checks "$name" "$T" "$bound" <<'PY'
name, folder = sys.argv[1], sys.argv[2]
for note, shift, bound, at in ((0, 10, float(sys.argv[3]), 0.3), (1, 12, 1.5, 0.3), (0, 10, 1.5, 0.95), (1, 12, 1.5, 0.95)):
    levels = []
    for start in (0, 21, 42, 63):
        n = notes("%s/%sq%d.txt" % (folder, name, start))[note]
        hz = median([h for t, h in n["windows"] if h > 0 and 0.3 <= t <= 1.3])
        power = harmonics("%s/%sq%d.wav" % (folder, name, start), 4 * note + n["onset"] + at, hz)
        levels.append([p - power[0] for p in power[1:]])
    for k in range(3):
        seen = [l[k] for l in levels]
        if max(seen) < -30:
            continue
        check(max(seen) - min(seen) <= bound,
              "the %s %+d from four zone starts, 1 s from %.2f s: harmonic %d %.1f to %.1f dB" % (name, shift, at, k + 2, min(seen), max(seen)))
PY
done

# FluidSynth's C4 of the TimGM6mb bank's marimba (dry) held below its root, from a fourth to an
# octave down: no 90 ms window's pitch more than 12 cents from the note's median over its first
# 1.2 s (the marks followed the faint middle of the bar's near-sine energy, and each step of their
# phase read 8 to 20 cents off); the sample's own windows lie within about 4 cents.
"$python" - "$T/marimba.mid" <<'PY' || { echo "FAIL: the marimba song"; exit 1; }
import sys
from smf_writer import write
write(sys.argv[1], [(0, bytes([0xC0, 12])), (0, bytes([0x90, 60, 100])), (3 * 960, bytes([0x80, 60, 64]))])
PY
{ timeout 60 fluidsynth -ni -R 0 -C 0 -F "$T/marimba.fluid.wav" -r 44100 "$bank" "$T/marimba.mid" >/dev/null 2>&1 &&
    sox -D "$T/marimba.fluid.wav" -b 16 "$samples/marimba.wav" remix 1 trim 0 3; } ||
    { echo "FAIL: FluidSynth's marimba"; exit 1; }
instrument marimba.wav 60 0 && render marimba 48 49 54 55 >/dev/null && measure "$T/marimba.wav" marimba 4 1984 0.045 ||
    { echo "FAIL: the marimba did not render"; exit 1; }
checks "$T/marimba.txt" <<'PY'
for note, shift in zip(notes(sys.argv[1]), (-12, -11, -6, -5)):
    found = [h for t, h in note["windows"] if h > 0 and 0.1 <= t <= 1.2]
    centre = median(found)
    farthest = max((cents(h, centre) for h in found), key=abs, default=1200.0)
    check(len(found) >= 10 and abs(farthest) <= 12,
          "the marimba %+d: %d windows, the farthest %+.1f cents from their median" % (shift, len(found), farthest))
PY

# FluidSynth's E2 of the FluidR3 bank's finger, fretless and acoustic basses and tuba (dry, mono)
# held an octave, a fifth and a fourth below their root: the period of 90 ms windows every 30 ms
# (the lag of the most normalised autocorrelation within 8 % of the note's, refined by a parabola)
# within 12 cents of the note's median from 0.1 s to 1.75 s (the marks sought the middle of the
# energy, which the strings' sharp partials turn through the note, and each step of their phase
# read 14 to 30 cents off at the same places of the sample at every key; a search again on the
# waveform after the tuba's attack stepped it 20 cents a fifth down; grains that read where the
# last mark's period repeated, a grain late in the acoustic bass's wavering attack, 12 to 14
# cents sharp).
fluid=/usr/share/sounds/sf2/FluidR3_GM.sf2
[ -r "$fluid" ] || { echo "FAIL: $fluid is missing (fluid-soundfont-gm, scripts/packages-tests.txt)"; exit 1; }
for program in 33 35 32 58; do
    "$python" - "$T/bass$program.mid" "$program" <<'PY' || { echo "FAIL: the bass song"; exit 1; }
import sys
from smf_writer import write
write(sys.argv[1], [(0, bytes([0xC0, int(sys.argv[2])])), (0, bytes([0x90, 40, 100])), (3 * 960, bytes([0x80, 40, 64]))])
PY
    { timeout 60 fluidsynth -ni -R 0 -C 0 -F "$T/bass$program.fluid.wav" -r 44100 "$fluid" "$T/bass$program.mid" \
        >/dev/null 2>&1 && sox -D "$T/bass$program.fluid.wav" -b 16 "$samples/bass$program.wav" remix 1 trim 0 3; } ||
        { echo "FAIL: FluidSynth's bass $program"; exit 1; }
    instrument "bass$program.wav" 40 0 && render "bass$program" 28 33 35 >/dev/null ||
        { echo "FAIL: the bass $program did not render"; exit 1; }
    "$python" - "$T/bass$program.wav" "$program" <<'PY' || failures=$((failures + 1))
import math, struct, sys
# The left channel of the 16-bit or float render.
data, at, fmt, x = open(sys.argv[1], "rb").read(), 12, None, None
while at + 8 <= len(data) and x is None:
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    body = data[at + 8:at + 8 + size]
    if kind == b"fmt ":
        fmt = struct.unpack("<HHIIHH", body[:16])
    elif kind == b"data":
        channels, rate, bits = fmt[1], fmt[2], fmt[5]
        if bits == 16:
            x = [v / 32768 for v in struct.unpack("<%dh" % (len(body) // 2), body)[::channels]]
        else:
            x = list(struct.unpack("<%df" % (len(body) // 4), body)[::channels])
    at += 8 + size + (size & 1)
if x is None:
    sys.exit("no data in " + sys.argv[1])
ok = True
for i, shift in enumerate((-12, -7, -5)):
    # The note's onset: the first frame from its beat on within 30 dB of its loudest.
    begin, end = i * 4 * rate, min(len(x), (i * 4 + 3) * rate)
    loudest = max(abs(v) for v in x[begin:end])
    onset = next(k for k in range(begin, end) if abs(x[k]) >= 0.03 * loudest)
    period = rate / (82.41 * 2 ** (shift / 12))
    n, hop, stride = int(0.09 * rate), int(0.03 * rate), 4
    lags = range(int(period * 0.92), int(period * 1.08) + 2)
    found = []
    for at in range(onset + int(0.1 * rate), onset + int(1.75 * rate) - n - lags[-1], hop):
        a = x[at:at + n:stride]
        e0 = sum(v * v for v in a)
        r = {}
        for lag in lags:
            b = x[at + lag:at + lag + n:stride]
            e1 = sum(v * v for v in b)
            r[lag] = sum(p * q for p, q in zip(a, b)) / math.sqrt(e0 * e1) if e0 > 0 and e1 > 0 else 0.0
        best = max(list(lags)[1:-1], key=r.get)
        l, c, h = r[best - 1], r[best], r[best + 1]
        curve = l - 2 * c + h
        found.append(best + (max(-0.5, min(0.5, 0.5 * (l - h) / curve)) if curve < 0 else 0.0))
    centre = sorted(found)[len(found) // 2]
    farthest = max((1200 * math.log2(centre / f) for f in found), key=abs, default=1200.0)
    good = len(found) >= 40 and abs(farthest) <= 12
    print("%s: the bass %s %+d: %d windows, the farthest %+.1f cents from their median" %
          ("ok" if good else "FAIL", sys.argv[2], shift, len(found), farthest))
    ok = ok and good
sys.exit(0 if ok else 1)
PY
done

# The right channel 0, 5, 20, 50 or 100 frames late plays as late after the left at every key from
# an octave down to a twelfth up (the lag of the largest correlation within half a period of the
# note, refined by a parabola, within 1.5 frames less whole periods), with the left's waveform
# there (a correlation of at least 0.9: the sawtooth's partials reach the Nyquist frequency, which
# a grain's read between frames blurs more the later the channel) and its offset (within 0.01
# over whole periods).
for lag in 0 5 20 50 100; do
    wav=lag$lag.wav
    [ "$lag" = 20 ] && wav=lag.wav
    instrument "$wav" 60 0 && render "lagkeys$lag" 48 53 60 67 72 79 >/dev/null &&
        measure "$T/lagkeys$lag.wav" "lagkeys$lag" 6 1024 ||
        { echo "FAIL: the right channel $lag frames late at six keys did not render"; exit 1; }
    checks "$T/lagkeys$lag.txt" "$T/lagkeys$lag.wav" "$lag" <<'PY'
x, rate = left(sys.argv[2])
y, _ = left(sys.argv[2], 1)
lagged = int(sys.argv[3])
source = rate / 261.63
own = lagged - source * math.floor(lagged / source)
for note, shift in enumerate([-12, -7, 0, 7, 12, 19]):
    period = rate / (261.63 * 2 ** (shift / 12))
    at = int((4 * note + notes(sys.argv[1])[note]["onset"] + 0.3) * rate)
    a, b = x[at:at + 2048], y[at - 200:at + 2048 + 200]
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    aa = sum((p - ma) ** 2 for p in a)
    reach = int(period / 2)
    def corr(d):
        bb = sum((b[200 + i + d] - mb) ** 2 for i in range(len(a)))
        return sum((p - ma) * (b[200 + i + d] - mb) for i, p in enumerate(a)) / math.sqrt(aa * bb + 1e-30)
    r = {d: corr(d) for d in range(-reach - 1, reach + 2)}
    best = max(range(-reach, reach + 1), key=lambda d: r[d])
    l, c, h = r[best - 1], r[best], r[best + 1]
    lag = best + (0.5 * (l - h) / (l - 2 * c + h) if l - 2 * c + h < 0 else 0)
    off = lag - own - period * round((lag - own) / period)
    check(abs(off) <= 1.5, "the right channel %d frames late at %+d plays %.1f frames after the left" % (lagged, shift, lag))
    check(c >= 0.9, "the right channel %d frames late at %+d: its correlation with the left %.3f" % (lagged, shift, c))
    whole = int(period * math.floor(4096 / period))
    offset = (sum(y[at:at + whole]) - sum(x[at:at + whole])) / whole
    check(abs(offset) <= 0.01, "the right channel %d frames late at %+d: its offset %+.4f from the left's" % (lagged, shift, offset))
PY
done

# A stereo sawtooth whose right channel is the left negated (wired out of polarity) plays its
# right channel the left negated at every key from an octave down to a nineteenth up (the sum of
# the channels 60 dB under the left), from +4 to +7 too, where channels half a period apart
# would read another waveform.
sox -D "$samples/saw.wav" -c 2 "$samples/negated.wav" remix 1 1v-1 &&
    instrument negated.wav 60 0 && render negated 48 60 64 65 66 67 72 79 >/dev/null &&
    measure "$T/negated.wav" negated 8 1024 ||
    { echo "FAIL: the negated stereo sawtooth at eight keys did not render"; exit 1; }
checks "$T/negated.txt" "$T/negated.wav" <<'PY'
x, rate = left(sys.argv[2])
y, _ = left(sys.argv[2], 1)
for note, shift in enumerate([-12, 0, 4, 5, 6, 7, 12, 19]):
    at = int((4 * note + notes(sys.argv[1])[note]["onset"] + 0.05) * rate)
    a, b = x[at:at + int(1.5 * rate)], y[at:at + int(1.5 * rate)]
    level = math.sqrt(sum(v * v for v in a) / len(a))
    apart = math.sqrt(sum((p + q) ** 2 for p, q in zip(a, b)) / len(a))
    db = 20 * math.log10((apart + 1e-12) / (level + 1e-12))
    check(db <= -60, "the negated stereo sawtooth at %+d: the right channel %.1f dB from the left negated" % (shift, db))
PY

# A loop up to the sample's last frame plays as the same loop in the middle of the sample: the
# sawtooth looped over 16 or 401 frames from 0.1 s into the note, at 0, +12 and +19.
for length in 16 401; do
    LOOP="$((88200 - length)) $length" instrument saw.wav 60 $((88200 - length - 4410)) &&
        render "loopend$length" 60 72 79 >/dev/null && measure "$T/loopend$length.wav" "loopend$length" 3 1024 &&
        LOOP="44100 $length" instrument saw.wav 60 39690 &&
        render "loopmid$length" 60 72 79 >/dev/null && measure "$T/loopmid$length.wav" "loopmid$length" 3 1024 ||
        { echo "FAIL: the sawtooth looped over $length frames did not render"; exit 1; }
    checks "$T/loopend$length.txt" "$T/loopend$length.wav" "$T/loopmid$length.txt" "$T/loopmid$length.wav" "$length" <<'PY'
args = sys.argv[1:]
for note, shift in enumerate([0, 12, 19]):
    hz = 261.63 * 2 ** (shift / 12)
    (a, ha), (b, hb) = held(args[2], args[3], note, hz), held(args[0], args[1], note, hz)
    level = 20 * math.log10(b / a)
    check(abs(level) <= (3 if shift > 12 else 1), "a loop of %s frames at the sample's end at %+d: %+.2f dB from the same loop in the middle" % (args[4], shift, level))
    for k, p, q in zip((2, 3, 4), ha, hb):
        check(abs(q - p) <= 3, "a loop of %s frames at the sample's end at %+d: harmonic %d %+.1f dB from the loop in the middle's" % (args[4], shift, k, q - p))
PY
done

# An offset under the sound: the sawtooth on an offset of 0.25, and the same a tenth as loud on it,
# an octave down, at the root key and a fifth up holds its level less its mean within 1 dB of the
# sampler mode's at the same keys.
sox -D "$samples/saw.wav" "$samples/offset.wav" dcshift 0.25 &&
    sox -D "$samples/saw.wav" "$samples/quietoffset.wav" vol 0.1 dcshift 0.25 ||
    { echo "FAIL: the sawtooth on an offset"; exit 1; }
for name in offset quietoffset; do
    instrument $name.wav 60 0 && render $name 48 60 67 >/dev/null && instrument $name.wav 60 0 sampler &&
        render ${name}ref 48 60 67 >/dev/null || { echo "FAIL: $name.wav did not render"; exit 1; }
    checks "$T/$name.wav" "$T/${name}ref.wav" "$name" <<'PY'
x, rate = left(sys.argv[1])
y, _ = left(sys.argv[2])
what = "the sawtooth" if sys.argv[3] == "offset" else "the sawtooth a tenth as loud"
def ac(v, note):
    # The RMS less the mean from 0.5 to 1.5 s into the note.
    part = v[int((4 * note + 0.5) * rate):int((4 * note + 1.5) * rate)]
    mean = sum(part) / len(part)
    return math.sqrt(sum((p - mean) ** 2 for p in part) / len(part))
for note, shift in enumerate([-12, 0, 7]):
    level = 20 * math.log10(ac(x, note) / ac(y, note))
    check(abs(level) <= 1, "%s on an offset of 0.25 at %+d: level less its mean %+.2f dB from the sampler mode's" % (what, shift, level))
PY
done

# The part of a sample that the zone plays gives the pitch.
instrument two.wav 69 35280 && wav=$(render two 76) && measure "$wav" two 1 512 ||
    { echo "FAIL: the two-pitch sample did not render"; exit 1; }
checks "$T/two.txt" <<'PY'
hz = median([h for t, h in notes(sys.argv[1])[0]["windows"] if h > 0 and 0.05 < t < 0.7])
check(abs(hz - 749.2) <= 0.01 * 749.2, "the two-pitch sample from its zone start at key 76: %.1f Hz for 749.2" % hz)
PY

# A bright 1500 Hz sawtooth (partials up to 8 kHz, root 90) whose zone starts at several phases
# of its period plays its root key and a fourth up in tune within 1 cent at every start (the
# pitch no longer moves with the phase: the start at frame 22 played 2 cents sharp).
"$python" - "$samples/saw1500.wav" <<'PY' || { echo "FAIL: the 1500 Hz sawtooth"; exit 1; }
import math, struct, sys, wave
rate = 44100
out = [0.3 * sum(math.sin(2 * math.pi * k * 1500 * i / rate) / k for k in range(1, 6)) for i in range(int(2.5 * rate))]
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(rate)
w.writeframes(struct.pack("<%dh" % len(out), *(int(round(v * 32767)) for v in out)))
PY
for start in 0 5 13 22 10007; do
    instrument saw1500.wav 90 "$start" && wav=$(render "saw1500-$start" 90 95) && measure "$wav" "saw1500-$start" 2 512 ||
        { echo "FAIL: the 1500 Hz sawtooth from frame $start did not render"; exit 1; }
    checks "$T/saw1500-$start.txt" "$start" <<'PY'
for i, shift in enumerate([0, 5]):
    hz = median([h for t, h in notes(sys.argv[1])[i]["windows"] if h > 0 and 0.1 < t < 2.0])
    want = 1500 * 2 ** (shift / 12)
    check(hz > 0 and abs(cents(hz, want)) <= 1,
          "the 1500 Hz sawtooth from frame %s at %+d: %+.2f cents" % (sys.argv[2], shift, cents(hz, want)))
PY
done

# A spoken phrase (espeak-ng's male voice, around 100 Hz) an octave up sounds an octave up: each
# window's pitch twice the same window's at the root key (the median within 50 cents). The
# medians of the two notes' windows are no measure of it: they take different sets of windows.
espeak-ng -w "$T/phrase.wav" "Every sampler plays the phrase in tune" &&
    sox -D "$T/phrase.wav" -r 44100 -b 16 -c 1 "$samples/speech.wav" && instrument speech.wav 60 0 &&
    wav=$(render speech 60 72) && measure "$wav" speech 2 1024 ||
    { echo "FAIL: the phrase did not render"; exit 1; }
checks "$T/speech.txt" <<'PY'
notes_ = notes(sys.argv[1])
low = median([h for t, h in notes_[0]["windows"] if h > 0])
high = median([h for t, h in notes_[1]["windows"] if h > 0])
root = {round(t, 3): h for t, h in notes_[0]["windows"] if h > 0}
ratios = [cents(h, 2 * root[round(t, 3)]) for t, h in notes_[1]["windows"] if h > 0 and round(t, 3) in root]
check(len(ratios) >= 8 and abs(median(ratios)) <= 50,
      "the phrase an octave up: %+.0f cents from an octave over %d windows (medians %.1f Hz from %.1f Hz)" %
      (median(ratios) if ratios else 0, len(ratios), high, low))
PY

# A low male voice (espeak-ng's third male variant at a lower pitch, about 100 Hz: most of its
# windows are less periodic than a tone's) an octave up: each window's pitch twice the same
# window's at the root key (the median within 50 cents).
espeak-ng -v en+m3 -p 40 -w "$T/male.wav" "Every sampler plays the phrase in tune" &&
    sox -D "$T/male.wav" -r 44100 -b 16 -c 1 "$samples/male.wav" && instrument male.wav 60 0 &&
    wav=$(render male 60 72) && measure "$wav" male 2 1024 ||
    { echo "FAIL: the male voice did not render"; exit 1; }
checks "$T/male.txt" <<'PY'
low, high = notes(sys.argv[1])
root = {round(t, 3): h for t, h in low["windows"] if h > 0}
ratios = [cents(h, 2 * root[round(t, 3)]) for t, h in high["windows"] if h > 0 and round(t, 3) in root]
hz = median(list(root.values()))
check(80 <= hz <= 115, "the male voice at its root key: %.1f Hz" % hz)
check(len(ratios) >= 8 and abs(median(ratios)) <= 50,
      "the male voice an octave up: %+.0f cents from an octave over %d windows" % (median(ratios), len(ratios)))
PY

# A low note keeps its level steady: the 5 ms level's spread at most 1.6 times the sampler mode's
# and 0.5 dB, a fifth down no more than three dips a second above the sampler mode's.
instrument decaying.wav 60 0 && low=$(render low 48 53) && instrument decaying.wav 60 0 sampler &&
    reference=$(render reference 48 53) || { echo "FAIL: the decaying note did not render"; exit 1; }
checks "$low" "$reference" <<'PY'
from pitch_notes import ripple
x, rate = left(sys.argv[1])
y, _ = left(sys.argv[2])
for i, shift in enumerate([-12, -7]):
    a, b = int(i * 4 * rate), int((i * 4 + 3.9) * rate)
    (spread, dips), (own, owndips) = ripple(x[a:b], rate), ripple(y[a:b], rate)
    check(spread <= 1.6 * own + 0.5, "decaying note at %+d: 5 ms level spread %.2f dB (the sampler mode's %.2f)" % (shift, spread, own))
    if shift > -12:
        check(dips <= owndips + 3, "decaying note at %+d: %.1f dips a second (the sampler mode's %.1f)" % (shift, dips, owndips))
PY

# A loop of four kicks at 120 beats a minute whose pitch sweeps from 300 Hz to 30 Hz (40 ms
# time constant, a little saturated, fading over 0.15 s), closed hats on the eighths, at root
# key 48 and an octave up; `kick` writes it at a pitch ratio (1: the sample).
kick() { # pitch ratio, WAV
    "$python" - "$1" <<'PY' | sox -t raw -r 44100 -e signed -b 16 -c 1 - "$2"
import math, struct, sys
ratio = float(sys.argv[1])
rate, seed, last, out = 44100, 1, 0.0, []
for i in range(2 * rate):
    t = i / rate
    tau, eighth = math.fmod(t, 0.5), math.fmod(t, 0.25)
    phase = ratio * 2 * math.pi * (30 * tau + 270 * 0.04 * (1 - math.exp(-tau / 0.04)))
    v = 0.8 * math.tanh(math.exp(-tau / 0.15) * math.sin(phase)) / math.tanh(1)
    seed = (seed * 1664525 + 1013904223) % 2 ** 32
    noise = seed / 2 ** 31 - 1
    v += 0.06 * math.exp(-eighth / 0.015) * (noise - last)
    last = noise
    out.append(int(round(0.9 * v * 32767)))
sys.stdout.buffer.write(struct.pack("<%dh" % len(out), *out))
PY
}
kick 1 "$samples/kick.wav" || { echo "FAIL: the kick loop"; exit 1; }
instrument kick.wav 48 0 && wav=$(render kick 48 60) && measure "$wav" kick 2 2048 ||
    { echo "FAIL: the kick loop did not render"; exit 1; }
# In tempo_grain an octave, a fifth and a semitone down, against the kick synthesized there.
instrument kick.wav 48 0 tempo_grain && low=$(render lowkicks 36 41 47) && measure "$low" lowkicks 3 2048 &&
    kick 0.5 "$T/kick-12.wav" && kick "$("$python" -c 'print(2 ** (-7 / 12))')" "$T/kick-7.wav" &&
    kick "$("$python" -c 'print(2 ** (-1 / 12))')" "$T/kick-1.wav" ||
    { echo "FAIL: the kick loop in tempo_grain did not render"; exit 1; }
checks "$T/kick.txt" "$wav" "$samples/kick.wav" "$T/lowkicks.txt" "$low" "$T" <<'PY'
def centroid(x, rate, at, start, end, top):
    # The centroid of the power from 20 Hz to top (every Hz) of start..end seconds after each of
    # the four beats from `at` under a Hann window; the frames are averaged in fours first.
    step = 4
    n = int((end - start) * rate) // step
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / n) for i in range(n)]
    power = {}
    for beat in range(4):
        first = int((at + 0.5 * beat + start) * rate)
        part = [sum(x[first + step * i:first + step * i + step]) / step * window[i] for i in range(n)]
        for hz in range(20, top + 1):
            w = 2 * math.pi * hz * step / rate
            re = sum(v * math.cos(w * i) for i, v in enumerate(part))
            im = sum(v * math.sin(w * i) for i, v in enumerate(part))
            power[hz] = power.get(hz, 0.0) + re * re + im * im
    return sum(hz * p for hz, p in power.items()) / sum(power.values())
played = notes(sys.argv[1])
x, rate = left(sys.argv[2])
source, _ = left(sys.argv[3])
body = centroid(source, rate, 0, 0.05, 0.2, 200)
tail = centroid(source, rate, 0, 0.2, 0.45, 150)
root = centroid(x, rate, played[0]["onset"], 0.05, 0.2, 200)
check(abs(root - body) <= 2, "the kicks at the root key: bodies at %.1f Hz, the sample's %.1f Hz" % (root, body))
up = centroid(x, rate, 4 + played[1]["onset"], 0.05, 0.2, 200)
check(abs(up - 2 * body) <= 0.03 * 2 * body, "the kicks an octave up: bodies at %.1f Hz for %.1f" % (up, 2 * body))
up = centroid(x, rate, 4 + played[1]["onset"], 0.2, 0.45, 150)
check(abs(up - tail) <= 3, "the kicks an octave up: tails at %.1f Hz, the sample's %.1f Hz" % (up, tail))
lowered = notes(sys.argv[4])
y, _ = left(sys.argv[5])
for i, shift in enumerate([-12, -7, -1]):
    reference, _ = left("%s/kick%d.wav" % (sys.argv[6], shift))
    at = 4 * i + lowered[i]["onset"]
    for part, start, end, top, within in [("bodies", 0.05, 0.2, 200, 8), ("tails", 0.2, 0.45, 150, 1)]:
        got, want = centroid(y, rate, at, start, end, top), centroid(reference, rate, 0, start, end, top)
        check(abs(got - want) <= within, "tempo_grain's kicks at %+d: %s at %.1f Hz, the lowered kick's %.1f Hz (the sample's %.1f)" %
              (shift, part, got, want, body if part == "bodies" else tail))
PY

# A bend through the song's pitch-bend messages (the channel's bend range set to an octave, the
# group routing the bend to its pitch): a 4 s sawtooth (root 60) bent up an octave from its root
# key slowly (over 0.5 s) and at once, from a fifth up at once, and down an octave from an octave
# up at once and from a twelfth up slowly, holds after the bend (1.2 to 2 s into the note) the
# level of the note played at the key it reaches within 1.5 dB, its pitch within 5 cents and its
# 1st to 4th harmonics within 3 dB; the sampler mode, bent alike, reaches the same pitches.
sox -D -n -r 44100 -b 16 -c 1 "$samples/saw4.wav" synth 4 sawtooth 261.63 gain -6 ||
    { echo "FAIL: the 4 s sawtooth"; exit 1; }
bends="60:slow:12 60:once:12 67:once:12 72:once:-12 79:slow:-12"
"$python" - "$T/bend.mid" $bends <<'PY' || { echo "FAIL: the bend song"; exit 1; }
import sys
from smf_writer import write
# The bend range (registered parameter 0) an octave, then each note in a slot of 4 s, held 3 s,
# bent from 0.5 s (slowly: in 50 steps to 1 s) and centred again after it.
events = [(0, bytes([0xB0, 101, 0])), (0, bytes([0xB0, 100, 0])), (0, bytes([0xB0, 6, 12]))]
for i, plan in enumerate(sys.argv[2:]):
    key, how, shift = plan.split(":")
    at = i * 4 * 960 + 10
    events.append((at, bytes([0x90, int(key), 100])))
    full = 16383 if int(shift) > 0 else 0
    steps = 50 if how == "slow" else 1
    for s in range(1, steps + 1):
        value = round(8192 + (full - 8192) * s / steps)
        events.append((at + 480 + (480 * s // steps if steps > 1 else 0), bytes([0xE0, value & 0x7F, value >> 7])))
    events.append((at + 3 * 960, bytes([0x80, int(key), 64])))
    events.append((at + 3 * 960 + 480, bytes([0xE0, 0, 64])))
write(sys.argv[1], sorted(events, key=lambda e: e[0]))
PY
bent() { # name, then the instrument's mode if not pitch_grain
    local log
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/bend.mid" --collection Demo --slot 0=1 \
          --preroll 0.2 --tail 1 --out "$T/$1.wav" 2>&1) || { echo "$log" >&2; return 1; }
}
BEND=1 instrument saw4.wav 60 0 && bent bend && measure "$T/bend.wav" bend 5 1024 &&
    BEND=1 instrument saw4.wav 60 0 sampler && bent bendref && measure "$T/bendref.wav" bendref 5 1024 &&
    instrument saw4.wav 60 0 && render bendkeys 72 72 79 60 67 >/dev/null && measure "$T/bendkeys.wav" bendkeys 5 1024 ||
    { echo "FAIL: the bent sawtooth did not render"; exit 1; }
checks "$T/bend.txt" "$T/bend.wav" "$T/bendkeys.txt" "$T/bendkeys.wav" "$T/bendref.txt" "$T/bendref.wav" $bends <<'PY'
args = sys.argv[1:]
def after(measures, path, note, hz):
    # Pitch (the median of the windows), RMS and the 1st to 4th harmonics against it (dB) from 1.2
    # to 2 s into the note.
    n = notes(measures)[note]
    pitch = median([h for t, h in n["windows"] if h > 0 and 1.2 < t < 2.0])
    x, rate = left(path)
    at = int((4 * note + n["onset"] + 1.2) * rate)
    part = x[at:at + int(0.8 * rate)]
    rms = math.sqrt(sum(v * v for v in part) / len(part))
    bands = []
    for k in (1, 2, 3, 4):
        w = 2 * math.pi * k * hz / rate
        re = sum(v * math.cos(w * i) for i, v in enumerate(part))
        im = sum(v * math.sin(w * i) for i, v in enumerate(part))
        bands.append(20 * math.log10(2 * math.hypot(re, im) / len(part) / rms))
    return pitch, rms, bands
for note, plan in enumerate(args[6:]):
    key, how, shift = plan.split(":")
    target = int(key) + int(shift)
    hz = 261.63 * 2 ** ((target - 60) / 12)
    what = "the sawtooth at %s bent %s %s an octave" % (key, "up" if int(shift) > 0 else "down", "slowly" if how == "slow" else "at once")
    pitch, rms, bands = after(args[0], args[1], note, hz)
    _, plain, plainBands = after(args[2], args[3], note, hz)
    sampler, samplerRms, _ = after(args[4], args[5], note, hz)
    level = 20 * math.log10(rms / plain)
    check(pitch > 0 and abs(cents(pitch, hz)) <= 5, "%s: %.2f Hz for %.2f" % (what, pitch, hz))
    check(sampler > 0 and abs(cents(sampler, hz)) <= 5, "%s in the sampler mode: %.2f Hz for %.2f" % (what, sampler, hz))
    check(abs(level) <= 1.5, "%s: %+.2f dB from key %d unbent (the sampler mode bent %+.2f dB)" % (what, level, target, 20 * math.log10(samplerRms / plain)))
    for k, p, q in zip((1, 2, 3, 4), plainBands, bands):
        check(abs(q - p) <= 3, "%s: harmonic %d %+.1f dB from key %d unbent's (%.1f)" % (what, k, q - p, target, p))
PY

# The same song gives the same recording on a loaded machine: the stereo sawtooth whose right
# channel lies 20 frames late, looped and bent as above, rendered twice while four busy processes
# run (each ends on its own within two minutes).
BEND=1 LOOP="22050 44100" instrument lag.wav 60 0 || { echo "FAIL: the looped stereo sawtooth"; exit 1; }
loaders=()
for k in 1 2 3 4; do
    timeout 120 yes >/dev/null &
    loaders+=($!)
done
bent again1 && bent again2
rendered=$?
kill "${loaders[@]}" 2>/dev/null
wait "${loaders[@]}" 2>/dev/null
[ $rendered -eq 0 ] || { echo "FAIL: the looped stereo sawtooth did not render"; exit 1; }
if cmp -s "$T/again1.wav" "$T/again2.wav"; then
    echo "the looped, bent stereo sawtooth rendered twice under load: the same recording"
else
    fail "the looped, bent stereo sawtooth rendered twice under load: the recordings differ"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "pitch_grain end to end: all checks passed"
