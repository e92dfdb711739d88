#!/usr/bin/env bash
# A render never destroys the take it replaces: notara-host render --out onto an earlier WAV that a
# render killed part way (SIGKILL), cut short by the file-size limit or by a full disk leaves byte
# for byte; a render stopped by SIGINT, SIGTERM or SIGHUP keeps what it recorded in a WAV that sox
# reads whole, whose header holds all of it, and exits 128 + the signal's number; a lead-in trim
# that finds no room keeps the untrimmed recording and exits 0. The full disks are small tmpfs
# mounts in a mount namespace of their own (skipped, with a message, where none can be made).
# Two signals 20 ms apart exit as the first says; a signal as the recording starts is caught; a
# second render of one file refuses at once however it is named (a link, a hard link, a bind
# mount); notara-gm-song at the file-size limit says so; a recording that just fits the disk or the file-size
# limit is kept; a hard-linked file that the file-size limit stops is kept whole.
# Arguments: notara-host, notara-demo-content, NotaraLib.so, notara-gm-song.
set -uo pipefail
host=$1
demo=$2
lib=$3
gm_song=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note, write
folder = sys.argv[1]
# A4 for 0.4 s every half second, 6 s long: long enough to be stopped part way in real time.
events = []
for k in range(12):
    events += [(480 * k, b"\x90\x45\x64"), (480 * k + 384, b"\x80\x45\x40")]
write(folder + "/long.mid", events)
# The same for 10 minutes: a render that the second renders tried against it cannot outlast.
events = []
for k in range(1200):
    events += [(480 * k, b"\x90\x45\x64"), (480 * k + 384, b"\x80\x45\x40")]
write(folder + "/longer.mid", events)
# One A4 of 2 s.
note(folder + "/two.mid", 69, 1920)
PY
# The earlier takes: 3 s and 1 s of a quieter E4.
sox -n -r 44100 -c 2 -b 16 "$T/earlier.wav" synth 3 sine 330 vol 0.5 || { echo "FAIL: sox"; exit 1; }
sox -n -r 44100 -c 2 -b 16 "$T/earlier1.wav" synth 1 sine 330 vol 0.5 || { echo "FAIL: sox"; exit 1; }

takes=$T/takes
mkdir -p "$takes"
take=$takes/take.wav
# The recording a render of $take is making, in a folder of its own beside it ("" when none).
recording() {
    local found
    for found in "$takes"/.take.wav.rendering-??????/.take.wav.rendering; do
        [ -e "$found" ] && echo "$found" && return
    done
}

# The files beside take.wav in the takes folder, on one line.
beside() { ls -A "$1" | grep -v '^take\.wav$' | tr '\n' ' '; }
# Starts a real-time render of long.mid (or the song given) onto $take in the background and waits
# until its recording holds about half a second; the process id in $pid.
start_render() {
    "$host" render --lib "$lib" --midi "${1:-$T/long.mid}" --collection Demo --slot 0=1 --preroll 0.2 --tail 0.5 \
        --out "$take" > "$T/render.log" 2>&1 &
    pid=$!
    for _ in $(seq 400); do
        [ "$(stat -c %s "$(recording)" 2>/dev/null || echo 0)" -gt 88200 ] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$T/render.log"
    fail "the render's recording did not grow beside $take"
}
# The sample bytes after the data chunk's header, and what that header states: "held stated".
data_bytes() {
    "$python" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a RIFF/WAVE file"
assert struct.unpack("<I", data[4:8])[0] == len(data) - 8, "the RIFF size is not the file's"
at = 12
while data[at:at + 4] != b"data":
    at += 8 + struct.unpack("<I", data[at + 4:at + 8])[0]
print(len(data) - at - 8, struct.unpack("<I", data[at + 4:at + 8])[0])
PY
}

# Killed part way: the earlier take stays byte for byte; the recording left beside it goes with
# the next render of the same --out, which leaves nothing else.
cp "$T/earlier.wav" "$take"
start_render
sleep 1
kill -KILL "$pid" 2>/dev/null
wait "$pid"
pid=
cmp -s "$T/earlier.wav" "$take" || fail "SIGKILL part way: the earlier take changed"
[ -n "$(recording)" ] || fail "SIGKILL part way: no recording beside the take (has the scheme changed?)"
# A folder of the user's named like a leftover, and a link named like one to a folder that holds
# a render's mark, stay with what they hold.
mkdir "$takes/.take.wav.rendering-backup" "$T/marked"
echo notes > "$takes/.take.wav.rendering-backup/notes.txt"
echo notes > "$T/marked/notes.txt"
: > "$T/marked/.notara-render"
ln -s "$T/marked" "$takes/.take.wav.rendering-Linked"
"$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 \
    --out "$take" > "$T/next.log" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$T/next.log"; fail "the render after the killed one exits with $status"; }
