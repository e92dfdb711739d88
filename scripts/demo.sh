#!/usr/bin/env bash
# Builds what the demo runs (the library, the host and the demo-content tool; scripts/test.sh and
# scripts/bench.sh build the tests and benchmarks), writes the demo content, renders the demo song
# through the library and prints where the WAV file is (the last line). Plays through ALSA where a
# sound card exists and through the null device otherwise; the WAV is recorded either way.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

step() { echo "==> $*"; }

step "Installing missing packages"
bash scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

step "Building the library and the host"
cmake --preset default
cmake --build --preset default --target NotaraLib notara-host notara-demo-content

demo=$root/build/demo
mkdir -p "$demo/store"
# The demo's preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$demo/store/user.reg
export NOTARA_REGISTRY_MACHINE=$demo/store/machine.reg
export NOTARA_GUI=headless

step "Writing the demo content"
build/default/host/notara-demo-content --folder build/demo --register

step "Playing build/demo/demo.mid (about 10 s)"
build/default/host/notara-host render --midi build/demo/demo.mid --collection Demo \
    --slot 0=1 --slot 1=2 --slot 2=3 --slot 3=4 --out build/demo/demo.wav
echo "$demo/demo.wav"
