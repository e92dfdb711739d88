#!/usr/bin/env bash
# The whole road through the library's exports: demo content, a two-note song rendered in real
# time by notara-host to a WAV file, which libsndfile and sox then measure.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# The preferences of this run live in the temporary folder only.
export NOTARA_REGISTRY_USER=$T/store/user.reg
export NOTARA_REGISTRY_MACHINE=$T/store/machine.reg

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$demo" --folder "$T" --register --audio-device "MME Null Output" || { echo "FAIL: demo content"; exit 1; }

# Debian's python3 (scripts/packages.txt) starts fastest; any python3 will do.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import struct, sys
folder = sys.argv[1]
# "QK Latency" = 50 as a dword of the player's key; the hive text takes a later key line as the
# same key and the last value of a name wins.
with open(folder + "/store/user.reg", "a") as hive:
    hive.write("[Software\\Veltrane\\NotaraLib]\ndword QK Latency=%s\n" % struct.pack("<I", 50).hex())

# Format 0, 480 ticks per quarter at the default 120 bpm (960 ticks a second), channel 0:
# A4 (69) from 0 to 1.0 s, A3 (57) from 1.5 to 2.5 s.
def number(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out)
events = [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40"), (1440, b"\x90\x39\x64"), (2400, b"\x80\x39\x40")]
body, now = b"", 0
for tick, message in events:
    body += number(tick - now) + message
    now = tick
body += b"\x00\xff\x2f\x00"
song = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body
open(folder + "/a.mid", "wb").write(song)
PY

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
echo "$info" | grep -Eq '^Channels +: 2$' || fail "not 2 channels"
echo "$info" | grep -Eq '^Sample Rate +: 44100$' || fail "not 44100 Hz"
# SF_FORMAT_WAV | SF_FORMAT_PCM_16
echo "$info" | grep -Eq '^Format +: 0x00010002$' || fail "not 16-bit PCM WAV"

# The value after a label of sox's stat report.
stat() {
    sox "$out" -n "$@" stat 2>&1 | awk -F: -v label="$STAT_LABEL" '$1 ~ label { gsub(/ /, "", $2); print $2 }'
}
check() { # description, awk condition on x, value
    awk -v x="$3" "BEGIN { exit !(x != \"\" && ($2)) }" || fail "$1 (got $3)"
}

duration=$(soxi -D "$out")
check "duration from 2.9 to 4.0 s" "x >= 2.9 && x <= 4.0" "$duration"
STAT_LABEL="Maximum amplitude"
check "maximum amplitude at least 0.05" "x >= 0.05" "$(stat)"
check "silence in the first 0.1 s" "x < 0.001" "$(stat trim 0 0.1)"
STAT_LABEL="Rough +frequency"
check "440 Hz within 2 % from 0.5 s" "x >= 431.2 && x <= 448.8" "$(stat trim 0.5 0.5 remix 1)"
check "220 Hz within 2 % from 2.0 s" "x >= 215.6 && x <= 224.4" "$(stat trim 2.0 0.5 remix 1)"

# A missing instrument: load error code 4, and the loader's -10 in the message.
missing=$("$host" render --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=9 --preroll 0 --tail 0 \
          --out "$T/missing.wav" 2>&1)
status=$?
echo "$missing"
[ $status -eq 4 ] || fail "a missing instrument exits with $status, not 4"
echo "$missing" | grep -q -- "-10" || fail "a missing instrument does not report -10"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "end to end: all checks passed"
