#!/usr/bin/env bash
# The library's JACK client as other JACK clients see it, on a private JACK server of the dummy
# backend (48000 Hz, 128-frame periods): the demo content plays a two-note song through
# notara-host while a second client, jack_rec, connects to the library's ports the moment they
# appear (as a recorder or a patchbay does) and records the run. The recording holds the song at
# pitch and at the host's own level, and from its start to its end the client shows one set of
# ports, the stored ones (outputs 1 and 2, no inputs), with the same connections: none vanish and
# none are made again.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
source "$here/jack_server.sh"
recorder=
finish() {
    [ -n "$recorder" ] && kill "$recorder" 2> /dev/null
    stop_jack_server
    cleanup
}
trap finish EXIT
command -v jack_rec > /dev/null || { echo "FAIL: jack_rec is not installed"; exit 1; }
start_jack_server 48000 128 || exit 1

"$demo" --folder "$T" --register --audio-device JACK > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import write
# 960 ticks a second, channel 0: A4 (69) from 0 to 1.0 s, A3 (57) from 1.5 to 2.5 s.
write(sys.argv[1] + "/a.mid", [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40"), (1440, b"\x90\x39\x64"),
                               (2400, b"\x80\x39\x40")])
PY

now() { date +%s.%N; }
NOTARA_DEBUG_OUTPUT=1 "$host" render --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 --preroll 2 \
    --tail 1 --out "$T/host.wav" > "$T/host.log" 2>&1 &
pid=$!

# The ports' appearance, then jack_rec on them at once.
appeared=
for _ in $(seq 1 400); do
    ports=$(jack_lsp NotaraLib 2> /dev/null)
    if grep -qx "NotaraLib:out_1" <<< "$ports" && grep -qx "NotaraLib:out_2" <<< "$ports"; then
        appeared=$(now)
        break
    fi
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.01
done
[ -n "$appeared" ] || { cat "$T/host.log"; echo "FAIL: the library's ports NotaraLib:out_1 and out_2 did not appear"; exit 1; }
jack_rec -f "$T/rec.wav" -d 10 -b 16 NotaraLib:out_1 NotaraLib:out_2 > "$T/rec.log" 2>&1 &
recorder=$!

# What jack_lsp -c shows of the library's client every 0.1 s until the host ends.
while kill -0 "$pid" 2> /dev/null; do
    echo "== $(awk -v a="$appeared" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
    jack_lsp -c NotaraLib 2> /dev/null
    sleep 0.1
done > "$T/lsp.txt"
wait "$pid"
status=$?
pid=
cat "$T/host.log"
[ $status -eq 0 ] || fail "notara-host render exited with $status"
# jack_rec ends after its 10 s.
for _ in $(seq 1 150); do
    kill -0 "$recorder" 2> /dev/null || break
    sleep 0.1
done
kill "$recorder" 2> /dev/null && fail "jack_rec did not end after its 10 s"
wait "$recorder"
recorder=
[ -s "$T/rec.wav" ] || { cat "$T/rec.log"; fail "jack_rec wrote nothing"; exit 1; }

grep -q "was reset" "$T/host.log" && fail "the library reset its device during a steady run"

"$python" - "$T/lsp.txt" <<'PY' || fail "the library's ports or their connections changed during the run"
import sys
snapshots = []
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    if line.startswith("== "):
        snapshots.append((float(line[3:]), []))
    elif snapshots and line:
        snapshots[-1][1].append(line)
ports = lambda lines: [l for l in lines if not l.startswith(" ")]
# The host's end closes the client: its ports lose their connections, then go.
while snapshots and ports(snapshots[-1][1]) == snapshots[-1][1]:
    snapshots.pop()
