#!/usr/bin/env bash
# Real-time renders through ALSA's default when it is a sound server: a private PulseAudio (a null
# sink and the native protocol, its folders in the scratch folder) that the pulse plugin of
# alsa-plugins reaches. A 4 s note with a preroll and a tail of 0.2 s:
# - the server running: the take is written (exit 0);
# - the server stopped (SIGSTOP) for good 0.3 s or 1.5 s into the take, headless and under a
#   display: the render ends by itself within 15 s of the stop, with exit 6, the take written up
#   to what was recorded (none, and a line that says so, when the song's clock had not started),
#   and one line that names the device that stopped taking audio;
# - SIGTERM 0.5 s after the stop and while the stop waits on the server: exit 143 within 5 s.
# Then ALSA's default a null PCM (~/.asoundrc), a device that takes audio faster than real time:
# a 1 s note's take lasts 1.4 s (preroll, note, tail), not minutes, and the run ends within 20 s.
# Run under Xvfb (tests/common/with_xvfb.sh); root runs every row again as "nobody", in a child
# process with a server of its own. Exits 77 (skipped) where PulseAudio or ALSA's pulse plugin is
# not installed. Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3
child=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
skip_without_pulseaudio
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under tests/common/with_xvfb.sh)"; exit 1; }
display=$DISPLAY
unset NOTARA_DEBUG_OUTPUT PULSE_SERVER PULSE_RUNTIME_PATH
server=
finish() {
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    if [ -n "$server" ]; then
        kill -CONT "$server" 2> /dev/null
        kill -TERM "$server" 2> /dev/null
        wait "$server" 2> /dev/null
    fi
    cleanup
}
trap finish EXIT
# The server's and its clients' folders are the scratch folder's: nothing of the user's is asked.
mkdir -p "$T/home" "$T/run" "$T/tmp"
chmod 700 "$T/run"
export HOME=$T/home XDG_RUNTIME_DIR=$T/run TMPDIR=$T/tmp
# A client never starts a server of its own.
mkdir -p "$HOME/.config/pulse"
echo "autospawn = no" > "$HOME/.config/pulse/client.conf"
printf 'load-module module-null-sink\nload-module module-native-protocol-unix\n' > "$T/null.pa"

start_server() {
    pulseaudio -n -F "$T/null.pa" --daemonize=no --exit-idle-time=-1 > "$T/server.log" 2>&1 &
    server=$!
    for _ in $(seq 1 100); do
        pactl info > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "FAIL: pulseaudio did not start: $(cat "$T/server.log")"
    exit 1
}
stop_server() {
    kill -CONT "$server" 2> /dev/null
    kill -TERM "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    server=
}

# ALSA's default with no setting stored: through the server while it runs.
"$demo" --folder "$T" --register > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 4 s, and one of 1 s.
note(sys.argv[1] + "/long.mid", 69, 3840)
note(sys.argv[1] + "/short.mid", 69, 960)
PY

seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# <row> <gui> <stop, seconds into the take, or "-"> <signal delay after the stop or "-">: renders
# the long note to $T/<row>.wav on a fresh server; $status, $took (seconds from the stop, or from
# the take's start, to the end) and $T/<row>.err. False when the take does not begin within 20 s:
# the start did not open the device, which answered.
render_stopped() {
    status=
    took=
    render_once "$@" && return 0
    echo "$1: the take did not begin: $(cat "$T/$1.err")"
    return 1
}
render_once() {
    local row=$1 gui=$2 stop=$3 delay=$4 mark began=no
    local -a gui_env=(DISPLAY= NOTARA_GUI=headless)
    [ "$gui" = x11 ] && gui_env=(DISPLAY="$display" NOTARA_GUI=x11)
    start_server
    env "${gui_env[@]}" "$host" render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --preroll 0.2 \
        --tail 0.2 --out "$T/$row.wav" > "$T/$row.out" 2> "$T/$row.err" &
    pid=$!
    # The take has begun once its file holds a little audio.
    for _ in $(seq 800); do
        [ -n "$(find "$T" -path "*/.$row.wav.rendering-*/.$row.wav.rendering" -size +8k)" ] && { began=yes; break; }
        kill -0 $pid 2> /dev/null || break
        sleep 0.025
    done
    if [ $began = no ]; then
        kill -KILL $pid 2> /dev/null
        wait $pid
        pid=
        stop_server
        return 1
    fi
    mark=$(date +%s.%N)
    if [ "$stop" != - ]; then
        sleep "$stop"
        kill -STOP "$server"
        mark=$(date +%s.%N)
    fi
    if [ "$delay" != - ]; then
        sleep "$delay"
        kill -TERM $pid
    fi
    for _ in $(seq 1 800); do
        kill -0 $pid 2> /dev/null || break
        sleep 0.05
    done
    took=$(seconds_since "$mark")
    kill -KILL $pid 2> /dev/null
    wait $pid
    status=$?
    pid=
    stop_server
}

