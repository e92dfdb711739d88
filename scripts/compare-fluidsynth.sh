#!/usr/bin/env bash
# Sets our render time of one General MIDI song against fluidsynth's fast render of it: both
# render times, their ratio (ours / fluidsynth's, per second of audio), both lengths and RMS
# levels. Timings are the measure; the levels only show that both made sound (the engines differ
# in interpolation, pan law, gain, filters, envelopes, default modulators and voice stealing).
#
#   scripts/compare-fluidsynth.sh [MIDI] [BANK]      (also: scripts/bench.sh fluidsynth)
#
# BANK: NOTARA_SF2_BANK, else fluid-soundfont-gm (installed when missing), else TimGM6mb.
# MIDI: a 60 s song of notara-gm-song. fluidsynth renders with reverb and chorus off at 44100 Hz;
# its time is the best of three renders less the best of three of a song of only an end of track
# (mostly the bank's loading). Ours is the "Rendered" wall time of notara-host render --gm
# --freewheel (loading excluded), best of three, through the collection "GM" that
# notara-collection makes (untimed) in build/compare, reused while the bank stays the same.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
midi=${1:+$(realpath "$1")}
bank=${2:-${NOTARA_SF2_BANK:-}}
cd "$root"
export CCACHE_BASEDIR=$root
cmake --preset default >/dev/null
cmake --build --preset default --target NotaraLib notara-host notara-collection notara-gm-song >/dev/null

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
mkdir -p "$work/store"
export NOTARA_REGISTRY_USER=$work/store/user.reg
export NOTARA_REGISTRY_MACHINE=$work/store/machine.reg
export NOTARA_GUI=headless
B=build/default/host

if [ -z "$midi" ]; then
    midi=$work/gm60.mid
    "$B/notara-gm-song" --out "$midi" --seconds 60
fi
# A song of only an end of track: fluidsynth's time for loading the bank and starting.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\4\0\377\57\0' > "$work/empty.mid"

stamp="$bank $(stat -c '%s %Y' "$bank")"
if [ "$(cat "$work/bank.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "making the collection GM from $bank"
    rm -rf "$work/instruments"
    "$B/notara-collection" make "$bank" --folder "$work" --collection GM --register \
        --audio-device "MME Null Output" > "$work/collection.log"
    echo "$stamp" > "$work/bank.stamp"
fi

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

fs_song=()
fs_empty=()
for round in 1 2 3; do
    t=$(now)
    fluidsynth -ni -R 0 -C 0 -r 44100 -F "$work/fs.wav" "$bank" "$midi" >/dev/null 2>&1
    fs_song+=("$(calc "$(now) - $t")")
    t=$(now)
    fluidsynth -ni -R 0 -C 0 -r 44100 -F "$work/fs_empty.wav" "$bank" "$work/empty.mid" >/dev/null 2>&1
    fs_empty+=("$(calc "$(now) - $t")")
done
fs_time=$(calc "$(best "${fs_song[@]}") - $(best "${fs_empty[@]}")")

ours=()
for round in 1 2 3; do
    line=$("$B/notara-host" render --gm --freewheel --collection GM --midi "$midi" --out "$work/ours.wav" 2>/dev/null |
           grep '^Rendered')
    ours+=("$(echo "$line" | awk '{ print $5 }')")
done
our_time=$(best "${ours[@]}")

fs_length=$(soxi -D "$work/fs.wav")
our_length=$(soxi -D "$work/ours.wav")
rms() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
ratio=$(calc "($our_time / $our_length) / ($fs_time / $fs_length)")

printf 'bank        %s\nsong        %s\n' "$bank" "$midi"
printf 'fluidsynth  render %.3f s (load %.3f s), length %.2f s, RMS %s dB\n' "$fs_time" "$(best "${fs_empty[@]}")" \
    "$fs_length" "$(rms "$work/fs.wav")"
printf 'notara      render %.3f s, length %.2f s, RMS %s dB\n' "$our_time" "$our_length" "$(rms "$work/ours.wav")"
printf 'ratio       %.2f (ours / fluidsynth, per second of audio)\n' "$ratio"
