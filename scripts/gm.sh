#!/usr/bin/env bash
# Plays a General MIDI song with a SoundFont bank: checks the song and the bank, installs the
# packages it needs that are missing (scripts/setup.sh demo; gm, with the default bank, when no
# bank is given; a user who may not install them is told which and what an administrator runs),
# builds the library, its streaming extension, the host and the collection tool, makes the bank
# into the collection "GM" under build/gm afresh (an earlier collection there is replaced whole,
# and comes back when the make fails or is stopped), renders the song through it and prints the
# path of the WAV file as its last line. Its preferences stay in build/gm/store.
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

# The default bank's package is wanted only when no bank is given.
if [ -n "$bank" ]; then
    install_missing demo "gm.sh's packages"
else
    install_missing gm "gm.sh's packages"
fi
if [ -z "$bank" ]; then
    bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1 || true)
    [ -n "$bank" ] || { echo "gm.sh: no bank given and TimGM6mb is not installed" >&2; exit 2; }
fi

step "Configuring the build in build/default"
quietly cmake --preset default
step "Building the library, its streaming extension, the host and the collection tool"
quietly cmake --build --preset default --target NotaraLib VT_QBS notara-host notara-collection

mkdir -p "$gm/store"
# The preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$gm/store/user.reg
export NOTARA_REGISTRY_MACHINE=$gm/store/machine.reg
export NOTARA_GUI=headless

# The device is stored on every run: the null output for --freewheel, else none, so that the
# library opens its preferred device (a freewheel run before leaves no null output behind).
device=(--audio-device "")
((${#freewheel[@]} == 0)) || device=(--audio-device "MME Null Output")

# The collection is made afresh: the earlier one is set aside as GM.earlier and removed once the
# new one is whole. Every other way out (a failed make, Ctrl-C, a signal, an error) puts it back.
# A run stopped where no trap runs (SIGKILL, a power cut) may leave GM.earlier, the last whole
# collection: the next run puts it back first, in place of what GM holds then.
step "Making the collection GM from $bank"
collection=$gm/instruments/GM
put_back_earlier() {
    if [ -e "$collection.earlier" ]; then
        rm -rf "$collection"
        mv "$collection.earlier" "$collection"
    fi
}
# What the make wrote goes; the earlier collection, where there was one, comes back.
undo_make() {
    rm -rf "$collection"
    put_back_earlier
}
rm -rf "$collection.discarded"
put_back_earlier
if [ -e "$collection" ]; then
    mv "$collection" "$collection.earlier"
fi
trap undo_make EXIT
for signal in INT TERM HUP; do
    # The make undone, then the signal's own end (exit 128 + its number).
    # shellcheck disable=SC2064
    trap "undo_make; trap - $signal EXIT; kill -s $signal \$\$" "$signal"
done
if ! build/default/host/notara-collection make "$bank" --folder "$gm" --collection GM --register \
    "${device[@]}" >"$gm/collection.log" 2>&1; then
    undo_make
    trap - EXIT INT TERM HUP
    tail -n 20 "$gm/collection.log" >&2
    echo "gm.sh: the collection could not be made; the tool's whole output is in $gm/collection.log" >&2
    exit 1
fi
# The new collection is whole: the earlier one goes, renamed first so that a run stopped while it
# is removed never mistakes what is left of it for the last whole collection.
if [ -e "$collection.earlier" ]; then
    mv "$collection.earlier" "$collection.discarded"
    rm -rf "$collection.discarded"
fi
trap - EXIT INT TERM HUP
cat "$gm/collection.log" >>"$steps_log"

out=$gm/$(basename "${midi%.*}").wav
step "Playing $midi"
# The host's warnings and its progress (on a terminal) go to stderr; its report to the log.
build/default/host/notara-host render --gm "${freewheel[@]}" --collection GM --midi "$midi" --out "$out" \
    >>"$steps_log"
echo "$out"
