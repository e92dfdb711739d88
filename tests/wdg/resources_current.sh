#!/bin/bash
# The committed resources equal what notara-resgen writes: every file it writes exists in
# resources/ with the same bytes, and resources/ holds no file of its types that it no longer
# writes (the cursors are made elsewhere).
#   resources_current.sh <notara-resgen> <resources folder>
set -euo pipefail
generator=$1
committed=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$generator" "$out"
status=0
while IFS= read -r file; do
    if ! cmp -s "$out/$file" "$committed/$file"; then
        echo "differs or missing: resources/$file (run notara-resgen resources)"
        status=1
    fi
done < <(cd "$out" && find . -type f | sort)
for type in $(cd "$out" && ls); do
    while IFS= read -r file; do
        if [ ! -e "$out/$file" ]; then
            echo "not written by notara-resgen: resources/$file"
            status=1
        fi
    done < <(cd "$committed" && find "./$type" -type f | sort)
done
exit $status
