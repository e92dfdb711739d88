#!/usr/bin/env bash
# Sets our render of General MIDI songs against fluidsynth's fast render of them, song by song:
# both render times, their ratio (ours / fluidsynth's, per second of audio), the level
# difference (RMS and peak, ours less fluidsynth's, in dB) and how well the note onsets agree,
# then the median ratio over the songs.
#
#   scripts/compare-fluidsynth.sh [--bank BANK] [--rounds 3] [MIDI...]   (also: scripts/bench.sh fluidsynth)
#
# Songs: two that notara-gm-song writes (60 and 180 s), then the MIDI files given. A last
# argument ending in .sf2 is taken as the bank. BANK: --bank, else NOTARA_SF2_BANK, else
# fluid-soundfont-gm (installed when missing), else TimGM6mb.
#
# Timing: every round renders each song with both engines in turn (interleaved, so that a busy
# machine weighs on both alike) and fluidsynth also renders a song of only an end of track; a
# time is the best of the rounds. fluidsynth renders dry (reverb and chorus off) on one core at
# 44100 Hz, and its time less its best empty-song time (mostly the bank's loading) is its render
# time. Ours is the "Rendered" wall time of notara-host render --gm --freewheel (loading
# excluded) through the collection "GM" that notara-collection makes (untimed) in build/compare, reused while the bank
# stays the same.
#
# Onsets: both renders as 10 ms frames of the energy of the first channel's first difference (it
# stresses attacks), in dB; an onset is a rise of at least 6 dB over the quietest of the three
# frames before it, above -60 dBFS. Ours is shifted by the lag that best
# lines the two onset strengths up (our render starts after a preroll); "onsets" gives the
# share of fluidsynth's onsets that ours has within 30 ms and of ours that fluidsynth's has,
# and the lag. The engines differ in interpolation, pan law, gain, filters, envelopes, default
# modulators and voice stealing, so the levels and onsets show agreement, not identity.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The collection tool (one line, so that a rename touches only it).
collection_tool=notara-collection

bank=${NOTARA_SF2_BANK:-}
rounds=3
given=()
while [ $# -gt 0 ]; do
    case "$1" in
    --bank) bank=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *.sf2 | *.SF2) bank=$1; shift ;;
    *) given+=("$(realpath "$1")"); shift ;;
    esac
done
cd "$root"
export CCACHE_BASEDIR=$root
cmake --preset default >/dev/null
cmake --build --preset default --target NotaraLib notara-host "$collection_tool" notara-gm-song >/dev/null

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
command -v fluidsynth >/dev/null || { echo "compare-fluidsynth: fluidsynth is not installed" >&2; exit 2; }

work=$root/build/compare
mkdir -p "$work/store" "$work/renders"
export NOTARA_REGISTRY_USER=$work/store/user.reg
export NOTARA_REGISTRY_MACHINE=$work/store/machine.reg
export NOTARA_GUI=headless
B=build/default/host

songs=()
for seconds in 60 180; do
    "$B/notara-gm-song" --out "$work/gm$seconds.mid" --seconds "$seconds"
    songs+=("$work/gm$seconds.mid")
done
songs+=("${given[@]}")
# A song of only an end of track: fluidsynth's time for loading the bank and starting.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\4\0\377\57\0' > "$work/empty.mid"

stamp="$bank $(stat -c '%s %Y' "$bank")"
if [ "$(cat "$work/bank.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "making the collection GM from $bank"
    rm -rf "$work/instruments"
    "$B/$collection_tool" make "$bank" --folder "$work" --collection GM --register \
        --audio-device "MME Null Output" > "$work/collection.log"
    echo "$stamp" > "$work/bank.stamp"
fi

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
fluid() { fluidsynth -ni -R 0 -C 0 -o synth.cpu-cores=1 -r 44100 -F "$1" "$bank" "$2" >/dev/null 2>&1; }

declare -A fs_times ours_times
fs_empty=()
for round in $(seq "$rounds"); do
    for i in "${!songs[@]}"; do
        song=${songs[$i]}
        t=$(now)
        fluid "$work/renders/fs$i.wav" "$song"
        fs_times[$i]="${fs_times[$i]:-} $(calc "$(now) - $t")"
        t=$(now)
        fluid "$work/renders/fs_empty.wav" "$work/empty.mid"
        fs_empty+=("$(calc "$(now) - $t")")
        line=$("$B/notara-host" render --gm --freewheel --collection GM --midi "$song" \
                   --out "$work/renders/ours$i.wav" 2>/dev/null | grep '^Rendered' || true)
        [ -n "$line" ] || { echo "compare-fluidsynth: our render of $song failed" >&2; exit 1; }
        ours_times[$i]="${ours_times[$i]:-} $(echo "$line" | awk '{ print $5 }')"
    done
done
load=$(best "${fs_empty[@]}")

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
printf 'fluidsynth  load %.3f s (best empty song), dry, one core; times are the best of %d rounds\n' "$load" "$rounds"
printf '%-24s %8s %9s %9s %7s %8s %8s  %s\n' song length ours fluidsyn ratio 'RMS dB' 'peak dB' \
    'onsets: ours/theirs, theirs found/ours found, lag'
ratios=()
for i in "${!songs[@]}"; do
    ours=$(best ${ours_times[$i]})
    fs=$(calc "$(best ${fs_times[$i]}) - $load")
    fs_length=$(soxi -D "$work/renders/fs$i.wav")
    our_length=$(soxi -D "$work/renders/ours$i.wav")
    ratio=$(awk "BEGIN { f = $fs / $fs_length; printf \"%.3f\", (f > 0 ? ($ours / $our_length) / f : 0) }")
    ratios+=("$ratio")
    read -r rms peak rest <<<"$(measure "$work/renders/ours$i.wav" "$work/renders/fs$i.wav")"
    printf '%-24s %7.1fs %8.2fs %8.2fs %7.2f %8s %8s  %s\n' "$(basename "${songs[$i]}")" "$our_length" "$ours" "$fs" \
        "$ratio" "$rms" "$peak" "$rest"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median ratio %.2f (ours / fluidsynth, per second of audio; below 1 is faster than fluidsynth)\n' "$median"
