#!/usr/bin/env bash
# Instruments of every importable format become one numbered collection through notara-collection,
# and notara-host render plays a note of each at the pitch the importers' tests expect: Debian's
# TimGM6mb bank, a Giga file written by libgig, and the tests' own writers' EXS, HALion, LM4,
# SampleCell (key tracking on) and AKAI files. Also: numbering, refusals, nothing overwritten unasked, exit 4.
# Arguments: notara-host, notara-collection, collection_fixtures, NotaraLib.so, the source folder.
set -uo pipefail
host=$1
collection=$2
fixtures=$3
lib=$4
source=$5

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
unset NOTARA_AKAI_IMAGES

bank=$(dpkg -L timgm6mb-soundfont 2>/dev/null | grep -i 'TimGM6mb\.sf2$' | head -n 1)
[ -n "$bank" ] || { echo "FAIL: the timgm6mb-soundfont package (scripts/packages-gm.txt) is not installed"; exit 1; }
cp "$bank" "$T/TimGM6mb.sf2"

src=$T/src
"$fixtures" "$src" || { echo "FAIL: collection_fixtures"; exit 1; }
"$python" "$source/tests/tools/akai_image.py" "$src/akai.json" "$src/disc.img" || { echo "FAIL: akai_image.py"; exit 1; }
cat > "$src/sc.json" <<'EOF'
{"form": "SCin", "chunks": [{"id": "GenP", "g": {"14": 127, "24": 1, "54": 99, "66": 255}},
 {"id": "FILP", "files": [{"name": "sine.wav"}]},
 {"id": "KeyS", "slots": [{"file": 0, "end": 88200}]},
 {"id": "KeyP", "entries": [{"high": 127, "layers": [{"s0": 0, "root": 69}]}]}]}
EOF
"$python" "$source/tests/tools/samplecell_writer.py" "$src/sc.json" 2 "$src/Sine.ins" ||
    { echo "FAIL: samplecell_writer.py"; exit 1; }
# A SampleCell bank of that instrument and of one whose file is missing.
cat > "$src/set.json" <<'EOF'
{"form": "MixD", "chunks": [{"id": "InsP", "entries": [[99, 0, 0, 0, 1, 0, 127, 0, 0], [99, 0, 0, 0, 1, 0, 127, 0, 0]]},
 {"id": "FILP", "files": [{"name": "Sine.ins"}, {"name": "Missing.ins"}]}]}
EOF
"$python" "$source/tests/tools/samplecell_writer.py" "$src/set.json" 2 "$src/Set.bnk" ||
    { echo "FAIL: samplecell_writer.py (bank)"; exit 1; }
head -c 5000 /dev/urandom > "$src/junk.bin"

files=("$T/TimGM6mb.sf2" "$src/Sines.gig" "$src/Sine.exs" "$src/Sine.fxp" "$src/Kit.txt" "$src/Sine.ins" "$src/Set.bnk" "$src/disc.img")
"$collection" list "${files[@]}" > "$T/list.txt" 2> "$T/list.err"
status=$?
[ $status -eq 0 ] || { cat "$T/list.err"; fail "list exited with $status"; }
# The number of a listed instrument by format and name.
number() { awk -F '\t' -v f="$1" -v n="$2" '$2 == f && $4 == n { print $1; exit }' "$T/list.txt"; }
# SoundFont presets keep bank × 128 + program + 1; the others follow the highest of them in order.
[ "$(number SoundFont "Flute TB")" = 74 ] || fail "Flute TB (bank 0 program 73) is not 74"
[ "$(number Giga Silent)" = 16434 ] && [ "$(number Giga Sine)" = 16435 ] || fail "the Giga instruments are not 16434, 16435"
for format in EXS HALion LM4 SampleCell AKAI; do
    [ -n "$(number "$format" "$( [ $format = LM4 ] && echo Kit || { [ $format = AKAI ] && echo "SINE PROG" || echo Sine; })")" ] ||
        fail "list shows no $format instrument"
