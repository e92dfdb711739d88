#!/usr/bin/env bash
# A real-time take through a sound server, as a desktop user's ALSA default plays: a private
# PulseAudio (a null sink and the native protocol, in a private XDG_RUNTIME_DIR, HOME and TMPDIR)
# started here, "MME ALSA default" as the device, and the machine kept busy (a busy loop on every
# core, at the lowest priority) while it plays. Such a server asks for audio late at the start
# (up to a second or more after the take began) and takes nothing for 2 s each time the device
# fell behind; the take still follows the song's own clock: a 1 s note with --preroll 0.2
# --tail 2 starts at 0.2 s (0.17 to 0.23) and the take lasts 3.2 s (3.1 to 3.3), in every one of
# ten renders (NOTARA_E2E_TAKES), as through the null output. A take that the server left short
# is said, and what the line says is missing is what the take lacks of 3.2 s. The demo song
# through the server starts its first note at its preroll too. Root runs it all again as
# "nobody", in a child process with a server, folders and stores of its own. Exits 77 (skipped)
# where PulseAudio or ALSA's pulse plugin is not installed. NOTARA_E2E_BUSY_LOOPS sets the busy
# loops (0 where the machine is loaded already).
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3
child=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
skip_without_pulseaudio
unset NOTARA_DEBUG_OUTPUT PULSE_SERVER PULSE_RUNTIME_PATH
server=
busy=()
finish() {
    local p
    for p in "${busy[@]}"; do kill "$p" 2> /dev/null; done
    [ -n "$server" ] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
    cleanup
}
trap finish EXIT

mkdir -p "$T/run" "$T/home/.config/pulse" "$T/tmp" && chmod 700 "$T/run"
export XDG_RUNTIME_DIR=$T/run HOME=$T/home TMPDIR=$T/tmp
unset DISPLAY
# A client never starts a server of its own.
echo "autospawn = no" > "$HOME/.config/pulse/client.conf"
cat > "$T/null.pa" <<'EOF'
load-module module-null-sink sink_name=take
load-module module-native-protocol-unix
set-default-sink take
EOF
pulseaudio -n -F "$T/null.pa" --daemonize=no --exit-idle-time=-1 > "$T/pulse.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
    [ -S "$T/run/pulse/native" ] && break
    sleep 0.1
done
[ -S "$T/run/pulse/native" ] || { echo "FAIL: PulseAudio did not start: $(cat "$T/pulse.log")"; exit 1; }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
note(sys.argv[1] + "/one.mid", 69, 960)
PY

# The onset (first frame above 1 % of full scale) and the length of a take, in seconds.
measure() {
    "$python" - "$1" <<'PY'
import sys, wave, struct
w = wave.open(sys.argv[1])
n, rate = w.getnframes(), w.getframerate()
left = struct.unpack("<%dh" % (n * w.getnchannels()), w.readframes(n))[0::w.getnchannels()]
onset = next((i for i, x in enumerate(left) if abs(x) > 327), None)
print("%.4f %.4f" % (-1 if onset is None else onset / rate, n / rate))
PY
}

# render DEVICE-STORE NAME: renders one.mid and prints "onset length missing".
render() {
    local log
    log=$(NOTARA_REGISTRY_USER=$T/$1/user.reg NOTARA_REGISTRY_MACHINE=$T/$1/machine.reg timeout -k 5 60 \
        "$host" render --lib "$lib" --midi "$T/${3:-one.mid}" --collection Demo --slot 0=1 --preroll 0.2 --tail 2 \
        --out "$T/$2.wav" 2>&1)
    local status=$?
    echo "$log" > "$T/$2.log"
    [ $status -eq 0 ] || { echo "render $2 exited with $status: $log" >&2; return 1; }
    echo "$(measure "$T/$2.wav") $(reported_missing "$log")"
}

NOTARA_REGISTRY_USER=$T/pulse/user.reg NOTARA_REGISTRY_MACHINE=$T/pulse/machine.reg \
    "$demo" --folder "$T/content" --register --audio-device "MME ALSA default" > /dev/null ||
    { echo "FAIL: demo content"; exit 1; }
mkdir -p "$T/null" && cp "$T/pulse/"*.reg "$T/null/"
NOTARA_REGISTRY_USER=$T/null/user.reg NOTARA_REGISTRY_MACHINE=$T/null/machine.reg \
    "$demo" --folder "$T/content" --register --audio-device "MME Null Output" > /dev/null ||
    { echo "FAIL: demo content for the null output"; exit 1; }

