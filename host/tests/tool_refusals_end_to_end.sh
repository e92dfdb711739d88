#!/usr/bin/env bash
# What the content tools do when a file they write is refused: the user's preference store that
# may not be written is a failure with the file and the reason (never a silent exit 0); a patch
# that may not be written keeps its name whether the name is replaced by a rename or written in
# place (a hard link, a folder that may not be written); notara-demo-content names the file and
# the reason. Permissions hold for "nobody" (root runs those rows as that user).
# notara-resgen names what it cannot write and why.
# Arguments: notara-collection, notara-demo-content, notara-resgen.
set -uo pipefail
collection=$1
demo=$2
resgen=$3
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    if ! id nobody > /dev/null 2>&1; then
        echo "skipped: root, and no user nobody to write as"
        exit 0
    fi
    as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    chmod 711 "$T"
fi
# The user's own folder for each row.
work=$T/work
fresh() {
    rm -rf "$work"
    mkdir -p "$work"
    [ "$(id -u)" -ne 0 ] || chown "$(id -u nobody)" "$work"
}
machine_store=store/machine.reg
as() { (cd "$work" && "${as_user[@]}" env NOTARA_REGISTRY_USER="$work/store/user.reg" \
    NOTARA_REGISTRY_MACHINE="$work/$machine_store" "$@" > "$work/out" 2> "$work/err" < /dev/null); }

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
import sf2_writer
sf2_writer.write(sys.argv[1] + "/alpha.sf2", [0], ["Alpha"])
sf2_writer.write(sys.argv[1] + "/beta.sf2", [0], ["Beta"])
# Another bank whose first preset has Alpha's name (General MIDI banks share their names).
sf2_writer.write(sys.argv[1] + "/alpha-too.sf2", [0, 1], ["Alpha", "Other"])
PY
chmod 644 "$T"/*.sf2

# A read-only user store: each tool that stores a preference fails with the store's path and
# why, and the store keeps its bytes; a writable one takes the value (exit 0), also where the
# machine's store may not be written (as for a user without root), which these tools never write.
# store mode | machine store writable | tool and arguments | exit
store_cases=(
    "444|yes|$demo --folder content --audio-device MME Other|1"
    "444|yes|$demo --folder content --register|1"
    "444|yes|$collection make $T/alpha.sf2 --folder content --register|4"
    "444|yes|$collection make $T/alpha.sf2 --folder content --audio-device |4"
    "444|no|$demo --folder content --register|1"
    "644|yes|$demo --folder content --audio-device MME Other|0"
    "644|no|$demo --folder content --audio-device MME Other|0"
    "644|no|$collection make $T/alpha.sf2 --folder content --register --audio-device MME Other|0"
)
for row in "${store_cases[@]}"; do
    IFS='|' read -r mode machine command want <<< "$row"
    fresh
    mkdir -p "$work/store" "$work/closed"
    machine_store=store/machine.reg
    [ "$machine" = yes ] || machine_store=closed/machine.reg
    printf '# notara registry hive\n[Software\\Veltrane\\NotaraLib]\nsz QK AudioDevice=MME Earlier%%00\n' > "$work/store/user.reg"
    chmod "$mode" "$work/store/user.reg"
    [ "$(id -u)" -ne 0 ] || chown -R "$(id -u nobody)" "$work/store"
    chmod 555 "$work/closed"
    before=$(cat "$work/store/user.reg")
    # The device name keeps its space: the row's last words are one argument.
    read -r -a words <<< "${command% --audio-device*}"
    case $command in *--audio-device*) words+=(--audio-device "${command#*--audio-device }") ;; esac
    as "${words[@]}"
    status=$?
    what="${command#"$T"/} (store $mode, machine store writable: $machine)"
    [ $status -eq "$want" ] || fail "$what: exit $status, not $want: $(tail -n 3 "$work/err")"
    if [ "$want" -ne 0 ]; then
        grep -qF "the preferences could not be written to $work/store/user.reg (the file is read-only; it is kept as it was)" "$work/err" ||
            fail "$what: no message names the store and why: $(cat "$work/err")"
        [ "$(cat "$work/store/user.reg")" = "$before" ] || fail "$what: the read-only store changed"
    else
        grep -q "MME Other" "$work/store/user.reg" || fail "$what: the device was not stored"
        [ ! -s "$work/err" ] || fail "$what: $(cat "$work/err")"
    fi
    [ -z "$(ls -A "$work/closed")" ] || fail "$what: the closed machine store was written"
done
machine_store=store/machine.reg

# A make that stores the audio device or registers the folder over a collection already made
# keeps the instruments it finds there under their names and exits 0; an instrument whose number
# holds another one is still a failure, and so is a make that stores nothing.
# bank | options | exit | what the output says
over_cases=(
    "alpha|--audio-device MME Other|0|1 Alpha: kept, it is in the collection already"
    "alpha|--register|0|1 Alpha: kept, it is in the collection already"
    "beta|--audio-device MME Other|4|1 Beta: not written, $work/instruments/C/1.vpi exists"
    "alpha||4|1 Alpha: not written, $work/instruments/C/1.vpi exists"
)
for row in "${over_cases[@]}"; do
    IFS='|' read -r bank more want says <<< "$row"
    fresh
    mkdir -p "$work/store"
    [ "$(id -u)" -ne 0 ] || chown "$(id -u nobody)" "$work/store"
    as "$collection" make "$T/alpha.sf2" --folder "$work" --collection C ||
        { fail "the collection of Alpha was not made: $(cat "$work/err")"; continue; }
    words=()
    case $more in --audio-device*) words=(--audio-device "${more#--audio-device }") ;; ?*) words=("$more") ;; esac
    as "$collection" make "$T/$bank.sf2" --folder "$work" --collection C "${words[@]}"
    status=$?
    what="make of $bank over the collection ${more:-storing nothing}"
    [ $status -eq "$want" ] || fail "$what: exit $status, not $want: $(cat "$work/err")"
    grep -qF "$says" "$work/out" "$work/err" || fail "$what: no line says \"$says\": $(cat "$work/out" "$work/err")"
    [ "$(cat "$work/instruments/C/1.txt")" = Alpha ] || fail "$what: 1.txt changed"
    case $more in --audio-device*) grep -q "MME Other" "$work/store/user.reg" || fail "$what: the device was not stored" ;; esac
done

# Only the very file a collection's instrument was made from, as it is now, keeps the instrument
# for a make that stores a preference: a bank of the same preset names under another path, put in
# its place, or changed there, is not that file (its instrument is not written over either: that
# takes --replace). Each row makes the collection from banks/alpha.sf2, changes what the row says
# and makes the collection again from the bank named.
# change | bank made the second time | options | exit
same_name_cases=(
    "none|alpha|--register|0"
    "none|alpha|--audio-device MME Other|0"
    "a copy made|copy|--register|4"
    "a copy made|copy|--audio-device MME Other|4"
    "another bank of those names put in its place|alpha|--register|4"
    "another bank of those names put in its place|alpha|--audio-device MME Other|4"
    "another bank of those names elsewhere|other|--register|4"
    "its bytes written again, a time later|alpha|--register|4"
    "the collection made again with --replace|alpha|--register|0"
)
mkdir -p "$T/banks"
chmod 755 "$T/banks"
for row in "${same_name_cases[@]}"; do
    IFS='|' read -r change bank more want <<< "$row"
    fresh
    mkdir -p "$work/store"
    [ "$(id -u)" -ne 0 ] || chown "$(id -u nobody)" "$work/store"
    rm -f "$T/banks/"*
    cp "$T/alpha.sf2" "$T/banks/alpha.sf2"
    as "$collection" make "$T/banks/alpha.sf2" --folder "$work" --collection C ||
        { fail "$change: the collection of alpha.sf2 was not made: $(cat "$work/err")"; continue; }
    case $change in
    "a copy made") cp "$T/banks/alpha.sf2" "$T/banks/copy.sf2" ;;
    *"put in its place") cp "$T/alpha-too.sf2" "$T/banks/new.sf2" && mv "$T/banks/new.sf2" "$T/banks/alpha.sf2" ;;
    *elsewhere) cp "$T/alpha-too.sf2" "$T/banks/other.sf2" ;;
    *"a time later") cat "$T/alpha.sf2" > "$T/banks/alpha.sf2" && touch -d '+1 minute' "$T/banks/alpha.sf2" ;;
    *--replace) touch -d '+1 minute' "$T/banks/alpha.sf2"
        as "$collection" make "$T/banks/alpha.sf2" --folder "$work" --collection C --replace ||
            fail "$change: the make with --replace failed: $(cat "$work/err")" ;;
    esac
    chmod 644 "$T/banks/"*
    patch=$(cksum < "$work/instruments/C/1.vpi")
    words=()
    case $more in --audio-device*) words=(--audio-device "${more#--audio-device }") ;; ?*) words=("$more") ;; esac
    as "$collection" make "$T/banks/$bank.sf2" --folder "$work" --collection C "${words[@]}"
    status=$?
    what="make of $bank.sf2 $more over a collection of alpha.sf2, $change"
    [ $status -eq "$want" ] || fail "$what: exit $status, not $want: $(cat "$work/out" "$work/err")"
    if [ "$want" -eq 0 ]; then
        grep -qF "1 Alpha: kept, it is in the collection already" "$work/out" || fail "$what: not kept: $(cat "$work/out")"
    else
        grep -qF "1 Alpha: not written, $work/instruments/C/1.vpi exists" "$work/err" && ! grep -q kept "$work/out" ||
            fail "$what: $(cat "$work/out" "$work/err")"
    fi
    [ "$(cksum < "$work/instruments/C/1.vpi")" = "$patch" ] || fail "$what: 1.vpi changed"
done

# A bank this user may not read is named with the system's reason, not taken for a damaged one.
cp "$T/alpha.sf2" "$T/banks/closed.sf2"
chmod 000 "$T/banks/closed.sf2"
for command in list make; do
    fresh
    as "$collection" $command "$T/banks/closed.sf2" --folder "$work" --collection C
    status=$?
    [ $status -eq 4 ] && [ "$(cat "$work/err")" = "notara-collection: $T/banks/closed.sf2: Permission denied" ] ||
        fail "$command of a bank this user may not read: exit $status: $(cat "$work/err")"
done

# A make that writes no instrument leaves none of the folders it made; a folder that was there,
# or that it registers, stays (named with a trailing separator too).
# folder given | made before the run | options | what is left
empty_cases=(
    "new|-||"
    "new|-|--register|new"
    "new/|-|--register|new"
    "new/./|-|--register|new"
    "new/|-||"
    "here|here||here"
    "here|here/instruments/Other||here here/instruments here/instruments/Other"
)
for row in "${empty_cases[@]}"; do
    IFS='|' read -r given before more left <<< "$row"
    fresh
    [ "$before" = - ] || mkdir -p "$work/$before"
    [ "$(id -u)" -ne 0 ] || chown -R "$(id -u nobody)" "$work"
    printf 'no bank' > "$work/junk.sf2"
    as "$collection" make "$work/junk.sf2" --folder "$work/$given" --collection C $more
    status=$?
    rm -f "$work/junk.sf2"
    found=$(cd "$work" && find . -mindepth 1 -type d -not -path './store*' | sed 's|^\./||' | sort | tr '\n' ' ')
    [ $status -eq 4 ] && [ "$found" = "$(printf '%s\n' $left | sort | tr '\n' ' ' | sed 's/^ $//')" ] ||
        fail "a refused make into $given (made before: $before, $more): exit $status, folders left: \"$found\", not \"$left\""
done

# A patch that may not be written keeps its name: the bank "Beta" made over the collection of
# "Alpha" with --replace. Rows: the name file linked (written in place) or not (renamed over),
# the patch read-only or not, the folder open to the writer or not.
# name linked | patch mode | folder mode | exit | name after
name_cases=(
    "yes|444|755|4|Alpha"
    "no|444|755|4|Alpha"
    "yes|444|555|4|Alpha"
    "yes|644|755|0|Beta"
    "no|644|755|0|Beta"
    "yes|644|555|0|Beta"
)
for row in "${name_cases[@]}"; do
    IFS='|' read -r linked mode folder_mode want name <<< "$row"
    fresh
    as "$collection" make "$T/alpha.sf2" --folder "$work" --collection C
    pairs=$work/instruments/C
    [ "$(cat "$pairs/1.txt" 2>/dev/null)" = Alpha ] || { fail "the collection of Alpha was not made: $(cat "$work/err")"; continue; }
    [ "$linked" = no ] || ln "$pairs/1.txt" "$work/other-name.txt"
    chmod "$mode" "$pairs/1.vpi"
    chmod "$folder_mode" "$pairs"
    patch_before=$(sha256sum < "$pairs/1.vpi")
    as "$collection" make "$T/beta.sf2" --folder "$work" --collection C --replace
    status=$?
    chmod 755 "$pairs"
    what="linked name $linked, patch $mode, folder $folder_mode"
    [ $status -eq "$want" ] || fail "$what: exit $status, not $want: $(tail -n 3 "$work/err")"
    [ "$(cat "$pairs/1.txt")" = "$name" ] || fail "$what: 1.txt is \"$(cat "$pairs/1.txt")\", not $name"
    if [ "$linked" = yes ]; then
        [ "$(stat -c %i "$pairs/1.txt")" = "$(stat -c %i "$work/other-name.txt")" ] &&
            [ "$(cat "$work/other-name.txt")" = "$name" ] || fail "$what: the hard link of 1.txt was parted or differs"
    fi
    if [ "$want" -eq 0 ]; then
        [ "$(sha256sum < "$pairs/1.vpi")" != "$patch_before" ] || fail "$what: 1.vpi was not written"
    else
        [ "$(sha256sum < "$pairs/1.vpi")" = "$patch_before" ] || fail "$what: the refused 1.vpi changed"
    fi
    leftover=$(cd "$pairs" && ls -A | grep '^\.' | grep -vx '\.sources')
    [ -z "$leftover" ] || fail "$what: temporaries left beside the patches: $leftover"
done

# notara-demo-content names the file it cannot write and the reason: a folder in the way of a
# sample, a patch, a companion text, the song.
for blocked in samples/sine_60.wav instruments/Demo/2.vpi instruments/Demo/3.txt demo.mid; do
    fresh
    mkdir -p "$work/content/$blocked"
    [ "$(id -u)" -ne 0 ] || chown -R "$(id -u nobody)" "$work/content"
    as "$demo" --folder "$work/content"
    status=$?
    [ $status -eq 1 ] && grep -q "^notara-demo-content: .*$work/content/$blocked cannot be written (Is a directory)$" "$work/err" ||
        fail "$blocked in the way: exit $status: $(cat "$work/err")"
done

# notara-resgen over a folder of the user's: a read-only resource and a folder of resources the
# user may not write are named with the reason, in one pair of brackets; the rest is written.
# the file in the way | the message's reason
resgen_cases=(
    "file|FNT/1.fnt|FNT/1.fnt (the file is read-only; it is kept as it was)"
    "folder|FM/1-player.fm|FM/1-player.fm (its folder $(realpath -m "$work")/resources/FM may not be written)"
)
for row in "${resgen_cases[@]}"; do
    IFS='|' read -r what blocked reason <<< "$row"
    fresh
    mkdir -p "$work/resources/$(dirname "$blocked")"
    if [ "$what" = file ]; then
        printf 'earlier' > "$work/resources/$blocked"
        chmod 444 "$work/resources/$blocked"
    fi
    [ "$(id -u)" -ne 0 ] || chown -R "$(id -u nobody)" "$work/resources"
    [ "$what" = file ] || chmod 555 "$work/resources/$(dirname "$blocked")"
    as "$resgen" "$work/resources"
    status=$?
    chmod 755 "$work/resources/$(dirname "$blocked")"
    [ $status -ne 0 ] && grep -qxF "notara-resgen: cannot write $work/resources/$reason" "$work/err" ||
        fail "resgen, a $what in the way: exit $status: $(cat "$work/err")"
    [ "$what" = folder ] || [ "$(cat "$work/resources/$blocked")" = earlier ] || fail "resgen: the read-only resource changed"
    [ -s "$work/resources/PM/1-player.pm" ] || fail "resgen, a $what in the way: the other resources were not written"
done

echo "tool refusals: $failures failures"
[ "$failures" -eq 0 ]
