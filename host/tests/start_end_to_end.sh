#!/usr/bin/env bash
# A start that a JACK or an ALSA which never answers cannot hold up, and a stop heard at every step
# of a start. A stand-in preloaded into the programs (LD_PRELOAD) makes jack_client_open or the
# open of ALSA's "default" hang (or answer slowly), or leaves JACK's store locked by a client it
# kills while it holds the lock (as another user, whose store no one else uses), or sends the
# program a signal when a step of its start is reached.
#  - JACK hangs: a freewheel render, info and the content tools never ask it; a render on the null
#    device and window --seconds 2 finish, with one line that names JACK and its store; so does a
#    start whose stored JACK answers the probe but hangs in its open (a real-time render, the
#    window, and a signal at that open), within one deadline.
#  - ALSA's "default" hangs: the same, with one line that names ALSA and the plugin behind
#    "default"; slow but within the limit, nothing is said.
#  - The same with the store whose lock a killed client holds, through the real libjack.
#  - ALSA answers its listing, but the stored "ALSA default" hangs when it is opened (its format
#    queries, or its stream's open alone): window --seconds 2, a real-time render and a signal at
#    that open end, with one line saying ALSA did not answer the open and no other reason; a first
#    start then plays the null output, says so, and stores no device.
#  - SIGINT, SIGTERM and SIGHUP while the library loads, while JACK or ALSA is asked and while an
#    instrument loads: the host ends with 130, 143 or 129 and "stopped by …" (no failed load is
#    named), and an earlier file at --out is left as it was.
# Arguments: notara-host, notara-demo-content, notara-collection, NotaraLib.so, the stand-in.
set -uo pipefail
host=$1
demo=$2
collection=$3
lib=$4
stand_in=$5

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

store_user=
cleanup_store() {
    [ -n "$store_user" ] && rm -rf "/dev/shm/jack_db-$store_user"
    cleanup
}
trap cleanup_store EXIT

"$demo" --folder "$T" --register --audio-device "MME Null Output" > /dev/null || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note
# One A4 of 1 s.
note(sys.argv[1] + "/one.mid", 69, 960)
PY
sox -n -r 44100 -c 2 -b 16 "$T/earlier.wav" synth 0.5 sine 330 vol 0.5 || { echo "FAIL: sox"; exit 1; }
export NOTARA_GUI=headless

silent_line="JACK did not answer within 2 s and is left out of the audio devices"
render_args=(render --lib "$lib" --midi "$T/one.mid" --collection Demo --slot 0=1 --tail 0.2)
# The status and the number of a signal.
code_of() { case $1 in INT) echo 130 ;; TERM) echo 143 ;; HUP) echo 129 ;; esac; }
number_of() { case $1 in INT) echo 2 ;; TERM) echo 15 ;; HUP) echo 1 ;; esac; }

# Runs the host (arguments after the name of the row) with the stand-in, JACK hanging, its calls
# counted in $T/<row>.jack; output in $T/<row>.out and .err, the status in $status, the seconds it
# took in $took.
hanging() {
    local row=$1 started
    shift
    rm -f "$T/$row.jack"
    started=$(date +%s.%N)
    LD_PRELOAD=$stand_in NOTARA_TEST_JACK=hang NOTARA_TEST_JACK_LOG=$T/$row.jack \
        timeout -k 5 60 "$@" > "$T/$row.out" 2> "$T/$row.err"
    status=$?
    took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}
asked() { [ -s "$T/$1.jack" ]; }
lines_of() { grep -c "$2" "$T/$1.err"; }

# Runs that play through no device never ask JACK.
hanging freewheel "$host" "${render_args[@]}" --freewheel --out "$T/freewheel.wav"
[ $status -eq 0 ] || fail "render --freewheel with JACK hanging: exit $status: $(head -3 "$T/freewheel.err")"
asked freewheel && fail "render --freewheel asked JACK"
hanging info "$host" info --lib "$lib"
[ $status -eq 0 ] || fail "info with JACK hanging: exit $status: $(head -3 "$T/info.err")"
asked info && fail "info asked JACK"
grep -q "^version " "$T/info.out" || fail "info printed no version: $(cat "$T/info.out")"
# (Registered in a store of its own: the rows below play the first content.)
hanging demo env NOTARA_REGISTRY_USER="$T/more-store/user.reg" NOTARA_REGISTRY_MACHINE="$T/more-store/machine.reg" \
    "$demo" --folder "$T/more" --register
