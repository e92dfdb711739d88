#!/usr/bin/env bash
# Builds the default configuration and runs its benchmark programs, all of them or those whose
# name matches the regular expression given ("fluidsynth": scripts/compare-fluidsynth.sh).
#
#   scripts/bench.sh [REGEX]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
(($# <= 1)) || usage_error "$0" "takes one regular expression at most"
pattern=${1:-.}
# The argument is checked before anything is built: an option it does not know, a pattern that is
# not a regular expression.
[[ $pattern != -* ]] || usage_error "$0" "unknown option \"$pattern\""
is_regex() {
    local status=0
    # The match's own status: 2 where the pattern is not a regular expression.
    # shellcheck disable=SC2319
    [[ bench =~ $1 ]] || status=$?
    ((status != 2))
}
is_regex "$pattern" || usage_error "$0" "\"$pattern\" is not a regular expression"
cd "$root"
# The side-by-side render against fluidsynth is a case of its own; a plain run skips it.
if [ "$pattern" = "fluidsynth" ]; then
    exec bash "$root/scripts/compare-fluidsynth.sh"
fi
use_shared_cache "$root"
cmake --preset default >/dev/null
cmake --build --preset default
# The SoundFont benchmarks read the fluid-soundfont-gm bank unless NOTARA_SF2_BANK names one.
if [[ -z ${NOTARA_SF2_BANK:-} && ( "sf2_read_bench" =~ $pattern || "sf2_import_bench" =~ $pattern || "sf2_convert_bench" =~ $pattern ) ]] && ! dpkg -s fluid-soundfont-gm >/dev/null 2>&1; then
    apt-get install -y --no-install-recommends fluid-soundfont-gm >/dev/null || echo "fluid-soundfont-gm not installed: TimGM6mb is used" >&2
fi
ran=0
for program in build/default/bench/*_bench; do
    [ -x "$program" ] || continue
    name=$(basename "$program")
    if [[ "$name" =~ $pattern ]]; then
        echo "=== $name"
        "$program"
        ran=$((ran + 1))
    fi
done
if [ "$ran" -eq 0 ]; then
    echo "no benchmark matches '$pattern'" >&2
    exit 1
fi
