#!/usr/bin/env bash
# What the user set up on the take a render replaces, rendered by notara-host as a user for whom
# permissions hold (root runs it as "nobody"): a read-only take is refused before anything loads
# and kept; a symbolic link (in the take's folder or into another) keeps its place and the file it
# names gets the take; a hard-linked take, one in a folder the user may not write and one owned by
# another user in a group-writable folder are written in place, whole; a new take in a folder the
# user may not write is refused with the folder named; the mode, group, an extended attribute and
# an ACL stay; nothing is left beside the take or in the temporary folder, whose names another
# user put first stop nothing, and whose full disk is named as such; a link to a take yet to be
# made makes the take where it points; a lock file that another user's killed render left beside
# the take in a sticky folder is used and kept, by renders as the user and as root; what a user
# who may only read a take locks stops none of its owner's renders, while a user who may write it
# holds its claim.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

as_user=()
other_user=
if [ "$(id -u)" -eq 0 ]; then
    if ! id nobody > /dev/null 2>&1; then
        echo "SKIP: root, and no user nobody to render as"
        exit 0
    fi
    user=$(id -u nobody)
    group=$(id -g nobody)
    as_user=(setpriv --reuid="$user" --regid="$group" --clear-groups)
    other_user=0
else
    user=$(id -u)
    group=$(id -g)
fi

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }
"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import sys
from smf_writer import note, write
# One A4 of 2 s.
note(sys.argv[1] + "/two.mid", 69, 1920)
# A4 for 0.4 s every half second for 10 minutes: a render that is stopped once it has been met.
write(sys.argv[1] + "/long.mid", [e for k in range(1200) for e in ((480 * k, b"\x90\x45\x64"), (480 * k + 384, b"\x80\x45\x40"))])
PY
sox -n -r 44100 -c 2 -b 16 "$T/earlier.wav" synth 1 sine 330 vol 0.5 || { echo "FAIL: sox"; exit 1; }
# The renderer's own home, temporary folder and preferences.
mkdir -p "$T/home" "$T/tmp" "$T/work"
chmod 711 "$T"
chown -R "$user:$group" "$T/store" "$T/home" "$T/tmp" "$T/work"

# Renders two.mid onto $1 as the user; the output in $T/render.log, the exit status in $status.
render() {
    "${as_user[@]}" env -u XDG_RUNTIME_DIR HOME="$T/home" TMPDIR="$T/tmp" "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" \
        --collection Demo --slot 0=1 --tail 0.5 --out "$1" > "$T/render.log" 2>&1
    status=$?
}
# A file holding the earlier take, the user's, with the mode given.
earlier() { # path, mode
    rm -f "$1"
    cp "$T/earlier.wav" "$1"
    chown "$user:$group" "$1"
    chmod "$2" "$1"
}
hidden() { ls -A "$@" 2>/dev/null | grep '^\.' | tr '\n' ' '; }
# The POSIX access ACL of a file as its extended attribute holds it, in hex ("" when none).
acl_of() {
    "$python" -c 'import os, sys
try: print(os.getxattr(sys.argv[1], "system.posix_acl_access").hex())
except OSError: print("")' "$1"
}
# Checks one row: "refused" (exit 5, the take byte for byte as it was) or "written" (exit 0, the
# new take: the song and its tail); then the files the row names hold what the user set up.
expect() { # row, outcome, take[, the refusal's reason]
    local row=$1 outcome=$2 take=$3 reason=${4:-the file is read-only}
    if [ "$outcome" = refused ]; then
        [ $status -eq 5 ] || { cat "$T/render.log"; fail "$row: exit $status, not 5"; }
        cmp -s "$T/earlier.wav" "$take" || fail "$row: the take changed"
        grep -q "Loaded" "$T/render.log" && fail "$row: refused only after the instruments loaded"
        grep -qxF "notara-host: $take: $reason; it is kept as it was" "$T/render.log" ||
            fail "$row: no message \"$reason\": $(cat "$T/render.log")"
    else
        [ $status -eq 0 ] || { cat "$T/render.log"; fail "$row: exit $status, not 0"; }
        check "$row: the take lasts the song and its tail" "x >= 2.6 && x <= 3.2" "$(soxi -D "$take" 2>/dev/null)"
    fi
    # Nothing but what another user put there first ($planted).
    [ "$(ls -A "$T/tmp" | tr '\n' ' ')" = "${planted:-}" ] || fail "$row: left in the temporary folder: $(ls -A "$T/tmp")"
}