[ $status -eq 0 ] || fail "notara-demo-content with JACK hanging: exit $status"
asked demo && fail "notara-demo-content asked JACK"
hanging collection "$collection" list "$T/earlier.wav"
[ $status -eq 124 ] && fail "notara-collection list with JACK hanging did not end"
asked collection && fail "notara-collection asked JACK"

# Runs that play do ask, and go on without JACK within the time limit, saying so once.
hanging null "$host" "${render_args[@]}" --out "$T/null.wav"
[ $status -eq 0 ] || fail "render on the null device with JACK hanging: exit $status: $(head -3 "$T/null.err")"
asked null || fail "render on the null device did not ask JACK"
[ "$(lines_of null "$silent_line")" = 1 ] || fail "render with JACK hanging: not one line naming JACK: $(cat "$T/null.err")"
[ -s "$T/null.wav" ] || fail "render with JACK hanging wrote no file"
hanging window "$host" window --lib "$lib" --seconds 2
[ $status -eq 0 ] || fail "window --seconds 2 with JACK hanging: exit $status: $(head -3 "$T/window.err")"
[ "$(lines_of window "$silent_line")" = 1 ] || fail "window with JACK hanging: not one line naming JACK: $(cat "$T/window.err")"
# Its seconds count from the program's start: they were up when the start had waited for JACK.
grep -q "^window " "$T/window.out" && fail "window --seconds 2 opened its window after a start of 2 s"
grep -qx "notara-host: the seconds were up before the window opened" "$T/window.err" ||
    fail "window --seconds 2 did not say that its seconds were up: $(cat "$T/window.err")"
# The start waits about its 2 s limit for JACK: a generous bound, far below a wait past the limit.
check "window --seconds 2 with JACK hanging ends within 7 s" "x < 7" "$took"
# A stored device whose family does not answer is named as not answering, not as absent.
jack_store=(env NOTARA_REGISTRY_USER="$T/jack-store/user.reg" NOTARA_REGISTRY_MACHINE="$T/jack-store/machine.reg")
mkdir -p "$T/jack-store"
sed "s/^sz QK AudioDevice=.*/sz QK AudioDevice=JACK%00/" "$T/store/user.reg" > "$T/jack-store/user.reg"
hanging jack-stored "${jack_store[@]}" "$host" window --lib "$lib" --seconds 1
[ $status -eq 0 ] || fail "window with JACK stored and hanging: exit $status: $(head -3 "$T/jack-stored.err")"
check "window --seconds 1 with JACK stored and hanging ends within 7 s" "x < 7" "$took"
[ "$(lines_of jack-stored "$silent_line")" = 1 ] || fail "JACK stored and hanging: not one line naming JACK: $(cat "$T/jack-stored.err")"
grep -qx 'notara-host: the stored audio device "JACK" does not answer; choose another in the Audio Setup dialog' \
    "$T/jack-stored.err" || fail "JACK stored and hanging: the device is not named as not answering: $(cat "$T/jack-stored.err")"
grep -q "is not present" "$T/jack-stored.err" && fail "JACK stored and hanging: named as not present"
# JACK answers the probe, but the stored JACK device's open hangs: the setup the start opens (no
# one answers it) and what its Cancel puts back ask JACK within the start's deadline, and JACK is
# said once.
hanging jack-open "${jack_store[@]}" NOTARA_TEST_JACK=open-hangs "$host" window --lib "$lib" --seconds 3
[ $status -eq 0 ] || fail "window with the stored JACK's open hanging: exit $status: $(head -3 "$T/jack-open.err")"
check "window --seconds 3 with the stored JACK's open hanging ends within 7 s" "x < 7" "$took"
[ "$(lines_of jack-open "$silent_line")" = 1 ] ||
    fail "the stored JACK's open hanging: not one line naming JACK: $(cat "$T/jack-open.err")"
# A real-time render on it: the start, the setup and its Cancel within one deadline, then no device
# runs; and a signal at the open that hangs ends it as well.
hanging jack-open-render "${jack_store[@]}" NOTARA_TEST_JACK=open-hangs "$host" "${render_args[@]}" --out "$T/jack-open.wav"
[ $status -eq 3 ] || fail "render with the stored JACK's open hanging: exit $status, not 3: $(head -3 "$T/jack-open-render.err")"
check "render with the stored JACK's open hanging ends within 7 s" "x < 7" "$took"
[ "$(lines_of jack-open-render "$silent_line")" = 1 ] ||
    fail "render with the stored JACK's open hanging: not one line naming JACK: $(cat "$T/jack-open-render.err")"
