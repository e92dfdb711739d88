#!/usr/bin/env bash
# Plays a General MIDI song with a SoundFont bank: checks the song (read to its end) and the bank,
# installs the packages it needs that are missing (scripts/setup.sh demo; gm, with the default
# bank, when no bank is given; a user who may not install them is told which and what an
# administrator runs), configures build/default where it is not configured for this checkout (one
# run of this script or demo.sh builds there at a time, the other waits), builds the library, its
# streaming extension, the host and the content tools,
# makes the bank into the collection "GM" under build/gm (kept while the bank is the one it was
# made from; made afresh otherwise, an earlier collection there replaced whole, and back when the
# make fails or is stopped), renders the song through it and prints the path of the WAV file as
# its last line. Its preferences stay in build/gm/store. One run at a time uses build/gm: a second
# one says so and stops.
#
#   scripts/gm.sh [--freewheel] [--gain DB] SONG.mid [BANK.sf2]
#
#   BANK         the SoundFont bank (default: TimGM6mb, from the timgm6mb-soundfont package)
#   --freewheel  render as fast as the library can, on its null output; without it the song
#                plays in real time on the library's preferred device (a sound card where there
#                is one, else the null output)
#   --gain DB    decibels (-60 to 24) added to the collection's level (notara-host render --gain)
#   -h, --help   this text
#
# One line per step; the steps' own output goes to build/gm/gm.log, which a failure names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"

freewheel=()
gain=()
files=()
only_files=0
while (($# > 0)); do
    arg=$1
    shift
    if ((only_files)); then
        files+=("$arg")
        continue
    fi
    case $arg in
    --freewheel) freewheel=(--freewheel) ;;
    --gain)
        (($# > 0)) || usage_error "$0" "--gain needs a value"
        # The host's own range and number form: a decimal number, no sign but a minus.
        if ! [[ $1 =~ ^-?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]] ||
            ! awk -v db="$1" 'BEGIN { exit !(db + 0 >= -60 && db + 0 <= 24) }'; then
            usage_error "$0" "--gain wants decibels from -60 to 24, not \"$1\""
        fi
        gain=(--gain "$1")
        shift
        ;;
    --) only_files=1 ;;
    -*) usage_error "$0" "unknown option \"$arg\"" ;;
    *) files+=("$arg") ;;
    esac