w=$T/work
# Rows: the user's own takes.
for row in "0444 refused" "0600 written" "0640 written" "0664 written"; do
    read -r mode outcome <<<"$row"
    earlier "$w/take.wav" "$mode"
    render "$w/take.wav"
    expect "a $mode take" "$outcome" "$w/take.wav"
    [ "$(stat -c %a "$w/take.wav")" = "${mode#0}" ] || fail "a $mode take: its mode is now $(stat -c %a "$w/take.wav")"
    [ "$(stat -c %u:%g "$w/take.wav")" = "$user:$group" ] || fail "a $mode take: its owner changed"
    [ -z "$(hidden "$w")" ] || fail "a $mode take: left beside it: $(hidden "$w")"
done

# A symbolic link beside the file it names, and one into another folder.
for row in "same real.wav" "other ../other/real.wav"; do
    read -r what target <<<"$row"
    rm -rf "$w/links" "$w/other"
    mkdir -p "$w/links" "$w/other"
    chown "$user:$group" "$w/links" "$w/other"
    real=$w/links/$target
    earlier "$real" 0640
    ln -s "$target" "$w/links/link.wav"
    render "$w/links/link.wav"
    expect "a link ($what folder)" written "$real"
    [ -L "$w/links/link.wav" ] || fail "a link ($what folder): the link became a file"
    [ "$(stat -c %a "$real")" = 640 ] || fail "a link ($what folder): the file it names lost its mode"
    [ -z "$(hidden "$w/links" "$w/other")" ] || fail "a link ($what folder): left: $(hidden "$w/links" "$w/other")"
done

# A hard-linked take: both names hold the new take, still one file.
earlier "$w/take.wav" 0644
ln -f "$w/take.wav" "$w/other.wav"
inode=$(stat -c %i "$w/take.wav")
render "$w/take.wav"
expect "a hard-linked take" written "$w/take.wav"
cmp -s "$w/take.wav" "$w/other.wav" || fail "a hard-linked take: the other name holds something else"
[ "$(stat -c %i "$w/take.wav")" = "$inode" ] || fail "a hard-linked take: the link was parted"
rm -f "$w/other.wav"

# A take with a user extended attribute and an ACL that lets root's group read it.
earlier "$w/take.wav" 0640
if "$python" -c 'import os, struct, sys
acl = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, perm, ident) for tag, perm, ident in
    ((1, 6, 0xFFFFFFFF), (4, 4, 0xFFFFFFFF), (8, 4, 0), (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)))
os.setxattr(sys.argv[1], "system.posix_acl_access", acl)
os.setxattr(sys.argv[1], "user.origin", b"take 3")' "$w/take.wav" 2> /dev/null; then
    acl=$(acl_of "$w/take.wav")
    render "$w/take.wav"
    expect "a take with an attribute and an ACL" written "$w/take.wav"
    [ "$(acl_of "$w/take.wav")" = "$acl" ] || fail "a take with an ACL: it is now '$(acl_of "$w/take.wav")'"
    [ "$("$python" -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.origin").decode())' "$w/take.wav")" = "take 3" ] ||
        fail "a take with an attribute: the attribute is gone"
else
    echo "skipped here: no user attributes or ACLs on this file system"
fi
rm -f "$w/take.wav"

# A take the user may write in a folder the user may not: written in place, whole.
mkdir -p "$w/closed"
earlier "$w/closed/take.wav" 0644
chown "$user:$group" "$w/closed"
chmod 555 "$w/closed"
inode=$(stat -c %i "$w/closed/take.wav")
render "$w/closed/take.wav"
expect "a take in a folder the user may not write" written "$w/closed/take.wav"
[ "$(stat -c %i "$w/closed/take.wav")" = "$inode" ] || fail "a take in a closed folder: not written in place"
[ -z "$(hidden "$w/closed")" ] || fail "a take in a closed folder: left beside it: $(hidden "$w/closed")"
# A new take there is refused before anything loads, with the folder named in full.
render "$w/closed/new.wav"
[ $status -eq 5 ] && grep -qxF "notara-host: $w/closed/new.wav: its folder $(realpath "$w/closed") may not be written" "$T/render.log" ||
    fail "a new take in a closed folder: exit $status: $(cat "$T/render.log")"
