#!/usr/bin/env bash
# scripts/gm.sh makes its collection afresh: after a bank of three presets, a bank of one leaves
# exactly that one instrument; a bank that cannot be made keeps the earlier collection whole; a
# device stored by an earlier run (here one that is not present) does not stay for a real-time
# run. Small banks written here stand in for General MIDI ones. The script runs from a copy of
# scripts/ whose setup and cmake do nothing, over the build folder given.
# Arguments: the repository's scripts/ folder, the default build folder (with NotaraLib.so,
# host/notara-host and host/notara-collection built).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

root=$T/root
mkdir -p "$root/scripts" "$root/build" "$T/bin"
cp "$scripts"/*.sh "$scripts"/packages-*.txt "$root/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$root/scripts/setup.sh"
printf '#!/usr/bin/env bash\nexit 0\n' > "$T/bin/cmake"
chmod +x "$T/bin/cmake"
ln -s "$build" "$root/build/default"
export PATH=$T/bin:$PATH

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
import sf2_writer
from smf_writer import note
folder = sys.argv[1]
sf2_writer.write(folder + "/three.sf2", [0, 1, 2])
sf2_writer.write(folder + "/one.sf2", [0])
open(folder + "/broken.sf2", "wb").write(b"RIFF\x04\x00\x00\x00sfbk")
note(folder + "/song.mid", 60, 480)
PY

collection=$root/build/gm/instruments/GM
patches() { (cd "$collection" 2>/dev/null && ls -- *.vpi 2>/dev/null | sort -n | tr '\n' ' '); }
gm() { (cd "$T" && bash "$root/scripts/gm.sh" "$@" > "$T/out" 2> "$T/err" < /dev/null); }

gm --freewheel "$T/song.mid" "$T/three.sf2"
status=$?
[ $status -eq 0 ] && [ "$(patches)" = "1.vpi 2.vpi 3.vpi " ] ||
    fail "the first bank: exit $status, patches \"$(patches)\": $(tail -n 5 "$T/err")"
[ "$(tail -n 1 "$T/out")" = "$root/build/gm/song.wav" ] && [ -s "$root/build/gm/song.wav" ] ||
    fail "the path of the WAV is not the last line: $(tail -n 1 "$T/out")"
[ "$(grep -c '^==> ' "$T/out")" -eq "$(($(wc -l < "$T/out") - 1))" ] || fail "more than one line per step: $(cat "$T/out")"

gm --freewheel "$T/song.mid" "$T/one.sf2"
status=$?
[ $status -eq 0 ] && [ "$(patches)" = "1.vpi " ] && [ "$(ls "$collection" | wc -l)" -eq 2 ] ||
    fail "the second bank does not replace the first: exit $status, $(ls "$collection" | tr '\n' ' ')"

gm --freewheel "$T/song.mid" "$T/broken.sf2"
status=$?
[ $status -ne 0 ] && grep -q "gm.sh: the collection could not be made" "$T/err" || fail "a broken bank: exit $status"
[ "$(patches)" = "1.vpi " ] && [ ! -e "$collection.earlier" ] || fail "a failed make lost the earlier collection: $(ls "$root/build/gm/instruments")"

# A device stored before (gone since) does not stay: a real-time run opens the preferred one.
NOTARA_REGISTRY_USER=$root/build/gm/store/user.reg NOTARA_REGISTRY_MACHINE=$root/build/gm/store/machine.reg \
    "$build/host/notara-demo-content" --folder "$T/unused" --audio-device "MME Gone Card" > /dev/null
# The library's debug output on: the streaming extension beside it is found.
NOTARA_DEBUG_OUTPUT=1 gm "$T/song.mid" "$T/one.sf2"
status=$?
[ $status -eq 0 ] || fail "a real-time run after a stale device: exit $status: $(tail -n 3 "$T/err")"
grep -q "MME Gone Card" "$T/err" && fail "the stale device was used: $(cat "$T/err")"
grep "no streaming extension" "$T/err" && fail "the library found no streaming extension"

# The earlier collection outlives a run stopped where no trap ran: a GM.earlier left without GM,
# or beside what a stopped make left in GM, is the last whole collection; the next run puts it
# back first, so a bank that then fails leaves it in place, and one that is made replaces it.
earlier() { rm -rf "$collection" "$collection.earlier"; mkdir -p "$collection.earlier"; printf earlier > "$collection.earlier/5.vpi"; }
for left in "GM.earlier alone" "GM.earlier beside a partial GM"; do
    earlier
    if [ "$left" != "GM.earlier alone" ]; then
        mkdir -p "$collection" && printf partial > "$collection/1.vpi"
    fi
    gm --freewheel "$T/song.mid" "$T/broken.sf2"
    [ "$(patches)" = "5.vpi " ] && [ "$(cat "$collection/5.vpi")" = earlier ] && [ ! -e "$collection.earlier" ] ||
        fail "$left, then a failed make: $(ls -A "$root/build/gm/instruments" "$collection" 2>&1 | tr '\n' ' ')"
    earlier
    gm --freewheel "$T/song.mid" "$T/one.sf2"
    status=$?
    [ $status -eq 0 ] && [ "$(patches)" = "1.vpi " ] && [ "$(ls -A "$root/build/gm/instruments")" = GM ] ||
        fail "$left, then a made bank: exit $status, $(ls -A "$root/build/gm/instruments" "$collection" 2>&1 | tr '\n' ' ')"
done

# Ctrl-C, SIGTERM or SIGHUP while the collection is made: the earlier collection is back whole
# and nothing of the stopped make stays; without an earlier one, nothing at all. A collection tool
# that writes a patch and waits stands in for a long make (the signal goes to the whole process
# group, as Ctrl-C sends it).
stopped=$T/stopped
mkdir -p "$stopped/scripts" "$stopped/build/default/host"
cp "$root/scripts/"* "$stopped/scripts/"
cat > "$stopped/build/default/host/notara-collection" <<STUB
#!/usr/bin/env bash
mkdir -p "$stopped/build/gm/instruments/GM"
printf new > "$stopped/build/gm/instruments/GM/1.vpi"
touch "$T/making"
exec sleep 60
STUB
chmod +x "$stopped/build/default/host/notara-collection"
stopped_collection=$stopped/build/gm/instruments/GM
set -m
for row in "INT 130 earlier" "TERM 143 earlier" "HUP 129 earlier" "INT 130 none"; do
    read -r signal want had <<< "$row"
    rm -rf "$stopped/build/gm/instruments" "$T/making"
    if [ "$had" = earlier ]; then
        mkdir -p "$stopped_collection" && printf earlier > "$stopped_collection/5.vpi"
    fi
    (cd "$T" && exec bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/one.sf2" > "$T/out" 2> "$T/err" < /dev/null) &
    job=$!
    for _ in $(seq 200); do
        [ -e "$T/making" ] && break
        sleep 0.05
    done
    [ -e "$T/making" ] || fail "SIG$signal: the make never started: $(cat "$T/err")"
    kill -s "$signal" -- "-$job"
    wait "$job"
    status=$?
    [ $status -eq "$want" ] || fail "SIG$signal during the make: exit $status, not $want"
    left=$(ls -A "$stopped/build/gm/instruments" 2>/dev/null | tr '\n' ' ')
    if [ "$had" = earlier ]; then
        [ "$left" = "GM " ] && [ "$(ls "$stopped_collection")" = 5.vpi ] &&
            [ "$(cat "$stopped_collection/5.vpi")" = earlier ] ||
            fail "SIG$signal during the make: the earlier collection is not back: $left $(ls "$stopped_collection" 2>&1)"
    else
        [ -z "$left" ] || fail "SIG$signal during the first make: $left is left"
    fi
done
set +m

echo "gm.sh end to end: $failures failures"
[ "$failures" -eq 0 ]
