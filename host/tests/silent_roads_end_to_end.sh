#!/usr/bin/env bash
# Roads that used to end in a silent file with exit 0 end with a clear line and a failure instead:
# a SoundFont 3 bank (compressed samples) under any name; a collection whose bank or sample files
# moved, or whose sample the readers refuse (24-bit WAV in the extensible layout); a render none
# of whose channels has an instrument; two banks whose presets share a number (kept with --first).
# Arguments: notara-host, notara-collection, NotaraLib.so, notara-pitch-measure.
set -uo pipefail
host=$1
collection=$2
lib=$3
pitch=$4

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
export NOTARA_GUI=headless
unset NOTARA_DEBUG_OUTPUT

# Small SoundFont banks: one preset (bank, program) of one instrument zone over one sine sample
# of the given period (44100 / period Hz at root key 60), with the given ifil major version and
# sample type (0x11: an Ogg-compressed mono sample, as a SoundFont 3 bank marks it).
"$python" - "$T" <<'PY'
import math, struct, sys
from smf_writer import note, write
out = sys.argv[1]
def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
def name(text):
    return text.ljust(20, b"\0")[:20]
def bank(path, major, stype, bank_number, program, period, preset=b"Kit", sample=b"Sine", high_type=None):
    # With high_type the sample plays up to key 63 and a second one, "High" of that type, above.
    zones = [(0, 127, sample, stype)] if high_type is None else [(0, 63, sample, stype), (64, 127, b"High", high_type)]
    n = 44100
    smpl = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * k / period))) for k in range(n)) + b"\0" * 92
    headers = b"".join(name(z[2]) + struct.pack("<IIIIIBbHH", 0, n, 0, n, 44100, 60, 0, 0, z[3]) for z in zones)
    headers += name(b"EOS") + b"\0" * 26
    phdr = name(preset) + struct.pack("<HHHIII", program, bank_number, 0, 0, 0, 0)
    phdr += name(b"EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)
    pbag = struct.pack("<HHHH", 0, 0, 1, 0)
    pgen = struct.pack("<Hh", 41, 0) + struct.pack("<Hh", 0, 0)
    inst = name(b"i0") + struct.pack("<H", 0) + name(b"EOI") + struct.pack("<H", len(zones))
    per_zone = 1 if len(zones) == 1 else 2
    ibag = b"".join(struct.pack("<HH", i * per_zone, 0) for i in range(len(zones) + 1))
    igen = b"".join((struct.pack("<HBB", 43, z[0], z[1]) if per_zone == 2 else b"") + struct.pack("<Hh", 53, i)
                    for i, z in enumerate(zones)) + struct.pack("<Hh", 0, 0)
    pdta = [chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", b"\0" * 10), chunk(b"pgen", pgen),
            chunk(b"inst", inst), chunk(b"ibag", ibag), chunk(b"imod", b"\0" * 10), chunk(b"igen", igen),
            chunk(b"shdr", headers)]
    info = chunk(b"LIST", b"INFO" + chunk(b"ifil", struct.pack("<HH", major, 1)) + chunk(b"INAM", b"t\0"))
    sdta = chunk(b"LIST", b"sdta" + chunk(b"smpl", smpl))
    open(path, "wb").write(chunk(b"RIFF", b"sfbk" + info + sdta + chunk(b"LIST", b"pdta" + b"".join(pdta))))
# A SoundFont 3 bank under three names, and two that are not one (plain samples) under its names.
for file in ("sf3.sf3", "sf3.sf2", "sf3"):
    bank(out + "/" + file, 3, 0x11, 0, 0, 100)
bank(out + "/plain3.sf3", 3, 1, 0, 0, 100)     # ifil 3, plain samples: read
bank(out + "/plain2.sf3", 2, 1, 0, 0, 100)     # a SoundFont 2 bank named .sf3 (Debian's default-GM.sf3)
# Two one-kit banks, both bank 128 program 0: 441 Hz and 882 Hz at key 60.
bank(out + "/kit1.sf2", 2, 1, 128, 0, 100, b"Kit One")
bank(out + "/kit2.sf2", 2, 1, 128, 0, 50, b"Kit Two")
# A melodic bank (bank 0 program 0) for the moved-bank render.
bank(out + "/piano.sf2", 2, 1, 0, 0, 100, b"Piano")
# The same bank after an edit that renamed its sample.
bank(out + "/renamed.sf2", 2, 1, 0, 0, 100, b"Piano", b"Renamed")
# A SoundFont 2 bank whose preset plays a 441 Hz sine up to key 63 and, above, a sample with a
# stray compressed-sample flag (SoundFont 2 has no such type); the same as SoundFont 3.
bank(out + "/stray2.sf2", 2, 1, 0, 0, 100, b"Split", b"Low", 0x11)
bank(out + "/split3.sf3", 3, 1, 0, 0, 100, b"Split", b"Low", 0x11)
bank(out + "/strayonly2.sf2", 2, 0x11, 0, 0, 100, b"Stray")
# Versions past 3 with a compressed sample; a flagged sample whose name holds a line feed and an
# escape sequence.
for major in (4, 65535):
    bank(out + "/flagged%d.sf2" % major, major, 1, 0, 0, 100, b"Split", b"Low", 0x11)
bank(out + "/oddname.sf2", 2, 1, 0, 0, 100, b"Odd", b"Low", 0x11)
data = open(out + "/oddname.sf2", "rb").read()
at = data.index(b"High\0")
open(out + "/oddname.sf2", "wb").write(data[:at] + b"H\ni\x1b[2J\x7f" + data[at + 8:])
# Left halves of stereo pairs whose link names no right half: one, and two.
bank(out + "/half.sf2", 2, 4, 0, 0, 100, b"Half", b"Left")
bank(out + "/halves.sf2", 2, 4, 0, 0, 100, b"Halves", b"Left", 4)
note(out + "/key60.mid", 60, 480)
# Notes on channels 1 and 10 (0 and 9).
write(out + "/two.mid", [(0, bytes([0x90, 60, 100])), (0, bytes([0x99, 60, 100])), (480, bytes([0x80, 60, 0])),
                         (480, bytes([0x89, 60, 0]))])
PY
[ -f "$T/two.mid" ] || { echo "FAIL: the fixtures were not written"; exit 1; }

# The median pitch of a render's note (from its preroll on), in Hz.
hz() {
    "$pitch" "$1" 0.1 0.4 600 2>/dev/null | awk '$1 == "window" && $3 > 0 { print $3 }' | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}
render() { # collection, out, midi, more arguments...
    local c=$1 out=$2 midi=$3
    shift 3
    "$host" render --freewheel --lib "$lib" --midi "$midi" --collection "$c" --preroll 0.1 --tail 0.3 --out "$out" "$@"
}

# ---- A SoundFont 3 bank: refused under every name, by list and by make; nothing written. ----
for file in sf3.sf3 sf3.sf2 sf3; do
    for command in list make; do
        "$collection" $command "$T/$file" --folder "$T/sf3-$command" --collection GM > "$T/out" 2> "$T/err"
        status=$?
        [ $status -eq 4 ] || fail "$command $file: exit $status, not 4"
        grep -q "$file: a SoundFont 3 bank with compressed samples, which this system does not read" "$T/err" ||
            fail "$command $file: no line names the SoundFont 3 bank: $(cat "$T/err")"
        ! grep -q "AKAI\|^[1-9][0-9]* patches in\|zones" "$T/out" "$T/err" || fail "$command $file: $(cat "$T/out")"
    done
    [ ! -e "$T/sf3-make" ] || fail "make $file left $(find "$T/sf3-make")"
done
# Stereo halves without a partner play alone, and the make's line counts them in good English.
for row in "half|1 stereo half without a matching partner plays alone" "halves|2 stereo halves without a matching partner play alone"; do
    IFS='|' read -r file says <<< "$row"
    "$collection" make "$T/$file.sf2" --folder "$T/$file" --collection GM > "$T/out" 2> "$T/err"
    status=$?
    [ $status -eq 0 ] && grep -qF ", $says," "$T/out" || fail "make of $file.sf2: exit $status: $(cat "$T/out" "$T/err")"
done

# Banks that only look like one: read and played (441 Hz at key 60).
"$collection" make "$T/plain3.sf3" --folder "$T" --collection P3 --register --audio-device "MME Null Output" \
    > "$T/p3.log" 2>&1 || { cat "$T/p3.log"; fail "make of a .sf3 bank with plain samples failed"; }
"$collection" make "$T/plain2.sf3" --folder "$T" --collection P2 > "$T/p2.log" 2>&1 ||
    { cat "$T/p2.log"; fail "make of a SoundFont 2 bank named .sf3 failed"; }
for c in P3 P2; do
    render $c "$T/$c.wav" "$T/key60.mid" --slot 0=1 > "$T/render.log" 2>&1 ||
        { cat "$T/render.log"; fail "$c: the render failed"; continue; }
    check "$c plays 441 Hz" "x > 436 && x < 446" "$(hz "$T/$c.wav")"
done

# A compressed-sample flag is judged by the bank's version: in a SoundFont 3 bank it refuses the
# bank; in a SoundFont 2 bank it leaves out that sample alone, named on a line of its own, and the
# rest of the preset is made and plays (441 Hz at key 60). A preset of that sample alone has no
# zone left and is not made.
for command in list make; do
    "$collection" $command "$T/split3.sf3" --folder "$T/split3-$command" --collection GM > "$T/out" 2> "$T/err"
    status=$?
    [ $status -eq 4 ] && grep -q "split3.sf3: a SoundFont 3 bank with compressed samples" "$T/err" ||
        fail "$command of a SoundFont 3 bank with one compressed sample: exit $status: $(cat "$T/err")"
done
# A later version than 3 is named by its number, not taken for SoundFont 3.
for major in 4 65535; do
    "$collection" list "$T/flagged$major.sf2" > "$T/out" 2> "$T/err"
    status=$?
    [ $status -eq 4 ] &&
        grep -qF "flagged$major.sf2: a bank of SoundFont version $major with compressed samples, which this system does not read" "$T/err" &&
        ! grep -q "SoundFont 3" "$T/err" || fail "list of a version $major bank with a compressed sample: exit $status: $(cat "$T/err")"
done
# A sample's name reaches the terminal with its control characters written out.
"$collection" list "$T/oddname.sf2" > "$T/out" 2> "$T/err"
grep -qF 'the sample "H\x0ai\x1b[2J\x7f" is marked as compressed' "$T/err" && [ "$(wc -l < "$T/err")" -eq 1 ] &&
    ! grep -q $'\x1b' "$T/err" || fail "a sample name with control characters: $(od -c "$T/err" | head -n 5)"
# A bank cut short names the byte it ends at.
head -c 50000 "$T/piano.sf2" > "$T/cut.sf2"
"$collection" list "$T/cut.sf2" > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -qF "cut.sf2: no readable SoundFont bank (it is cut short at byte 50000 of the $(stat -c %s "$T/piano.sf2") its RIFF chunk holds)" "$T/err" ||
    fail "a bank cut short: exit $status: $(cat "$T/err")"
stray_note='the sample "High" is marked as compressed, which a SoundFont 2 bank does not use; the zones that play it are left out'
"$collection" list "$T/stray2.sf2" > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 0 ] && grep -qxF "notara-collection: $T/stray2.sf2: $stray_note" "$T/err" && grep -q "Split" "$T/out" ||
    fail "list of a SoundFont 2 bank with a stray flag: exit $status: $(cat "$T/out" "$T/err")"