what="the server running"
render_stopped running headless - - || fail "$what: the take never began"
echo "$what: exit $status"
cat "$T/running.err"
[ $status -eq 0 ] || fail "$what: exit $status: $(cat "$T/running.err")"
# Its length is not this script's subject: a take through a sound server loses some of its time.
check "$what: a take is written" "x > 0 && x < 5.0" "$(soxi -D "$T/running.wav" 2> /dev/null)"

for case in "headless 0.3" "headless 1.5" "x11 1.5"; do
    read -r gui stop <<< "$case"
    row=stopped-$gui-$stop
    what="$gui, the server stopped $stop s into the take"
    render_stopped $row $gui "$stop" - || { fail "$what: the take never began"; continue; }
    echo "$what: exit $status, $took s after the stop"
    cat "$T/$row.err"
    [ $status -eq 6 ] || fail "$what: exit $status, not 6: $(cat "$T/$row.err")"
    check "$what: the render ends within 15 s of the stop" "x < 15" "$took"
    # What was recorded: on a loaded machine the song's clock may start only after the server has
    # stopped, and then there is no take, and a line says so.
    if [ -e "$T/$row.wav" ] || ! grep -qx "notara-host: no audio reached the recording $T/$row.wav before the audio device stopped" "$T/$row.err"; then
        check "$what: the take holds what was recorded" "x > 0 && x < 4.5" "$(soxi -D "$T/$row.wav" 2> /dev/null)"
    else
        echo "$what: the server stopped before the song's clock started: no take"
    fi
    [ "$(grep -c "stopped taking audio\|did not answer" "$T/$row.err")" -eq 1 ] &&
        grep -q "^notara-host: the audio device (ALSA's \"default\") stopped taking audio" "$T/$row.err" ||
        fail "$what: not one line naming the device that stopped taking audio: $(cat "$T/$row.err")"
done

# SIGTERM while the song plays on and while the stop waits (the song ends about 3.1 s after the
# stop, and the stop waits 2 s from there).
for case in "headless 0.5" "headless 3.8" "x11 3.8"; do
    read -r gui delay <<< "$case"
    row=term-$gui-$delay
    what="$gui, SIGTERM $delay s after the server stopped"
    render_stopped $row $gui 1.0 "$delay" || { fail "$what: the take never began"; continue; }
    echo "$what: exit $status, $took s after the stop"
    [ $status -eq 143 ] && grep -q "stopped by SIGTERM" "$T/$row.err" ||
        fail "$what: exit $status: $(cat "$T/$row.err")"
    check "$what: the render ends within 5 s of it" "x < $delay + 5" "$took"
done

# A null PCM as ALSA's default, stored as the device.
echo 'pcm.!default { type null }' > "$HOME/.asoundrc"
"$demo" --folder "$T/null" --register --audio-device "MME ALSA default" > /dev/null || { echo "FAIL: demo content"; exit 1; }
started=$(date +%s.%N)
DISPLAY= NOTARA_GUI=headless timeout -k 5 60 "$host" render --lib "$lib" --midi "$T/short.mid" --collection Demo \
    --slot 0=1 --preroll 0.2 --tail 0.2 --out "$T/null.wav" > "$T/null.out" 2> "$T/null.err"
status=$?
took=$(seconds_since "$started")
what="ALSA's default a null PCM"
echo "$what: exit $status in $took s"
cat "$T/null.err"
[ $status -eq 0 ] || fail "$what: exit $status: $(cat "$T/null.err")"
check "$what: the run ends within 20 s" "x < 20" "$took"
check "$what: the take lasts about 1.4 s" "x > 1.2 && x < 2.0" "$(soxi -D "$T/null.wav" 2> /dev/null)"
rm -f "$HOME/.asoundrc"

# Root: every row again as another user, for whom the server and its folders are that user's.
if [ -z "$child" ] && [ "$(id -u)" -eq 0 ]; then
    if id nobody > /dev/null 2>&1; then
        echo "=== as nobody"
        # The X server's cookie, which root's folder keeps from other users.
        cp "${XAUTHORITY:-/dev/null}" "$T/xauth" 2> /dev/null
        chmod 711 "$T"
        chown nobody "$T/xauth"
        setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups \
            env -u TMPDIR XAUTHORITY="$T/xauth" bash "${BASH_SOURCE[0]}" "$host" "$demo" "$lib" child
        status=$?
        [ $status -eq 0 ] || fail "as nobody: exit $status"
    else
        echo "skipped here: the rows as another user (root, and no user nobody)"
    fi
fi

echo "PulseAudio stopped end to end$([ -n "$child" ] && echo " (as $(id -nu))"): $failures failures"
[ $failures -eq 0 ]
