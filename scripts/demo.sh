#!/usr/bin/env bash
# Builds everything, writes the demo content, renders the demo song through the library and
# prints where the WAV file is (the last line). Plays through ALSA where a sound card exists and
# through the null device otherwise; the WAV is recorded either way.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset default
cmake --build --preset default

demo=$root/build/demo
mkdir -p "$demo/store"
# The demo's preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$demo/store/user.reg
export NOTARA_REGISTRY_MACHINE=$demo/store/machine.reg

build/default/host/notara-demo-content --folder build/demo --register
build/default/host/notara-host render --midi build/demo/demo.mid --collection Demo \
    --slot 0=1 --slot 1=2 --slot 2=3 --slot 3=4 --out build/demo/demo.wav
echo "$demo/demo.wav"