"$collection" make "$T/stray2.sf2" --folder "$T" --collection S2 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 0 ] && grep -qxF "notara-collection: $T/stray2.sf2: $stray_note" "$T/err" ||
    fail "make of a SoundFont 2 bank with a stray flag: exit $status: $(cat "$T/out" "$T/err")"
! grep -q "SoundFont 3" "$T/err" || fail "a SoundFont 2 bank with a stray flag was taken for SoundFont 3: $(cat "$T/err")"
if render S2 "$T/S2.wav" "$T/key60.mid" --slot 0=1 > "$T/render.log" 2>&1; then
    check "S2 plays 441 Hz" "x > 436 && x < 446" "$(hz "$T/S2.wav")"
else
    fail "the render of the bank with a stray flag failed: $(cat "$T/render.log")"
fi
"$collection" make "$T/strayonly2.sf2" --folder "$T/strayonly" --collection GM > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -qF 'the sample "Sine" is marked as compressed' "$T/err" && ! grep -q "SoundFont 3" "$T/err" ||
    fail "make of a SoundFont 2 bank whose one sample has a stray flag: exit $status: $(cat "$T/err")"

# ---- A collection whose bank moved: the render names the bank, plays nothing and exits 4. ----
mkdir -p "$T/banks"
cp "$T/piano.sf2" "$T/kit1.sf2" "$T/banks/"
"$collection" make "$T/banks/piano.sf2" "$T/banks/kit1.sf2" --folder "$T" --collection GM > "$T/gm.log" 2>&1 ||
    { cat "$T/gm.log"; fail "make of the GM collection failed"; }
