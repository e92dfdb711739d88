#!/usr/bin/env bash
# Installs what is missing, then builds and tests the default, sanitizer and
# thread-sanitizer configurations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

phase_start=0
begin() { phase_start=$(date +%s); echo "=== $1"; }
finish() { echo "=== $1 took $(( $(date +%s) - phase_start )) s"; }

begin setup
bash scripts/setup.sh
finish setup

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
export CTEST_PARALLEL_LEVEL=$jobs
export CCACHE_BASEDIR=$root

# Preferences of test runs never touch the user's or the machine's own.
registry=$(mktemp -d)
trap 'rm -rf "$registry"' EXIT
export NOTARA_REGISTRY_USER=$registry/user.reg
export NOTARA_REGISTRY_MACHINE=$registry/machine.reg

for preset in default asan-ubsan tsan; do
    begin "workflow $preset"
    cmake --workflow --preset "$preset"
    finish "workflow $preset"
done
