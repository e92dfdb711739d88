#!/usr/bin/env bash
# Shows that a test run leaves the preference stores outside the tests untouched: the stores that
# NOTARA_REGISTRY_USER and NOTARA_REGISTRY_MACHINE name, and the default user and machine stores.
#
#   scripts/check-stores.sh record STATE   before the run: notes each store (absent, or its size,
#                                          modification time and SHA-256) in the file STATE
#   scripts/check-stores.sh verify STATE   after the run: fails, naming each store, when one was
#                                          created, removed or changed since the record
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
answer_help "$0" "$@"

stores() {
    [ -n "${NOTARA_REGISTRY_USER:-}" ] && echo "$NOTARA_REGISTRY_USER"
    [ -n "${NOTARA_REGISTRY_MACHINE:-}" ] && echo "$NOTARA_REGISTRY_MACHINE"
    local config=${XDG_CONFIG_HOME:-}
    if [ "${config#/}" != "$config" ]; then
        echo "$config/notara/user.reg"
    elif [ -n "${HOME:-}" ]; then
        echo "$HOME/.config/notara/user.reg"
    fi
    echo /var/lib/notara/machine.reg
}

describe() {
    local file
    while IFS= read -r file; do
        if [ -e "$file" ]; then
            printf '%s\t%s %s\n' "$file" "$(stat -c '%s %.9Y' "$file")" "$(sha256sum <"$file" | cut -d' ' -f1)"
        else
            printf '%s\tabsent\n' "$file"
        fi
    done < <(stores | sort -u)
}

case "${1:-}:${2:-}" in
record:?*)
    describe >"$2"
    ;;
verify:?*)
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    describe >"$now"
    if ! diff -q "$2" "$now" >/dev/null; then
        echo "check-stores: the test run touched preference stores outside its own:" >&2
        diff "$2" "$now" | sed -n 's/^> /  now:    /p; s/^< /  before: /p' >&2
        exit 1
    fi
    echo "check-stores: $(wc -l <"$now") preference stores outside the tests are untouched"
    ;;
*)
    usage_error "$0" "wants record or verify and a STATE file"
    ;;
esac