render GM "$T/before.wav" "$T/two.mid" --gm > "$T/render.log" 2>&1 || { cat "$T/render.log"; fail "the GM render failed"; }
# Each bank moved alone and both: every road through the collection (--gm, --slot, either
# instrument) stops, naming each bank it lacks and nothing else; put back, the render plays again.
for moved in piano kit1 "piano kit1"; do
    for bank in $moved; do mv "$T/banks/$bank.sf2" "$T/$bank.moved"; done
    for road in "--gm" "--slot 0=1" "--slot 9=16385" "--slot 0=1 --slot 9=16385"; do
        rm -f "$T/moved.wav"
        # shellcheck disable=SC2086
        render GM "$T/moved.wav" "$T/two.mid" $road > "$T/out" 2> "$T/err"
        status=$?
        what="moved $moved, $road"
        # How many of the moved banks the road plays: each is named once, by its instrument.
        plays_moved=0
        for bank in $moved; do
            number=$([ $bank = piano ] && echo 1 || echo 16385)
            case " $road " in *"=$number "* | *--gm*) plays_moved=$((plays_moved + 1)) ;; esac
        done
        if [ $plays_moved -eq 0 ]; then
            [ $status -eq 0 ] || fail "$what: the render of what is there exits $status: $(cat "$T/err")"
            continue
        fi
        [ $status -eq 4 ] || fail "$what: exit $status, not 4"
        [ ! -e "$T/moved.wav" ] || fail "$what: a file was written"
        ! grep -q "^dialog\|Wrote" "$T/out" "$T/err" || fail "$what: $(grep "^dialog\|Wrote" "$T/out" "$T/err" | head -n 2)"
        named=$(grep -c "\.sf2 ([0-9]* samples\?): no such file" "$T/err")
        [ "$named" -eq $plays_moved ] || fail "$what: $named lines name a missing bank, not $plays_moved: $(cat "$T/err")"
        counted=$(grep -c "instrument [0-9]* (.*/instruments/GM/[0-9]*\.vpi): 1 sample is missing or unreadable" "$T/err")
        [ "$counted" -eq $plays_moved ] || fail "$what: $counted lines count a missing sample, not $plays_moved: $(cat "$T/err")"
    done
    for bank in $moved; do mv "$T/$bank.moved" "$T/banks/$bank.sf2"; done