for command in render window; do
    for signal in INT TERM HUP; do
        row=jack-open-$command-$signal
        args=("${render_args[@]}" --out "$T/jack-open.wav")
        [ "$command" = window ] && args=(window --lib "$lib" --collection Demo --slot 0=1 --seconds 60)
        hanging "$row" "${jack_store[@]}" NOTARA_TEST_JACK=open-hangs NOTARA_TEST_STOP_AT=open \
            NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") "$host" "${args[@]}"
        [ $status -eq "$(code_of "$signal")" ] && grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" ||
            fail "$row: exit $status, not $(code_of "$signal") and \"stopped by SIG$signal\": $(head -3 "$T/$row.err")"
        check "$row: ends within 7 s" "x < 7" "$took"
        [ "$(lines_of "$row" "$silent_line")" = 1 ] || fail "$row: not one line naming JACK: $(cat "$T/$row.err")"
    done
done

# ALSA's "default" hangs (a sound server behind its plugin that does not answer; ALSA's
# configuration here routes it to PulseAudio's plugin). A freewheel render never asks ALSA; a render
# on the null device and window --seconds 2 finish, with one line that names ALSA, the plugin and
# what clears it; with JACK hanging as well, each family says so once.
alsa_line="ALSA did not answer within 2 s and is left out of the audio devices"
pulse_line="$alsa_line; its \"default\" device goes through the pulse plugin, whose sound server .* does not answer: restart that sound server"
printf 'pcm.!default { type pulse }\n' > "$T/pulse.conf"
# Runs the host (arguments after the row and the stand-in's mode for ALSA) with ALSA's "default"
# in that mode and JACK answering as it does here; the opens of PCMs counted in $T/<row>.alsa.
alsa() {
    local row=$1 mode=$2 started
    shift 2
    rm -f "$T/$row.alsa"
    started=$(date +%s.%N)
    LD_PRELOAD=$stand_in NOTARA_TEST_ALSA=$mode NOTARA_TEST_ALSA_LOG=$T/$row.alsa \
        timeout -k 5 60 "$@" > "$T/$row.out" 2> "$T/$row.err"
    status=$?
    took=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}
# Runs that play through no device open no PCM and do not even read ALSA's configuration, whose
# hooks may ask a sound server (PulseAudio's leaves a folder in TMPDIR where XDG_RUNTIME_DIR is not
# set): a freewheel render whatever device the store names (the null output, ALSA's "default", or
# none), info and the content tools.
mkdir -p "$T/alsa-stored" "$T/unstored"
sed "s/^sz QK AudioDevice=.*/sz QK AudioDevice=MME ALSA default%00/" "$T/store/user.reg" > "$T/alsa-stored/user.reg"
grep -v "AudioDevice=" "$T/store/user.reg" > "$T/unstored/user.reg"
for row in freewheel freewheel-alsa-stored freewheel-unstored info demo collection; do
    args=("$host" "${render_args[@]}" --freewheel --out "$T/alsa-$row.wav")
    case $row in
        freewheel-*-stored | freewheel-unstored)
            args=(env NOTARA_REGISTRY_USER="$T/${row#freewheel-}/user.reg" "${args[@]}") ;;
        info) args=("$host" info --lib "$lib") ;;
        demo) args=(env NOTARA_REGISTRY_USER="$T/alsa-more/user.reg" NOTARA_REGISTRY_MACHINE="$T/alsa-more/machine.reg"
                    "$demo" --folder "$T/alsa-more" --register) ;;
        # (Refused: the take is no instrument.)
        collection) args=("$collection" list "$T/earlier.wav") ;;
    esac
    alsa "alsa-$row" hang env ALSA_CONFIG_PATH="$T/pulse.conf" "${args[@]}"
    [ $status -eq "$([ $row = collection ] && echo 4 || echo 0)" ] ||
        fail "$row with ALSA hanging: exit $status: $(head -3 "$T/alsa-$row.err")"
    [ -s "$T/alsa-$row.alsa" ] && fail "$row asked ALSA: $(tr '\n' ' ' < "$T/alsa-$row.alsa")"
