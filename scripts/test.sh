#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh tests), then builds and tests the default,
# sanitizer and thread-sanitizer configurations, runs every benchmark once, checks that the
# preference stores outside the tests stayed untouched, and replays and runs the fuzz targets.
# CI runs exactly this (.ci/run).
#
#   scripts/test.sh [-h|--help]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
(($# == 0)) || usage_error "$0" "takes no arguments"
cd "$root"

# The benchmarks and fuzz targets run headless and away from the user's JACK server whatever the
# terminal holds, as every registered test does (a test that needs a display or JACK starts its own).
unset DISPLAY WAYLAND_DISPLAY
export JACK_DEFAULT_SERVER=notara-test-none JACK_NO_START_SERVER=1

phase_start=0
begin() { phase_start=$(date +%s); echo "=== $1"; }
finish() { echo "=== $1 took $(( $(date +%s) - phase_start )) s"; }

begin setup
bash scripts/setup.sh tests
finish setup

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
export CTEST_PARALLEL_LEVEL=$jobs
use_shared_cache "$root"

# Preferences of test runs never touch the user's or the machine's own.
registry=$(mktemp -d)
trap 'rm -rf "$registry"' EXIT
export NOTARA_REGISTRY_USER=$registry/user.reg
export NOTARA_REGISTRY_MACHINE=$registry/machine.reg
bash scripts/check-stores.sh record "$registry/stores.before"

for preset in default asan-ubsan tsan; do
    begin "workflow $preset"
    cmake --workflow --preset "$preset"
    finish "workflow $preset"
done

# Every benchmark program once, briefly: a program that fails or a benchmark that reports an
# error fails the run.
begin "benchmarks once"
bash scripts/bench-check.sh build/default
finish "benchmarks once"

begin "preference stores"
bash scripts/check-stores.sh verify "$registry/stores.before"
finish "preference stores"

# Fuzz targets: the seeds and regression inputs replayed once each, a check that a replay fails
# on an input that still crashes, then a fixed budget per target with a fixed seed.
begin fuzz
bash scripts/fuzz.sh --replay
planted=$(mktemp -d)
mkdir -p "$planted/fuzz_planted_crash"
printf 'PLANTED' >"$planted/fuzz_planted_crash/crash-planted"
if bash scripts/fuzz.sh --no-build --replay --regressions "$planted" fuzz_planted_crash; then
    echo "fuzz: the replay passed an input that crashes its target" >&2
    exit 1
fi
rm -rf "$planted"
bash scripts/fuzz.sh --no-build --runs 20000 --seed 1
finish fuzz