grep -q "Loaded" "$T/render.log" && fail "a new take in a closed folder: refused only after the instruments loaded"
[ -z "$(ls -A "$w/closed" | grep -vx take.wav)" ] || fail "a new take in a closed folder: left: $(ls -A "$w/closed")"
chmod 755 "$w/closed"

# The same with names another user put first in the temporary folder (a folder of theirs, a
# dangling link into the user's home, a file, at the names renders once kept their claims under):
# the render passes them by, makes nothing through the link and leaves the names as they were. Then the temporary folder
# on a full disk (a small tmpfs in a mount namespace): exit 5, the take kept, and the message names
# the temporary folder's disk, not --out's.
if [ -n "$other_user" ]; then
    claims=$T/tmp/notara-renders-$user
    mkdir -m 700 "$claims"
    ln -s "$T/home/through-link" "$claims-2"
    echo planted > "$claims-3"
    chmod 555 "$w/closed"
    planted="notara-renders-$user notara-renders-$user-2 notara-renders-$user-3 "
    render "$w/closed/take.wav"
    expect "a take in a closed folder, names put first in the temporary folder" written "$w/closed/take.wav"
    planted=
    [ "$(stat -c %u "$claims")" = 0 ] && [ -L "$claims-2" ] && [ "$(cat "$claims-3")" = planted ] ||
        fail "names put first in the temporary folder: changed"
    [ ! -e "$T/home/through-link" ] || fail "names put first in the temporary folder: a file made through the link"
    rm -rf "$claims" "$claims-2" "$claims-3"
    earlier "$w/closed/take.wav" 0644
    unshare -m bash -c 'mount -t tmpfs -o size=200k,mode=1777 notara-full "$1" || exit 99; shift; exec "$@"' _ "$T/tmp" \
        "${as_user[@]}" env -u XDG_RUNTIME_DIR HOME="$T/home" TMPDIR="$T/tmp" "$host" render --freewheel --lib "$lib" --midi "$T/two.mid" \
        --collection Demo --slot 0=1 --tail 0.5 --out "$w/closed/take.wav" > "$T/render.log" 2>&1
    status=$?
    if [ $status -eq 99 ]; then
        echo "SKIP: no tmpfs in a mount namespace here: the full temporary folder is not tried"
    else
        cat "$T/render.log"
        [ $status -eq 5 ] || fail "a full temporary folder: exit $status, not 5"
        cmp -s "$T/earlier.wav" "$w/closed/take.wav" || fail "a full temporary folder: the take changed"
        grep -q "ran out of room (the disk of the temporary folder $T/tmp is full)" "$T/render.log" ||
            fail "a full temporary folder: no message naming it"
    fi
    chmod 755 "$w/closed"
else
    echo "skipped here: names of another user in the temporary folder (not run as root)"
fi

# A symbolic link to a take yet to be made (beside it, into another folder, through a second link):
# the take is made where the link points and the link stays; a link into a folder that does not
# exist is refused with exit 2 and stays.
for row in "same new.wav" "other ../other/new.wav" "chain second.wav"; do
    read -r what target <<<"$row"
    rm -rf "$w/links" "$w/other"
    mkdir -p "$w/links" "$w/other"
    chown "$user:$group" "$w/links" "$w/other"
    real=$w/links/$target
    if [ "$what" = chain ]; then
        ln -s ../other/new.wav "$w/links/second.wav"
        real=$w/other/new.wav
    fi
    ln -s "$target" "$w/links/link.wav"
    render "$w/links/link.wav"
    expect "a link to a take yet to be made ($what)" written "$real"
    [ -L "$w/links/link.wav" ] || fail "a link to a take yet to be made ($what): the link became a file"
    [ -z "$(hidden "$w/links" "$w/other")" ] || fail "a link to a take yet to be made ($what): left: $(hidden "$w/links" "$w/other")"
