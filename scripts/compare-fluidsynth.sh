#!/usr/bin/env bash
# Sets our render of General MIDI songs against FluidSynth's render of them, song by song: both
# render times, their ratio (ours / FluidSynth's, per second of audio), the mean active voices of
# both, the level difference (RMS and peak, ours less FluidSynth's, in dB) and how well the note
# onsets agree, then the median and the highest ratio over the songs.
#
#   scripts/compare-fluidsynth.sh [--bank BANK] [--rounds 3] [MIDI...]   (also: scripts/bench.sh fluidsynth)
#
# Songs: three that notara-gm-song writes (60 and 180 s, and a dense 120 s one: 16 channels, a
# pedalled piano, busier drums), then the MIDI files given. A last argument ending in .sf2 is
# taken as the bank. BANK: --bank, else NOTARA_SF2_BANK, else fluid-soundfont-gm (installed when
# missing), else TimGM6mb.
#
# Timing: every round renders each song with both engines in turn (interleaved, so that a busy
# machine weighs on both alike); a time is the best of the rounds, loading excluded on both
# sides. FluidSynth's is its render loop timed inside notara-fluid-time (libfluidsynth:
# fluid_synth_write_float in 64-frame periods until its player stops, dry: reverb and chorus
# off, one core, 44100 Hz). Ours is the "Rendered" wall time of notara-host render --gm
# --freewheel through the collection "GM" that notara-collection makes (untimed) in build/compare,
# reused while the bank stays the same. Voices: FluidSynth's active voice count after each
# period, ours after each block of the recording (the library's debug output), both averaged
# over the frames.
#
# Onsets: both renders as 10 ms frames of the energy of the first channel's first difference (it
# stresses attacks), in dB; an onset is a rise of at least 6 dB over the quietest of the three
# frames before it, above -60 dBFS. Ours is shifted by the lag that best
# lines the two onset strengths up (our render starts after a preroll); "onsets" gives the
# share of FluidSynth's onsets that ours has within 30 ms and of ours that FluidSynth's has,
# and the lag. The engines differ in interpolation, pan law, gain, filters, envelopes, default
# modulators and voice stealing, so the levels and onsets show agreement, not identity.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
# The collection tool (one line, so that a rename touches only it).
collection_tool=notara-collection

bank=${NOTARA_SF2_BANK:-}
rounds=3
given=()
# The arguments and the files they name are checked before anything is built.
while [ $# -gt 0 ]; do
    case "$1" in
    --bank | --rounds)
        [ $# -ge 2 ] || usage_error "$0" "$1 needs a value"
        if [ "$1" = --bank ]; then
            bank=$2
        else
            rounds=$2
            [[ $rounds =~ ^[1-9][0-9]{0,2}$ ]] || usage_error "$0" "--rounds takes a number from 1 to 999, not \"$rounds\""
        fi
        shift 2 ;;
    -*) usage_error "$0" "unknown option \"$1\"" ;;
    *.sf2 | *.SF2) bank=$1; shift ;;
    *) check_input_file "$0" song "$1"; given+=("$(realpath "$1")"); shift ;;
    esac
done
[ -z "$bank" ] || check_input_file "$0" bank "$bank"
cd "$root"
export CCACHE_BASEDIR=$root
cmake --preset default >/dev/null
cmake --build --preset default --target NotaraLib notara-host "$collection_tool" notara-gm-song >/dev/null
B=build/default/host
cmake --build --preset default --target notara-fluid-time >/dev/null 2>&1 && [ -x "$B/notara-fluid-time" ] || {
    echo "compare-fluidsynth: notara-fluid-time needs libfluidsynth-dev (apt-get install libfluidsynth-dev)" >&2
    exit 2
}

if [ -z "$bank" ]; then
    if ! dpkg -s fluid-soundfont-gm >/dev/null 2>&1; then
        apt-get install -y --no-install-recommends fluid-soundfont-gm >/dev/null 2>&1 ||
            echo "fluid-soundfont-gm not installed: TimGM6mb is used" >&2
    fi
    bank=$(dpkg -L fluid-soundfont-gm 2>/dev/null | grep -i 'FluidR3_GM\.sf2$' | head -n 1 || true)
    [ -n "$bank" ] || bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1 || true)
fi
[ -n "$bank" ] && [ -f "$bank" ] || { echo "compare-fluidsynth: no SoundFont bank" >&2; exit 2; }
bank=$(realpath "$bank")

work=$root/build/compare
mkdir -p "$work/store" "$work/renders"
export NOTARA_REGISTRY_USER=$work/store/user.reg
export NOTARA_REGISTRY_MACHINE=$work/store/machine.reg
export NOTARA_GUI=headless

songs=()
for seconds in 60 180; do
    "$B/notara-gm-song" --out "$work/gm$seconds.mid" --seconds "$seconds"
    songs+=("$work/gm$seconds.mid")
done
"$B/notara-gm-song" --out "$work/gm120dense.mid" --seconds 120 --dense
songs+=("$work/gm120dense.mid")
songs+=("${given[@]}")

