#!/usr/bin/env bash
# The library's JACK client as other JACK clients see it, on a private JACK server of the dummy
# backend (48000 Hz, 128-frame periods): the demo content plays a song through notara-host while a
# second client, jack_rec, connects to the library's ports the moment they appear (as a recorder
# or a patchbay does) and records the run.
# - A steady run: the recording holds the song at pitch and at the host's own level, and from its
#   start to its end the client shows one set of ports, the stored ones (outputs 1 and 2, no
#   inputs), with the same connections: none vanish and none are made again.
# - A run in which the server's buffer size changes (128 to 256 frames): the library logs that it
#   reset the device, its ports come back with the connections they had, and the recording holds
#   the notes played after the reset.
# In both, the host's file is short by what the library reports missing (the reset's gap, and
# what a busy machine makes the server run without the host).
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
command -v jack_bufsize > /dev/null || { echo "FAIL: jack_bufsize is not installed"; exit 1; }
start_jack_server 48000 128 || exit 1

"$demo" --folder "$T" --register --audio-device JACK > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import write
# 960 ticks a second, channel 0: A4 (69) from 0 to 1.0 s, A3 (57) from 1.5 to 2.5 s; the second
# song adds A4 from 3.5 to 4.5 s.
two = [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40"), (1440, b"\x90\x39\x64"), (2400, b"\x80\x39\x40")]
write(sys.argv[1] + "/a.mid", two)
write(sys.argv[1] + "/b.mid", two + [(3360, b"\x90\x45\x64"), (4320, b"\x80\x45\x40")])
PY

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# One render of $1 into $T/$2.wav (the host's file) and $T/$2-rec.wav (jack_rec's), the host's
# log in $T/$2.log and jack_lsp -c of the library's client every 0.1 s in $T/$2-lsp.txt, in
# seconds from the ports' appearance. With $3, the server's buffer size becomes 256 frames that
# many seconds after the appearance.
render() {
    local song=$1 name=$2 resize_at=${3:-} appeared= ports status
    NOTARA_DEBUG_OUTPUT=1 "$host" render --lib "$lib" --midi "$T/$song" --collection Demo --slot 0=1 --preroll 2 \
        --tail 1 --out "$T/$name.wav" > "$T/$name.log" 2>&1 &
    pid=$!
    # The ports' appearance, then jack_rec on them at once.
    for _ in $(seq 1 400); do
        ports=$(jack_lsp NotaraLib 2> /dev/null)
        if grep -qx "NotaraLib:out_1" <<< "$ports" && grep -qx "NotaraLib:out_2" <<< "$ports"; then
            appeared=$(now)
            break
        fi
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.01
    done
    if [ -z "$appeared" ]; then
        cat "$T/$name.log"
        fail "$name: the library's ports NotaraLib:out_1 and out_2 did not appear"
        return 1
    fi
    jack_rec -f "$T/$name-rec.wav" -d 10 -b 16 -B 524288 NotaraLib:out_1 NotaraLib:out_2 > "$T/$name-rec.log" 2>&1 &
    recorder=$!
    while kill -0 "$pid" 2> /dev/null; do
        local t
        t=$(since "$appeared")
        echo "== $t"
        jack_lsp -c NotaraLib 2> /dev/null
        if [ -n "$resize_at" ] && awk -v t="$t" -v r="$resize_at" 'BEGIN { exit !(t >= r) }'; then
            echo "== resize"
            jack_bufsize 256 > /dev/null || echo "== resize failed"
            resize_at=
        fi
        sleep 0.1
    done > "$T/$name-lsp.txt"
    wait "$pid"
    status=$?
    pid=
    cat "$T/$name.log"
    [ $status -eq 0 ] || fail "$name: notara-host render exited with $status"
    # jack_rec ends after its 10 s.
    for _ in $(seq 1 150); do
        kill -0 "$recorder" 2> /dev/null || break
        sleep 0.1
    done
    kill "$recorder" 2> /dev/null && fail "$name: jack_rec did not end after its 10 s"
    wait "$recorder"
    recorder=
    [ -s "$T/$name-rec.wav" ] || { cat "$T/$name-rec.log"; fail "$name: jack_rec wrote nothing"; return 1; }
    cat "$T/$name-rec.log"
}

# Checks the snapshots of $1: the ports are always out_1 and out_2 and never go and come back
# (with "reset": only at the resize), and from 0.5 s on (with "reset": the last before the resize
# and the end) the connections are the same and hold jack_rec's and the physical outputs.
ports_hold() {
    "$python" - "$@" <<'PY'
import sys
path, mode = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
snapshots, resize = [], None
for line in open(path):
    line = line.rstrip("\n")
    if line == "== resize":
        resize = snapshots[-1][0]
    elif line == "== resize failed":
        print("jack_bufsize failed")
        sys.exit(1)
    elif line.startswith("== "):
        snapshots.append((float(line[3:]), []))
    elif snapshots and line:
        snapshots[-1][1].append(line)
ports = lambda lines: [l for l in lines if not l.startswith(" ")]
# The host's end closes the client: its ports lose their connections, then go.
while snapshots and ports(snapshots[-1][1]) == snapshots[-1][1]:
    snapshots.pop()
if not snapshots or snapshots[-1][0] < 3.0:
    print("the ports were not seen to the end of the song")
    sys.exit(1)
ok = True
gone = None
for t, lines in snapshots:
    if mode == "reset" and resize is not None and t > resize:
        break
    if not lines:
        gone = gone if gone is not None else t
        continue
    if gone is not None:
        print("at %.2f s the ports are back after they were gone at %.2f s" % (t, gone))
        ok = False
    if ports(lines) != ["NotaraLib:out_1", "NotaraLib:out_2"]:
        print("at %.2f s the ports are %s, not out_1 and out_2" % (t, ports(lines)))
        ok = False
if mode == "reset":
    if resize is None:
        print("the buffer size was not changed")
        sys.exit(1)
    compared = [s for s in snapshots if s[0] <= resize][-1:] + snapshots[-1:]
else:
    # From 0.5 s, or from jack_rec's connections when it takes longer to connect.
    recording = lambda lines: "   jackrec:input1" in lines and "   jackrec:input2" in lines
    start = next((s[0] for s in snapshots if s[0] >= 0.5 and recording(s[1])), None)
    if start is None or start > 3.0:
        print("jack_rec was not connected within 3 s")
        sys.exit(1)
    compared = [s for s in snapshots if s[0] >= start]
first = compared[0]
print("at %.2f s:\n%s" % (first[0], "\n".join(first[1])))
for t, lines in compared[1:]:
    if lines != first[1]:
        print("at %.2f s, unlike at %.2f s:\n%s" % (t, first[0], "\n".join(lines)))
        ok = False
for connection in ("   jackrec:input1", "   jackrec:input2", "   system:playback_1", "   system:playback_2"):
    if connection not in first[1]:
        print("no connection%s" % connection)
        ok = False
print("the same ports and connections at %s" % ", ".join("%.2f s" % s[0] for s in (compared[0], compared[-1])))
sys.exit(0 if ok else 1)
PY
}

# The start of every note of a file (a sound after 0.1 s of silence starts one), then its peak.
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
print(" ".join("%.4f" % t for t in starts), "%.6f" % (max(map(abs, left), default=0) / 32768))
PY
}
# The pitch of a note from 0.1 s to 0.6 s into it: the strongest line of sox's spectrum (stat
# -freq, 11.7 Hz apart at 48000 Hz), placed between its neighbours on a parabola through their
# logarithms. jack_rec's cycle is skipped now and then on a busy machine, and its recording then
# jumps where the host's file does not: a jump moves zero crossings, not the spectrum's peak.
pitch() { # description, file, note start, low, high
    local found
    found=$(sox "$2" -n trim "$(awk -v o="$3" 'BEGIN { print o + 0.1 }')" 0.5 remix 1 stat -freq 2>&1 | awk '
        NF == 2 && $1 ~ /^[0-9.]+$/ && $2 ~ /^[0-9.e+-]+$/ { f[n] = $1; p[n] = $2 + 1e-12; n++ }
        END {
            if (n < 3) exit
            k = 1
            for (i = 1; i < n - 1; i++) if (p[i] > p[k]) k = i
            a = log(p[k - 1]); b = log(p[k]); c = log(p[k + 1]); d = a - 2 * b + c
            printf "%.1f\n", f[k] + (d != 0 ? 0.5 * (a - c) / d : 0) * (f[1] - f[0])
        }')
    check "$1" "x >= $4 && x <= $5" "$found"
}

# The host's file $T/$1.wav of a render of $2 seconds (preroll, song and tail) is short by what its
# log reports missing (cycles the server ran without the host, a reset's closing and opening),
# within 0.05 s each way; sets $missing to the seconds reported.
take_matches_report() {
    local duration
    missing=$(reported_missing "$(cat "$T/$1.log")")
    duration=$(soxi -D "$T/$1.wav")
    echo "$1: $duration s of $2 s, $missing s reported missing"
    check "$1: the host's file is short by the $missing s reported missing (within 0.05 s)" \
        "x >= $2 - $missing - 0.05 && x <= $2 - $missing + 0.05" "$duration"
}

# The steady run.
if render a.mid steady; then
    take_matches_report steady 5.5
    grep -q "was reset" "$T/steady.log" && fail "the library reset its device during a steady run"
    ports_hold "$T/steady-lsp.txt" || fail "the library's ports or their connections changed during the run"
    # The recording against the song and the host's own file. The dummy backend skips cycles on a
    # busy machine without a report, and jack_rec loses cycles of its own there: the notes' distance
    # is the song's within what such skips take.
    read -r -a recorded < <(notes "$T/steady-rec.wav")
    read -r -a played < <(notes "$T/steady.wav")
    echo "note starts and peak: recording ${recorded[*]}; host's file ${played[*]}"
    if [ ${#recorded[@]} -ne 3 ] || [ ${#played[@]} -ne 3 ]; then
        fail "two notes in each file (the recording: $((${#recorded[@]} - 1)), the host's file: $((${#played[@]} - 1)))"
    else
        pitch "the recording: 440 Hz within 2 % in the first note" "$T/steady-rec.wav" "${recorded[0]}" 431.2 448.8
        pitch "the recording: 220 Hz within 2 % in the second note" "$T/steady-rec.wav" "${recorded[1]}" 215.6 224.4
        # A note that begins in time the host lost sounds when the host is back.
        check "the recording: the second note 1.5 s after the first (within 0.3 s and the $missing s reported missing)" \
            "x >= 1.2 - $missing && x <= 1.8 + $missing" \
            "$(awk -v a="${recorded[0]}" -v b="${recorded[1]}" 'BEGIN { print b - a }')"
        check "the recording's peak within 10 % of the host's file (${played[2]})" \
            "x >= 0.9 * ${played[2]} && x <= 1.1 * ${played[2]} && x >= 0.05" "${recorded[2]}"
    fi
fi

# The run with a new buffer size 2.6 s after the ports appear, 0.6 s into the song.
if render b.mid reset 2.6; then
    grep -q '^Audio: the device "JACK" was reset' "$T/reset.log" || fail "the library does not log the reset"
    # The reset stops the device (0.1 s), closes and opens it again: that much at least is lost.
    take_matches_report reset 7.5
    check "the reset's gap is reported missing (at least 0.1 s)" "x >= 0.1" "$missing"
    grep -q '^JACK: NotaraLib:out_1: 2 connection(s) restored' "$T/reset.log" ||
        fail "the library does not log that out_1's two connections were restored"
    ports_hold "$T/reset-lsp.txt" reset || fail "the ports did not come back with their connections after the reset"
    read -r -a recorded < <(notes "$T/reset-rec.wav")
    read -r -a played < <(notes "$T/reset.wav")
    echo "note starts and peak: recording ${recorded[*]}; host's file ${played[*]}"
    # The notes after the reset, at 1.5 s and 3.5 s into the song.
    if [ ${#recorded[@]} -lt 3 ]; then
        fail "the recording holds no two notes after the reset"
    else
        n=${#recorded[@]}
        second=${recorded[$((n - 3))]}
        third=${recorded[$((n - 2))]}
        pitch "after the reset: 220 Hz within 2 % in the second note" "$T/reset-rec.wav" "$second" 215.6 224.4
        pitch "after the reset: 440 Hz within 2 % in the third note" "$T/reset-rec.wav" "$third" 431.2 448.8
        check "after the reset: the third note 2 s after the second (within 0.3 s and the $missing s reported missing)" \
            "x >= 1.7 - $missing && x <= 2.3 + $missing" \
            "$(awk -v a="$second" -v b="$third" 'BEGIN { print b - a }')"
    fi
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "JACK ports end to end: all checks passed"
