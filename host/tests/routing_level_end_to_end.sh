#!/usr/bin/env bash
# A note-time routing's level through the library's exports: the demo's Sine instrument, its
# group turned down to 0.2 so that no render clips, once with a key position to volume routing
# of intensity -1 (no table: key 48 gives the source value -1, the low end of its range, and the
# level factor (1 + 1)³ = 8, +18.06 dB) and once without it, each rendered at key 48 by
# notara-host on the render clock. The routed note sounds 18.06 dB louder: a routing whose source
# value lies in its range is not held to +12 dB.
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
routing = ('<ExtModulators>\n<VuRU_ExtMod index="0" version="0.80">\n'
           '<V name="target" value="volume"/>\n<V name="intensity" value="-1"/>\n'
           '<V name="bypass" value="no"/>\n<V name="delay" value="0"/>\n<V name="source" value="keyPos"/>\n'
           '</VuRU_ExtMod>\n</ExtModulators>')
data = open(folder + "/instruments/Demo/1.vpi", "rb").read()
text = zlib.decompress(data[36:]).decode()
text, count = re.subn(r'(<VuRU_Group [^>]*>\s*<Parameters>\s*<V name="volume" value=)"[^"]*"', r'\1"0.2"', text)
if count != 1:
    sys.exit("the Sine instrument has not one group volume")
# Instrument 1 with the routing, instrument 2 the same without it.
plain = text
routed, count = re.subn(r"<ExtModulators/>", lambda m: routing, text)
if count != 1:
    sys.exit("the Sine group has not one empty ExtModulators element")
for number, body in ((1, routed), (2, plain)):
    open("%s/instruments/Demo/%d.vpi" % (folder, number), "wb").write(data[:36] + zlib.compress(body.encode()))

from smf_writer import note
note(folder + "/key48.mid", 48, 1920)
PY

render() { # instrument, name; prints the WAV's path
    local out=$T/$2.wav log
    log=$("$host" render --freewheel --lib "$lib" --midi "$T/key48.mid" --collection Demo --slot 0="$1" \
          --preroll 0.2 --tail 0.5 --out "$out" 2>&1) || { echo "$log" >&2; return 1; }
    echo "$out"
}
# The RMS level in dBFS of the left channel over 0.5 s from 0.3 s after the onset (past the
# attack), and the peak, from sox.
level() {
    sox "$1" -n remix 1 silence 1 0.001 0.1% trim 0.3 0.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}
peak() {
    sox "$1" -n remix 1 stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'
}

routed=$(render 1 routed) || fail "the routed note did not render"
plain=$(render 2 plain) || fail "the plain note did not render"
if [ -s "$routed" ] && [ -s "$plain" ]; then
    a=$(level "$routed")
    b=$(level "$plain")
    echo "key 48: routed $a dBFS, plain $b dBFS, peak of the routed $(peak "$routed") dBFS"
    check "the routed note does not clip" "x < -0.5" "$(peak "$routed")"
    gain=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a - b }')
    echo "key position -1 to volume at intensity -1: $gain dB"
    check "a key position of -1 at intensity -1 raises the level by 18.06 dB within 0.3 dB" \
        "x >= 17.76 && x <= 18.36" "$gain"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "routing level end to end: all checks passed"
