#!/usr/bin/env bash
# A start under an X display, where the stored audio device is not there: an ALSA card that is
# gone, or JACK or ALSA's "default" while it does not answer (the start tests' stand-in, preloaded,
# makes them hang), or JACK that answers its probe while the open of the stored JACK device hangs,
# or ALSA that answers its listing while the opens of the stored "ALSA default" hang.
# The start opens Audio Setup, which waits for a person; every stop ends it as its Cancel, within
# seconds, and what that Cancel puts back is asked within the start's deadline (no one chose it):
#  - window --seconds 2 ends with 0 and says its seconds were up;
#  - SIGINT, SIGTERM and SIGHUP while the library loads, while JACK is asked (the probe, or the
#    stored JACK's open that hangs) and while the dialog is up end a real-time render and the
#    window with 130, 143 or 129 and "stopped by …", within 5 s, JACK said once, and an earlier
#    file at --out is left as it was;
#  - with ALSA's "default" stored and hanging, the start (Audio Setup's first device included)
#    says once that ALSA does not answer;
#  - with ALSA's listing answering and the stored "ALSA default" hanging when it is opened (its
#    format queries, or its stream's open alone), window --seconds 2 and a signal at that open or
#    at the dialog end within 5 s, ALSA said once to not answer the open, and no other reason;
#  - a stop (a signal, or window --seconds 4) that ends the dialog well past the start's 2 s: what
#    its Cancel puts back is not asked, so no family is said not to answer unless it hung in the
#    start (JACK, once).
# A real-time render held still mid-song (SIGSTOP, then SIGCONT) falls behind real time: it ends by
# itself, its take waits for the device and holds the song whole, and no box is left waiting for a
# click. A take the disk cut short says so on stderr naming --out, where the library would
# otherwise show a box naming its own recording and wait for a click.
# Run under Xvfb (tests/common/with_xvfb.sh). Arguments: notara-host, notara-demo-content,
# NotaraLib.so, the stand-in.
set -uo pipefail
host=$1
demo=$2
lib=$3
stand_in=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under tests/common/with_xvfb.sh)"; exit 1; }
export NOTARA_GUI=x11
"$demo" --folder "$T" --register --audio-device "MME Null Output" > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 1 s, and one of 3 s.
note(sys.argv[1] + "/one.mid", 69, 960)
note(sys.argv[1] + "/long.mid", 69, 2880)
PY
sox -n -r 44100 -c 2 -b 16 "$T/earlier.wav" synth 0.5 sine 330 vol 0.5 || { echo "FAIL: sox"; exit 1; }

code_of() { case $1 in INT) echo 130 ;; TERM) echo 143 ;; HUP) echo 129 ;; esac; }
# The lines of <row>'s stderr that match none of the patterns after it.
others_than() {
    local row=$1 pattern patterns=()
    shift
    for pattern in "$@"; do patterns+=(-e "$pattern"); done
    grep -v "${patterns[@]}" "$T/$row.err"
}
number_of() { case $1 in INT) echo 2 ;; TERM) echo 15 ;; HUP) echo 1 ;; esac; }

# Stores naming a device that is not there, or whose family does not answer.
for store in gone jack jack-open alsa; do
    mkdir -p "$T/$store-store"
    name="MME Gone Card"
    [ "$store" = jack ] || [ "$store" = jack-open ] && name=JACK
    [ "$store" = alsa ] && name="MME ALSA default"
    sed "s/^sz QK AudioDevice=.*/sz QK AudioDevice=$name%00/" "$T/store/user.reg" > "$T/$store-store/user.reg"
    grep -q "^sz QK AudioDevice=$name%00\$" "$T/$store-store/user.reg" || fail "$store: no stored device $name"
done

