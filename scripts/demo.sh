#!/usr/bin/env bash
# Renders the demo song with sampled instruments to a WAV file: installs the packages it needs
# (scripts/setup.sh demo), builds the library, the host and the demo-content tool, writes the demo
# content to build/demo, plays build/demo/demo.mid through the library and prints the path of the
# WAV file as its last line. Plays through ALSA where a sound card exists and through the null
# device otherwise; the WAV is recorded either way. One run at a time uses build/demo: a second
# one says so and stops.
#
#   scripts/demo.sh [-h|--help]
#
# One line per step; the steps' own output (apt-get, CMake, the compiler) goes to
# build/demo/demo.log, which a failure names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
(($# == 0)) || usage_error "$0" "takes no arguments"

cd "$root"
demo=$root/build/demo
hold_folder "$demo" "$root/build/default"
begin_steps "$demo/demo.log"
use_shared_cache "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

install_missing demo "the demo's packages"

build_targets "Building the library, its streaming extension, the host and the demo-content tool" \
    NotaraLib VT_QBS notara-host notara-demo-content

mkdir -p "$demo/store"
# The demo's preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$demo/store/user.reg
export NOTARA_REGISTRY_MACHINE=$demo/store/machine.reg
export NOTARA_GUI=headless

step "Writing the demo content to build/demo"
quietly build/default/host/notara-demo-content --folder build/demo --register

step "Playing build/demo/demo.mid (about 10 s)"
# The host's warnings and its progress (on a terminal) go to stderr; its report to the log.
build/default/host/notara-host render --midi build/demo/demo.mid --collection Demo \
    --slot 0=1 --slot 1=2 --slot 2=3 --slot 3=4 --out build/demo/demo.wav >>"$steps_log"
echo "$demo/demo.wav"