done
ln -sfn ../missing/new.wav "$w/links/link.wav"
render "$w/links/link.wav"
[ $status -eq 2 ] || fail "a link into a missing folder: exit $status, not 2: $(cat "$T/render.log")"
[ -L "$w/links/link.wav" ] && [ ! -e "$w/missing" ] || fail "a link into a missing folder: the link changed"

# Another user's links in a sticky folder that all may write (the user's own), to a take of the
# user's and to one yet to be made in the user's home, directly and through a second link, the
# folder named directly and through a link to it: refused before anything loads, as the kernel's
# protected_symlinks would refuse them whatever its setting; the take stays, nothing is made and
# the links stay.
if [ -n "$other_user" ]; then
    mkdir -p "$w/sticky"
    chown "$user:$group" "$w/sticky"
    chmod 1777 "$w/sticky"
    ln -sfn sticky "$w/via"
    earlier "$w/victim.wav" 0644
    ln -s "$w/victim.wav" "$w/sticky/existing.wav"
    ln -s "$T/home/made.wav" "$w/sticky/new.wav"
    ln -s existing.wav "$w/sticky/chain.wav"
    for folder in sticky via; do
        for name in existing new chain; do
            render "$w/$folder/$name.wav"
            row="another user's link $folder/$name.wav"
            [ $status -eq 5 ] || fail "$row: exit $status, not 5: $(cat "$T/render.log")"
            grep -q "Loaded" "$T/render.log" && fail "$row: refused only after the instruments loaded"
            grep -q "is another user's in a sticky folder" "$T/render.log" || fail "$row: $(cat "$T/render.log")"
            cmp -s "$T/earlier.wav" "$w/victim.wav" || fail "$row: the take it leads to changed"
            [ ! -e "$T/home/made.wav" ] || fail "$row: a take was made in the user's home"
            [ -L "$w/sticky/$name.wav" ] || fail "$row: the link became a file"
        done
    done
    [ -z "$(hidden "$w/sticky")" ] || fail "another user's links: left: $(hidden "$w/sticky")"
else
    echo "skipped here: another user's links in a sticky folder (not run as root)"
fi

