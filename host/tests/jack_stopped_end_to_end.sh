#!/usr/bin/env bash
# A real-time render to JACK whose server is stopped (SIGSTOP) for good 1.2 s into the song (4.4 s
# with the preroll and the tail), on a private server of the dummy backend (jack_server.sh):
# - headless and under a display, the render ends by itself within 15 s of the stop: the close of
#   its client, which would wait for the server for ever, is left behind after 2 s; the take is
#   written (exit 0), and one line of stderr names JACK, as the server that did not answer;
# - SIGTERM mid-song and while the close waits ends it within 5 s with 143 and "stopped by SIGTERM",
#   as it does while the server runs.
# The server is continued after each row, and stopped at the end.
# Run under Xvfb (tests/common/with_xvfb.sh). Arguments: notara-host, notara-demo-content,
# NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
source "$here/jack_server.sh"
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under tests/common/with_xvfb.sh)"; exit 1; }
display=$DISPLAY
unset NOTARA_DEBUG_OUTPUT
finish() {
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    [ -n "$jack_server" ] && kill -CONT "$jack_server" 2> /dev/null
    stop_jack_server
    cleanup
}
trap finish EXIT
start_jack_server 48000 256 || exit 1

"$demo" --folder "$T" --register --audio-device JACK > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 4 s.
note(sys.argv[1] + "/long.mid", 69, 3840)
PY

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# <row> <gui> <signal delay or "-"> [no]: renders to $T/<row>.wav, stops the server 1.2 s into the
# song (not with "no"), then sends SIGTERM that many seconds after (none for "-"); $status, $took
# (the seconds from then to the end) and $T/<row>.err.
render_stopped() {
    local row=$1 gui=$2 delay=$3 stop=${4:-yes} stopped
    local -a gui_env=(DISPLAY= NOTARA_GUI=headless)
    [ "$gui" = x11 ] && gui_env=(DISPLAY="$display" NOTARA_GUI=x11)
    for _ in $(seq 1 100); do
        jack_lsp > /dev/null 2>&1 && break
        sleep 0.1
    done
    env "${gui_env[@]}" "$host" render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --preroll 0.2 \
        --tail 0.2 --out "$T/$row.wav" > "$T/$row.out" 2> "$T/$row.err" &
    pid=$!
    for _ in $(seq 400); do
        [ -n "$(find "$T" -path "*/.$row.wav.rendering-*/.$row.wav.rendering" -size +8k)" ] && break
        sleep 0.025
    done
    sleep 1.2
    [ "$stop" = yes ] && kill -STOP "$jack_server"
    stopped=$(date +%s.%N)
    if [ "$delay" != - ]; then
        sleep "$delay"
        kill -TERM $pid
    fi
    for _ in $(seq 1 600); do
        kill -0 $pid 2> /dev/null || break
        sleep 0.05
    done
    took=$(seconds_since "$stopped")
    kill -KILL $pid 2> /dev/null
    wait $pid
    status=$?
    pid=
    kill -CONT "$jack_server"
}

for gui in headless x11; do
    row=ended-$gui
    render_stopped $row $gui -
    what="$gui, the JACK server stopped mid-song"
    echo "$what: exit $status, $took s after the stop"
    cat "$T/$row.err"
    [ $status -eq 0 ] || fail "$what: exit $status after $took s: $(cat "$T/$row.err")"
    check "$what: the render ends within 15 s of the stop" "x < 15" "$took"
    [ -s "$T/$row.wav" ] || fail "$what: no take at --out"
    [ "$(grep -c JACK "$T/$row.err")" -eq 1 ] && grep -q "^notara-host: JACK did not answer within 2 s .*server" "$T/$row.err" ||
        fail "$what: not one line naming the JACK server: $(cat "$T/$row.err")"
done

# SIGTERM while the song plays on (the server stopped) and while the close waits (the song ends
# about 3.2 s after the stop; the close waits 2 s from there), headless and under a display; and
# while the server runs (libjack once left the host deaf to every signal after its first client).
for case in "headless 0.5" "headless 3.8" "headless 4.6" "x11 3.8" "headless 0.5 no"; do
    read -r gui delay stop <<< "$case"
    row=term-$gui-$delay-${stop:-yes}
    render_stopped $row $gui "$delay" "${stop:-yes}"
    what="$gui, SIGTERM $delay s after the JACK server stopped"
    [ "$stop" = no ] && what="$gui, SIGTERM 1.7 s into the song, the JACK server running"
    echo "$what: exit $status, $took s after the stop"
    [ $status -eq 143 ] && grep -q "stopped by SIGTERM" "$T/$row.err" ||
        fail "$what: exit $status: $(cat "$T/$row.err")"
    check "$what: the render ends within 5 s of it" "x < $delay + 5" "$took"
done

echo "JACK stopped end to end: $failures failures"
[ $failures -eq 0 ]
