# Sourced by the JACK end-to-end scripts: start_jack_server RATE PERIOD starts a private JACK
# server of the dummy backend (two ports each way) and waits up to 10 s for it to take a client;
# stop_jack_server stops it. JACK_DEFAULT_SERVER names it for every client started afterwards.

# JACK's registry holds at most eight servers and frees the entry of one that died without
# shutting down only when a server of the same name starts: take a name from the pool the JACK
# tests use, held through its lock file while the server runs.
jack_server=
start_jack_server() {
    command -v jackd > /dev/null || { echo "FAIL: jackd is not installed"; return 1; }
    JACK_DEFAULT_SERVER=
    local i
    for i in 0 1 2 3 4 5 6 7; do
        exec {jack_lock}> "/tmp/notara-jack-test-$i.lock" || continue
        if flock -n "$jack_lock"; then
            JACK_DEFAULT_SERVER=notara-test-$i
            break
        fi
        exec {jack_lock}>&-
    done
    [ -n "$JACK_DEFAULT_SERVER" ] || { echo "FAIL: no free JACK server name"; return 1; }
    export JACK_DEFAULT_SERVER
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p "$2" -C 2 -P 2 > /dev/null 2>&1 &
    jack_server=$!
    for _ in $(seq 1 100); do
        jack_lsp > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "FAIL: jackd did not start"
    return 1
}

stop_jack_server() {
    [ -n "$jack_server" ] || return 0
    kill -TERM "$jack_server" 2> /dev/null || return 0
    for _ in $(seq 1 100); do
        kill -0 "$jack_server" 2> /dev/null || { wait "$jack_server" 2> /dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$jack_server" 2> /dev/null
    wait "$jack_server" 2> /dev/null
}