# The null output first: the figures the server's takes are held to.
if read -r onset length missing < <(render null null); then
    echo "null output: onset $onset s, $length s, $missing s reported missing"
    check "null output: the note at the preroll (0.17 to 0.23 s)" "x >= 0.17 && x <= 0.23" "$onset"
    check "null output: the take lasts 3.1 to 3.3 s" "x >= 3.1 && x <= 3.3" "$length"
else
    fail "the render through the null output failed"
fi

for _ in $(seq "${NOTARA_E2E_BUSY_LOOPS:-$(nproc)}"); do
    nice -n 19 bash -c 'while :; do :; done' &
    busy+=($!)
done
# Ten takes. A start that did not open the device (ALSA's opens did not all answer within the
# start's limit on the busy machine) makes no take, and is tried again, twice as many starts at
# most.
wanted=${NOTARA_E2E_TAKES:-10}
takes=0
for attempt in $(seq 1 $((2 * wanted))); do
    [ $takes -lt "$wanted" ] || break
    if ! read -r onset length missing < <(render pulse "take$attempt"); then
        if grep -q "ALSA did not answer" "$T/take$attempt.log"; then
            echo "start $attempt through PulseAudio did not open the device: no take"
            continue
        fi
        fail "render $attempt through PulseAudio failed: $(cat "$T/take$attempt.log")"
        takes=$((takes + 1))
        continue
    fi
    takes=$((takes + 1))
    echo "PulseAudio, render $attempt: onset $onset s, $length s, $missing s reported missing"
    grep -q "ALSA default" "$T/pulse/user.reg" || fail "render $attempt: the store no longer names ALSA's default"
    check "PulseAudio, render $attempt: the note at the preroll (0.17 to 0.23 s)" "x >= 0.17 && x <= 0.23" "$onset"
    # Whole, or short by what the line says is missing.
    check "PulseAudio, render $attempt: the take and the $missing s reported missing make 3.1 to 3.3 s" \
        "x + $missing >= 3.1 && x + $missing <= 3.3" "$length"
    check "PulseAudio, render $attempt: the take lasts at most 3.3 s" "x <= 3.3" "$length"
done
[ $takes -eq "$wanted" ] || fail "only $takes of $((2 * wanted)) starts through PulseAudio opened the device"

# The demo song: its first note at the preroll, as its freewheel render has it.
NOTARA_REGISTRY_USER=$T/null/user.reg NOTARA_REGISTRY_MACHINE=$T/null/machine.reg \
    "$host" render --freewheel --lib "$lib" --midi "$T/content/demo.mid" --collection Demo \
    --slot 0=1 --slot 1=2 --slot 2=3 --slot 3=4 --out "$T/demo-free.wav" > /dev/null 2>&1 ||
    fail "the demo song's freewheel render failed"
for _ in 1 2 3; do
    NOTARA_REGISTRY_USER=$T/pulse/user.reg NOTARA_REGISTRY_MACHINE=$T/pulse/machine.reg timeout -k 5 120 \
        "$host" render --lib "$lib" --midi "$T/content/demo.mid" --collection Demo \
        --slot 0=1 --slot 1=2 --slot 2=3 --slot 3=4 --out "$T/demo.wav" > "$T/demo.log" 2>&1 && break
    grep -q "ALSA did not answer" "$T/demo.log" || break
done
[ -s "$T/demo.wav" ] || fail "the demo song through PulseAudio failed: $(cat "$T/demo.log")"
read -r free _ < <(measure "$T/demo-free.wav")
read -r onset _ < <(measure "$T/demo.wav")
echo "demo song: first note at $onset s through PulseAudio, $free s on the render clock"
check "the demo song through PulseAudio: its first note within 0.03 s of the render clock's $free s" \
    "x >= $free - 0.03 && x <= $free + 0.03" "$onset"

# Root: everything again as another user, whose server and folders are that user's.
if [ -z "$child" ] && [ "$(id -u)" -eq 0 ]; then
    if id nobody > /dev/null 2>&1; then
        for p in "${busy[@]}"; do kill "$p" 2> /dev/null; done
        busy=()
        echo "=== as nobody"
        setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups \
            env -u TMPDIR -u HOME -u XDG_RUNTIME_DIR bash "${BASH_SOURCE[0]}" "$host" "$demo" "$lib" child
        status=$?
        [ $status -eq 0 ] || fail "as nobody: exit $status"
    else
        echo "skipped here: the takes as another user (root, and no user nobody)"
    fi
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "take clock through PulseAudio$([ -n "$child" ] && echo " (as $(id -nu))"): all checks passed"