done
[ -s "$T/alsa-freewheel.wav" ] || fail "render --freewheel with ALSA hanging wrote no file"
alsa alsa-null hang env ALSA_CONFIG_PATH="$T/pulse.conf" "$host" "${render_args[@]}" --out "$T/alsa-null.wav"
[ $status -eq 0 ] || fail "render on the null device with ALSA hanging: exit $status: $(head -3 "$T/alsa-null.err")"
grep -qx "snd_pcm_open default" "$T/alsa-null.alsa" || fail "render on the null device did not ask ALSA's default"
[ "$(lines_of alsa-null "$alsa_line")" = 1 ] || fail "render with ALSA hanging: not one line naming ALSA: $(cat "$T/alsa-null.err")"
grep -q "$pulse_line" "$T/alsa-null.err" || fail "render with ALSA hanging: the line names no plugin: $(cat "$T/alsa-null.err")"
[ -s "$T/alsa-null.wav" ] || fail "render with ALSA hanging wrote no file"
alsa alsa-window hang env ALSA_CONFIG_PATH="$T/pulse.conf" "$host" window --lib "$lib" --seconds 2
[ $status -eq 0 ] || fail "window --seconds 2 with ALSA hanging: exit $status: $(head -3 "$T/alsa-window.err")"
check "window --seconds 2 with ALSA hanging ends within 7 s" "x < 7" "$took"
[ "$(lines_of alsa-window "$alsa_line")" = 1 ] || fail "window with ALSA hanging: not one line naming ALSA: $(cat "$T/alsa-window.err")"
alsa alsa-jack hang env NOTARA_TEST_JACK=hang "$host" "${render_args[@]}" --out "$T/alsa-jack.wav"
[ $status -eq 0 ] || fail "render with ALSA and JACK hanging: exit $status: $(head -3 "$T/alsa-jack.err")"
[ "$(lines_of alsa-jack "$alsa_line")" = 1 ] && [ "$(lines_of alsa-jack "$silent_line")" = 1 ] ||
    fail "render with ALSA and JACK hanging: not one line for each: $(cat "$T/alsa-jack.err")"
# A first start while ALSA hangs (a store with no device yet) plays on the null output and stores
# no device, so that later starts still find the sound card.
fresh=(env NOTARA_REGISTRY_USER="$T/fresh/user.reg" NOTARA_REGISTRY_MACHINE="$T/fresh/machine.reg")
"${fresh[@]}" "$demo" --folder "$T/fresh" --register > /dev/null || fail "demo content in a store of its own"
alsa alsa-fresh hang "${fresh[@]}" "$host" "${render_args[@]}" --out "$T/alsa-fresh.wav"
[ $status -eq 0 ] || fail "a first render with ALSA hanging: exit $status: $(head -3 "$T/alsa-fresh.err")"
[ -s "$T/alsa-fresh.wav" ] || fail "a first render with ALSA hanging wrote no file"
grep -aq "AudioDevice=" "$T/fresh/user.reg" "$T/fresh/machine.reg" 2> /dev/null &&
    fail "a first start with ALSA hanging stored a device: $(grep -a "AudioDevice=" "$T/fresh/user.reg")"