done
grep -q $'^16442\tAKAI\tdrive E partition A volume 000 (VOL) program 0\tSINE PROG$' "$T/list.txt" ||
    fail "the AKAI program's line: $(grep AKAI "$T/list.txt")"
grep -q $'^16440\tSampleCell\tbank member 0\tSine$' "$T/list.txt" &&
    grep -q $'^16441\tSampleCell\tbank member 1\tMissing$' "$T/list.txt" ||
    fail "the bank members' lines: $(grep "bank member" "$T/list.txt")"

# A letter the variable already gives the image is kept; a usage error exits 2.
NOTARA_AKAI_IMAGES="G=$src/disc.img" "$collection" list "$src/disc.img" |
    grep -q $'^1\tAKAI\tdrive G partition A' || fail "the image's own letter G is not kept"
"$collection" make "$src/Sine.exs" > /dev/null 2>&1
status=$?
[ $status -eq 2 ] || fail "make without --folder exited with $status, not 2"

"$collection" make "${files[@]}" "$src/junk.bin" --folder "$T" --collection All --register \
    --audio-device "MME Null Output" > "$T/make.log" 2>&1
status=$?
[ $status -eq 4 ] || fail "make with a file of no known format exited with $status, not 4"
grep -q "^notara-collection: .*junk.bin: no known instrument extension" "$T/make.log" ||
    fail "no line says junk.bin has no known instrument extension"
grep -q "^notara-collection: 16441 Missing: import failed" "$T/make.log" || fail "no line says the bank's missing member failed"
# Errors go to stderr, the report to stdout; a WAV passed by mistake is not called a disc.
"$collection" list "$src/Sine.exs" "$src/junk.bin" > "$T/list.out" 2> "$T/list.err"
status=$?
[ $status -eq 4 ] && ! grep -q junk.bin "$T/list.out" && grep -q "junk.bin: no known instrument extension" "$T/list.err" ||
    fail "list's error is not on stderr alone (exit $status): $(cat "$T/list.out" "$T/list.err")"
sox -n -r 44100 -b 16 "$T/by-mistake.wav" synth 0.1 sine 440
"$collection" list "$T/by-mistake.wav" > /dev/null 2> "$T/wav.err"
grep -q "by-mistake.wav: no known instrument extension" "$T/wav.err" && ! grep -q "AKAI disc without" "$T/wav.err" ||
    fail "a WAV file's error: $(cat "$T/wav.err")"
grep -q "^144 patches in " "$T/make.log" || { cat "$T/make.log"; fail "make does not report 144 patches"; }
akai=$(sed -n "s/^The AKAI instruments play with NOTARA_AKAI_IMAGES='\(.*\)'$/\1/p" "$T/make.log")
[ "$akai" = "E=$src/disc.img" ] || fail "the AKAI image's letter: \"$akai\""
[ "$(head -n 1 "$T/instruments/All/16442.txt")" = "SINE PROG" ] || fail "16442.txt does not name the AKAI program"

# Nothing is overwritten unasked; --replace writes over it; --first numbers from there.
before=$(md5sum < "$T/instruments/All/16436.vpi")
"$collection" make "$src/Sine.exs" --folder "$T" --collection All --first 16436 > "$T/again.log" 2>&1
status=$?
[ $status -eq 4 ] && grep -q "16436 Sine: not written, .*16436.vpi exists (--replace writes over it)" "$T/again.log" ||
    { cat "$T/again.log"; fail "an existing patch was not kept (exit $status)"; }
[ "$(md5sum < "$T/instruments/All/16436.vpi")" = "$before" ] || fail "the existing patch changed"
"$collection" make "$src/Sine.exs" --folder "$T" --collection All --first 16436 --replace > "$T/again.log" 2>&1 ||
    { cat "$T/again.log"; fail "make --replace failed"; }

