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
    (cd "$T" && "$program" --no-such-option > "$T/out" 2> "$T/err" < /dev/null)
    status=$?
    [ $status -eq 2 ] || fail "$name --no-such-option: exit $status, not 2"
    [ ! -s "$T/out" ] || fail "$name --no-such-option: wrote to stdout: $(head -c 200 "$T/out")"
    grep -q "usage" "$T/err" || fail "$name --no-such-option: no usage on stderr"
done
# Nothing was written where the programs ran.
[ -z "$(ls -A "$T" | grep -v '^out$\|^err$\|^store$')" ] || fail "a program wrote files: $(ls "$T")"
echo "program help: $# programs checked, $failures failures"
[ "$failures" -eq 0 ]
