#!/usr/bin/env bash
# scripts/gm.sh makes its collection afresh: after a bank of three presets, a bank of one leaves
# exactly that one instrument; a bank that cannot be made keeps the earlier collection whole; a
# device stored by an earlier run (here one that is not present) does not stay for a real-time
# run. Small banks written here stand in for General MIDI ones. The script runs from a copy of
# scripts/ whose setup and cmake do nothing, over the build folder given.
# Arguments: the repository's scripts/ folder, the default build folder (with NotaraLib.so,
# host/notara-host and host/notara-collection built).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
scripts=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)

root=$T/root
mkdir -p "$root/scripts" "$root/build" "$T/bin"
cp "$scripts"/*.sh "$scripts"/packages-*.txt "$root/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' > "$root/scripts/setup.sh"
printf '#!/usr/bin/env bash\nexit 0\n' > "$T/bin/cmake"
chmod +x "$T/bin/cmake"
ln -s "$build" "$root/build/default"
export PATH=$T/bin:$PATH

"$python" - "$T" <<'PY' || { echo "FAIL: fixture writing"; exit 1; }
import struct, sys
from smf_writer import note
folder = sys.argv[1]

def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

def name(text):
    return text.encode().ljust(20, b"\0")

# One looped sample in one instrument (one zone of two generators), played by a preset per
# program of bank 0.
def bank(programs):
    frames = 2000
    smpl = b"".join(struct.pack("<h", int(12000 * ((k * 441 // 100) % 100 - 50) / 50)) for k in range(frames))
    smpl += b"\0" * 92
    shdr = name("saw") + struct.pack("<IIIIIBbHH", 0, frames, 100, frames - 100, 44100, 60, 0, 0, 1)
    shdr += name("EOS") + b"\0" * 26
    phdr = b"".join(name("p%d" % p) + struct.pack("<HHHIII", p, 0, i, 0, 0, 0) for i, p in enumerate(programs))
    phdr += name("EOP") + struct.pack("<HHHIII", 0, 0, len(programs), 0, 0, 0)
    pbag = b"".join(struct.pack("<HH", i, 0) for i in range(len(programs) + 1))
    pgen = struct.pack("<Hh", 41, 0) * len(programs) + struct.pack("<Hh", 0, 0)
    pdta = (chunk(b"phdr", phdr) + chunk(b"pbag", pbag) + chunk(b"pmod", b"\0" * 10) + chunk(b"pgen", pgen) +
            chunk(b"inst", name("i") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 1)) +
            chunk(b"ibag", struct.pack("<HHHH", 0, 0, 2, 0)) + chunk(b"imod", b"\0" * 10) +
            chunk(b"igen", struct.pack("<HhHhHh", 54, 1, 53, 0, 0, 0)) + chunk(b"shdr", shdr))
    info = chunk(b"LIST", b"INFO" + chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"test\0\0"))
    body = b"sfbk" + info + chunk(b"LIST", b"sdta" + chunk(b"smpl", smpl)) + chunk(b"LIST", b"pdta" + pdta)
    return chunk(b"RIFF", body)

open(folder + "/three.sf2", "wb").write(bank([0, 1, 2]))
open(folder + "/one.sf2", "wb").write(bank([0]))
open(folder + "/broken.sf2", "wb").write(b"RIFF\x04\x00\x00\x00sfbk")
note(folder + "/song.mid", 60, 480)
PY

collection=$root/build/gm/instruments/GM
patches() { (cd "$collection" 2>/dev/null && ls -- *.vpi 2>/dev/null | sort -n | tr '\n' ' '); }
gm() { (cd "$T" && bash "$root/scripts/gm.sh" "$@" > "$T/out" 2> "$T/err" < /dev/null); }

gm --freewheel "$T/song.mid" "$T/three.sf2"
status=$?
[ $status -eq 0 ] && [ "$(patches)" = "1.vpi 2.vpi 3.vpi " ] ||
    fail "the first bank: exit $status, patches \"$(patches)\": $(tail -n 5 "$T/err")"
[ "$(tail -n 1 "$T/out")" = "$root/build/gm/song.wav" ] && [ -s "$root/build/gm/song.wav" ] ||
    fail "the path of the WAV is not the last line: $(tail -n 1 "$T/out")"
[ "$(grep -c '^==> ' "$T/out")" -eq "$(($(wc -l < "$T/out") - 1))" ] || fail "more than one line per step: $(cat "$T/out")"

gm --freewheel "$T/song.mid" "$T/one.sf2"
status=$?
[ $status -eq 0 ] && [ "$(patches)" = "1.vpi " ] && [ "$(ls "$collection" | wc -l)" -eq 2 ] ||
    fail "the second bank does not replace the first: exit $status, $(ls "$collection" | tr '\n' ' ')"

gm --freewheel "$T/song.mid" "$T/broken.sf2"
status=$?
[ $status -ne 0 ] && grep -q "gm.sh: the collection could not be made" "$T/err" || fail "a broken bank: exit $status"
[ "$(patches)" = "1.vpi " ] && [ ! -e "$collection.earlier" ] || fail "a failed make lost the earlier collection: $(ls "$root/build/gm/instruments")"

# A device stored before (gone since) does not stay: a real-time run opens the preferred one.
NOTARA_REGISTRY_USER=$root/build/gm/store/user.reg NOTARA_REGISTRY_MACHINE=$root/build/gm/store/machine.reg \
    "$build/host/notara-demo-content" --folder "$T/unused" --audio-device "MME Gone Card" > /dev/null
gm "$T/song.mid" "$T/one.sf2"
status=$?
[ $status -eq 0 ] || fail "a real-time run after a stale device: exit $status: $(tail -n 3 "$T/err")"
grep -q "MME Gone Card" "$T/err" && fail "the stale device was used: $(cat "$T/err")"

echo "gm.sh end to end: $failures failures"
[ "$failures" -eq 0 ]