# A full disk, stood in by a file-size limit of 4 KiB (SIGXFSZ ignored, so writes answer "File too
# large"), while make --replace writes the whole TimGM6mb bank over its collection: exit 4, a line
# per patch that did not fit saying which file and why, and each of those patches and names byte
# for byte as it was; the small patches that fit are replaced whole and load back. No temporary
# is left beside them. The output goes through a pipe, which the limit spares.
all=$T/instruments/All
(cd "$all" && sha256sum -- *.vpi *.txt) > "$T/before.sums"
(trap '' XFSZ; ulimit -f 4; "$collection" make "$T/TimGM6mb.sf2" --folder "$T" --collection All --replace 2>&1) |
    cat > "$T/full.log"
status=${PIPESTATUS[0]}
[ "$status" -eq 4 ] || { tail "$T/full.log"; fail "make --replace under a 4 KiB file-size limit exited with $status, not 4"; }
grep -q "^notara-collection: 74 Flute TB: the patch cannot be written (1), $all/74.vpi: File too large; the earlier file is kept$" "$T/full.log" ||
    { grep "74 Flute" "$T/full.log"; fail "no line says which patch failed and why"; }
! grep -q "loads back with result" "$T/full.log" || fail "a patch written under the limit does not load back"
kept=$(sed -n 's/^notara-collection: \([0-9]*\) .*: the patch cannot be written (1), .*: File too large; the earlier file is kept$/\1/p' "$T/full.log")
echo "make --replace under a 4 KiB limit: $(echo "$kept" | wc -w) patches did not fit and were kept"
[ "$(echo "$kept" | wc -w)" -ge 100 ] || fail "fewer than 100 patches met the limit: $(tail -n 3 "$T/full.log")"
changed=0
for n in $kept; do
    for f in "$n.vpi" "$n.txt"; do
        [ "$(cd "$all" && sha256sum -- "$f")" = "$(grep " $f\$" "$T/before.sums")" ] || changed=$((changed + 1))
    done
done
[ $changed -eq 0 ] || fail "$changed earlier files changed although their patch could not be written"
leftover=$(cd "$all" && ls -A | grep '^\.' | grep -vx '\.sources')
[ -z "$leftover" ] || fail "temporaries left beside the patches: $leftover"

"$collection" make "$src/Sine.exs" --folder "$T" --collection All > "$T/next.log" 2>&1 ||
    { cat "$T/next.log"; fail "make into a collection failed"; }
grep -q "^16443 Sine: 1 zones" "$T/next.log" || { cat "$T/next.log"; fail "the next instrument is not 16443"; }

# A patch whose name cannot be written is not written either: with a folder in the way of the
# new 1.txt, make exits 4 and leaves no 1.vpi; with 2.txt read-only to the user who runs make
# (root runs it as "nobody", for whom permissions hold), it says so and the earlier pair stays.
pairs=$T/instruments/Pairs
mkdir -p "$pairs/1.txt"
"$collection" make "$src/Sine.exs" --folder "$T" --collection Pairs --first 1 --replace > "$T/pairs.log" 2>&1
status=$?
[ $status -eq 4 ] && grep -q "^notara-collection: 1 Sine: the patch cannot be written (its name), $pairs/1.txt: Is a directory$" "$T/pairs.log" ||
    { cat "$T/pairs.log"; fail "a folder in the way of 1.txt was not reported (exit $status)"; }
[ ! -e "$pairs/1.vpi" ] || fail "1.vpi was written without its name"
printf 'earlier patch' > "$pairs/2.vpi"
printf 'Earlier\n' > "$pairs/2.txt"
chmod 444 "$pairs/2.txt"
as_writer=()
if [ "$(id -u)" -eq 0 ]; then
    id nobody > /dev/null 2>&1 && as_writer=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    chmod 711 "$T" && chown -R "$(id -u nobody)" "$pairs"