stamp="$bank $(stat -c '%s %Y' "$bank")"
if [ "$(cat "$work/bank.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "making the collection GM from $bank"
    rm -rf "$work/instruments"
    "$B/$collection_tool" make "$bank" --folder "$work" --collection GM --register \
        --audio-device "MME Null Output" > "$work/collection.log"
    echo "$stamp" > "$work/bank.stamp"
fi

best() { printf '%s\n' "$@" | sort -g | head -n 1; }

declare -A fs_times ours_times fs_voices ours_voices
for round in $(seq "$rounds"); do
    for i in "${!songs[@]}"; do
        song=${songs[$i]}
        # "fluidsynth LENGTH SECONDS VOICES"; every command's exit status counts (a process
        # substitution's would not).
        line=$("$B/notara-fluid-time" "$bank" "$song" --out "$work/renders/fs$i.wav") ||
            { echo "compare-fluidsynth: FluidSynth's render of $song failed" >&2; exit 1; }
        read -r _ _ seconds voices <<<"$line"
        [ -n "$voices" ] || { echo "compare-fluidsynth: FluidSynth's render of $song printed no timing" >&2; exit 1; }
        fs_times[$i]="${fs_times[$i]:-} $seconds"
        fs_voices[$i]=$voices
        log=$(NOTARA_DEBUG_OUTPUT=1 "$B/notara-host" render --gm --freewheel --collection GM --midi "$song" \
                  --out "$work/renders/ours$i.wav" 2>&1) || {
            tail -n 5 <<<"$log" >&2
            echo "compare-fluidsynth: our render of $song failed" >&2
            exit 1
        }
        line=$(grep '^Rendered' <<<"$log" || true)
        [ -n "$line" ] || { echo "compare-fluidsynth: our render of $song printed no timing" >&2; exit 1; }
        ours_times[$i]="${ours_times[$i]:-} $(awk '{ print $5 }' <<<"$line")"
        ours_voices[$i]=$(grep -o 'Mean active voices [0-9.]*' <<<"$log" | awk '{ v = $4 } END { print v + 0 }')
    done
done

# Levels and onsets of our render against fluidsynth's: "rms_dB peak_dB onsets".
measure() {
    python3 - "$1" "$2" <<'EOF'
import math, sys, wave, array

def frames_db(path):
    """10 ms frames of the first channel's first difference (which stresses attacks) in dB, and
    the RMS and peak of all channels in dBFS."""
    with wave.open(path, "rb") as w:
        channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    if width != 2:
        raise SystemExit("16-bit WAV expected: " + path)
    samples = array.array("h", data)
    if sys.byteorder != "little":
        samples.byteswap()
    step = rate // 100 * channels
    attacks, total, peak = [], 0.0, 0
    for start in range(0, len(samples) - step + 1, step):
        block = samples[start:start + step]
        total += sum(v * v for v in block)
        peak = max(peak, max(block), -min(block))
        first = block[0::channels]
        d = sum((first[i] - first[i - 1]) ** 2 for i in range(1, len(first))) / (len(first) - 1)
        attacks.append(10.0 * math.log10(d / 32768.0 ** 2 + 1e-12))
    rms = 10.0 * math.log10(total / max(len(samples), 1) / 32768.0 ** 2 + 1e-12)
    return attacks, rms, 20.0 * math.log10(max(peak, 1) / 32768.0)

def onsets(db):
    found = []
    for i in range(3, len(db)):
        if db[i] > -60.0 and db[i] - min(db[i - 3:i]) >= 6.0 and (not found or i - found[-1] > 5):
            found.append(i)
    return found

def strength(db):
    return [max(0.0, db[i] - db[i - 1]) if i else 0.0 for i in range(len(db))]

ours, our_rms, our_peak = frames_db(sys.argv[1])
theirs, their_rms, their_peak = frames_db(sys.argv[2])
so, st = strength(ours), strength(theirs)
best_lag, best_score = 0, -1.0
for lag in range(0, 101):  # ours starts later: up to 1 s
    score = sum(so[i + lag] * st[i] for i in range(min(len(st), len(so) - lag)))
    if score > best_score:
        best_lag, best_score = lag, score
a = [i - best_lag for i in onsets(ours)]
b = onsets(theirs)
def share(x, y):
    if not x:
        return 0.0
    ys = set(y)
    return sum(1 for i in x if any(j in ys for j in range(i - 3, i + 4))) / len(x)
print("%+.1f %+.1f %d/%d %.0f%%/%.0f%% lag %d ms" % (our_rms - their_rms, our_peak - their_peak,
      len(a), len(b), 100.0 * share(b, a), 100.0 * share(a, b), best_lag * 10))
EOF
}

printf 'bank        %s\n' "$bank"
printf 'times are the best of %d rounds, loading excluded; FluidSynth dry, one core\n' "$rounds"
printf '%-24s %8s %9s %9s %6s %7s %7s %7s %8s  %s\n' song length ours fluidsyn ratio 'voices' 'fs vc' \
    'RMS dB' 'peak dB' 'onsets: ours/theirs, theirs found/ours found, lag'
ratios=()
for i in "${!songs[@]}"; do
    ours=$(best ${ours_times[$i]})
    fs=$(best ${fs_times[$i]})
    fs_length=$(soxi -D "$work/renders/fs$i.wav")
    our_length=$(soxi -D "$work/renders/ours$i.wav")
    ratio=$(awk "BEGIN { f = $fs / $fs_length; printf \"%.3f\", (f > 0 ? ($ours / $our_length) / f : 0) }")
    ratios+=("$ratio")
    measured=$(measure "$work/renders/ours$i.wav" "$work/renders/fs$i.wav") ||
        { echo "compare-fluidsynth: the renders of ${songs[$i]} cannot be measured" >&2; exit 1; }
    read -r rms peak rest <<<"$measured"
    printf '%-24s %7.1fs %8.2fs %8.2fs %6.2f %7.1f %7.1f %7s %8s  %s\n' "$(basename "${songs[$i]}")" "$our_length" \
        "$ours" "$fs" "$ratio" "${ours_voices[$i]}" "${fs_voices[$i]}" "$rms" "$peak" "$rest"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
highest=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)
printf 'median ratio %.2f, highest %.2f (ours / FluidSynth, per second of audio; below 1 is faster than FluidSynth)\n' \
    "$median" "$highest"