# Runs the host (arguments after the row and the store) on that store, JACK hanging (on the store
# jack-open, its probe answering and the open after it hanging; on gone-answering, the store gone
# with JACK answering, through a private server); output in $T/<row>.out and .err, the status in
# $status, the seconds it took in $took.
on_store() {
    local row=$1 store=$2 started jack=hang
    shift 2
    [ "$store" = jack-open ] && jack=open-hangs
    [ "$store" = gone-answering ] && { store=gone; jack=; }
    started=$(date +%s.%N)
    NOTARA_REGISTRY_USER=$T/$store-store/user.reg NOTARA_REGISTRY_MACHINE=$T/$store-store/machine.reg \
        LD_PRELOAD=$stand_in NOTARA_TEST_JACK=$jack timeout -k 5 40 "$@" > "$T/$row.out" 2> "$T/$row.err"
    status=$?
    took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}

render_args=(render --lib "$lib" --midi "$T/one.mid" --collection Demo --slot 0=1 --tail 0.2 --out "$T/kept.wav")
window_args=(window --lib "$lib" --collection Demo --slot 0=1)
silent_jack="JACK did not answer within 2 s"
for store in gone jack jack-open; do
    # The seconds end the dialog: 2 s from the start, and the start's own limit.
    on_store seconds-$store $store "$host" "${window_args[@]}" --seconds 2
    [ $status -eq 0 ] || fail "$store: window --seconds 2: exit $status after $took s: $(head -3 "$T/seconds-$store.err")"
    check "$store: window --seconds 2 ends within 5 s" "x < 5" "$took"
    grep -q "the seconds were up" "$T/seconds-$store.err" ||
        fail "$store: window --seconds 2 did not say its seconds were up: $(cat "$T/seconds-$store.err")"
    steps=dialog
    [ "$store" = gone ] && steps="library probe dialog"
    [ "$store" = jack-open ] && steps="open dialog"
    for step in $steps; do
        for command in render window; do
            for signal in INT TERM HUP; do
                row=$store-$step-$command-$signal
                args=("${render_args[@]}")
                [ "$command" = window ] && args=("${window_args[@]}" --seconds 60)
                cp "$T/earlier.wav" "$T/kept.wav"
                NOTARA_TEST_STOP_AT=$step NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") \
                    on_store "$row" $store "$host" "${args[@]}"
                [ $status -eq "$(code_of "$signal")" ] ||
                    fail "$row: exit $status after $took s, not $(code_of "$signal"): $(head -3 "$T/$row.err")"
                # The start's 2 s, the dialog's half a second, and what its Cancel puts back at once.
                check "$row: ends within 5 s" "x < 5" "$took"
                grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" || fail "$row: no \"stopped by SIG$signal\""
                [ "$store" = gone ] || [ "$(grep -c "$silent_jack" "$T/$row.err")" = 1 ] ||
                    fail "$row: not one line naming JACK: $(cat "$T/$row.err")"
                cmp -s "$T/earlier.wav" "$T/kept.wav" || fail "$row: the earlier file at --out was not left as it was"
            done
        done
    done
done

# A stop that ends the dialog 3 s after it appears (or the window's 4 s), past the start's deadline
# and the quarter of the limit a late question keeps. JACK answers (gone-answering: a private
# server of the dummy backend runs) or hangs in the start (gone, jack, jack-open: said once);
# nothing else is said to not answer, and the only other lines are the stored device's and the
# host's end.
own_lines=("stopped by SIG" "the seconds were up" "$silent_jack"
    'the stored audio device ".*" \(is not present\|does not answer\); choose another in the Audio Setup dialog')