fi
if [ "$(id -u)" -eq 0 ] && [ ${#as_writer[@]} -eq 0 ]; then
    echo "skipped: a read-only name as another user (root, and no user nobody to run make as)"
else
    "${as_writer[@]}" "$collection" make "$src/Sine.exs" --folder "$T" --collection Pairs --first 2 --replace \
        > "$T/pairs.log" 2>&1
    status=$?
    [ $status -eq 4 ] &&
        grep -q "^notara-collection: 2 Sine: the patch cannot be written (its name), $pairs/2.txt: the file is read-only; it is kept as it was$" "$T/pairs.log" ||
        { cat "$T/pairs.log"; fail "a read-only 2.txt was not reported (exit $status)"; }
    [ "$(cat "$pairs/2.vpi")" = "earlier patch" ] && [ "$(cat "$pairs/2.txt")" = Earlier ] ||
        fail "the earlier pair 2.vpi, 2.txt changed although the name could not be written"
    [ "$(stat -c %a "$pairs/2.txt")" = 444 ] || fail "2.txt lost its mode 0444"
fi
leftover=$(cd "$pairs" && ls -A | grep '^\.' | grep -vx '\.sources')
[ -z "$leftover" ] || fail "temporaries left beside the patches: $leftover"

# One note of each: key 76, a fifth above the root key 69 of the 440 Hz sines (the flute: its
# own A 440 Hz at key 69); the LM4 pad plays its sample as it is, at key 36.
export NOTARA_AKAI_IMAGES=$akai
export NOTARA_GUI=headless
"$python" - "$T" <<'PY'
import sys
from smf_writer import note
note(sys.argv[1] + "/a440.mid", 69, 480)
note(sys.argv[1] + "/e659.mid", 76, 480)
note(sys.argv[1] + "/key36.mid", 36, 480)
PY

measure() {
    "$python" - "$1" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
rate = w.getframerate()
data = array.array("h", w.readframes(w.getnframes()))
mono = [a + b for a, b in zip(data[0::2], data[1::2])]
onset = next((i for i, x in enumerate(mono) if abs(x) > 300), -1)
if onset < 0:
    print("silent")
    sys.exit()
x = mono[onset + rate // 10: onset + rate // 10 + 4096]
if len(x) < 4096:
    print("short")
    sys.exit()
lags = range(rate // 2000, rate // 60)
r = {lag: sum(x[i] * x[i + lag] for i in range(len(x) - lag)) / (len(x) - lag) for lag in lags}
best = max(r.values())
# The first local maximum close to the best one: the period, not a multiple of it.
for lag in lags[1:-1]:
    if r[lag] >= r[lag - 1] and r[lag] >= r[lag + 1] and r[lag] > 0.85 * best:
        a, b, c = r[lag - 1], r[lag], r[lag + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
        print("%.2f" % (rate / (lag + shift)))
        break
else:
    print("none")
PY
}

check_pitch() {
    local label=$1 instrument=$2 midi=$3 expected=$4
    "$host" render --freewheel --lib "$lib" --midi "$T/$midi" --collection All --slot "0=$instrument" \
        --preroll 0.2 --tail 0.5 --out "$T/$instrument.wav" > "$T/render.log" 2>&1 ||
        { cat "$T/render.log"; fail "$label: the render of instrument $instrument failed"; return; }
    local hz
    hz=$(measure "$T/$instrument.wav")
    echo "$label ($instrument): $hz Hz, expected $expected Hz"
    awk -v h="$hz" -v e="$expected" 'BEGIN { exit !(h + 0 > e * 0.985 && h + 0 < e * 1.015) }' ||
        fail "$label plays at $hz Hz, not $expected Hz"
}

check_pitch "SoundFont Flute TB" 74 a440.mid 440
check_pitch "Giga Sine" "$(number Giga Sine)" e659.mid 659.26
check_pitch "EXS Sine" 16436 e659.mid 659.26
check_pitch "HALion Sine" "$(number HALion Sine)" e659.mid 659.26
check_pitch "LM4 Kit" "$(number LM4 Kit)" key36.mid 440
check_pitch "SampleCell Sine" 16439 e659.mid 659.26
check_pitch "SampleCell bank member Sine" 16440 e659.mid 659.26
check_pitch "AKAI SINE PROG" "$(number AKAI "SINE PROG")" e659.mid 659.26

# A SampleCell "key position → volume" record (amount 99) keys the level to the note: full at
# key 72, silent below middle C (never loud and inverted), and at most 12 dB up high. A quiet
# sine keeps the +12 dB of key 84 clear of full scale.
mkdir -p "$src/keys"
"$python" - "$src/keys/quiet.wav" "$T" <<'PY'
import math, struct, sys, wave
from smf_writer import note
w = wave.open(sys.argv[1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b"".join(struct.pack("<h", int(1600 * math.sin(2 * math.pi * 440 * i / 44100))) for i in range(88200)))
w.close()
for key in (48, 72, 84):
    note("%s/key%d.mid" % (sys.argv[2], key), key, 480)
PY
cat > "$src/keys.json" <<'EOF'
{"form": "SCin", "chunks": [{"id": "GenP", "g": {"14": 127, "24": 1, "54": 99, "66": 255}},
 {"id": "FILP", "files": [{"name": "quiet.wav"}]},
 {"id": "KeyS", "slots": [{"file": 0, "end": 88200}]},
 {"id": "KeyP", "entries": [{"high": 127, "layers": [{"s0": 0, "root": 69}]}]},
 {"id": "ModP", "records": [[0, 0, 2, 99]]}]}
EOF
"$python" "$source/tests/tools/samplecell_writer.py" "$src/keys.json" 2 "$src/keys/Keys.ins" ||
    { echo "FAIL: samplecell_writer.py (keys)"; exit 1; }
"$collection" make "$src/keys/Keys.ins" --folder "$T" --collection Keys --first 1 > "$T/keys.log" 2>&1 ||
    { cat "$T/keys.log"; fail "make of the key-tracked SampleCell instrument failed"; }
peak() {
    "$host" render --freewheel --lib "$lib" --midi "$T/key$1.mid" --collection Keys --slot "0=1" \
        --preroll 0.2 --tail 0.5 --out "$T/keys$1.wav" > "$T/render.log" 2>&1 || { cat "$T/render.log" >&2; echo failed; return; }
    "$python" - "$T/keys$1.wav" <<'PY'
import array, sys, wave
w = wave.open(sys.argv[1], "rb")
print(max(abs(x) for x in array.array("h", w.readframes(w.getnframes()))))
PY
}
low=$(peak 48); mid=$(peak 72); high=$(peak 84)
echo "SampleCell key position to volume: peaks $low (key 48), $mid (key 72), $high (key 84)"
[ "$low" = 0 ] || fail "key 48 plays at peak $low, not silent"
awk -v m="$mid" -v h="$high" 'BEGIN { exit !(m + 0 > 300 && h + 0 < 32000 && h / m > 3.8 && h / m < 4.2) }' ||
    fail "key 84 is not 12 dB above key 72 ($high against $mid)"

# SoundFont banks with odd sample headers: a sample named "Si\nne" (its name comes back from the
# written patch whole), and an empty sample (start and end 0) before a sine, which ends no list:
# its own preset has no zone, and the other plays. The sine: 882 Hz at its root key 60.
"$python" - "$src" "$T" <<'PY'
import math, struct, sys
from smf_writer import note
src, out = sys.argv[1], sys.argv[2]
def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
def name(text):
    return text.ljust(20, b"\0")[:20]
def bank(samples, first):
    smpl, headers, at = b"", b"", 0
    for sname, n in samples:
        if n == 0:
            headers += name(sname) + struct.pack("<IIIIIBbHH", 0, 0, 0, 0, 44100, 60, 0, 0, 1)
            continue
        smpl += b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * k / 50))) for k in range(n)) + b"\0" * 92
        headers += name(sname) + struct.pack("<IIIIIBbHH", at, at + n, at + 50, at + n - 50, 44100, 60, 0, 0, 1)
        at += n + 46
    headers += name(b"EOS") + b"\0" * 26
    count = len(samples)
    # Program numbers from first on: the collection numbers the instruments by them.
    phdr = b"".join(name(b"p%d" % i) + struct.pack("<HHHIII", first + i, 0, i, 0, 0, 0) for i in range(count))
    phdr += name(b"EOP") + struct.pack("<HHHIII", 0, 0, count, 0, 0, 0)
    bags = b"".join(struct.pack("<HH", i, 0) for i in range(count + 1))
    # Each instrument zone loops its sample (sampleModes 1) from 50 to 50 frames before its end.
    igen = b"".join(struct.pack("<HhHh", 54, 1, 53, i) for i in range(count)) + struct.pack("<Hh", 0, 0)
    ibag = b"".join(struct.pack("<HH", 2 * i, 0) for i in range(count + 1))
    pgen = b"".join(struct.pack("<Hh", 41, i) for i in range(count)) + struct.pack("<Hh", 0, 0)
    inst = b"".join(name(b"i%d" % i) + struct.pack("<H", i) for i in range(count)) + name(b"EOI") + struct.pack("<H", count)
    pdta = [chunk(b"phdr", phdr), chunk(b"pbag", bags), chunk(b"pmod", b"\0" * 10), chunk(b"pgen", pgen),
            chunk(b"inst", inst), chunk(b"ibag", ibag), chunk(b"imod", b"\0" * 10), chunk(b"igen", igen),
            chunk(b"shdr", headers)]
    info = chunk(b"LIST", b"INFO" + chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"odd\0"))
    sdta = chunk(b"LIST", b"sdta" + chunk(b"smpl", smpl))
    return chunk(b"RIFF", b"sfbk" + info + sdta + chunk(b"LIST", b"pdta" + b"".join(pdta)))
open(src + "/LineFeed.sf2", "wb").write(bank([(b"Si\nne", 400)], 0))
open(src + "/Empty.sf2", "wb").write(bank([(b"Empty", 0), (b"Sine", 400)], 1))
note(out + "/key60.mid", 60, 480)
PY
# The empty sample's preset makes no zone that plays: not written, and the make exits 4.
"$collection" make "$src/LineFeed.sf2" "$src/Empty.sf2" --folder "$T" --collection Odd --first 1 > "$T/odd.log" 2>&1
status=$?
cat "$T/odd.log"
[ $status -eq 4 ] || fail "make of the SoundFont banks with odd sample headers exited $status, not 4"
grep -q "^1 p0: 1 zones" "$T/odd.log" || fail "the sample named \"Si\\nne\" does not make one zone"
grep -q "^notara-collection: 2 p0: not written, the import made no zone that plays (skipped 1 " "$T/odd.log" &&
    [ ! -e "$T/instruments/Odd/2.vpi" ] || fail "the empty sample's preset is not refused for want of a zone"
grep -q "^3 p1: 1 zones" "$T/odd.log" || fail "the sine after the empty sample does not make one zone"
for instrument in 1 3; do
    "$host" render --freewheel --lib "$lib" --midi "$T/key60.mid" --collection Odd --slot "0=$instrument" \
        --preroll 0.2 --tail 0.5 --out "$T/odd$instrument.wav" > "$T/render.log" 2>&1 ||
        { cat "$T/render.log"; fail "odd SoundFont $instrument: the render failed"; continue; }
    hz=$(measure "$T/odd$instrument.wav")
    echo "odd SoundFont ($instrument): $hz Hz, expected 882 Hz"
    awk -v h="$hz" 'BEGIN { exit !(h + 0 > 882 * 0.985 && h + 0 < 882 * 1.015) }' ||
        fail "odd SoundFont $instrument plays at $hz Hz, not 882 Hz"
done

if [ $failures -ne 0 ]; then
    echo "collection end to end: $failures failure(s)"
    exit 1
fi
echo "collection end to end: all checks passed"
