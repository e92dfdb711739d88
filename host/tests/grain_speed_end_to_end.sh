#!/usr/bin/env bash
# tempo_grain's low notes and slice_grain's speed through the library's exports: a demo
# instrument rewritten to play one sample, rendered by notara-host on the render clock and
# measured note by note by notara-pitch-measure (YIN over 46 ms windows, every 50 ms):
#   - a decaying harmonic note (a struck string's twelve partials over a weak fundamental at
#     261.63 Hz, root key 60)
#     played in tempo_grain at the default grain length an octave below its root, at speeds 0.5,
#     1 and 2: nearly every window has a pitch, and their median lies within 10 cents of the
#     sampler mode's (half the sample's own, as measured);
#   - a drum loop of eight slices (1.9 s; an AIFF file whose REX chunk lists the slices) played
#     in slice_grain at its root at speeds 0.5, 1 and 2: its slices start 1.9 s / 8 over the speed
#     apart, a loop of 3.8, 1.9 and 0.95 s, within 5 % (measured from the onsets: a slice shorter
#     than its time slot leaves silence after it).
# Arguments: notara-host, notara-demo-content, NotaraLib.so, notara-pitch-measure.
set -uo pipefail
host=$1
demo=$2
lib=$3
measure=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

"$python" - "$T/samples" <<'PY' || { echo "FAIL: the samples"; exit 1; }
import math, struct, sys, wave
folder = sys.argv[1]
rate = 44100

# The struck note: 2 s, 16-bit mono.
out = []
for i in range(2 * rate):
    t = i / rate
    v = 0.0
    for k in range(1, 13):
        f = k * 261.6256 * math.sqrt(1 + 4e-4 * k * k)
        v += math.exp(-t * (0.8 + 0.35 * k)) * (0.3 if k == 1 else k ** -0.5) * math.sin(2 * math.pi * f * t + 0.3 * k)
    out.append((1 - math.exp(-t / 0.002)) * v)
peak = max(abs(v) for v in out)
out = [int(round(32767 * 0.7 * v / peak)) for v in out]
w = wave.open(folder + "/struck.wav", "wb")
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(rate)
w.writeframes(struct.pack("<%dh" % len(out), *out))

# The drum loop: eight eighths at 126 beats a minute (0.2375 s each), each a hit that dies away
# within 50 ms (a kick, hats, a snare, a tom), then silence.
slice_frames = int(0.2375 * rate)
frames = []
for k in range(8):
    hz = [60, 900, 190, 900, 80, 900, 150, 1200][k]
    for i in range(slice_frames):
        tau = i / rate
        v = 0.8 * math.exp(-tau / 0.012) * math.sin(2 * math.pi * hz * tau)
        frames.append(max(-32767, min(32767, int(round(v * 32767)))))

def chunk(name, body):
    return name + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

# An AIFF file: COMM (channels, frames, bits, 44100 as an 80-bit float), SSND, and an APPL chunk
# signed "REX " whose slice entries (length, index, 0) start at offset 1020, their count at 11.
comm = struct.pack(">hIh", 1, len(frames), 16) + b"\x40\x0e\xac\x44\0\0\0\0\0\0"
ssnd = b"\0" * 8 + struct.pack(">%dh" % len(frames), *frames)
rex = bytearray(1020 + 12 * 8)
rex[11] = 8
for k in range(8):
    rex[1020 + 12 * k:1032 + 12 * k] = struct.pack(">III", slice_frames, k, 0)
body = b"AIFF" + chunk(b"COMM", comm) + chunk(b"SSND", ssnd) + chunk(b"APPL", b"REX " + bytes(rex))
open(folder + "/drums.aif", "wb").write(chunk(b"FORM", body))
PY

# Writes instrument 1: one zone over every key playing the sample at root key 60, without a
# loop, in the mode at the speed (tempo_grain with the grain length it has by default).
instrument() { # sample, mode, speed
    "$python" - "$T" "$@" <<'PY'
import re, sys, zlib
folder, name, mode, speed = sys.argv[1:5]
path = folder + "/instruments/Demo/1.vpi"
data = open(path, "rb").read()
text = zlib.decompress(data[36:]).decode()
grain = '<Grain version="0.70"><V name="type" value="%s"/><V name="speed" value="%s"/></Grain>' % (mode, speed)
text, count = re.subn(r'<Grain version="0\.70"(/>|>.*?</Grain>)', grain, text, flags=re.S)
if count != 1:
    sys.exit("instrument 1 has not one Grain element")
text = re.sub(r"<Loops>.*?</Loops>", "<Loops/>", text, flags=re.S)
text = re.sub(r'(<V name="rootKey" value=")\d+', r"\g<1>60", text)
# The location names the file by the length of its name.
text, count = re.subn(r"f\d{6}[A-Za-z0-9_]+\.(wav|aif)", "f%03d000%s" % (len(name), name), text)
if count != 1:
    sys.exit("instrument 1 has not one sample location")
open(path, "wb").write(data[:36] + zlib.compress(text.encode()))
PY
}

