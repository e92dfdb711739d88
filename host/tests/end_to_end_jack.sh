#!/usr/bin/env bash
# The whole road through the ASIO-style driver on a private JACK server of the dummy backend
# (48000 Hz, 256-frame periods, two ports each way), started here and stopped at the end. A render
# on it hears a stop (SIGTERM mid-song ends it at once). Then the server as a user may lose it:
# - stopped (SIGSTOP) while a render starts: the one line that says JACK does not answer names the
#   server, not JACK's metadata store (whose folder exists once any JACK program ran);
# - killed (SIGKILL) in the middle of a render: the render ends by itself, and its report says
#   that the device's server went away, with the time missing from the take.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.sh"
source "$here/jack_server.sh"
finish() {
    [ -n "$jack_server" ] && kill -CONT "$jack_server" 2> /dev/null
    stop_jack_server
    cleanup
}
trap finish EXIT
start_jack_server 48000 256 || exit 1

bash "$here/end_to_end.sh" "$host" "$demo" "$lib" "JACK" 48000 || failures=$((failures + 1))

"$demo" --folder "$T" --register --audio-device JACK > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 4 s.
note(sys.argv[1] + "/long.mid", 69, 3840)
PY
render_args=(render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --preroll 0.2 --tail 0.2)

# SIGTERM mid-song: the host hears it at once (the library's clients that closed on its thread left
# that thread's signals as they were), says so and ends with 143.
timeout -k 5 60 "$host" "${render_args[@]}" --out "$T/term.wav" > "$T/term.out" 2> "$T/term.err" &
pid=$!
for _ in $(seq 400); do
    [ -n "$(find "$T" -path '*/.term.wav.rendering-*/.term.wav.rendering' -size +8k)" ] && break
    sleep 0.025
done
kill -TERM "$pid"
stopped=$(date +%s.%N)
wait "$pid"
status=$?
pid=
[ $status -eq 143 ] && grep -qx "notara-host: stopped by SIGTERM" "$T/term.err" ||
    fail "a render on JACK stopped by SIGTERM: exit $status, not 143 and \"stopped by SIGTERM\": $(head -3 "$T/term.err")"
check "a render on JACK stopped by SIGTERM ends within 3 s" "x < 3" \
    "$(awk -v a="$stopped" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"

# Stopped: asked for 2 s, then left out with a line that names the server and not the store.
kill -STOP "$jack_server"
timeout -k 5 60 "$host" "${render_args[@]}" --out "$T/stopped.wav" > "$T/stopped.out" 2> "$T/stopped.err"
status=$?
kill -CONT "$jack_server"
cat "$T/stopped.err"
[ $status -eq 124 ] || [ $status -eq 137 ] && fail "a render with the JACK server stopped did not end"
grep -q "JACK did not answer within 2 s and is left out of the audio devices; a JACK server that does not answer" \
    "$T/stopped.err" || fail "a render with the JACK server stopped: no line naming the server: $(cat "$T/stopped.err")"
grep -q "jack_db\|its store" "$T/stopped.err" &&
    fail "a render with the JACK server stopped blames JACK's store: $(cat "$T/stopped.err")"

# Killed 1 s into the song (4.4 s with the preroll and the tail): about 3 s are missing, said as
# the server going away.
for _ in $(seq 1 100); do
    jack_lsp > /dev/null 2>&1 && break
    sleep 0.1
done
timeout -k 5 60 "$host" "${render_args[@]}" --out "$T/killed.wav" > "$T/killed.out" 2> "$T/killed.err" &
pid=$!
for _ in $(seq 400); do
    [ -n "$(find "$T" -path '*/.killed.wav.rendering-*/.killed.wav.rendering' -size +8k)" ] && break
    sleep 0.025
done
sleep 1.2
kill -KILL "$jack_server"
wait "$jack_server" 2> /dev/null
jack_server=
wait "$pid"
status=$?
pid=
log=$(cat "$T/killed.out" "$T/killed.err")
echo "$log"
[ $status -eq 6 ] || fail "the render whose JACK server was killed exited with $status, not 6 (its device stopped): $(head -3 "$T/killed.err")"
grep -q "the audio device's server went away" <<< "$log" ||
    fail "the render whose JACK server was killed does not say that the server went away: $log"
missing=$(reported_missing "$log")
check "the render whose JACK server was killed: at least 2.5 s reported missing" "x >= 2.5" "$missing"
[ -s "$T/killed.wav" ] &&
    check "the render whose JACK server was killed: the take lacks what is reported missing, within 0.5 s" \
        "x >= 4.4 - $missing - 0.5 && x <= 4.4 - $missing + 0.5" "$(soxi -D "$T/killed.wav")"

echo "JACK end to end: $failures failures"
[ $failures -eq 0 ]