# A lock file another user's killed render left beside a take in a sticky folder that all may
# write, met by renders as root and as the user: a render claims the take through it and leaves it
# as it was (the other user's, the same file), and while a render holds it a second render of the
# take, by the same user or the other, refuses at once.
if [ -n "$other_user" ]; then
    shared=$w/shared
    take=$shared/take.wav
    lock=$shared/.take.wav.rendering-lock
    # The command of a render as the user or as root ($1), with the rest of the arguments, onto
    # $take, in $command (run in the background, its process is the render's). A render in real
    # time asks ALSA for its devices, and the sound server behind ALSA's "default" may keep a
    # folder of its own in TMPDIR (libpulse's, where XDG_RUNTIME_DIR is not set): such a render
    # has a temporary folder of its own, so that the one the rows check holds only what renders
    # on the render clock leave.
    mkdir -p "$T/live-tmp"
    chown "$user:$group" "$T/live-tmp"
    render_as() {
        local who=$1 tmp=$T/live-tmp
        shift
        local -a runner=("${as_user[@]}")
        [ "$who" = root ] && runner=()
        [[ " $* " == *" --freewheel "* ]] && tmp=$T/tmp
        command=("${runner[@]}" env -u XDG_RUNTIME_DIR HOME="$T/home" TMPDIR="$tmp" "$host" render --lib "$lib"
            --collection Demo --slot 0=1 --tail 0.5 --out "$take" "$@")
    }
    # Waits until a render's recording beside $take holds about half a second; false when process
    # $1 ends first.
    recording_started() {
        local recording
        for _ in $(seq 600); do
            for recording in "$shared"/.take.wav.rendering-??????/.take.wav.rendering; do
                [ "$(stat -c %s "$recording" 2>/dev/null || echo 0)" -gt 88200 ] && return 0
            done
            kill -0 "$1" 2> /dev/null || return 1
            sleep 0.05
        done
        return 1
    }
    for row in "user root" "root user"; do
        read -r renderer leaver <<<"$row"
        rm -rf "$shared"
        mkdir -m 1777 "$shared"
        # The other user's render, killed once it records, leaves its lock file.
        render_as "$leaver" --midi "$T/long.mid"
        "${command[@]}" > "$T/killed.log" 2>&1 &
        pid=$!
        recording_started "$pid" || { cat "$T/killed.log"; fail "$leaver's render did not start recording"; }
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        pid=
        rm -rf "$shared"/.take.wav.rendering-??????
        [ -f "$lock" ] || { fail "$leaver's killed render left no lock file (has the scheme changed?)"; continue; }
        left=$(stat -c %u:%i:%a "$lock")
        rowname="$renderer's render with $leaver's lock file"

        render_as "$renderer" --freewheel --midi "$T/two.mid"
        "${command[@]}" > "$T/render.log" 2>&1
        status=$?
        [ $status -eq 0 ] || { cat "$T/render.log"; fail "$rowname: exit $status, not 0"; }
        check "$rowname: the take lasts the song and its tail" "x >= 2.6 && x <= 3.2" "$(soxi -D "$take" 2>/dev/null)"
        [ "$(stat -c %u:%i:%a "$lock" 2>/dev/null)" = "$left" ] ||
            fail "$rowname: the lock file was $left and is now $(stat -c %u:%i:%a "$lock" 2>&1)"

        # One render at a time through it: a take yet to be made is claimed by the lock file alone.
        rm -f "$take"
        render_as "$renderer" --midi "$T/long.mid"
        "${command[@]}" > "$T/first.log" 2>&1 &
        pid=$!
        if recording_started "$pid"; then
            for second in "$renderer" "$leaver"; do
                render_as "$second" --freewheel --midi "$T/two.mid"
                "${command[@]}" > "$T/second.log" 2>&1
                status=$?
                [ $status -eq 5 ] && grep -q "another render of $take is running" "$T/second.log" ||
                    fail "$rowname: a second render by $second while it records: exit $status: $(cat "$T/second.log")"
                grep -q "Loaded" "$T/second.log" && fail "$rowname: a second render by $second refused only after loading"
            done
            kill -0 "$pid" 2> /dev/null || fail "$rowname: the first render ended before the second renders were done"
            kill -INT "$pid" 2> /dev/null
        else
            cat "$T/first.log"
            fail "$rowname: the render did not start recording"
        fi
        wait "$pid"
        status=$?
        pid=
        [ $status -eq 130 ] || { cat "$T/first.log"; fail "$rowname: the stopped render exits with $status, not 130"; }
        [ "$(stat -c %u:%i:%a "$lock" 2>/dev/null)" = "$left" ] ||
            fail "$rowname: after one render at a time the lock file is $(stat -c %u:%i:%a "$lock" 2>&1), not $left"
        [ "$(ls -A "$shared" | tr '\n' ' ')" = ".take.wav.rendering-lock take.wav " ] ||
            fail "$rowname: left beside the take: $(ls -A "$shared")"
    done
    rm -rf "$shared"
else
    echo "skipped here: another user's lock file in a sticky folder (not run as root)"
fi

