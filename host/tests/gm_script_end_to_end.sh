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
# The build folder is the given one but for the collection tool, a copy that a test may rebuild.
mkdir -p "$root/build/default/host"
for entry in "$build"/* "$build"/.[!.]*; do
    [ -e "$entry" ] && [ "$(basename "$entry")" != host ] && ln -s "$entry" "$root/build/default/"
done
for entry in "$build"/host/*; do
    [ "$(basename "$entry")" != notara-collection ] && ln -s "$entry" "$root/build/default/host/"
done
cp "$build/host/notara-collection" "$root/build/default/host/notara-collection"
export PATH=$T/bin:$PATH

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
import sf2_writer
from smf_writer import note
folder = sys.argv[1]
sf2_writer.write(folder + "/three.sf2", [0, 1, 2])
sf2_writer.write(folder + "/one.sf2", [0])
# Two banks of one preset and the same size, whose instruments are named apart.
sf2_writer.write(folder + "/first.sf2", [0], ["first"])
sf2_writer.write(folder + "/second.sf2", [0], ["second"])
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

# The same bank again: the collection is kept (its files are the same files) and the song plays;
# a bank changed in any way between runs, or preferences that lost the collection, make it afresh.
# The level of the kept collection moves by --gain (measured by sox).
rms() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
cp "$T/first.sf2" "$T/bank.sf2"
gm --freewheel "$T/song.mid" "$T/bank.sf2"
[ "$(patches)" = "1.vpi " ] && grep -q "^==> Making the collection GM" "$T/out" ||
    fail "the first bank of one preset: $(patches) $(cat "$T/out" "$T/err")"
kept=$(stat -c %i "$collection/1.vpi")
cp "$root/build/gm/song.wav" "$T/level0.wav"
gm --freewheel --gain -12 "$T/song.mid" "$T/bank.sf2"
status=$?
[ $status -eq 0 ] && grep -q "^==> Keeping the collection GM, made from $T/bank.sf2" "$T/out" &&
    [ "$(stat -c %i "$collection/1.vpi")" = "$kept" ] && [ "$(patches)" = "1.vpi " ] ||
    fail "the same bank again is not kept: exit $status, $(cat "$T/out" "$T/err")"
check "--gain -12 over a kept collection: 12 dB lower" "x > 11.5 && x < 12.5" \
    "$(awk -v a="$(rms "$T/level0.wav")" -v b="$(rms "$root/build/gm/song.wav")" 'BEGIN { print a - b }')"
for change in "rewritten in place, its size and time kept" "replaced under its name, its time kept" \
    "the preferences removed" "a leftover of a stopped run beside it" "the collection tool rebuilt"; do
    cp "$T/first.sf2" "$T/bank.sf2"
    gm --freewheel "$T/song.mid" "$T/bank.sf2"
    want=second
    case $change in
    rewritten*)
        touch -r "$T/bank.sf2" "$T/time"
        cat "$T/second.sf2" > "$T/bank.sf2"
        touch -r "$T/time" "$T/bank.sf2"
        ;;
    replaced*)
        cp "$T/second.sf2" "$T/new.sf2"
        touch -r "$T/bank.sf2" "$T/new.sf2"
        mv "$T/new.sf2" "$T/bank.sf2"
        ;;
    "the preferences removed")
        rm -rf "$root/build/gm/store"
        want=first
        ;;
    a\ leftover*)
        mkdir -p "$collection.discarded" && printf left > "$collection.discarded/9.vpi"
        want=first
        ;;
    "the collection tool rebuilt")
        # A new build of the tool, under the same name: the bank is the same.
        cp "$build/host/notara-collection" "$root/build/default/host/notara-collection.new"
        mv "$root/build/default/host/notara-collection.new" "$root/build/default/host/notara-collection"
        want=first
        ;;
    esac
    gm --freewheel "$T/song.mid" "$T/bank.sf2"
    status=$?
    made=$(grep -c "^==> Making the collection GM" "$T/out")
    if [ "$want" = second ] || [ "$change" = "the preferences removed" ] || [ "$change" = "the collection tool rebuilt" ]; then
        [ "$made" -eq 1 ] || fail "$change: the collection was kept"
    fi
    [ $status -eq 0 ] && [ "$(patches)" = "1.vpi " ] && [ "$(cat "$collection/1.txt")" = "$want" ] &&
        [ "$(ls -A "$root/build/gm/instruments")" = GM ] ||
        fail "$change: exit $status, $(patches)$(cat "$collection/1.txt"), $(ls -A "$root/build/gm/instruments" | tr '\n' ' ') $(tail -n 3 "$T/err")"
done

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

# Ctrl-C, SIGTERM or SIGHUP at each step of a make: while the collection is made, while what a
# failed make wrote is removed, and while the earlier collection is removed once the new one is
# whole. Until the new collection is whole the earlier one comes back whole and nothing of the
# stopped make stays (without an earlier one, nothing at all); from then on the new one stays. A
# collection tool that writes a patch and then waits, fails or succeeds stands in for the make, and
# an rm that waits before it removes the folder named in $slow_rm widens the removals (the signal
# goes to the whole process group, as Ctrl-C sends it).
stopped=$T/stopped
mkdir -p "$stopped/scripts" "$stopped/build/default/host" "$T/slow"
cp "$root/scripts/"* "$stopped/scripts/"
cat > "$stopped/build/default/host/notara-collection" <<STUB
#!/usr/bin/env bash
mkdir -p "$stopped/build/gm/instruments/GM"
printf new > "$stopped/build/gm/instruments/GM/1.vpi"
case \$STUB_MAKE in
wait) touch "$T/making"; exec sleep 60 ;;
hold) touch "$T/making"; for _ in \$(seq 600); do [ -e "$T/release" ] && exit 0; sleep 0.1; done; exit 1 ;;
fail) exit 4 ;;
esac
exit 0
STUB
cat > "$T/slow/rm" <<STUB
#!/usr/bin/env bash
for arg in "\$@"; do
    if [ -n "\${slow_rm:-}" ] && [ "\$arg" = "\$slow_rm" ] && [ -e "\$arg" ] && [ ! -e "$T/removing" ]; then
        touch "$T/removing"
        sleep 60
    fi
done
exec /bin/rm "\$@"
STUB
chmod +x "$stopped/build/default/host/notara-collection" "$T/slow/rm"
stopped_collection=$stopped/build/gm/instruments/GM
stopped_gm() { # make, folder whose removal waits (or -); runs in the background in a group of its own
    (cd "$T" && STUB_MAKE=$1 slow_rm=$([ "$2" = - ] || echo "$stopped_collection$2") PATH="$T/slow:$PATH" \
        exec bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/one.sf2" > "$T/out" 2> "$T/err" < /dev/null) &
    job=$!
}
wait_for() {
    for _ in $(seq 1200); do # up to a minute on a loaded machine
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
# Whether a sleep of process group $1 runs.
asleep_in() {
    local stat comm group
    for stat in /proc/[0-9]*/stat; do
        read -r _ comm _ _ group _ < "$stat" 2> /dev/null || continue
        [ "$comm" = "(sleep)" ] && [ "$group" = "$1" ] && return 0
    done
    return 1
}
# Until the job's step has begun (its marker made) and waits in its sleep, where the signal meets
# it. (A signal that came while the stub's shell waited for its touch to end reached only the
# shell, which goes on when its child ends well: the step slept its minute and the run went on.)
wait_for_step() {
    wait_for "$1" || return 1
    for _ in $(seq 1200); do
        asleep_in "$job" && return 0
        sleep 0.05
    done
    return 1
}
set -m
# signal | exit | earlier collection (earlier, none) | the make (wait, fail, succeed) | removal that waits | what stays (earlier, new, none)
for row in "INT 130 earlier wait - earlier" "TERM 143 earlier wait - earlier" "HUP 129 earlier wait - earlier" \
    "INT 130 none wait - none" "INT 130 earlier fail '' earlier" "TERM 143 none fail '' none" \
    "INT 130 earlier succeed .discarded new" "HUP 129 earlier succeed .discarded new"; do
    read -r signal want had make slow stays <<< "$row"
    slow=${slow//\'/}
    rm -rf "$stopped/build/gm/instruments" "$T/making" "$T/removing"
    if [ "$had" = earlier ]; then
        mkdir -p "$stopped_collection" && printf earlier > "$stopped_collection/5.vpi"
    fi
    stopped_gm "$make" "$slow"
    what="SIG$signal with the make set to $make${slow:+ and the removal of GM$slow waiting}"
    [ "$slow" = - ] && marker=$T/making || marker=$T/removing
    wait_for_step "$marker" || fail "$what: the step never began: $(cat "$T/err")"
    kill -s "$signal" -- "-$job"
    wait "$job"
    status=$?
    [ $status -eq "$want" ] || fail "$what: exit $status, not $want"
    left=$(ls -A "$stopped/build/gm/instruments" 2>/dev/null | grep -v '^GM.discarded$' | tr '\n' ' ')
    case $stays in
    earlier)
        [ "$left" = "GM " ] && [ "$(ls -A "$stopped_collection")" = 5.vpi ] &&
            [ "$(cat "$stopped_collection/5.vpi")" = earlier ] ||
            fail "$what: the earlier collection is not back: $left $(ls -A "$stopped_collection" 2>&1)" ;;
    new)
        [ "$left" = "GM " ] && [ "$(ls -A "$stopped_collection" | tr '\n' ' ')" = ".made-from 1.vpi " ] ||
            fail "$what: the new collection did not stay: $left $(ls -A "$stopped_collection" 2>&1)"
        # The next run removes what is left of the earlier one, whatever becomes of its own make.
        (cd "$T" && STUB_MAKE=fail bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/three.sf2" > /dev/null 2>&1 < /dev/null)
        [ "$(ls -A "$stopped/build/gm/instruments")" = GM ] && [ "$(cat "$stopped_collection/1.vpi")" = new ] ||
            fail "$what, then a failed make: $(ls -A "$stopped/build/gm/instruments" "$stopped_collection" 2>&1 | tr '\n' ' ')" ;;
    none)
        [ -z "$left" ] || fail "$what: $left is left" ;;
    esac
