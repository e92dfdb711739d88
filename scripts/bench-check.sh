#!/usr/bin/env bash
# Runs every benchmark program of a build once, briefly (a minimal time per benchmark, several
# programs side by side: the figures mean nothing here), and fails when a program exits non-zero
# or a benchmark reports an error, or leaves a file in its temporary folder (each program gets its
# own, as TMPDIR). A benchmark that cannot run because an outside file it needs is
# missing says so with a message that begins "missing outside file:" and names the file; it is
# listed and does not fail the run.
#
#   scripts/bench-check.sh [BUILD_DIR]      (default: build/default)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
(($# <= 1)) || usage_error "$0" "takes one build folder at most"
build=$(cd "${1:-$root/build/default}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One program: its run, then its JSON report read for errors. Prints one line; exit 1 on failure.
check_one() {
    local program=$1 out=$2 name status=0
    name=$(basename "$program")
    local start=$SECONDS
    local temporary=$out/$name.tmp
    mkdir "$temporary"
    TMPDIR=$temporary "$program" --benchmark_min_time=0.01 --benchmark_out="$out/$name.json" \
        --benchmark_out_format=json >"$out/$name.log" 2>&1 || status=$?
    if ((status != 0)); then
        echo "bench-check: $name exited with status $status"
        tail -n 20 "$out/$name.log" | sed "s/^/bench-check: $name: /"
        touch "$out/$name.failed"
        return 0
    fi
    if [[ -n $(ls -A "$temporary") ]]; then
        echo "bench-check: $name left files in its temporary folder:"
        ls -A "$temporary" | sed "s/^/bench-check: $name: /"
        touch "$out/$name.failed"
        return 0
    fi
    python3 - "$name" "$out/$name.json" "$((SECONDS - start))" <<'PY' || touch "$out/$name.failed"
import json, sys
name, path, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    with open(path) as f:
        report = json.load(f)
except (OSError, ValueError) as e:
    print(f"bench-check: {name}: no readable report ({e})")
    sys.exit(1)
bad = 0
count = 0
for b in report.get("benchmarks", []):
    count += 1
    if not b.get("error_occurred"):
        continue
    message = b.get("error_message", "")
    if message.startswith("missing outside file:"):
        print(f"bench-check: {name}: {b['name']} skipped, {message}")
    else:
        print(f"bench-check: {name}: {b['name']} ERROR OCCURRED: '{message}'")
        bad += 1
print(f"bench-check: {name}: {count} benchmarks, {bad} errors, {seconds} s")
sys.exit(1 if bad or count == 0 else 0)
PY
}
export -f check_one

programs=()
for program in "$build"/bench/*_bench; do
    [ -x "$program" ] && programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
    echo "bench-check: no benchmark program in $build/bench" >&2
    exit 1
fi
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'check_one "$1" "$2"' _ {} "$out"
failed=()
for f in "$out"/*.failed; do
    [ -e "$f" ] && failed+=("$(basename "$f" .failed)")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "bench-check: ${#programs[@]} programs, ${#failed[@]} failed: ${failed[*]}" >&2
    exit 1
fi
echo "bench-check: ${#programs[@]} programs, every benchmark ran"
