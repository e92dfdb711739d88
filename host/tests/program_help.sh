#!/usr/bin/env bash
# Every program answers -h and --help with its usage on stdout and exit 0, and a wrong use with
# its usage on stderr and exit 2; none of them starts its work for either.
#
# Arguments: the programs' paths.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless

for program in "$@"; do
    name=$(basename "$program")
    for help in --help -h; do
        (cd "$T" && "$program" $help > "$T/out" 2> "$T/err" < /dev/null)
        status=$?
        [ $status -eq 0 ] || fail "$name $help: exit $status"
        grep -q "usage: .*$name\|^  $name" "$T/out" || fail "$name $help: no usage on stdout: $(head -c 200 "$T/out")"
        [ ! -s "$T/err" ] || fail "$name $help: wrote to stderr: $(head -c 200 "$T/err")"
    done
    # A usage that cannot be written (a full disk) is a failure with a message, not exit 0.
    (cd "$T" && "$program" --help > /dev/full 2> "$T/err" < /dev/null)
    status=$?
    [ $status -eq 1 ] && grep -q "^$name: the usage cannot be written to stdout (No space left on device)$" "$T/err" ||
        fail "$name --help > /dev/full: exit $status: $(head -c 200 "$T/err")"
    (cd "$T" && "$program" --no-such-option > "$T/out" 2> "$T/err" < /dev/null)
    status=$?
    [ $status -eq 2 ] || fail "$name --no-such-option: exit $status, not 2"
    [ ! -s "$T/out" ] || fail "$name --no-such-option: wrote to stdout: $(head -c 200 "$T/out")"
    grep -q "usage" "$T/err" || fail "$name --no-such-option: no usage on stderr"
done

# The tools with options of their own name the argument they cannot take, and an option's value
# is never taken for a request for help: notara-gm-song --out -h writes the song to the file -h.
for program in "$@"; do
    name=$(basename "$program")
    case $name in
    notara-gm-song | notara-collection | notara-demo-content) ;;
    *) continue ;;
    esac
    for bogus in --bogus -x; do
        (cd "$T" && "$program" "$bogus" > "$T/out" 2> "$T/err" < /dev/null)
        status=$?
        [ $status -eq 2 ] && grep -q -- "^$name: .*\"$bogus\"" "$T/err" || fail "$name $bogus: exit $status, the argument not named: $(head -n 1 "$T/err")"
    done
    if [ "$name" = notara-gm-song ]; then
        mkdir -p "$T/songs"
        (cd "$T/songs" && "$program" --out -h --seconds 2 > "$T/out" 2> "$T/err" < /dev/null)
        status=$?
        [ $status -eq 0 ] && [ "$(head -c 4 "$T/songs/-h" 2>/dev/null)" = MThd ] && [ ! -s "$T/out" ] ||
            fail "$name --out -h: exit $status, no song in the file -h: $(head -c 200 "$T/out" "$T/err")"
        (cd "$T" && "$program" --out song.mid --seconds 0 > "$T/out" 2> "$T/err" < /dev/null)
        status=$?
        [ $status -eq 2 ] && grep -q '^notara-gm-song: --seconds takes 1 to 3600, not "0"$' "$T/err" ||
            fail "$name --seconds 0: exit $status: $(head -n 1 "$T/err")"
        rm -rf "$T/songs"
    fi
done

# "--" ends the options of every program: what follows it is a file however it is named
# (notara-collection, notara-resgen, notara-fluid-time), and a tool that takes no files names what
# follows it as the argument it cannot take, while a "--" at the end changes nothing.
dash=$T/dash
for program in "$@"; do
    name=$(basename "$program")
    rm -rf "$dash"
    mkdir -p "$dash"
    run() { (cd "$dash" && "$program" "$@" > "$T/out" 2> "$T/err" < /dev/null); status=$?; }
    case $name in
    notara-collection)
        "$python" -c 'import sys, sf2_writer; sf2_writer.write(sys.argv[1], [0], ["Alpha"])' "$dash/--first.sf2"
        run list -- --first.sf2
        [ $status -eq 0 ] && grep -q Alpha "$T/out" || fail "$name list -- --first.sf2: exit $status: $(head -n 2 "$T/err")"
        ;;
    notara-resgen)
        run -- -resources
        [ $status -eq 0 ] && [ -s "$dash/-resources/PM/1-player.pm" ] || fail "$name -- -resources: exit $status: $(head -n 2 "$T/err")"
        ;;
    notara-fluid-time)
        run --out x.raw -- --bank.sf2 song.mid
        [ $status -eq 1 ] && grep -q -- "--bank.sf2: not a SoundFont bank" "$T/err" || fail "$name -- --bank.sf2: exit $status: $(head -n 2 "$T/err")"
        ;;
    notara-gm-song)
        run --out song.mid --seconds 1 --
        [ $status -eq 0 ] && [ "$(head -c 4 "$dash/song.mid" 2>/dev/null)" = MThd ] || fail "$name ... --: exit $status: $(head -n 2 "$T/err")"
        run --out other.mid -- extra
        [ $status -eq 2 ] && grep -q '^notara-gm-song: bad argument "extra"$' "$T/err" && [ ! -e "$dash/other.mid" ] ||
            fail "$name -- extra: exit $status: $(head -n 1 "$T/err")"
        ;;
    notara-demo-content)
        run --folder content --
        [ $status -eq 0 ] && [ -d "$dash/content/instruments/Demo" ] || fail "$name ... --: exit $status: $(head -n 2 "$T/err")"
        run --folder more -- --register
        [ $status -eq 2 ] && grep -q '^notara-demo-content: bad argument "--register"$' "$T/err" && [ ! -e "$dash/more" ] ||
            fail "$name -- --register: exit $status: $(head -n 1 "$T/err")"
        ;;
    notara-host)
        run render --midi song.mid --out take.wav -- extra
        [ $status -eq 2 ] && grep -q '^notara-host: unexpected argument "extra" for render$' "$T/err" ||
            fail "$name render ... -- extra: exit $status: $(head -n 1 "$T/err")"
        ;;
    esac
done
rm -rf "$dash"

# Nothing was written where the programs ran.
[ -z "$(ls -A "$T" | grep -v '^out$\|^err$\|^store$')" ] || fail "a program wrote files: $(ls "$T")"
echo "program help: $# programs checked, $failures failures"
[ "$failures" -eq 0 ]
