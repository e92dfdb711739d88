#!/usr/bin/env bash
# Content, song and recording under folders named with letters beyond ASCII, as the file system
# names them in UTF-8: the demo collection (its patches and samples) registered from
# "Bibliothèque/café", a song in "chansons/été.mid", the recording written to "écoute/sortie.wav".
# The content folder is stored in the preferences and read back by the host. On the render clock
# the recording holds exactly the samples of the same render from ASCII folders, and its note
# sounds (a level and a pitch measured by sox).
#   accented_paths_end_to_end.sh <notara-host> <notara-demo-content> <NotaraLib.so>
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# <content folder> <song> <recording> <store>: a store of its own, the content registered in it,
# the song rendered on the render clock.
render_under() {
    local content=$1 song=$2 out=$3 store=$4
    mkdir -p "$(dirname "$song")" "$(dirname "$out")"
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$demo" --folder "$content" --register --audio-device "MME Null Output" > /dev/null \
        || { fail "demo content in $content"; return 1; }
    "$python" - "$song" <<'PY' || { fail "song $song"; return 1; }
import sys
from smf_writer import write
# 960 ticks a second: A4 (69) from 0 to 1.0 s.
write(sys.argv[1], [(0, b"\x90\x45\x64"), (960, b"\x80\x45\x40")])
PY
    NOTARA_REGISTRY_USER=$store/user.reg NOTARA_REGISTRY_MACHINE=$store/machine.reg \
        "$host" render --freewheel --lib "$lib" --midi "$song" --collection Demo --slot 0=1 --preroll 0.2 \
        --tail 0.5 --out "$out" > "$store.log" 2>&1 \
        || { fail "render to $out exited with $? ($(tail -2 "$store.log" | tr '\n' ' '))"; return 1; }
    tail -n 1 "$store.log" | grep -qF "Wrote $out (" || fail "the render does not say it wrote $out"
}

plain_ok=0
accented_ok=0
render_under "$T/library/cafe" "$T/songs/ete.mid" "$T/listen/out.wav" "$T/plain-store" && plain_ok=1
render_under "$T/Bibliothèque/café" "$T/chansons/été.mid" "$T/écoute/sortie.wav" "$T/accent-store" && accented_ok=1

if [ $accented_ok = 1 ]; then
    # The folder is stored as the file system's bytes, UTF-8 (the hive's text escapes bytes beyond
    # ASCII as %XX).
    grep -aqF "Biblioth%C3%A8que%5Ccaf%C3%A9" "$T/accent-store/user.reg" \
        || fail "the store does not hold the content folder in UTF-8: $(grep -a ContentDir "$T/accent-store/user.reg")"
    wav=$T/écoute/sortie.wav
    [ -s "$wav" ] || fail "no recording under écoute/"
    peak=$(sox "$wav" -n stat 2>&1 | awk -F: '$1 ~ "Maximum amplitude" { gsub(/ /, "", $2); print $2 }')
    check "the accented road's recording sounds (peak at least 0.05)" "x >= 0.05" "$peak"
    # The note's pitch: sox's estimate over the note's steady part is near A4 (440 Hz).
    freq=$(sox "$wav" -n trim 0.4 0.5 remix 1 stat -freq 2>&1 | awk -F: '$1 ~ "Rough   frequency" { gsub(/ /, "", $2); print $2 }')
    check "the accented road's note lies near 440 Hz" "x >= 420 && x <= 460" "$freq"
    if [ $plain_ok = 1 ]; then
        cmp -s "$T/listen/out.wav" "$wav" || fail "the render from accented folders differs from the one from ASCII folders"
    fi
fi

if [ "$failures" != 0 ]; then
    echo "--- accented road"
    cat "$T/accent-store.log"
    exit 1
fi
echo "accented paths: ok"