[ "$(cat "$takes/.take.wav.rendering-backup/notes.txt" 2>/dev/null)" = notes ] ||
    fail "the render after the killed one removed the user's folder named like a leftover"
[ "$(cat "$T/marked/notes.txt" 2>/dev/null)" = notes ] && [ -L "$takes/.take.wav.rendering-Linked" ] ||
    fail "the render after the killed one followed a link named like a leftover"
rm -rf "$takes/.take.wav.rendering-backup" "$takes/.take.wav.rendering-Linked" "$T/marked"
[ -z "$(beside "$takes")" ] || fail "left beside the take after the next render: $(beside "$takes")"
check "the next render's take lasts the song and its tail" "x >= 2.6 && x <= 3.2" "$(soxi -D "$take" 2>/dev/null)"

# A name of 250 bytes renders, its lead-in cut, with nothing left beside it.
long=$T/long-name/$(printf 'n%.0s' $(seq 246)).wav
mkdir -p "$T/long-name"
"$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 \
    --out "$long" > "$T/long.log" 2>&1
status=$?
[ $status -eq 0 ] || { cat "$T/long.log"; fail "the render to a name of 250 bytes exits with $status"; }
grep -q "lead-in" "$T/long.log" && fail "the render to a name of 250 bytes kept its lead-in: $(cat "$T/long.log")"
[ "$(ls -A "$T/long-name")" = "$(basename "$long")" ] || fail "beside the take of 250 bytes: $(ls -A "$T/long-name")"
check "the take of 250 bytes lasts the song and its tail" "x >= 2.6 && x <= 3.2" "$(soxi -D "$long" 2>/dev/null)"

# The file-size limit, with SIGXFSZ at its default as a user's shell has it and ignored: the
# earlier take stays, nothing is left beside it, the host says why and exits 5.
for xfsz in default ignored; do
    cp "$T/earlier.wav" "$take"
    (
        ulimit -f 300
        [ $xfsz = ignored ] && trap '' XFSZ
        exec "$host" render --freewheel --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --out "$take"
    ) > "$T/limit.log" 2>&1
    status=$?
    cat "$T/limit.log"
    [ $status -eq 5 ] || fail "at the file-size limit (SIGXFSZ $xfsz) the render exits with $status, not 5"
    cmp -s "$T/earlier.wav" "$take" || fail "at the file-size limit (SIGXFSZ $xfsz) the earlier take changed"
    grep -q "ran out of room (it reached the file-size limit" "$T/limit.log" ||
        fail "at the file-size limit (SIGXFSZ $xfsz): no message saying so"
    grep -q "$take is left as it was" "$T/limit.log" || fail "at the file-size limit (SIGXFSZ $xfsz): no message that the take is kept"
    # The library's own message names the take, not the render's file, and counts none of its frames.
    grep -q "^notara-host: The recording $take is incomplete: A write to the disk failed\.$" "$T/limit.log" ||
        fail "at the file-size limit (SIGXFSZ $xfsz): the library's message does not name the take"
    grep -q "rendering\|frames" "$T/limit.log" && fail "at the file-size limit (SIGXFSZ $xfsz): a message names the render's own file"
    [ -z "$(beside "$takes")" ] || fail "left beside the take at the file-size limit (SIGXFSZ $xfsz): $(beside "$takes")"
done

# notara-gm-song at the file-size limit with SIGXFSZ at its default: a new song and one over an
# earlier file; it says why, exits 1, keeps the earlier file and leaves nothing.
mkdir -p "$T/songs"
head -c 3000 /dev/urandom > "$T/songs/earlier.mid"
cp "$T/songs/earlier.mid" "$T/songs/kept.mid"
for song in new.mid kept.mid; do
    ( ulimit -f 1; exec "$gm_song" --out "$T/songs/$song" --seconds 60 --dense ) > "$T/song.log" 2>&1
    status=$?
    [ $status -eq 1 ] || fail "notara-gm-song --out $song at the file-size limit: exit $status, not 1"
    grep -q "^notara-gm-song: $T/songs/$song cannot be written: it ran out of room (it reached the file-size limit of 1024 bytes)$" \
        "$T/song.log" || fail "notara-gm-song --out $song at the file-size limit: $(cat "$T/song.log")"
