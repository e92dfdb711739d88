#!/usr/bin/env bash
# Plays a General MIDI file with a SoundFont bank: builds what it needs, turns the bank into the
# collection "GM" under build/gm (with its own preferences under build/gm/store), renders the song
# through it and prints where the WAV file is (the last line). With --freewheel the song renders
# as fast as the library can, on its null output.
#
#   scripts/gm.sh [--freewheel] MIDI [BANK]      (BANK: default the TimGM6mb package's bank)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

freewheel=()
if [ "${1:-}" = "--freewheel" ]; then
    freewheel=(--freewheel)
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/gm.sh [--freewheel] MIDI [BANK]" >&2
    exit 2
fi
midi=$(realpath "$1")
bank=${2:-}

step() { echo "==> $*"; }

cd "$root"
step "Installing missing packages"
bash scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if [ -z "$bank" ]; then
    bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1 || true)
    [ -n "$bank" ] || { echo "gm.sh: no bank given and TimGM6mb is not installed" >&2; exit 2; }
fi
bank=$(realpath "$bank")

step "Building the library, the host and the collection tool"
cmake --preset default
cmake --build --preset default --target NotaraLib notara-host notara-collection

gm=$root/build/gm
mkdir -p "$gm/store"
# The preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$gm/store/user.reg
export NOTARA_REGISTRY_MACHINE=$gm/store/machine.reg
export NOTARA_GUI=headless

step "Making the collection GM from $bank"
device=()
[ ${#freewheel[@]} -gt 0 ] && device=(--audio-device "MME Null Output")
build/default/host/notara-collection make "$bank" --folder "$gm" --collection GM --replace --register \
    "${device[@]}" > "$gm/collection.log" || { tail -n 20 "$gm/collection.log"; exit 1; }
tail -n 1 "$gm/collection.log"

out=$gm/$(basename "${midi%.*}").wav
step "Playing $midi"
build/default/host/notara-host render --gm "${freewheel[@]}" --collection GM --midi "$midi" --out "$out"
echo "$out"
