# Sourced by the end-to-end scripts of pitch_grain after common.sh, with the demo content in $T
# and $host, $lib and $samples ($T/samples) set: instrument rewrites instrument 1 of the demo
# collection to play one sample, render plays it through keys on the render clock.

# Instrument 1 plays the sample in pitch_grain (or the sampler mode, or tempo_grain) from the root
# key, its zone starting at a frame; LOOP="start length" gives it an endless loop, BEND=1 routes
# the pitch bend to its pitch (a full bend: the channel's bend range).
instrument() { # sample, root key, zone start[, sampler or tempo_grain]
    "$python" - "$T" "$@" <<'PY'
import os, re, sys, zlib
folder, name, root, start = sys.argv[1:5]
path = folder + "/instruments/Demo/1.vpi"
data = open(path, "rb").read()
text = zlib.decompress(data[36:]).decode()
grain = ('<Grain version="0.70"><V name="type" value="pitch_grain"/><V name="speed" value="1"/>'
         '<V name="smooth" value="1"/><V name="formantShift" value="1"/><V name="dcFilter" value="no"/></Grain>')
if sys.argv[5:] == ["sampler"]:
    grain = '<Grain version="0.70"/>'
elif sys.argv[5:] == ["tempo_grain"]:
    grain = grain.replace("pitch_grain", "tempo_grain")
text, count = re.subn(r'<Grain version="0\.70"(/>|>.*?</Grain>)', grain, text, flags=re.S)
if count != 1:
    sys.exit("instrument 1 has not one Grain element")
loops = "<Loops/>"
if os.environ.get("LOOP"):
    start_, length_ = os.environ["LOOP"].split()
    loops = ('<Loops><Loop index="0" version="0.60"><V name="loopStart" value="%s"/><V name="loopLength" value="%s"/>'
             '<V name="loopCount" value="0"/><V name="mode" value="until_end"/></Loop></Loops>' % (start_, length_))
text = re.sub(r"<Loops>.*?</Loops>|<Loops/>", lambda m: loops, text, flags=re.S)
if os.environ.get("BEND"):
    bend = ('<ExtModulators><VuRU_ExtMod index="0" version="0.80"><V name="target" value="pitch"/>'
            '<V name="intensity" value="1"/><V name="source" value="pitchBend"/></VuRU_ExtMod></ExtModulators>')
    text, count = re.subn(r"<ExtModulators>.*?</ExtModulators>|<ExtModulators/>", lambda m: bend, text, flags=re.S)
    if count != 1:
        sys.exit("instrument 1 has not one ExtModulators element")
text = re.sub(r'(<V name="rootKey" value=")\d+', r"\g<1>" + root, text)
text, count = re.subn(r'(<V name="sampleStart" value=")\d+', r"\g<1>" + start, text)
if count != 1:
    sys.exit("instrument 1 has not one zone start")
text, count = re.subn(r"f\d{6}[A-Za-z0-9_]+\.wav", "f%03d000%s" % (len(name), name), text)
if count != 1:
    sys.exit("instrument 1 has not one sample location")
open(path, "wb").write(data[:36] + zlib.compress(text.encode()))
PY
}

# Renders instrument 1 through the keys, each held 3 s every 4 s; prints the WAV's path.
render() { # name, keys...
    local name=$1 out=$T/$1.wav log
    shift
    "$python" - "$T/$name.mid" "$@" <<'PY' || return 1
import sys
from smf_writer import write
events = []
for i, key in enumerate(int(k) for k in sys.argv[2:]):
    events.append((i * 4 * 960, bytes([0x90, key, 100])))
    events.append(((i * 4 + 3) * 960, bytes([0x80, key, 64])))
write(sys.argv[1], events)
PY
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/$name.mid" --collection Demo --slot 0=1 \
          --preroll 0.2 --tail 1 --out "$out" 2>&1) || { echo "$log" >&2; return 1; }
    echo "$out"
}
