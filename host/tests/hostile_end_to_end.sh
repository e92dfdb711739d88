#!/usr/bin/env bash
# Hostile values on the whole road, each rendered by notara-host on the render clock and measured
# by sox: a demo instrument whose loop tuning is -300, and demo instruments playing 32-bit float
# copies of the demo's sine with NaN, infinities and +-3e38 among its frames beside a clean copy;
# then songs that are not regular files (/dev/zero, a FIFO nobody writes) named by --midi.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import array, re, struct, sys, wave, zlib
folder = sys.argv[1]

def rewrite(number, change):
    path = "%s/instruments/Demo/%d.vpi" % (folder, number)
    data = open(path, "rb").read()
    text = change(zlib.decompress(data[36:]).decode())
    open(path, "wb").write(data[:36] + zlib.compress(text.encode()))

sine = zlib.decompress(open(folder + "/instruments/Demo/1.vpi", "rb").read()[36:]).decode()

# Instrument 1, the Sine: its loop from 1000 over 20000 frames at a tuning of -300, which a note
# reaches at its first wrap, about 0.5 s into it.
def tuned(text):
    for name, value in (("loopStart", "1000"), ("loopLength", "20000"), ("loopTuning", "-300")):
        text, count = re.subn(r'<V name="%s" value="[^"]*"/>' % name, '<V name="%s" value="%s"/>' % (name, value), text)
        if count != 1:
            sys.exit("the Sine has not one %s" % name)
    return text
rewrite(1, tuned)

# The demo's sine (16-bit, 2 s) as 32-bit float data with a hostile value every 1500 frames: whole,
# which streams from disk, and its first 12000 frames, which load whole; and those 12000 frames
# clean. Instruments 2, 3 and 4 get the Sine's zone (a loop over the whole sample) playing them.
w = wave.open(folder + "/samples/sine_60.wav", "rb")
assert w.getsampwidth() == 2 and w.getnchannels() == 1
frames = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    frames.byteswap()
values = [v / 32768.0 for v in frames]

def write_float(name, samples):
    def chunk(cid, body):
        return cid + struct.pack("<I", len(body)) + body
    fmt = struct.pack("<HHIIHH", 3, 1, w.getframerate(), w.getframerate() * 4, 4, 32)
    data = b"".join(struct.pack("<f", v) for v in samples)
    open(folder + "/samples/" + name, "wb").write(chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data)))

write_float("clean.wav", values[:12000])
bad = [float("nan"), float("inf"), float("-inf"), 3e38, -3e38]
for k, i in enumerate(range(500, len(values), 1500)):
    values[i] = bad[k % len(bad)]
write_float("hostile.wav", values[:12000])
write_float("streamed.wav", values)
zone = re.search(r"<Zones>.*</Zones>", sine, re.S).group(0)
if "f011000sine_60.wav" not in zone:
    sys.exit("the Sine zone does not name sine_60.wav as expected")
for number, name in ((2, "streamed.wav"), (3, "hostile.wav"), (4, "clean.wav")):
    # The location names the file by its length: "f011000sine_60.wav" becomes "f011000hostile.wav".
    own = zone.replace("f011000sine_60.wav", "f%03d000%s" % (len(name), name))
    rewrite(number, lambda text: re.sub(r"<Zones>.*</Zones>", lambda m: own, text, flags=re.S))

# Channel 0: C4 (the root) for 2 s.
from smf_writer import note
note(folder + "/long.mid", 60, 1920, release=64)
PY

# Renders long.mid with an instrument in slot 0 on the render clock into $T/NAME.wav; prints the
# host's exit status.
render() { # instrument, name
    "$host" render --freewheel --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0="$1" \
        --preroll 0.2 --tail 0.5 --out "$T/$2.wav" >"$T/$2.log" 2>&1
    echo $?
}
# Measures of the left channel of a 16-bit recording, in full scale, over FROM to TO seconds after
# its onset (the first frame above 1 % of full scale): "step", the largest change from one frame
# to the next, or "rms".
measure() { # step|rms, wav, from, to
    "$python" - "$@" <<'PY'
import array, math, sys, wave
w = wave.open(sys.argv[2], "rb")
assert w.getsampwidth() == 2
rate, channels = w.getframerate(), w.getnchannels()
data = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    data.byteswap()
left = data[0::channels]
onset = next(i for i, x in enumerate(left) if abs(x) > 327)
part = left[onset + int(float(sys.argv[3]) * rate):onset + int(float(sys.argv[4]) * rate)]
if sys.argv[1] == "step":
    print("%.6f" % (max(abs(part[i] - part[i - 1]) for i in range(1, len(part))) / 32768))
else:
    print("%.6f" % (math.sqrt(sum(x * x for x in part) / len(part)) / 32768))
PY
}
# A value of sox's stat report for a recording.
stat() { # wav, label
    sox "$1" -n stat 2>&1 | awk -F: -v label="$2" '$1 ~ label { gsub(/ /, "", $2); print $2 }'
}