[ "$(lines_of alsa-fresh "no audio device is stored, and ALSA's \"default\" did not answer within 2 s: this run plays through \"MME Null Output\"")" = 1 ] ||
    fail "a first render with ALSA hanging: the null output it plays is not said once: $(cat "$T/alsa-fresh.err")"
# Slow, but within the limit: ALSA is listed as it answers, and nothing is said.
alsa alsa-slow slow "$host" "${render_args[@]}" --out "$T/alsa-slow.wav"
[ $status -eq 0 ] || fail "render with ALSA slow: exit $status: $(head -3 "$T/alsa-slow.err")"
grep -qx "snd_pcm_open default" "$T/alsa-slow.alsa" || fail "render with ALSA slow did not ask ALSA's default"
grep -q "$alsa_line" "$T/alsa-slow.err" && fail "render with ALSA slow said it did not answer: $(cat "$T/alsa-slow.err")"

# ALSA answers its listing, but its "default" then hangs when a device is opened: at every later open
# (open-hangs: a format query first), or at a stream's blocking open alone (stream-hangs). The
# stored "ALSA default" counts as absent within the start's deadline, with one line saying that
# ALSA did not answer and naming the plugin: window --seconds 2 and a real-time render end, and so
# does a signal at the open that hangs. A first start while its format query hangs stores no device.
open_line="ALSA did not answer within 2 s and the audio device is not opened"
printf 'pcm.!default { type pulse }\npcm.null { type null }\n' > "$T/pulse-null.conf"
alsa_store=(env NOTARA_REGISTRY_USER="$T/alsa-store/user.reg" NOTARA_REGISTRY_MACHINE="$T/alsa-store/machine.reg"
    ALSA_CONFIG_PATH="$T/pulse-null.conf")
mkdir -p "$T/alsa-store"
sed "s/^sz QK AudioDevice=.*/sz QK AudioDevice=MME ALSA default%00/" "$T/store/user.reg" > "$T/alsa-store/user.reg"
# One line naming ALSA, that the device is not opened and the plugin behind "default", and no other
# reason (as that the device is in use, or does not take the format): every other line is the
# host's own end (its seconds, a stop, a recording that no audio reached), or a first start's line
# that the device it found would not start and the null output plays.
fallback_line="no audio device is stored, and \"MME ALSA default\" would not start: this run plays through \"MME Null Output\""
one_open_line() {
    [ "$(lines_of "$1" "ALSA did not answer")" = 1 ] &&
        grep -q "$open_line; its \"default\" device goes through the pulse plugin" "$T/$1.err" &&
        ! grep -v -e "$open_line" -e "the seconds were up" -e "stopped by SIG" -e "no audio reached the recording" \
            -e "is incomplete: the audio device fell behind real time" -e "$fallback_line" \
            "$T/$1.err" | grep -q .
}
for mode in open-hangs stream-hangs; do
    row=alsa-$mode-window
    alsa "$row" $mode "${alsa_store[@]}" "$host" window --lib "$lib" --seconds 2
    [ $status -eq 0 ] || fail "$row: exit $status: $(head -3 "$T/$row.err")"
    check "$row: ends within 7 s" "x < 7" "$took"
    one_open_line "$row" || fail "$row: not one line saying ALSA did not answer the open: $(cat "$T/$row.err")"
    row=alsa-$mode-render
    alsa "$row" $mode "${alsa_store[@]}" "$host" "${render_args[@]}" --out "$T/$row.wav"
    [ $status -eq 3 ] || fail "$row: exit $status, not 3: $(head -3 "$T/$row.err")"
    # The start's 2 s, then the render's own 10 s for the first frames of a device that did not
    # start (as with a card that another program holds).
    check "$row: ends within 17 s" "x < 17" "$took"
    grep -q "no audio reached the recording" "$T/$row.err" || fail "$row: no audio is not said: $(cat "$T/$row.err")"
    one_open_line "$row" || fail "$row: not one line saying ALSA did not answer the open: $(cat "$T/$row.err")"
    for command in render window; do
        for signal in INT TERM; do
            row=alsa-$mode-$command-$signal
            args=("${render_args[@]}" --out "$T/kept.wav")
            [ "$command" = window ] && args=(window --lib "$lib" --collection Demo --slot 0=1 --seconds 60)
            cp "$T/earlier.wav" "$T/kept.wav"
            NOTARA_TEST_STOP_AT=open NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") \
                alsa "$row" $mode "${alsa_store[@]}" "$host" "${args[@]}"
            [ $status -eq "$(code_of "$signal")" ] && grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" ||
                fail "$row: exit $status, not $(code_of "$signal") and \"stopped by SIG$signal\": $(head -3 "$T/$row.err")"
            check "$row: ends within 7 s" "x < 7" "$took"
            one_open_line "$row" || fail "$row: not one line saying ALSA did not answer the open: $(cat "$T/$row.err")"
            cmp -s "$T/earlier.wav" "$T/kept.wav" || fail "$row: the earlier file at --out was not left as it was"
        done
    done
done
fresh_open=(env NOTARA_REGISTRY_USER="$T/fresh-open/user.reg" NOTARA_REGISTRY_MACHINE="$T/fresh-open/machine.reg")
"${fresh_open[@]}" "$demo" --folder "$T/fresh-open" --register > /dev/null || fail "demo content in a store of its own"
alsa alsa-open-fresh open-hangs "${fresh_open[@]}" ALSA_CONFIG_PATH="$T/pulse-null.conf" "$host" "${render_args[@]}" \
    --out "$T/alsa-open-fresh.wav"
[ $status -eq 0 ] || fail "a first render with ALSA's open hanging: exit $status: $(head -3 "$T/alsa-open-fresh.err")"
[ -s "$T/alsa-open-fresh.wav" ] || fail "a first render with ALSA's open hanging wrote no file"
one_open_line alsa-open-fresh || fail "a first render with ALSA's open hanging: not one line: $(cat "$T/alsa-open-fresh.err")"
[ "$(lines_of alsa-open-fresh "$fallback_line")" = 1 ] ||
    fail "a first render with ALSA's open hanging: the null output it plays is not said once: $(cat "$T/alsa-open-fresh.err")"
grep -aq "AudioDevice=" "$T/fresh-open/user.reg" "$T/fresh-open/machine.reg" 2> /dev/null &&
    fail "a first start with ALSA's open hanging stored a device: $(grep -a "AudioDevice=" "$T/fresh-open/user.reg")"

# A store whose lock a killed client holds, through the real libjack, as a user of its own.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the locked store needs a user of its own (run as root)"
else
    for candidate in $(seq $((61000 + $$ % 500)) 62000); do
        [ -e "/dev/shm/jack_db-$candidate" ] || { store_user=$candidate; break; }
    done
    as_user=(setpriv --reuid="$store_user" --regid="$store_user" --clear-groups env HOME="$T/home")
    mkdir -p "$T/home"
    chmod 755 "$T"
    chown -R "$store_user:$store_user" "$T/store" "$T/home"
    LD_PRELOAD=$stand_in NOTARA_TEST_JACK=die-in-store timeout -k 5 60 "${as_user[@]}" "$host" "${render_args[@]}" \
        --out "$T/home/killed.wav" > "$T/killed.out" 2>&1
    status=$?
    [ $status -eq 137 ] || fail "the client holding JACK's store was not killed there: exit $status: $(head -3 "$T/killed.out")"
    [ -d "/dev/shm/jack_db-$store_user" ] || fail "no store /dev/shm/jack_db-$store_user was made"
    timeout -k 5 60 "${as_user[@]}" "$host" "${render_args[@]}" --out "$T/home/locked.wav" \
        > "$T/locked.out" 2> "$T/locked.err"
    status=$?
    [ $status -eq 0 ] || fail "render on a locked store: exit $status: $(head -3 "$T/locked.err")"
    grep -q "$silent_line; its store /dev/shm/jack_db-$store_user .*remove that folder" "$T/locked.err" ||
        fail "render on a locked store: no line naming the store: $(cat "$T/locked.err")"
    timeout -k 5 60 "${as_user[@]}" "$host" window --lib "$lib" --seconds 2 > "$T/locked-window.out" \
        2> "$T/locked-window.err"
    status=$?
    [ $status -eq 0 ] || fail "window --seconds 2 on a locked store: exit $status: $(head -3 "$T/locked-window.err")"
    grep -q "$silent_line" "$T/locked-window.err" || fail "window on a locked store: no line naming JACK"
    # The next user of the folder's number finds none.
    rm -rf "/dev/shm/jack_db-$store_user"
    store_user=
fi

# A signal at each step of a start, JACK and ALSA's "default" hanging. The probe, ALSA and load rows
# of the window wait out their limit.
for step in library probe alsa load; do
    for command in render window info; do
        [ "$command" = info ] && [ "$step" != library ] && continue
        for signal in INT TERM HUP; do
            row=$step-$command-$signal
            case $command in
            # A freewheel render asks no JACK: its load row needs no hanging one.
            render) args=("${render_args[@]}" --out "$T/kept.wav")
                    [ "$step" = load ] && args+=(--freewheel) ;;
            window) args=(window --lib "$lib" --collection Demo --slot 0=1 --seconds 60) ;;
            info) args=(info --lib "$lib") ;;
            esac
            cp "$T/earlier.wav" "$T/kept.wav"
            LD_PRELOAD=$stand_in NOTARA_TEST_JACK=hang NOTARA_TEST_ALSA=hang NOTARA_TEST_STOP_AT=$step \
                NOTARA_TEST_STOP_SIGNAL=$(number_of "$signal") timeout -k 5 30 "$host" "${args[@]}" \
                > "$T/$row.out" 2> "$T/$row.err"
            status=$?
            [ $status -eq "$(code_of "$signal")" ] ||
                fail "$row: exit $status, not $(code_of "$signal"): $(head -3 "$T/$row.err")"
            grep -qx "notara-host: stopped by SIG$signal" "$T/$row.err" || fail "$row: no \"stopped by SIG$signal\""
            grep -q "did not load\|bad slot\|cancelled\|answered" "$T/$row.err" &&
                fail "$row: the stop is named as a failure: $(cat "$T/$row.err")"
            cmp -s "$T/earlier.wav" "$T/kept.wav" || fail "$row: the earlier file at --out was not left as it was"
        done
    done
done

echo "start end to end: $failures failures"
[ "$failures" -eq 0 ]