"$python" - "$T" <<'PY' || { echo "FAIL: songs"; exit 1; }
import sys
from smf_writer import note
# 960 ticks a second: one note of 9 s.
note(sys.argv[1] + "/key48.mid", 48, 9 * 960, release=64)
note(sys.argv[1] + "/key60.mid", 60, 9 * 960, release=64)
PY

# Renders instrument 1 through a song; prints the WAV's path.
render() { # song, name
    local out=$T/$2.wav log
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/$1" --collection Demo --slot 0=1 \
          --preroll 0.2 --tail 1 --out "$out" 2>&1) || { echo "$log" >&2; return 1; }
    echo "$out"
}

# The sample's own pitch, as the sampler mode plays it at its root.
"$measure" "$T/samples/struck.wav" 0 2 1024 >"$T/struck-source.txt" || fail "struck note: measures"
for speed in 0.5 1 2; do
    instrument struck.wav tempo_grain "$speed" || { fail "struck note: instrument"; continue; }
    wav=$(render key48.mid "struck-$speed") || { fail "struck note at speed $speed: did not render"; continue; }
    "$measure" "$wav" 0 9 1024 >"$T/struck-$speed.txt" || { fail "struck note at speed $speed: measures"; continue; }
    "$python" - "$T/struck-$speed.txt" "$T/struck-source.txt" "$speed" <<'PY' || failures=$((failures + 1))
import math, sys
def windows(path):
    out = [float(line.split()[2]) for line in open(path) if line.startswith("window")]
    # The windows of the sounding note: the struck note fades, so the last quarter is left out.
    return out[:max(1, 3 * len(out) // 4)]
def median(values):
    values = sorted(h for h in values if h > 0)
    return values[len(values) // 2] if values else 0.0
ours = windows(sys.argv[1])
found = [h for h in ours if h > 0]
expected = 0.5 * median(windows(sys.argv[2]))
cents = 1200 * math.log2(median(ours) / expected) if median(ours) > 0 and expected > 0 else 1e9
print("tempo_grain at the default grain length, key 48, speed %s: a pitch in %d of %d windows, median %.2f Hz"
      " (%+.1f cents from the sampler mode's %.2f Hz)" % (sys.argv[3], len(found), len(ours), median(ours), cents,
                                                        expected))
ok = len(found) >= 0.8 * len(ours) and abs(cents) <= 10
if not ok:
    print("FAIL: the low note does not keep its pitch")
sys.exit(0 if ok else 1)
PY
done

# The loop's length from the slices' onsets: the frames where the left channel rises above a
# tenth of its peak after 10 ms below it; eight slots of the mean spacing.
for speed in 0.5 1 2; do
    instrument drums.aif slice_grain "$speed" || { fail "drum loop: instrument"; continue; }
    wav=$(render key60.mid "drums-$speed") || { fail "drum loop at speed $speed: did not render"; continue; }
    "$python" - "$wav" "$speed" <<'PY' || failures=$((failures + 1))
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
raw = w.readframes(w.getnframes())
data = array.array("h" if width == 2 else "f", raw)
if sys.byteorder == "big":
    data.byteswap()
left = [abs(x) for x in data[0::channels]]
peak = max(left)
onsets, quiet = [], rate // 100
for i, a in enumerate(left):
    if a > 0.1 * peak and quiet >= rate // 100:
        onsets.append(i)
    quiet = 0 if a > 0.1 * peak else quiet + 1
speed = float(sys.argv[2])
expected = 1.9 / speed
length = 8 * (onsets[-1] - onsets[0]) / 7 / rate if len(onsets) >= 2 else 0.0
print("slice_grain at speed %g: %d slices, the loop lasts %.3f s (the slices over the speed: %.3f s)"
      % (speed, len(onsets), length, expected))
ok = len(onsets) == 8 and abs(length - expected) <= 0.05 * expected
if not ok:
    print("FAIL: slice_grain at speed %g does not last %.3f s within 5 %%" % (speed, expected))
sys.exit(0 if ok else 1)
PY
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "grain speed end to end: all checks passed"