done
render GM "$T/back.wav" "$T/two.mid" --gm > "$T/render.log" 2>&1 || { cat "$T/render.log"; fail "the render with the banks back failed"; }
# A bank that is there but no longer holds the sample.
cp "$T/banks/piano.sf2" "$T/piano.kept"
cp "$T/renamed.sf2" "$T/banks/piano.sf2"
render GM "$T/renamed.wav" "$T/key60.mid" --slot 0=1 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -q "$T/banks/piano.sf2 (1 sample): the file is there, but not the sample" "$T/err" ||
    fail "a bank without the sample (exit $status): $(cat "$T/err")"
mv "$T/piano.kept" "$T/banks/piano.sf2"

# A missing instrument names the patch looked for.
render GM "$T/none.wav" "$T/key60.mid" --slot 0=77 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -qx "notara-host: slot 0, instrument 77: the patch is missing or unreadable: $T/instruments/GM/77.vpi" "$T/err" ||
    fail "a missing instrument (exit $status): $(cat "$T/err")"

# ---- A sample the readers refuse, or one that is gone: an LM4 kit's WAV beside it. ----
mkdir -p "$T/kit/samples"
sox -n -r 44100 -b 16 "$T/kit/samples/sine.wav" synth 1 sine 441
printf 'vst samples,Kit,samples,,\n1,0,0,60,pad,sine.wav,1,127,0,0,1.0,1.0,0,1,\n-1,' > "$T/kit/Kit.txt"
"$collection" make "$T/kit/Kit.txt" --folder "$T" --collection Kit --first 1 > "$T/kit.log" 2>&1 ||
    { cat "$T/kit.log"; fail "make of the LM4 kit failed"; }
render Kit "$T/kit.wav" "$T/key60.mid" --slot 0=1 > "$T/render.log" 2>&1 || { cat "$T/render.log"; fail "the kit's render failed"; }
# sox writes 24 bits in the extensible layout (format tag 0xFFFE).
sox -n -r 44100 -b 24 "$T/kit/samples/sine.wav" synth 1 sine 441
[ "$(od -An -tx2 -j20 -N2 "$T/kit/samples/sine.wav" | tr -d ' ')" = fffe ] || fail "sox did not write the extensible layout"
render Kit "$T/refused.wav" "$T/key60.mid" --slot 0=1 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && [ ! -e "$T/refused.wav" ] || fail "a refused sample: exit $status"
grep -q "$T/kit/samples/sine.wav (1 sample): the file is there, but the sample readers refuse its sample" "$T/err" ||
    fail "a refused sample is not named: $(cat "$T/err")"