# <row> <the lines saying JACK did not answer that it should print>
late_lines() {
    [ "$(grep -c "$silent_jack" "$T/$1.err")" = "$2" ] ||
        fail "$1: not $2 line(s) saying JACK did not answer: $(cat "$T/$1.err")"
    [ -z "$(others_than "$1" "${own_lines[@]}")" ] || fail "$1: a line with another reason: $(cat "$T/$1.err")"
}
source "$(dirname "${BASH_SOURCE[0]}")/jack_server.sh"
trap 'stop_jack_server; cleanup' EXIT
tests_jack=${JACK_DEFAULT_SERVER-}
for store in gone-answering gone jack jack-open; do
    jack_lines=1
    if [ "$store" = gone-answering ]; then
        jack_lines=0
        start_jack_server 48000 256 || fail "no private JACK server for the rows where JACK answers"
    fi
    row=late-seconds-$store
    on_store "$row" $store "$host" "${window_args[@]}" --seconds 4
    [ $status -eq 0 ] || fail "$row: exit $status after $took s: $(head -3 "$T/$row.err")"
    check "$row: ends within 7 s" "x < 7" "$took"
    grep -q "the seconds were up" "$T/$row.err" || fail "$row: did not say its seconds were up: $(cat "$T/$row.err")"
    late_lines "$row" $jack_lines
    signals=TERM
    [ "$store" = gone-answering ] && signals="INT TERM HUP"
    for command in render window; do
        for signal in $signals; do
            row=late-$store-$command-$signal
            args=("${render_args[@]}")
            [ "$command" = window ] && args=("${window_args[@]}" --seconds 60)
            cp "$T/earlier.wav" "$T/kept.wav"
            NOTARA_TEST_STOP_AT=dialog NOTARA_TEST_STOP_DELAY=3 NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") \
                on_store "$row" $store "$host" "${args[@]}"
            [ $status -eq "$(code_of "$signal")" ] && grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" ||
                fail "$row: exit $status after $took s, not $(code_of "$signal") and \"stopped by SIG$signal\": $(head -3 "$T/$row.err")"
            # The start's 2 s at most, the dialog's 3 s, and an end at once.
            check "$row: ends within 8 s" "x < 8" "$took"
            late_lines "$row" $jack_lines
            cmp -s "$T/earlier.wav" "$T/kept.wav" || fail "$row: the earlier file at --out was not left as it was"
        done
    done
    if [ -n "$jack_server" ]; then
        stop_jack_server
        jack_server=
        exec {jack_lock}>&-
        JACK_DEFAULT_SERVER=$tests_jack
    fi
done

# ALSA's "default" hangs and the store names it: the start, Audio Setup's first device included,
# waits for ALSA within one deadline and says once that it does not answer.
for command in render window; do
    row=alsa-dialog-$command
    args=("${render_args[@]}")
    [ "$command" = window ] && args=("${window_args[@]}" --seconds 60)
    cp "$T/earlier.wav" "$T/kept.wav"
    NOTARA_TEST_STOP_AT=dialog NOTARA_TEST_STOP_SIGNAL=15 on_store "$row" alsa env NOTARA_TEST_ALSA=hang "$host" "${args[@]}"
    [ $status -eq 143 ] || fail "$row: exit $status after $took s, not 143: $(head -3 "$T/$row.err")"
    check "$row: ends within 5 s" "x < 5" "$took"
    [ "$(grep -c "ALSA did not answer" "$T/$row.err")" = 1 ] || fail "$row: not one line naming ALSA: $(cat "$T/$row.err")"
    grep -q 'the stored audio device "MME ALSA default" does not answer' "$T/$row.err" ||
        fail "$row: the stored device is not named as not answering: $(cat "$T/$row.err")"
done

