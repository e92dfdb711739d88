#!/usr/bin/env bash
# A freewheel render has no device to choose: whatever the store holds (a sound card that is gone,
# JACK, the preferred device, nothing, or a null output), headless and under a display, it renders
# the song (exit 0, A4 at its length) and leaves the store byte for byte as it was, so that the next
# real-time run opens the device chosen before. A stored null output keeps its own rate; any other
# device renders at the null output's 44.1 kHz.
# A freewheel render under a display whose instrument lacks its samples waits for the Missing
# Sample dialog's answer idle (at most 0.5 s of processor time in 3 s), as a real-time one does,
# and SIGTERM ends it with 143.
# Run under Xvfb (tests/common/with_xvfb.sh). Arguments: notara-host, notara-demo-content,
# NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/x11_common.sh"
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under tests/common/with_xvfb.sh)"; exit 1; }
display=$DISPLAY
unset NOTARA_DEBUG_OUTPUT

"$demo" --folder "$T/demo" --register --audio-device "MME Null Output" > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 1 s.
note(sys.argv[1] + "/a.mid", 69, 960)
PY
# The store as a user's is after a run: the library's own preferences written beside the device.
NOTARA_GUI=headless DISPLAY= "$host" render --freewheel --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 \
    --out "$T/first.wav" > /dev/null 2> "$T/first.err" || { echo "FAIL: the first render: $(cat "$T/first.err")"; exit 1; }

# <row> <gui> <host arguments...> on the store $T/<row>/ under a display (x11) or none (headless);
# the status in $status, stderr in $T/<row>.err.
run() {
    local row=$1 gui=$2
    shift 2
    if [ "$gui" = x11 ]; then
        NOTARA_REGISTRY_USER=$T/$row/user.reg NOTARA_REGISTRY_MACHINE=$T/$row/machine.reg DISPLAY=$display \
            NOTARA_GUI=x11 timeout -k 5 60 "$host" "$@" > "$T/$row.out" 2> "$T/$row.err"
    else
        NOTARA_REGISTRY_USER=$T/$row/user.reg NOTARA_REGISTRY_MACHINE=$T/$row/machine.reg DISPLAY= \
            NOTARA_GUI=headless timeout -k 5 60 "$host" "$@" > "$T/$row.out" 2> "$T/$row.err"
    fi
    status=$?
}
# <row> <device>: that store naming the device ("-": no device key at all), with a rate of 48 kHz
# stored beside it.
store_of() {
    mkdir -p "$T/$1"
    if [ "$2" = - ]; then
        grep -v "^sz QK AudioDevice=" "$T/store/user.reg" > "$T/$1/user.reg"
    else
        sed "s/^sz QK AudioDevice=.*/sz QK AudioDevice=$2%00/" "$T/store/user.reg" > "$T/$1/user.reg"
    fi
    printf 'dword QK SampleRate=80bb0000\n' >> "$T/$1/user.reg"
    [ -e "$T/store/machine.reg" ] && cp "$T/store/machine.reg" "$T/$1/machine.reg"
}

row=0
for gui in headless x11; do
    for device in "MME Gone Card" "JACK" "" - "MME Null Output"; do
        row=$((row + 1))
        store_of $row "$device"
        cp -a "$T/$row" "$T/$row.before"
        what="$gui, stored \"$device\""
        run $row $gui render --freewheel --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 --preroll 0.2 \
            --tail 0.3 --out "$T/$row.wav"
        [ $status -eq 0 ] || { fail "$what: exit $status: $(head -3 "$T/$row.err")"; continue; }
        grep -q "audio device" "$T/$row.err" && fail "$what: a line about the device: $(cat "$T/$row.err")"
        for file in user.reg machine.reg; do
            if [ -e "$T/$row.before/$file" ] || [ -e "$T/$row/$file" ]; then
                cmp -s "$T/$row.before/$file" "$T/$row/$file" ||
                    fail "$what: the render changed $file: $(diff "$T/$row.before/$file" "$T/$row/$file" | head -5)"
            fi
        done
        rate=44100
        [ "$device" = "MME Null Output" ] && rate=48000
        [ "$(soxi -r "$T/$row.wav")" = $rate ] || fail "$what: the take is at $(soxi -r "$T/$row.wav") Hz, not $rate"
        check "$what: 1.5 s long within 50 ms" "x >= 1.45 && x <= 1.55" "$(soxi -D "$T/$row.wav")"
        check "$what: 440 Hz within 2 %" "x >= 431.2 && x <= 448.8" \
            "$(sox "$T/$row.wav" -n trim 0.4 0.5 remix 1 stat 2>&1 | awk -F: '/Rough   frequency/ { gsub(/ /, "", $2); print $2 }')"
    done
done

# The Missing Sample dialog of a freewheel render, waiting: the processor time the render takes
# in 3 s (utime + stime, in ticks of /proc/PID/stat), stored devices present or not.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2> /dev/null; }
hz=$(getconf CLK_TCK)
mv "$T/demo/samples" "$T/demo/samples.moved"
for device in "MME Null Output" "MME Gone Card"; do
    row=$((row + 1))
    store_of $row "$device"
    what="a freewheel render waiting on Missing Sample, stored \"$device\""
    NOTARA_REGISTRY_USER=$T/$row/user.reg NOTARA_REGISTRY_MACHINE=$T/$row/machine.reg DISPLAY=$display \
        NOTARA_GUI=x11 "$host" render --freewheel --lib "$lib" --midi "$T/a.mid" --collection Demo --slot 0=1 \
        --out "$T/$row.wav" > "$T/$row.out" 2> "$T/$row.err" &
    pid=$!
    # The render starts its library (a second or two on a loaded machine) and then waits.
    shown=
    for _ in 1 2 3; do
        DISPLAY=$display wait_window "Missing Sample" > /dev/null && shown=1 && break
    done
    [ -n "$shown" ] || fail "$what: no Missing Sample dialog within 30 s"
    sleep 1
    if ! kill -0 $pid 2> /dev/null; then
        wait $pid
        fail "$what: it ended by itself with $?: $(head -3 "$T/$row.err")"
        pid=
        continue
    fi
    before=$(ticks $pid)
    sleep 3
    after=$(ticks $pid)
    check "$what: at most 0.5 s of processor time in 3 s" "x <= 0.5" \
        "$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { print (b - a) / hz }')"
    kill -TERM $pid
    started=$(date +%s.%N)
    for _ in $(seq 1 100); do
        kill -0 $pid 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL $pid 2> /dev/null
    wait $pid
    status=$?
    pid=
    check "$what: SIGTERM ends it within 5 s" "x < 5" "$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
    [ $status -eq 143 ] && grep -q "stopped by SIGTERM" "$T/$row.err" ||
        fail "$what: SIGTERM: exit $status: $(cat "$T/$row.err")"
    [ ! -e "$T/$row.wav" ] || fail "$what: a take was written"
done
mv "$T/demo/samples.moved" "$T/demo/samples"

echo "freewheel device end to end: $failures failures"
[ $failures -eq 0 ]