# A loop tuning of -300 holds the read position instead of reading before the sample (which
# crashed the host or played what lay in memory there): the song renders, the note sounds before
# its first wrap, and from the wrap on it holds one value, frame for frame.
status=$(render 1 tuning)
cat "$T/tuning.log"
if [ "$status" -ne 0 ]; then
    fail "the instrument with a loop tuning of -300 exits with $status"
else
    check "loop tuning -300: the note sounds" "x >= 0.01" "$(stat "$T/tuning.wav" "Maximum amplitude")"
    check "loop tuning -300: the level is a number inside full scale" "x + 0 == x && x <= 1" \
        "$(stat "$T/tuning.wav" "RMS *amplitude")"
    check "loop tuning -300: the sine moves before the wrap" "x >= 0.001" "$(measure step "$T/tuning.wav" 0.1 0.4)"
    check "loop tuning -300: the position holds after the wrap" "x <= 0.0001" \
        "$(measure step "$T/tuning.wav" 0.6 1.8)"
fi

# Float data that is not a number or beyond 2^20 x full scale plays finite, loaded whole or
# streamed: the hostile copy's level is that of the clean copy (a NaN made the recording quieter,
# 3e38 the whole song loud), and no copy peaks higher than a full-scale sample of the instrument
# gives (twice the clean copy's peak: the sine lies at half scale). Streamed renders on the render
# clock may miss segments the stream thread has not read yet, so only their peak is compared.
streamed=$(render 2 streamed)
hostile=$(render 3 hostile)
clean=$(render 4 clean)
cat "$T/hostile.log"
if [ "$streamed" -ne 0 ] || [ "$hostile" -ne 0 ] || [ "$clean" -ne 0 ]; then
    fail "the float sine renders exit with $streamed (streamed), $hostile (hostile) and $clean (clean)"
else
    clean_rms=$(measure rms "$T/clean.wav" 0.1 1.8)
    hostile_rms=$(measure rms "$T/hostile.wav" 0.1 1.8)
    clean_peak=$(stat "$T/clean.wav" "Maximum amplitude")
    echo "RMS clean $clean_rms, hostile $hostile_rms; peak clean $clean_peak," \
         "hostile $(stat "$T/hostile.wav" "Maximum amplitude"), streamed $(stat "$T/streamed.wav" "Maximum amplitude")"
    check "the clean float sine sounds" "x >= 0.01" "$clean_rms"
    check "the hostile float sine has the clean one's level within 5 %" \
        "x >= 0.95 * $clean_rms && x <= 1.05 * $clean_rms" "$hostile_rms"
    for name in hostile streamed; do
        check "the $name float sine sounds" "x >= 0.01" "$(stat "$T/$name.wav" "Maximum amplitude")"
        check "the $name float sine peaks no higher than a full-scale sample of the instrument" \
            "x <= 2 * $clean_peak + 0.0001" "$(stat "$T/$name.wav" "Maximum amplitude")"
    done
fi

# Songs that are not regular files are refused at once with exit 2 and a message naming them; the
# timeout turns a read of /dev/zero until memory runs out, or a wait for a FIFO's writer, into a
# failure.
mkfifo "$T/fifo.mid"
for song in /dev/zero "$T/fifo.mid"; do
    message=$(timeout -s KILL 10 "$host" render --lib "$lib" --midi "$song" --collection Demo --slot 0=1 \
              --out "$T/refused.wav" 2>&1)
    status=$?
    [ $status -eq 2 ] || fail "--midi $song exits with $status, not 2: $message"
    grep -q "$song: is not a regular file" <<<"$message" || fail "--midi $song: no message naming it: $message"
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "hostile end to end: all checks passed"