# ALSA answers its listing, but its "default", stored, hangs when it is opened: at every open after
# the listing (open-hangs: a format query first), or at a stream's blocking open alone
# (stream-hangs). The start counts it absent within its deadline and opens Audio Setup, whose own
# queries of it are answered at once: window --seconds 2 ends, and SIGINT or SIGTERM at the open
# that hangs (SIGTERM at the dialog) ends a real-time render and the window, ALSA said once and no
# other reason given (as that the device is in use, or does not take the format).
printf 'pcm.!default { type pulse }\npcm.null { type null }\n' > "$T/pulse-null.conf"
open_line="ALSA did not answer within 2 s and the audio device is not opened"
for mode in open-hangs stream-hangs; do
    row=alsa-$mode-seconds
    on_store "$row" alsa env NOTARA_TEST_ALSA=$mode ALSA_CONFIG_PATH="$T/pulse-null.conf" "$host" "${window_args[@]}" --seconds 2
    [ $status -eq 0 ] || fail "$row: exit $status after $took s: $(head -3 "$T/$row.err")"
    check "$row: ends within 5 s" "x < 5" "$took"
    grep -q "the seconds were up" "$T/$row.err" || fail "$row: did not say its seconds were up: $(cat "$T/$row.err")"
    [ "$(grep -c "ALSA did not answer" "$T/$row.err")" = 1 ] &&
        grep -q "$open_line; its \"default\" device goes through the pulse plugin" "$T/$row.err" ||
        fail "$row: not one line saying ALSA did not answer the open: $(cat "$T/$row.err")"
    [ -z "$(others_than "$row" "${own_lines[@]}" "$open_line")" ] || fail "$row: a line with another reason: $(cat "$T/$row.err")"
    for step in open dialog; do
        signals="INT TERM"
        [ "$step" = dialog ] && signals=TERM
        for command in render window; do
            for signal in $signals; do
                row=alsa-$mode-$step-$command-$signal
                args=("${render_args[@]}")
                [ "$command" = window ] && args=("${window_args[@]}" --seconds 60)
                cp "$T/earlier.wav" "$T/kept.wav"
                NOTARA_TEST_STOP_AT=$step NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") \
                    on_store "$row" alsa env NOTARA_TEST_ALSA=$mode ALSA_CONFIG_PATH="$T/pulse-null.conf" "$host" "${args[@]}"
                [ $status -eq "$(code_of "$signal")" ] ||
                    fail "$row: exit $status after $took s, not $(code_of "$signal"): $(head -3 "$T/$row.err")"
                check "$row: ends within 5 s" "x < 5" "$took"
                grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" || fail "$row: no \"stopped by SIG$signal\""
                [ "$(grep -c "ALSA did not answer" "$T/$row.err")" = 1 ] || fail "$row: not one line naming ALSA: $(cat "$T/$row.err")"
                [ -z "$(others_than "$row" "${own_lines[@]}" "$open_line")" ] ||
                    fail "$row: a line with another reason: $(cat "$T/$row.err")"
                cmp -s "$T/earlier.wav" "$T/kept.wav" || fail "$row: the earlier file at --out was not left as it was"
            done
        done
    done
done

# The held render, on the null output the first store names.
take=$T/held.wav
"$host" render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --tail 0.2 --out "$take" \
    > "$T/held.out" 2> "$T/held.err" &
pid=$!
for _ in $(seq 400); do
    [ -n "$(find "$T" -path '*/.held.wav.rendering-*/.held.wav.rendering' -size +8k)" ] && break
    sleep 0.025
done
sleep 0.5
kill -STOP "$pid"
sleep 1
kill -CONT "$pid"
for _ in $(seq 300); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2> /dev/null; then
    fail "a render held still did not end by itself within 30 s: $(cat "$T/held.err")"
    kill -KILL "$pid"
fi
wait "$pid"
status=$?
pid=
[ $status -eq 0 ] || fail "the held render: exit $status: $(head -3 "$T/held.err")"
grep -q "is incomplete" "$T/held.err" && fail "the held render's take is not whole: $(cat "$T/held.err")"
# The note's 3 s with the preroll and the tail (0.2 s each), within a period of the device.
check "the held render's take holds the song whole (3.4 s)" "x >= 3.35 && x <= 3.5" "$(soxi -D "$take")"

# A take the file-size limit cuts short: the library's report names --out on stderr.
take=$T/limit.wav
(ulimit -f 300 && "$host" render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --tail 0.2 \
    --out "$take" > "$T/limit.out" 2> "$T/limit.err")
grep -q "The recording $take is incomplete: A write to the disk failed\." "$T/limit.err" ||
    fail "the render cut short by the file-size limit did not say so naming --out: $(cat "$T/limit.err")"
grep -q "rendering" "$T/held.err" "$T/limit.err" &&
    fail "a render named its own recording: $(cat "$T/held.err" "$T/limit.err")"

echo "start under a display end to end: $failures failures"
[ "$failures" -eq 0 ]