# A user who may only read the owner's take holds what a reader can (nobody, while root owns and
# renders the take in a sticky folder): flock(1) on the take, and a lock file put first beside it,
# flock'd; neither stops the owner's render, which writes the take, and while the owner's render
# runs, a second one of the owner's is refused. A user who may write the take (its group may) does
# hold its claim: while that user renders it, the owner's render is refused.
if [ -n "$other_user" ]; then
    shared=$w/readers
    take=$shared/take.wav
    lock=$shared/.take.wav.rendering-lock
    # True while a flock is held on $1 (another open file's).
    flocked() {
        "$python" -c 'import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
try: fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError: sys.exit(0)
sys.exit(1)' "$1" 2> /dev/null
    }
    rm -rf "$shared"
    mkdir -m 1777 "$shared"
    for held in take "lock file"; do
        rowname="the owner's render with the reader's flock -x on the $held"
        earlier "$take" 0644
        chown 0:0 "$take"
        rm -f "$lock"
        file=$take
        [ "$held" = take ] || file=$lock
        "${as_user[@]}" flock -F -x "$file" sleep 120 &
        holder=$!
        for _ in $(seq 100); do flocked "$file" && break; sleep 0.05; done
        flocked "$file" || fail "$rowname: the reader holds no flock"
        render_as root --freewheel --midi "$T/two.mid"
        "${command[@]}" > "$T/render.log" 2>&1
        status=$?
        [ $status -eq 0 ] || { cat "$T/render.log"; fail "$rowname: exit $status, not 0"; }
        check "$rowname: the take lasts the song and its tail" "x >= 2.6 && x <= 3.2" "$(soxi -D "$take" 2>/dev/null)"
        render_as root --midi "$T/long.mid"
        "${command[@]}" > "$T/first.log" 2>&1 &
        pid=$!
        if recording_started "$pid"; then
            render_as root --freewheel --midi "$T/two.mid"
            "${command[@]}" > "$T/second.log" 2>&1
            status=$?
            [ $status -eq 5 ] && grep -q "another render of $take is running" "$T/second.log" ||
                fail "$rowname: a second render of the owner's while the first records: exit $status: $(cat "$T/second.log")"
            kill -INT "$pid" 2> /dev/null
        else
            cat "$T/first.log"
            fail "$rowname: the owner's render did not start recording"
        fi
        wait "$pid"
        pid=
        kill "$holder" 2> /dev/null
        wait "$holder" 2> /dev/null
        if [ "$held" != take ]; then
            [ "$(stat -c %u "$lock" 2>/dev/null)" = "$user" ] || fail "$rowname: the reader's lock file did not stay"
        fi
    done
    # A user of the take's group, which may write it, renders it; the owner's render is refused.
    rowname="the owner's render while a user who may write the take renders it"
    rm -f "$lock"
    earlier "$take" 0664
    chown "0:$group" "$take"
    render_as user --midi "$T/long.mid"
    "${command[@]}" > "$T/first.log" 2>&1 &
    pid=$!
    if recording_started "$pid"; then
        render_as root --freewheel --midi "$T/two.mid"
        "${command[@]}" > "$T/second.log" 2>&1
        status=$?
        [ $status -eq 5 ] && grep -q "another render of $take is running" "$T/second.log" ||
            fail "$rowname: exit $status: $(cat "$T/second.log")"
        kill -INT "$pid" 2> /dev/null
    else
        cat "$T/first.log"
        fail "$rowname: the user's render did not start recording"
    fi
    wait "$pid"
    pid=
    rm -rf "$shared"
else
    echo "skipped here: a reader's locks on a take of another user's (not run as root)"
fi

# Takes owned by another user in a group-writable folder: one the group may write is written in
# place with its owner kept, one it may only read is refused as that user's (read-only only when
# its owner may not write it either).
if [ -n "$other_user" ]; then
    mkdir -p "$w/group"
    chown "$other_user:$group" "$w/group"
    chmod 775 "$w/group"
    others="the file belongs to another user ($(id -nu "$other_user")) and this user may not write it"
    for row in "0664 written" "0644 refused" "0444 refused"; do
        read -r mode outcome <<<"$row"
        reason=$others
        [ "$mode" = 0444 ] && reason="the file is read-only"
        earlier "$w/group/take.wav" "$mode"
        chown "$other_user:$group" "$w/group/take.wav"
        render "$w/group/take.wav"
        expect "another user's $mode take" "$outcome" "$w/group/take.wav" "$reason"
        [ "$(stat -c %u:%a "$w/group/take.wav")" = "$other_user:${mode#0}" ] ||
            fail "another user's $mode take: owner and mode now $(stat -c %u:%a "$w/group/take.wav")"
        [ -z "$(hidden "$w/group")" ] || fail "another user's $mode take: left beside it: $(hidden "$w/group")"
    done
else
    echo "skipped here: takes of another user (not run as root)"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "render --out as a user end to end: all checks passed"
