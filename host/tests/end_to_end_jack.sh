#!/usr/bin/env bash
# The whole road through the ASIO-style driver on a private JACK server of the dummy backend
# (48000 Hz, 256-frame periods, two ports each way), started here and stopped at the end.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v jackd > /dev/null || { echo "FAIL: jackd is not installed"; exit 1; }

# JACK's registry holds at most eight servers and frees the entry of one that died without
# shutting down only when a server of the same name starts: take a name from the pool the JACK
# tests use, held through its lock file while the server runs.
JACK_DEFAULT_SERVER=
for i in 0 1 2 3 4 5 6 7; do
    exec {lock}> "/tmp/notara-jack-test-$i.lock" || continue
    if flock -n "$lock"; then
        JACK_DEFAULT_SERVER=notara-test-$i
        break
    fi
    exec {lock}>&-
done
[ -n "$JACK_DEFAULT_SERVER" ] || { echo "FAIL: no free JACK server name"; exit 1; }
export JACK_DEFAULT_SERVER
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 > /dev/null 2>&1 &
server=$!
stop_server() {
    kill -TERM "$server" 2> /dev/null || return 0
    for _ in $(seq 1 100); do
        kill -0 "$server" 2> /dev/null || { wait "$server" 2> /dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$server" 2> /dev/null
    wait "$server" 2> /dev/null
}
trap stop_server EXIT

# Up to 10 s for the server to take a client.
up=0
for _ in $(seq 1 100); do
    if jack_lsp > /dev/null 2>&1; then
        up=1
        break
    fi
    sleep 0.1
done
[ $up -eq 1 ] || { echo "FAIL: jackd did not start"; exit 1; }

# The dummy backend skips cycles when the machine is busy (its xruns) without a report, so the
# file may hold a little less than the 3.7 s of the render.
export NOTARA_E2E_MIN_DURATION=3.2
bash "$here/end_to_end.sh" "$1" "$2" "$3" "JACK" 48000