done
((${#files[@]} >= 1)) || usage_error "$0" "no song given"
((${#files[@]} <= 2)) || usage_error "$0" "one song and at most one bank, not ${#files[@]} files"
check_input_file "$0" song "${files[0]}"
midi=$(realpath "${files[0]}")
# The song's chunks are read before anything is installed, built or made: a file cut short or not
# a MIDI file is refused at once (its events are read by the host when it plays). One pass of od
# gives the bytes and awk reads the chunk headers among them, skipping the chunks' contents, so
# that a song of many chunks is read as fast as one of few.
song_problem() {
    local size
    if ! size=$(stat -L -c %s -- "$midi"); then
        echo "cannot be read"
        return
    fi
    { od -An -v -tu1 -w1024 -- "$midi" 2>/dev/null || true; } | awk -v size="$size" '
    # big-endian, n bytes of the window from an index
    function number(i, n,   value, k) {
        value = 0
        for (k = i; k < i + n; k++)
            value = value * 256 + b[k]
        return value
    }
    function answer(text) { if (text != "") print text; over = 1; exit }
    # The window (want bytes from at) is read whole: the header, then one chunk header at a time.
    function window_read(   length_) {
        if (stage == "header") {
            if (size < 14 || b[0] != 77 || b[1] != 84 || b[2] != 104 || b[3] != 100)
                answer("not a Standard MIDI File (no MIDI header)")
            length_ = number(4, 4)
            if (length_ < 6 || 8 + length_ > size)
                answer("a damaged MIDI header")
            if (number(8, 2) > 1)
                answer("format " number(8, 2) ": only formats 0 and 1 are played")
            if (number(12, 2) == 0)
                answer("a division of 0 ticks per quarter note")
            tracks = number(10, 2)
            at = 8 + length_
            stage = "chunks"
        } else {
            length_ = number(4, 4)
            if (at + 8 + length_ > size)
                answer("the file ends inside track " (found + 1) " (it is cut short)")
            if (b[0] == 77 && b[1] == 84 && b[2] == 114 && b[3] == 107)
                found++
            at += 8 + length_
        }
        if (found >= tracks)
            answer("")
        if (at + 8 > size)
            answer("the file ends after " found " of its " tracks " tracks (it is cut short)")
        want = 8
        got = 0
    }
    BEGIN {
        stage = "header"; at = 0; got = 0; found = 0; tracks = 0
        want = size < 14 ? size : 14
        if (want == 0)
            window_read()
    }
    {
        # Bytes before the window are skipped a line at a time.
        if (pos + NF <= at + got) {
            pos += NF
            next
        }
        for (i = at + got - pos + 1; i <= NF; i++) {
            b[got++] = $i + 0
            if (got == want) {
                window_read()
                if (at - pos + 1 > NF)
                    break
                i = at - pos
            }
        }
        pos += NF
    }
    END {
        if (!over)
            print "cannot be read"
    }'
}
problem=$(song_problem)
[ -z "$problem" ] || { echo "gm.sh: song $midi: $problem" >&2; exit 2; }
# The bank must begin as a SoundFont bank does (a RIFF chunk of form "sfbk"); the collection tool
# reads the rest.
bank_problem() {
    local head
    head=$(od -An -v -tx1 -N 12 -- "$bank" 2>/dev/null | tr -d ' \n') || true
    [[ $head =~ ^52494646.{8}7366626b$ ]] || echo "not a SoundFont bank (it does not begin as one: RIFF, sfbk)"
}
bank=""
if ((${#files[@]} == 2)); then
    check_input_file "$0" bank "${files[1]}"
    bank=$(realpath "${files[1]}")
    problem=$(bank_problem)
    [ -z "$problem" ] || { echo "gm.sh: bank $bank: $problem" >&2; exit 2; }
fi

cd "$root"
gm=$root/build/gm
hold_folder "$gm" "$root/build/default"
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

# The default bank, installed now, is checked as a given one is.
problem=$(bank_problem)
[ -z "$problem" ] || { echo "gm.sh: bank $bank: $problem" >&2; exit 2; }

build_targets "Building the library, its streaming extension, the host and the content tools" \
    NotaraLib VT_QBS notara-host notara-collection notara-demo-content

mkdir -p "$gm/store"
# The preferences stay in the build folder: the user's own are never touched.
export NOTARA_REGISTRY_USER=$gm/store/user.reg
export NOTARA_REGISTRY_MACHINE=$gm/store/machine.reg
export NOTARA_GUI=headless

# The device is stored on every run: the null output for --freewheel, else none, so that the
# library opens its preferred device (a freewheel run before leaves no null output behind).
device=(--audio-device "")
((${#freewheel[@]} == 0)) || device=(--audio-device "MME Null Output")

# The collection is kept while it was made from this bank (the same file, size and times), by this
# collection tool, for this folder; its record, .made-from, is written into it once it is whole.
# Otherwise it is made afresh: the earlier one is set aside as GM.earlier and removed once the new
# one is whole. Every other way out (a failed make, Ctrl-C, a signal, an error) puts it back. A
# run stopped where no trap runs (SIGKILL, a power cut) may leave GM.earlier: the next run keeps
# GM where it is whole, and puts GM.earlier back in place of a GM that is not.
collection=$gm/instruments/GM
made_from=$(
    printf 'folder %s\n' "$gm"
    stat -L -c 'bank %n|%d:%i|%s|%y|%z' -- "$bank"
    stat -L -c 'tool %n|%d:%i|%s|%y' -- build/default/host/notara-collection
)
whole() { [ -f "$collection/.made-from" ]; }
settle_collection() {
    if [ -e "$collection.earlier" ]; then
        if whole; then
            rm -rf "$collection.discarded"
            mv "$collection.earlier" "$collection.discarded"
        else
            rm -rf "$collection"
            mv "$collection.earlier" "$collection"
        fi
    fi
    rm -rf "$collection.discarded"
}
# What a stopped or failed make wrote goes; the earlier collection, where there was one, comes back.
undo_make() {
    whole || rm -rf "$collection"
    settle_collection
}
settle_collection
rm -rf "$gm"/device.*
if whole && [ "$(cat "$collection/.made-from")" = "$made_from" ] && [ -s "$gm/store/user.reg" ]; then
    step "Keeping the collection GM, made from $bank"
    # Only the device is stored, by the demo-content tool (its content goes to a scratch folder).
    scratch=$(mktemp -d "$gm/device.XXXXXX")
    quietly build/default/host/notara-demo-content --folder "$scratch" "${device[@]}"
    rm -rf "$scratch"
else
    step "Making the collection GM from $bank"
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
    # The new collection is whole once its record is in place. From then on no way out takes it
    # back: the earlier one goes (renamed first, so that a run stopped while it is removed never
    # mistakes what is left of it for a whole collection).
    printf '%s\n' "$made_from" >"$collection/.made-from.new"
    mv "$collection/.made-from.new" "$collection/.made-from"
    trap - EXIT INT TERM HUP
    settle_collection
    cat "$gm/collection.log" >>"$steps_log"
fi

out=$gm/$(basename "${midi%.*}").wav
step "Playing $midi"
# The host's warnings and its progress (on a terminal) go to stderr; its report to the log.
build/default/host/notara-host render --gm "${gain[@]}" "${freewheel[@]}" --collection GM --midi "$midi" \
    --out "$out" >>"$steps_log"
echo "$out"