done

# A signal while a kept collection's device is stored (a content tool that waits stands in): the
# collection stays as it was, and the next run clears the tool's scratch folder.
cat > "$stopped/build/default/host/notara-demo-content" <<STUB
#!/usr/bin/env bash
touch "$T/making"
exec sleep 60
STUB
chmod +x "$stopped/build/default/host/notara-demo-content"
rm -rf "$stopped/build/gm/instruments" "$T/making"
(cd "$T" && STUB_MAKE=succeed bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/one.sf2" > /dev/null 2>&1 < /dev/null)
printf 'a store\n' > "$stopped/build/gm/store/user.reg"
stopped_gm keep -
wait_for_step "$T/making" || fail "a signal while the device is stored: the step never began: $(cat "$T/out" "$T/err")"
kill -s INT -- "-$job"
wait "$job"
status=$?
[ $status -eq 130 ] && grep -q "^==> Keeping the collection GM" "$T/out" &&
    [ "$(ls -A "$stopped_collection" | tr '\n' ' ')" = ".made-from 1.vpi " ] ||
    fail "a signal while the device is stored: exit $status, $(ls -A "$stopped_collection" 2>&1 | tr '\n' ' ')"
(cd "$T" && STUB_MAKE=fail bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/three.sf2" > /dev/null 2>&1 < /dev/null)
[ "$(ls -A "$stopped/build/gm" | grep -c '^device\.')" -eq 0 ] && [ "$(cat "$stopped_collection/1.vpi")" = new ] ||
    fail "a signal while the device is stored, then a failed make: $(ls -A "$stopped/build/gm" "$stopped_collection" | tr '\n' ' ')"

# Two runs at once over one checkout: the second says that another run is using build/gm and
# touches nothing of the first's (its collection set aside, its log), which then ends whole.
rm -rf "$stopped/build/gm/instruments" "$T/making" "$T/release"
mkdir -p "$stopped_collection" && printf earlier > "$stopped_collection/5.vpi"
stopped_gm hold -
first=$job
wait_for "$T/making" || fail "two runs: the first make never began: $(cat "$T/err")"
second=$(cd "$T" && STUB_MAKE=succeed bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/three.sf2" 2>&1 < /dev/null)
status=$?
[ $status -eq 1 ] && [ "$second" = "gm.sh: another run is using $stopped/build/gm; try again once it has ended" ] ||
    fail "two runs: the second ended with $status: $second"
[ -e "$stopped_collection.earlier/5.vpi" ] && grep -q "Making the collection GM from $T/one.sf2" "$stopped/build/gm/gm.log" ||
    fail "two runs: the second touched the first's collection or log: $(ls -A "$stopped/build/gm/instruments")"
touch "$T/release"
wait "$first"
[ "$(ls -A "$stopped/build/gm/instruments")" = GM ] && [ "$(ls -A "$stopped_collection" | tr '\n' ' ')" = ".made-from 1.vpi " ] ||
    fail "two runs: the first did not end whole: $(ls -A "$stopped/build/gm/instruments" "$stopped_collection" 2>&1 | tr '\n' ' ')"
set +m

# The collection is kept only while the collection tool is the one that made it: a tool built
# again (another file in its place, the same bytes) makes it afresh, as another bank does.
printf '#!/usr/bin/env bash\nexit 0\n' > "$stopped/build/default/host/notara-demo-content"
rm -rf "$stopped/build/gm/instruments"
tool=$stopped/build/default/host/notara-collection
for run in "made first|Making" "the same tool|Keeping" "the tool built again|Making" "that tool|Keeping"; do
    IFS='|' read -r what want <<< "$run"
    [ "$what" != "the tool built again" ] || { cp -p "$tool" "$tool.new" && touch "$tool.new" && mv "$tool.new" "$tool"; }
    (cd "$T" && STUB_MAKE=succeed bash "$stopped/scripts/gm.sh" --freewheel "$T/song.mid" "$T/one.sf2" > "$T/out" 2> "$T/err" < /dev/null)
    printf 'a store\n' > "$stopped/build/gm/store/user.reg"
    grep -q "^==> $want the collection GM" "$T/out" || fail "$what: no \"$want the collection GM\" line: $(cat "$T/out")"
done

echo "gm.sh end to end: $failures failures"
[ "$failures" -eq 0 ]
