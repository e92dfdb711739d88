#!/usr/bin/env bash
# Plays a General MIDI song with a SoundFont bank: checks the song and the bank, installs the
# packages it needs (scripts/setup.sh gm), builds the library, the host and the collection tool,
# makes the bank into the collection "GM" under build/gm afresh (an earlier collection there is
# replaced whole), renders the song through it and prints the path of the WAV file as its last
# line. Its preferences stay in build/gm/store.
#
#   scripts/gm.sh [--freewheel] SONG.mid [BANK.sf2]
#
#   BANK         the SoundFont bank (default: TimGM6mb, from the timgm6mb-soundfont package)
#   --freewheel  render as fast as the library can, on its null output; without it the song
#                plays in real time on the library's preferred device (a sound card where there
#                is one, else the null output)
#   -h, --help   this text
#
# One line per step; the steps' own output goes to build/gm/gm.log, which a failure names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"

freewheel=()
files=()
only_files=0
for arg in "$@"; do
    if ((only_files)); then
        files+=("$arg")
        continue
    fi
    case $arg in
    --freewheel) freewheel=(--freewheel) ;;
    --) only_files=1 ;;
    -*) usage_error "$0" "unknown option \"$arg\"" ;;
    *) files+=("$arg") ;;
    esac
done
((${#files[@]} >= 1)) || usage_error "$0" "no song given"
((${#files[@]} <= 2)) || usage_error "$0" "one song and at most one bank, not ${#files[@]} files"
check_input_file "$0" song "${files[0]}"
midi=$(realpath "${files[0]}")
bank=""
if ((${#files[@]} == 2)); then
    check_input_file "$0" bank "${files[1]}"
    bank=$(realpath "${files[1]}")
fi

cd "$root"
gm=$root/build/gm
begin_steps "$gm/gm.log"
use_shared_cache "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

missing=$(bash scripts/setup.sh gm --missing)
if [ -n "$missing" ]; then
    step "Installing gm.sh's packages: $missing"
    quietly bash scripts/setup.sh gm --log "$steps_log"
fi
if [ -z "$bank" ]; then
    bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1 || true)
    [ -n "$bank" ] || { echo "gm.sh: no bank given and TimGM6mb is not installed" >&2; exit 2; }
fi

step "Configuring the build in build/default"
quietly cmake --preset default
step "Building the library, the host and the collection tool"
quietly cmake --build --preset default --target NotaraLib notara-host notara-collection

mkdir -p "$gm/store"
# The preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$gm/store/user.reg
export NOTARA_REGISTRY_MACHINE=$gm/store/machine.reg
export NOTARA_GUI=headless

# The device is stored on every run: the null output for --freewheel, else none, so that the
# library opens its preferred device (a freewheel run before leaves no null output behind).
device=(--audio-device "")
((${#freewheel[@]} == 0)) || device=(--audio-device "MME Null Output")

# The collection is made afresh: the earlier one is set aside and removed once the new one is
# whole (a failed make puts it back), so no instrument of another bank stays in it.
step "Making the collection GM from $bank"
collection=$gm/instruments/GM
rm -rf "$collection.earlier"
[ ! -e "$collection" ] || mv "$collection" "$collection.earlier"
if ! build/default/host/notara-collection make "$bank" --folder "$gm" --collection GM --register \
    "${device[@]}" >"$gm/collection.log" 2>&1; then
    rm -rf "$collection"
    [ ! -e "$collection.earlier" ] || mv "$collection.earlier" "$collection"
    tail -n 20 "$gm/collection.log" >&2
    echo "gm.sh: the collection could not be made; the tool's whole output is in $gm/collection.log" >&2
    exit 1
fi
rm -rf "$collection.earlier"
cat "$gm/collection.log" >>"$steps_log"

out=$gm/$(basename "${midi%.*}").wav
step "Playing $midi"
# The host's warnings and its progress (on a terminal) go to stderr; its report to the log.
build/default/host/notara-host render --gm "${freewheel[@]}" --collection GM --midi "$midi" --out "$out" \
    >>"$steps_log"
echo "$out"