done
[ "$(ls -A "$T/songs" | tr '\n' ' ')" = "earlier.mid kept.mid " ] || fail "notara-gm-song at the limit left: $(ls -A "$T/songs")"

# notara-gm-song --out a link it cannot follow: a loop, and (as "nobody" when root runs this) a
# dangling link into a folder of root's that others may not search: exit 1 naming the error, the
# link stays and nothing is made.
mkdir -p "$T/closed" "$T/open"
chmod 700 "$T/closed"
chmod 777 "$T/open"
ln -s loop.mid "$T/open/loop.mid"
ln -s "$T/closed/new.mid" "$T/open/into.mid"
as_nobody=()
[ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1 &&
    as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
for row in "loop.mid|Too many levels of symbolic links" "into.mid|Permission denied"; do
    name=${row%%|*}
    if [ "$name" = into.mid ] && [ ${#as_nobody[@]} -eq 0 ]; then
        echo "skipped here: a link into another user's folder (not root)"
        continue
    fi
    runner=()
    [ "$name" = into.mid ] && runner=("${as_nobody[@]}")
    chmod 711 "$T"
    "${runner[@]}" "$gm_song" --out "$T/open/$name" --seconds 2 > "$T/song.log" 2>&1
    status=$?
    chmod 700 "$T"
    [ $status -eq 1 ] || fail "notara-gm-song --out $name: exit $status, not 1: $(cat "$T/song.log")"
    grep -q "${row#*|}" "$T/song.log" || fail "notara-gm-song --out $name: no message naming why: $(cat "$T/song.log")"
    [ -L "$T/open/$name" ] || fail "notara-gm-song --out $name: the link became a file"
done
[ ! -e "$T/closed/new.mid" ] && [ "$(ls -A "$T/open" | tr '\n' ' ')" = "into.mid loop.mid " ] ||
    fail "notara-gm-song --out links it cannot follow: made $(ls -A "$T/closed" "$T/open")"
rm -rf "$T/closed" "$T/open"
cmp -s "$T/songs/earlier.mid" "$T/songs/kept.mid" || fail "notara-gm-song at the limit changed the earlier song"
# notara-gm-song --out a link to a song yet to be made: the song is made where the link points.
mkdir -p "$T/songs/made"
ln -s made/song.mid "$T/songs/link.mid"
"$gm_song" --out "$T/songs/link.mid" --seconds 2 || fail "notara-gm-song --out a link to a song yet to be made"
[ -L "$T/songs/link.mid" ] && [ "$(head -c 4 "$T/songs/made/song.mid" 2>/dev/null)" = MThd ] ||
    fail "notara-gm-song --out a link to a song yet to be made: the link became a file, or no song where it points"

# Stopped by a signal: the recording up to there replaces the take, whole, and the exit status is
# 128 + the signal's number.
for row in "INT 130" "TERM 143" "HUP 129"; do
    read -r signal code <<<"$row"
    cp "$T/earlier.wav" "$take"
    start_render
    sleep 0.5
    kill -"$signal" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    pid=
    echo "SIG$signal: exit $status, $(soxi -D "$take" 2>/dev/null) s"
    [ $status -eq "$code" ] || { cat "$T/render.log"; fail "SIG$signal: exit $status, not $code"; }
    grep -q "^Wrote $take (" "$T/render.log" || fail "SIG$signal: the host does not say it wrote $take"
    grep -q "stopped by SIG$signal" "$T/render.log" || fail "SIG$signal: the host does not say what stopped it"
    cmp -s "$T/earlier.wav" "$take" && fail "SIG$signal: the take is still the earlier one"
    read -r held stated <<<"$(data_bytes "$take")"
    [ -n "$stated" ] && [ "$held" -eq "$stated" ] || fail "SIG$signal: the header states ${stated:-?} sample bytes of ${held:-?}"
    soxerr=$(sox -V2 "$take" -n 2>&1)
    [ -z "$soxerr" ] || fail "SIG$signal: sox reads the take with: $soxerr"
    check "SIG$signal: the take holds what was recorded until the signal" "x >= 0.5 && x <= 5" \
        "$(soxi -D "$take" 2>/dev/null)"
    [ -z "$(beside "$takes")" ] || fail "SIG$signal: left beside the take: $(beside "$takes")"
done

# Two signals 20 ms apart: the first decides the exit status and the line that names it.
for row in "INT TERM 130" "TERM INT 143" "HUP INT 129"; do
    read -r first second code <<<"$row"
    cp "$T/earlier.wav" "$take"
    start_render
    kill -"$first" "$pid" 2>/dev/null
    sleep 0.02
    kill -"$second" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    pid=
    [ $status -eq "$code" ] || { cat "$T/render.log"; fail "SIG$first then SIG$second: exit $status, not $code"; }
    grep -q "stopped by SIG$first" "$T/render.log" || fail "SIG$first then SIG$second: no line naming SIG$first"
    grep -q "stopped by SIG$second" "$T/render.log" && fail "SIG$first then SIG$second: the second signal is named"
    read -r held stated <<<"$(data_bytes "$take")"
    [ -n "$stated" ] && [ "$held" -eq "$stated" ] || fail "SIG$first then SIG$second: the take is not whole"
    [ -z "$(beside "$takes")" ] || fail "SIG$first then SIG$second: left beside the take: $(beside "$takes")"
done

# A signal the moment the recording exists is caught: the host names it, exits 128 + its number
# and leaves nothing beside the take, which is the earlier one or a whole new one.
for row in "TERM 143" "INT 130" "HUP 129"; do
    read -r signal code <<<"$row"
    cp "$T/earlier.wav" "$take"
    "$host" render --lib "$lib" --midi "$T/long.mid" --collection Demo --slot 0=1 --out "$take" > "$T/render.log" 2>&1 &
    pid=$!
    until [ -n "$(recording)" ] || ! kill -0 "$pid" 2>/dev/null; do :; done
    kill -"$signal" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    pid=
    [ $status -eq "$code" ] || { cat "$T/render.log"; fail "SIG$signal as the recording starts: exit $status, not $code"; }
    grep -q "stopped by SIG$signal" "$T/render.log" || fail "SIG$signal as the recording starts: no line naming it"
    [ -z "$(beside "$takes")" ] || fail "SIG$signal as the recording starts: left beside the take: $(beside "$takes")"
    if ! cmp -s "$T/earlier.wav" "$take"; then
        read -r held stated <<<"$(data_bytes "$take")"
        [ -n "$stated" ] && [ "$held" -eq "$stated" ] || fail "SIG$signal as the recording starts: the take is not whole"
    fi
done

# Two renders of one --out, named directly, through a link, another hard link and a bind mount of
# its folder (in a mount namespace), by this user in another environment (another TMPDIR and
# XDG_RUNTIME_DIR) and by another user (root runs it as "nobody"): the second refuses at once and
# the first's take is whole; a render of another --out in the same folder runs. The first plays a
# song of 10 minutes, stopped once the second renders are done: on a loaded machine they never
# outlast it, and one that did is said so.
cp "$T/earlier.wav" "$take"
chmod 666 "$take"
ln -sf "$take" "$T/alias.wav"
ln -f "$take" "$T/hard.wav"
mkdir -p "$T/bound" "$T/tmp2" "$T/run"
chmod 1777 "$T/tmp2"
second_user=()
if [ "$(id -u)" -eq 0 ] && id nobody > /dev/null 2>&1; then
    second_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    chmod -R a+rX "$T"
fi
start_render "$T/longer.mid"
for second in "$take" "$T/alias.wav" "$takes/../takes/take.wav" "$T/hard.wav" "$T/bound/take.wav" \
    "elsewhere:$take" "elsewhere:$T/hard.wav" "user:$T/hard.wav"; do
    kill -0 "$pid" 2>/dev/null || { cat "$T/render.log"; fail "the first render ended before the second renders were tried"; break; }
    if [ "${second%%:*}" = elsewhere ]; then
        second=${second#elsewhere:}
        env TMPDIR="$T/tmp2" XDG_RUNTIME_DIR="$T/run" "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" \
            --collection Demo --slot 0=1 --tail 0.5 --out "$second" > "$T/second.log" 2>&1
        status=$?
    elif [ "${second%%:*}" = user ]; then
        second=${second#user:}
        [ ${#second_user[@]} -eq 0 ] && echo "skipped here: a second render by another user (not root)" && continue
        "${second_user[@]}" env -u XDG_RUNTIME_DIR TMPDIR="$T/tmp2" "$host" render --freewheel --lib "$lib" \
            --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 --out "$second" > "$T/second.log" 2>&1
        status=$?
    elif [ "$second" = "$T/bound/take.wav" ]; then
        unshare -m bash -c 'mount --make-rprivate / && mount --bind "$1" "$2" || exit 99; shift 2; exec "$@"' _ \
            "$takes" "$T/bound" "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo \
            --slot 0=1 --tail 0.5 --out "$second" > "$T/second.log" 2>&1
        status=$?
        [ $status -eq 99 ] && echo "SKIP: no bind mount in a mount namespace here" && continue
    else
        "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 \
            --out "$second" > "$T/second.log" 2>&1
        status=$?
    fi
    [ $status -eq 5 ] || { cat "$T/second.log"; fail "a second render of $second: exit $status, not 5"; }
    grep -q "another render of .* is running" "$T/second.log" || fail "a second render of $second: no message saying why"
    grep -q "Loaded" "$T/second.log" && fail "a second render of $second: refused only after loading"
done
"$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 \
    --out "$takes/beside.wav" > "$T/second.log" 2>&1 || fail "a render of another --out beside a running one: $(cat "$T/second.log")"
rm -f "$takes/beside.wav"
kill -0 "$pid" 2>/dev/null || fail "the first render ended before the second renders were done"
[ -z "$(ls -A "$T/tmp2" "$T/run" | grep -v ':$' | grep -v '^$')" ] ||
    fail "the second renders left: $(ls -A "$T/tmp2" "$T/run")"
kill -INT "$pid"
wait "$pid"
status=$?
pid=
[ $status -eq 130 ] || { cat "$T/render.log"; fail "the first of two renders: exit $status, not 130"; }
read -r held stated <<<"$(data_bytes "$take")"
[ -n "$stated" ] && [ "$held" -eq "$stated" ] || fail "the first of two renders: the take is not whole"
[ -z "$(beside "$takes")" ] || fail "two renders: left beside the take: $(beside "$takes")"
cmp -s "$take" "$T/hard.wav" || fail "two renders: the other hard link holds another take"
rm -f "$T/hard.wav"

# --out in a missing folder: one line, exit 2, before anything loads.
"$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 \
    --out "$T/missing/take.wav" > "$T/missing.log" 2>&1
status=$?
[ $status -eq 2 ] || fail "--out in a missing folder: exit $status, not 2"
[ "$(cat "$T/missing.log")" = "notara-host: $T/missing/take.wav: the folder $T/missing does not exist" ] ||
    fail "--out in a missing folder: $(cat "$T/missing.log")"

# A write in place that the file-size limit stops leaves the old content under both names (a
# hard-linked song written by notara-gm-song).
head -c 5336 /dev/urandom > "$T/hard.mid"
ln -f "$T/hard.mid" "$T/other.mid"
cp "$T/hard.mid" "$T/hard.before"
( ulimit -f 1; exec "$gm_song" --out "$T/hard.mid" --seconds 60 --dense ) > /dev/null 2>&1
status=$?
[ $status -ne 0 ] || fail "a song over the file-size limit: exit 0"
cmp -s "$T/hard.mid" "$T/hard.before" && cmp -s "$T/other.mid" "$T/hard.before" ||
    fail "a song over the file-size limit: the hard-linked song changed"

# A full disk: a tmpfs of 400 KiB holding the 1 s earlier take (176 KB) runs out during the 6 s
# song; and a tmpfs with room for the recording of two.mid but not for a trimmed copy beside it.
# Each runs inside a mount namespace of its own and prints "<exit status> <take's checksum>
# <files beside>".
on_small_disk() { # size, the earlier take or "-", render arguments...
    local size=$1 earlier=$2
    shift 2
    unshare -m bash -c '
        disk=$1 size=$2 earlier=$3 host=$4
        shift 4
        mount -t tmpfs -o size="$size" notara-full "$disk" || exit 99
        [ "$earlier" = - ] || cp "$earlier" "$disk/take.wav"
        "$host" "$@" --out "$disk/take.wav" > "$disk/../disk.log" 2>&1
        status=$?
        cp "$disk/take.wav" "$disk/../disk-take.wav" 2>/dev/null
        echo "$status $(md5sum < "$disk/take.wav" 2>/dev/null | cut -c1-32) $(ls -A "$disk" | grep -v "^take\.wav$" | tr "\n" " ")"
    ' _ "$T/disk" "$size" "$earlier" "$host" "$@"
}
mkdir -p "$T/disk"
small_disks=
if ! unshare -m bash -c "mount -t tmpfs -o size=64k notara-probe '$T/disk'" 2>/dev/null; then
    echo "SKIP: no tmpfs can be mounted in a mount namespace here: the full-disk cases are not run"
else
    small_disks=1
    read -r status sum rest <<<"$(on_small_disk 400k "$T/earlier1.wav" render --freewheel --lib "$lib" \
        --midi "$T/long.mid" --collection Demo --slot 0=1)"
    cat "$T/disk.log"
    [ "$status" = 5 ] || fail "on a full disk the render exits with $status, not 5"
    [ "$sum" = "$(md5sum < "$T/earlier1.wav" | cut -c1-32)" ] || fail "on a full disk the earlier take changed"
    [ -z "$rest" ] || fail "left beside the take on a full disk: $rest"
    grep -q "ran out of room (the disk is full)" "$T/disk.log" || fail "on a full disk: no message saying so"

    # The trimmed take's size on a disk with room, then a disk of that and 200 KiB: the recording
    # (the take and its lead-in) fits with room to spare, its trimmed copy does not.
    rm -f "$take"
    "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 --tail 0.5 \
        --out "$take" > "$T/trimmed.log" 2>&1 || fail "the render of two.mid failed: $(cat "$T/trimmed.log")"
    trimmed=$(soxi -s "$take")
    size=$(( ($(stat -c %s "$take") + 200 * 1024) / 4096 * 4096 ))
    read -r status sum rest <<<"$(on_small_disk "$size" - render --freewheel --lib "$lib" --midi "$T/two.mid" \
        --collection Demo --slot 0=1 --tail 0.5)"
    cat "$T/disk.log"
    [ "$status" = 0 ] || fail "a trim without room exits with $status, not 0"
    grep -q "the recording is kept whole with its lead-in" "$T/disk.log" || fail "a trim without room: no message saying so"
    [ -z "$rest" ] || fail "left beside the take after a trim without room: $rest"
    check "a trim without room keeps the lead-in: more frames than the trimmed take's $trimmed" "x > $trimmed" \
        "$(soxi -s "$T/disk-take.wav" 2>/dev/null)"
    soxerr=$(sox -V2 "$T/disk-take.wav" -n 2>&1)
    [ -z "$soxerr" ] || fail "sox reads the untrimmed take with: $soxerr"
fi

# A recording that just fits is kept: on a disk it leaves with under 128 KiB (none at all, or
# 64 KiB), and under a file-size limit at its size or 64 KiB above. Its size: the frames the
# library recorded (its debug output counts them) and the header of a take of the same render.
NOTARA_DEBUG_OUTPUT=1 "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" --collection Demo --slot 0=1 \
    --tail 0.5 --out "$take" > "$T/fit.log" 2>&1 || fail "the render of two.mid failed: $(cat "$T/fit.log")"
frames=$(sed -n 's/^Mean active voices .* over \([0-9]*\) frames$/\1/p' "$T/fit.log")
header=$(( $(stat -c %s "$take") - $(soxi -s "$take") * 4 ))
if [ -z "$frames" ] || [ $header -le 0 ]; then
    fail "the recording's size cannot be known: $(cat "$T/fit.log")"
else
    recorded=$(( header + frames * 4 ))
    for above in 0 64; do
        limit=$(( (recorded + 1023) / 1024 + above ))
        cp "$T/earlier.wav" "$take"
        ( ulimit -f "$limit"; trap '' XFSZ; exec "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" \
            --collection Demo --slot 0=1 --tail 0.5 --out "$take" ) > "$T/fit.log" 2>&1
        status=$?
        [ $status -eq 0 ] || { cat "$T/fit.log"; fail "a recording of $recorded bytes under a limit of $limit KiB: exit $status"; }
        check "a recording under a limit $above KiB above its size: the take" "x >= 2.6 && x <= 3.2" "$(soxi -D "$take" 2>/dev/null)"
        [ -z "$(beside "$takes")" ] || fail "a recording under a limit $above KiB above its size: left $(beside "$takes")"
        if [ -n "$small_disks" ]; then
            size=$(( (recorded + 4095) / 4096 * 4096 + above * 1024 ))
            read -r status sum rest <<<"$(on_small_disk "$size" - render --freewheel --lib "$lib" --midi "$T/two.mid" \
                --collection Demo --slot 0=1 --tail 0.5)"
            [ "$status" = 0 ] || { cat "$T/disk.log"; fail "a recording that leaves $above KiB on its disk: exit $status"; }
            check "a recording that leaves $above KiB on its disk: the take" "x >= 2.6 && x <= 3.3" \
                "$(soxi -D "$T/disk-take.wav" 2>/dev/null)"
            [ -z "$rest" ] || fail "a recording that leaves $above KiB on its disk: left $rest"
        fi
    done
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "render replace end to end: all checks passed"