ok = True
gone = None
steady = None
last = None
for t, lines in snapshots:
    if not lines:
        gone = gone if gone is not None else t
        continue
    if gone is not None:
        print("at %.2f s the ports are back after they were gone at %.2f s" % (t, gone))
        ok = False
    if ports(lines) != ["NotaraLib:out_1", "NotaraLib:out_2"]:
        print("at %.2f s the ports are %s, not out_1 and out_2" % (t, ports(lines)))
        ok = False
    if t >= 0.5:
        if steady is None:
            steady = (t, lines)
            print("at %.2f s:\n%s" % (t, "\n".join(lines)))
        elif lines != steady[1]:
            print("at %.2f s, unlike at %.2f s:\n%s" % (t, steady[0], "\n".join(lines)))
            ok = False
    last = t
if steady is None or last is None or last < 3.0:
    print("the ports were not seen from 0.5 s to the end of the song (last seen at %s s)" % last)
    sys.exit(1)
text = "\n".join(steady[1])
for connection in ("   jackrec:input1", "   jackrec:input2", "   system:playback_1", "   system:playback_2"):
    if connection not in steady[1]:
        print("no connection%s" % connection)
        ok = False
print("the same ports and connections from %.2f s to %.2f s" % (steady[0], last))
sys.exit(0 if ok else 1)
PY

# The recording against the host's own file, note by note (a sound after 0.1 s of silence starts
# a note). The dummy backend skips cycles on a busy machine without a report and both files lose
# them alike, so the second note's start is measured against the host's file, and against the
# song's 1.5 s within what a few skips take.
notes() {
    "$python" - "$1" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
rate, channels = w.getframerate(), w.getnchannels()
data = array.array("h", w.readframes(w.getnframes()))
if sys.byteorder == "big":
    data.byteswap()
left = data[0::channels]
starts, start, quiet = [], None, 0
for i, x in enumerate(left):
    if abs(x) > 327:
        if start is None:
            start = i
            starts.append(i / rate)
        quiet = 0
    elif start is not None:
        quiet += 1
        if quiet > rate // 10:
            start = None
print(" ".join("%.4f" % t for t in starts), "peak %.6f" % (max(map(abs, left), default=0) / 32768))
PY
}
frequency() { # file, from, seconds
    sox "$1" -n trim "$2" "$3" remix 1 stat 2>&1 | awk -F: '$1 ~ "Rough +frequency" { gsub(/ /, "", $2); print $2 }'
}
read -r -a recorded < <(notes "$T/rec.wav")
read -r -a played < <(notes "$T/host.wav")
echo "note starts and peak: recording ${recorded[*]}; host's file ${played[*]}"
if [ ${#recorded[@]} -ne 4 ] || [ ${#played[@]} -ne 4 ]; then
    fail "two notes in each file (the recording: ${#recorded[@]} - 2, the host's file: ${#played[@]} - 2)"
else
    first=${recorded[0]}
    second=${recorded[1]}
    check "the recording: 440 Hz within 2 % in the first note" "x >= 431.2 && x <= 448.8" \
        "$(frequency "$T/rec.wav" "$(awk -v o="$first" 'BEGIN { print o + 0.1 }')" 0.5)"
    check "the recording: 220 Hz within 2 % in the second note" "x >= 215.6 && x <= 224.4" \
        "$(frequency "$T/rec.wav" "$(awk -v o="$second" 'BEGIN { print o + 0.1 }')" 0.5)"
    gap=$(awk -v a="$first" -v b="$second" 'BEGIN { print b - a }')
    hostgap=$(awk -v a="${played[0]}" -v b="${played[1]}" 'BEGIN { print b - a }')
    check "the recording: the second note 1.5 s after the first (within 0.15 s)" "x >= 1.35 && x <= 1.65" "$gap"
    check "the recording: the notes as far apart as in the host's file ($hostgap s, within 0.02 s)" \
        "x >= $hostgap - 0.02 && x <= $hostgap + 0.02" "$gap"
    check "the recording's peak within 10 % of the host's file (${played[3]})" \
        "x >= 0.9 * ${played[3]} && x <= 1.1 * ${played[3]} && x >= 0.05" "${recorded[3]}"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "JACK ports end to end: all checks passed"
