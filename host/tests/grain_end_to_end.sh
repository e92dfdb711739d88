#!/usr/bin/env bash
# The grain modes through the library's exports: two demo instruments rewritten to play the
# demo's harmonic organ sample (2.0 s, root key 60) in one group, one in pitch_grain and one in
# tempo_grain at speed 0.5, each rendered by notara-host on the render clock and measured by sox.
# A pitch_grain note an octave above the root sounds an octave higher, keeps the sample's
# duration (the sampler mode would halve it) and holds its level; a tempo_grain note at half
# speed lasts twice as long at the root's pitch.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import re, sys, zlib
folder = sys.argv[1]

# Instrument 1 plays in pitch_grain, instrument 2 in tempo_grain at half speed; both get one zone
# over every key: organ_60.wav at root key 60, without a loop, so a held note ends with its source.
grains = {
    1: '<Grain version="0.70"><V name="type" value="pitch_grain"/><V name="speed" value="1"/>'
       '<V name="smooth" value="1"/><V name="formantShift" value="1"/><V name="dcFilter" value="no"/></Grain>',
    2: '<Grain version="0.70"><V name="type" value="tempo_grain"/><V name="speed" value="0.5"/>'
       '<V name="smooth" value="1"/><V name="grainLength" value="40"/><V name="hiQuality" value="yes"/></Grain>',
}
sine = zlib.decompress(open(folder + "/instruments/Demo/1.vpi", "rb").read()[36:]).decode()
zone = re.search(r"<Zones>.*</Zones>", sine, re.S).group(0)
zone = re.sub(r"<Loops>.*</Loops>", "<Loops/>", zone, flags=re.S)
# The location names the file by its length: "f011000sine_60.wav" becomes "f012000organ_60.wav".
zone, replaced = re.subn(r"f011000sine_60\.wav", "f012000organ_60.wav", zone)
if replaced != 1:
    sys.exit("the Sine zone does not name sine_60.wav as expected")
for number, grain in grains.items():
    path = "%s/instruments/Demo/%d.vpi" % (folder, number)
    data = open(path, "rb").read()
    text = zlib.decompress(data[36:]).decode()
    text, count = re.subn(r'<Grain version="0\.70"/>', grain, text)
    if count != 1:
        sys.exit("instrument %d has not one empty Grain element" % number)
    text = re.sub(r"<Zones>.*</Zones>", lambda m: zone, text, flags=re.S)
    open(path, "wb").write(data[:36] + zlib.compress(text.encode()))

# Channel 0: one note from 0 to 5.0 s (960 ticks a second), longer than any of the notes it plays.
from smf_writer import note
note(folder + "/key72.mid", 72, 4800, release=64)
note(folder + "/key60.mid", 60, 4800, release=64)
PY

# Renders a song with an instrument in slot 0 on the render clock; prints the WAV's path.
render() { # song, instrument, name
    local out=$T/$3.wav log
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/$1" --collection Demo --slot 0="$2" \
          --preroll 0.2 --tail 1 --out "$out" 2>&1) || { echo "$log" >&2; return 1; }
    echo "$out"
}
# Seconds of sound in a recording: sox cuts what lies below 1 % of full scale at both ends.
sounding() {
    sox "$1" "$T/trimmed.wav" silence 1 0.005 1% reverse silence 1 0.005 1% reverse &&
        soxi -D "$T/trimmed.wav"
}
# Measures of the left channel of a 16-bit WAV, from its onset (the first sample above 1 %):
#   fundamental: the fundamental in Hz of 0.1 s from 0.5 s after the onset: the shortest lag whose
#     normalised autocorrelation passes 0.9, refined by a parabola through its neighbours (sox's
#     zero-crossing estimate counts the crossings of every partial a grain mix leaves);
#   drift: the level change in dB from the half-second at 0.2 s after the onset to the half-second
#     at 1.3 s, a held note's sustained part.
measure() { # fundamental|drift, wav
    "$python" - "$1" "$2" <<'PY'
import array, math, sys, wave
w = wave.open(sys.argv[2], "rb")
assert w.getsampwidth() == 2
rate, channels = w.getframerate(), w.getnchannels()
data = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    data.byteswap()
left = data[0::channels]
onset = next(i for i, x in enumerate(left) if abs(x) > 327)
if sys.argv[1] == "fundamental":
    start = onset + rate // 2
    part = [x / 32768.0 for x in left[start:start + rate // 10 + 600]]
    n = rate // 10
    energy = sum(x * x for x in part[:n])
    def r(lag):
        return sum(part[i] * part[i + lag] for i in range(n)) / energy
    lag = next(k for k in range(30, 600) if r(k) > 0.9 and r(k) >= r(k + 1))
    a, b, c = r(lag - 1), r(lag), r(lag + 1)
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    print("%.2f" % (rate / (lag + shift)))
else:
    def rms(at):
        part = left[onset + int(at * rate):onset + int((at + 0.5) * rate)]
        return math.sqrt(sum(float(x) * x for x in part) / len(part))
    print("%.2f" % (20 * math.log10(rms(1.3) / rms(0.2))))
PY
}
root=261.6256

pitch=$(render key72.mid 1 pitch72) || fail "the pitch_grain song did not render"
if [ -s "$pitch" ]; then
    seconds=$(sounding "$pitch")
    echo "pitch_grain, key 72: sounds $seconds s"
    check "pitch_grain at key 72 keeps the sample's 2.0 s within 5 %" "x >= 1.9 && x <= 2.1" "$seconds"
    hz=$(measure fundamental "$pitch")
    echo "pitch_grain, key 72: fundamental $hz Hz"
    check "pitch_grain at key 72 sounds twice the root's fundamental within 1 %" \
        "x >= 2 * $root * 0.99 && x <= 2 * $root * 1.01" "$hz"
    drift=$(measure drift "$pitch")
    echo "pitch_grain, key 72: level moves by $drift dB over the held note"
    check "pitch_grain at key 72 holds its level within 2 dB" "x >= -2 && x <= 2" "$drift"
fi

tempo=$(render key60.mid 2 tempo60) || fail "the tempo_grain song did not render"
if [ -s "$tempo" ]; then
    seconds=$(sounding "$tempo")
    echo "tempo_grain at speed 0.5, key 60: sounds $seconds s"
    check "tempo_grain at speed 0.5 lasts twice the sample's 2.0 s within 5 %" "x >= 3.8 && x <= 4.2" "$seconds"
    hz=$(measure fundamental "$tempo")
    echo "tempo_grain at speed 0.5, key 60: fundamental $hz Hz"
    check "tempo_grain at speed 0.5 keeps the root's fundamental within 1 %" \
        "x >= $root * 0.99 && x <= $root * 1.01" "$hz"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "grain end to end: all checks passed"