rm "$T/kit/samples/sine.wav"
render Kit "$T/gone.wav" "$T/key60.mid" --slot 0=1 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -q "$T/kit/samples/sine.wav (1 sample): no such file" "$T/err" ||
    fail "a sample that is gone (exit $status): $(cat "$T/err")"
# An import whose only sample the readers refuse makes no zone: not written, exit 4.
sox -n -r 44100 -b 24 "$T/kit/samples/sine.wav" synth 1 sine 441
"$collection" make "$T/kit/Kit.txt" --folder "$T" --collection Kit2 --first 1 > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -q "^notara-collection: 1 Kit: not written, the import made no zone that plays" "$T/err" &&
    [ ! -e "$T/instruments/Kit2/1.vpi" ] || fail "a kit without a playable zone (exit $status): $(cat "$T/out" "$T/err")"

# ---- No channel has an instrument: one line, exit 0 as for a song without notes. ----
render GM "$T/skipped.wav" "$T/two.mid" > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 0 ] || fail "a render of skipped channels exits $status"
[ "$(grep -c "no channel of .*two.mid that plays notes has an instrument" "$T/err")" -eq 1 ] &&
    ! grep -q "has no instrument in slot" "$T/err" || fail "skipped channels: $(cat "$T/err")"
# One channel filled: the other is named once, counted as General MIDI counts (channel 10, slot 9).
render GM "$T/half.wav" "$T/two.mid" --slot 0=1 > "$T/out" 2> "$T/err" || fail "a render of one channel failed"
grep -q "channel 10 has no instrument in slot 9; its events are skipped" "$T/err" &&
    ! grep -q "no channel of" "$T/err" || fail "one skipped channel: $(cat "$T/err")"

# ---- Two one-kit banks, one number: a preset left out fails; --first keeps both. ----
"$collection" make "$T/kit1.sf2" "$T/kit2.sf2" --folder "$T/two" > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -q "^notara-collection: 16385 Kit Two: left out (its number 16385 is an earlier instrument's; --first N" "$T/err" ||
    fail "a kit left out (exit $status): $(cat "$T/out" "$T/err")"
"$collection" list "$T/kit1.sf2" "$T/kit2.sf2" --first 20000 > "$T/list" 2>&1 || fail "list --first failed"
grep -q $'^16385\tSoundFont\tbank 128 program 0\tKit One$' "$T/list" &&
    grep -q $'^20000\tSoundFont\tbank 128 program 0\tKit Two$' "$T/list" || fail "list --first: $(cat "$T/list")"
"$collection" make "$T/kit1.sf2" "$T/kit2.sf2" --folder "$T" --collection Two --first 20000 > "$T/two.log" 2>&1 ||
    { cat "$T/two.log"; fail "make --first of two kits failed"; }
# A later make of the second kit beside the first (no --replace): the first stays.
"$collection" make "$T/kit1.sf2" --folder "$T" --collection Later > /dev/null 2>&1 || fail "make of the first kit failed"
"$collection" make "$T/kit2.sf2" --folder "$T" --collection Later > "$T/out" 2> "$T/err"
status=$?
[ $status -eq 4 ] && grep -q "exists (--replace writes over it, --first N numbers it from N on instead)" "$T/err" || fail "a later kit without --first (exit $status)"
"$collection" make "$T/kit2.sf2" --folder "$T" --collection Later --first 20000 > "$T/later.log" 2>&1 ||
    { cat "$T/later.log"; fail "a later kit with --first failed"; }
for c in Two Later; do
    render $c "$T/$c-one.wav" "$T/key60.mid" --slot 0=16385 > /dev/null 2>&1 || fail "$c: kit one's render failed"
    render $c "$T/$c-two.wav" "$T/key60.mid" --slot 0=20000 > /dev/null 2>&1 || fail "$c: kit two's render failed"
    check "$c: kit one (16385) plays 441 Hz" "x > 436 && x < 446" "$(hz "$T/$c-one.wav")"
    check "$c: kit two (20000) plays 882 Hz" "x > 872 && x < 892" "$(hz "$T/$c-two.wav")"
done

if [ $failures -ne 0 ]; then
    echo "silent roads end to end: $failures failure(s)"
    exit 1
fi
echo "silent roads end to end: all checks passed"
