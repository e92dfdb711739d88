#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs to build/fuzz/seeds/<target>/ (those above 64 KiB, the
# whole-multi patches, to build/fuzz/seeds-large/<target>/: replayed, not fuzzed) and their
# dictionaries to build/fuzz/dict/<target>.dict, all made by the project itself, nothing
# downloaded:
#
#   patches       the demo content's instruments (notara-demo-content), the whole-multi test
#                 fixture written by the patch writer (patch_tests' WholePatchTest), and module
#                 presets (VuRU_Preset) made of the module elements of those texts
#   samples       the demo content's WAV files (the WAV writer), made short and varied with sox
#                 (widths, channels, rates, AIFF and AIFF-C), SND files laid out by their header;
#                 and build/fuzz/seeds/samples, the sample files the patches and imports name
#   MIDI          the demo song (the host's SMF writer) and three small variants of it
#   preferences   a user hive the preference store wrote itself (notara-demo-content --register)
#   cursors       the library's cursors (resources/CURSOR)
#   pictures      the picture tests' TGA fixtures (tests/afw/make_test_tga.py)
#   compressed    the zlib streams of the patches, headers in front
#   AKAI discs    small disc images written by the tests' image writer (tests/tools/akai_image.py)
#   Giga files    small instruments with plain and compressed waves (scripts/giga-seeds.py), and
#                 record images with a head of list-reader arguments
#   collections   the SoundFont seeds and banks notara-collection refuses or reads in part; the
#                 record of sources notara-collection wrote for one, and hand-made lines
#   drive maps    NOTARA_DRIVE_MAP texts, well formed and not, with paths to translate
#
# The patch text dictionary lists the scanner's keywords, the keyword tables of model/ and the
# element and value names the patch readers and writers use, so a new keyword needs no edit here.
#
# Needs the fuzz preset built (scripts/fuzz.sh does that) and builds patch_tests of the default
# preset when it is missing.
#
#   scripts/fuzz-seeds.sh [-h|--help]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/common.sh"
answer_help "$0" "$@"
(($# == 0)) || usage_error "$0" "takes no arguments"
cd "$root"

fuzz_build=$root/build/fuzz
seeds=$fuzz_build/seeds
dicts=$fuzz_build/dict
demo_program=$fuzz_build/host/notara-demo-content
patch_tests=$root/build/default/tests/patch_tests

if [[ ! -x $demo_program ]]; then
    echo "fuzz-seeds: $demo_program is missing; build the fuzz preset first" >&2
    exit 1
fi
if [[ ! -x $patch_tests ]]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target patch_tests
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$seeds" "$seeds-large" "$dicts"
mkdir -p "$seeds" "$dicts"
for target in $(cat "$fuzz_build/fuzz/targets.txt") fuzz_planted_crash; do
    mkdir -p "$seeds/$target"
done

# Demo content and the preference hive the store writes for it; the sanitizers of the fuzz
# build check the writers on the way.
NOTARA_REGISTRY_USER=$work/user.reg NOTARA_REGISTRY_MACHINE=$work/machine.reg \
    "$demo_program" --folder "$work/demo" --register >/dev/null
cp "$work/user.reg" "$seeds/fuzz_registry/demo-register.reg"

# The whole multi and its two instruments, as the patch writer saves them.
mkdir -p "$work/whole"
NOTARA_REGISTRY_USER=$work/test-user.reg NOTARA_REGISTRY_MACHINE=$work/test-machine.reg \
    NOTARA_PATCH_CHECK_DIR=$work/whole \
    "$patch_tests" --gtest_filter='WholePatchTest.*' >/dev/null

# Patches, their texts, module presets, state chunks and compressed streams.
python3 - "$work" "$seeds" <<'EOF'
import glob, os, re, struct, sys, zlib

work, seeds = sys.argv[1], sys.argv[2]
HEADER = 36
INSTRUMENT_MAGIC, MULTI_MAGIC = 0x7FA89012, 0xAB85EF01
MODULES = ["FXCompressor", "FXInverter", "FXLoFi", "FXShaper", "FXStereo", "FXDistortion",
           "FXFilter", "FXDelay", "FXChorus", "FXFlanger", "FXPhaser", "FXReverb", "Grain",
           "Filter", "VuRU_IntMod", "ModTable"]

def put(target, name, data):
    # Inputs above 64 KiB are replayed but not fuzzed: every mutation of one would cost a whole
    # patch load.
    folder = seeds if len(data) <= 65536 else seeds + "-large"
    os.makedirs(os.path.join(folder, target), exist_ok=True)
    with open(os.path.join(folder, target, name), "wb") as f:
        f.write(data)

def frame(magic, text):
    header = bytearray(HEADER)
    struct.pack_into("<IIH", header, 0, magic, HEADER, 0)
    return bytes(header) + zlib.compress(text)

patches = sorted(glob.glob(os.path.join(work, "demo", "instruments", "*", "*.vpi")))
patches += sorted(p for p in glob.glob(os.path.join(work, "whole", "*.vp[im]")) if ".again." not in p)
texts = []
for path in patches:
    data = open(path, "rb").read()
    name = re.sub(r"[^A-Za-z0-9.]+", "-", os.path.relpath(path, work))
    text = zlib.decompress(data[HEADER:])
    texts.append(text)
    put("fuzz_patch_file", name, data)
    put("fuzz_patch_text", name + ".xml", text)
    put("fuzz_inflate", name + ".z", bytes([HEADER]) + data)
    if path.endswith(".vpm"):
        put("fuzz_state_chunk", name, data)
    else:
        # A state chunk is a multi: the instrument's program inside a bank.
        body = re.sub(rb"^<\?xml[^>]*\?>\s*", b"", text)
        bank = b'<?xml version="1.0" encoding="UTF-8"?>\n<VuRU_Bank version="0.50" name="fuzz">\n' + body + b"</VuRU_Bank>\n"
        put("fuzz_state_chunk", name + ".bank", frame(MULTI_MAGIC, bank))

# Module presets: each module element kind the texts hold, alone under VuRU_Preset (the
# fullest one that stays small).
for module in MODULES:
    tag = module.encode()
    pattern = rb"<" + tag + rb"\b[^>]*/>|<" + tag + rb"\b[^>]*[^/]>.*?</" + tag + rb">"
    found = [m.group(0) for text in texts for m in re.finditer(pattern, text, re.S)]
    if not found:
        continue
    small = [f for f in found if len(f) <= 8192]
    element = max(small, key=len) if small else min(found, key=len)
    preset = (b'<?xml version="1.0" encoding="UTF-8"?>\n<VuRU_Preset version="0.50">\n' +
              element + b"\n</VuRU_Preset>\n")
    put("fuzz_patch_text", "preset-" + module + ".xml", preset)
    put("fuzz_patch_file", "preset-" + module + ".vpi", frame(INSTRUMENT_MAGIC, preset))
    put("fuzz_state_chunk", "preset-" + module, frame(MULTI_MAGIC, preset))

# Automation elements: the entries of each AutObj that the patches hold, one "name=value" a
# line after a level byte (even: instrument, odd: group), and a few hand-made ones.
autobj = [m.group(1) for text in texts for m in re.finditer(rb"<AutObj\b[^>]*>(.*?)</AutObj>", text, re.S)]
for n, body in enumerate(autobj[:24]):
    pairs = re.findall(rb'<V name="([^"]*)" value="([^"]*)"/>', body)
    put("fuzz_automation", "autobj-%d" % n, bytes([n % 2]) + b"\n".join(k + b"=" + v for k, v in pairs))
for n, lines in enumerate([b"targetTag=attack\nmodIdx=16", b"targetTag=extmod_intensity\nmodIdx=31\ndelayMS=nan",
                           b"type=hostAutomation\ntargetTag=cutoff\nmidiCC=200\ndelayMS=-5",
                           b"targetTag=volume\nsoftTakeOver=yes\ndelayMS=1e-3"]):
    put("fuzz_automation", "hand-%d" % n, bytes([1]) + lines)

# Drum kits: two slots naming every slot keyword, layers in both forms, one kit old enough to
# ask its version question.
keywords = ("label pan output muteGroup midiChannel rootKey status lowKey highKey vattack vhold vdecay vsustain "
            "vrelease pdecay1 pdecay2 pbreak pamount pitch fxstart fxlength fxcount sstart fxstartUnit "
            "fxlengthUnit sstartUnit tuningUnit masterAmount modPresetName waveshaper bitreduction").split()
keywords += ["mod%s%d" % (kind, i) for kind in ("Src", "Dest", "Amt") for i in range(8)]
values = ["Kick", "0.25", "1", "3", "9", "36", "7528", "35", "37", "64", "10", "90", "80", "40", "20", "60",
          "2", "0.5", "1.0", "100", "2000", "4", "441", "0", "0", "0", "0", "1", "p", "12", "8"]
values += [str(1 + (i * 5) % 18) if i < 16 else str(i * 3) for i in range(24)]
attributes = " ".join('%s="%s"' % pair for pair in zip(keywords, values))
slots = ('<SampleSlot index="0" volume="0.8" %s>\n'
         '<Sample file="Kick.wav" lowVelo="0" highVelo="63" layerVolume="1"/>\n'
         '<Sample file="Sub/Kick hard.wav" lowVelo="64" highVelo="127" layerVolume="0.5"></Sample>\n'
         '</SampleSlot>\n'
         '<SampleSlot index="10" status="1088" fxstart="-5" fxlength="99999" fxcount="200">\n'
         '<Sample file="C:\\Kits\\Snare.wav" lowVelo="0" highVelo="300" layerVolume="1"/>\n'
         '</SampleSlot>\n') % attributes
for version, volume in (("3.3", ' volume="0.9"'), ("3.2", "")):
    kit = ('<?xml version="1.0"?>\n<TamboraPatch name="Kit"%s version="%s">\n%s</TamboraPatch>\n'
           % (volume, version, slots)).encode()
    put("fuzz_patch_text", "kit-" + version + ".xml", kit)
    put("fuzz_patch_file", "kit-" + version + ".vpi", frame(INSTRUMENT_MAGIC, kit))

# Compressed streams beyond the patches: levels, no header, scrambled flag set.
sample = texts[0] if texts else b"<VuRU_Program/>\n"
for level in (0, 1, 9):
    put("fuzz_inflate", "level%d.z" % level, bytes([0]) + zlib.compress(sample, level))
put("fuzz_inflate", "scrambled-flag.z", bytes([64 | HEADER]) + frame(INSTRUMENT_MAGIC, sample))
EOF

# Samples: the demo's WAV files cut to a few hundred frames, and variants through sox.
n=0
for wav in "$work"/demo/samples/*.wav; do
    base=$(basename "$wav" .wav)
    sox "$wav" "$seeds/fuzz_wav/$base-16.wav" trim 0 300s
    n=$((n + 1))
    (( n > 3 )) && continue
    sox "$wav" -b 24 "$seeds/fuzz_wav/$base-24.wav" trim 0 200s
    sox "$wav" -e floating-point -b 32 "$seeds/fuzz_wav/$base-float.wav" trim 0 200s
    sox "$wav" -b 8 -c 2 -r 22050 "$seeds/fuzz_wav/$base-8-stereo.wav" trim 0 200s
    sox "$wav" -b 16 "$seeds/fuzz_aiff/$base-16.aif" trim 0 300s
    sox "$wav" -b 24 -c 2 "$seeds/fuzz_aiff/$base-24-stereo.aif" trim 0 200s
    sox "$wav" -b 8 -r 48000 "$seeds/fuzz_aiff/$base-8.aif" trim 0 200s
    sox "$wav" -t aifc -e floating-point -b 32 "$seeds/fuzz_aiff/$base-float.aifc" trim 0 200s
    sox "$wav" -t aifc -e signed-integer -b 16 "$seeds/fuzz_aiff/$base-16.aifc" trim 0 200s
done

# The fixture folder of the import and patch targets (NOTARA_FUZZ_SAMPLES): a sample a file
# names loads from the file of the same name here when its own path does not exist. The demo's
# samples under their own names (the demo instruments name them) and the names the other seeds
# use, in every width, both channel counts and both containers, a few thousand frames each.
fixtures=$seeds/samples
mkdir -p "$fixtures"
first=""
for wav in "$work"/demo/samples/*.wav; do
    [[ -z $first ]] && first=$wav
    sox "$wav" "$fixtures/$(basename "$wav")" trim 0 3000s
done
sox "$first" -b 16 "$fixtures/a.wav" trim 0 2000s
sox "$first" -b 24 -c 2 "$fixtures/b.wav" trim 0 2000s
sox "$first" -b 16 -c 2 "$fixtures/b.aif" trim 0 2000s
sox "$first" -e floating-point -b 32 "$fixtures/Kick.wav" trim 0 2000s
sox "$first" -b 8 -c 2 -r 22050 "$fixtures/Kick hard.wav" trim 0 2000s
sox "$first" -b 24 "$fixtures/Snare.wav" trim 0 2000s
sox "$first" -e floating-point -b 32 -c 2 "$fixtures/kick.wav" trim 0 2000s
sox "$first" -b 16 -r 48000 "$fixtures/snare.wav" trim 0 2000s

# SND: a 42-byte header (tuning, stereo flag, start, loop end, end, loop length, loop mode,
# rate), then 16-bit little-endian data.
python3 - "$seeds/fuzz_snd" <<'EOF'
import math, os, struct, sys
out = sys.argv[1]
def snd(name, channels, frames, loop, tuning, rate):
    header = bytearray(42)
    struct.pack_into("<bBiiiiBxH", header, 20, tuning, 1 if channels == 2 else 0, 0,
                     frames - 1 if loop else 0, frames, frames // 2 if loop else 0,
                     1 if loop else 0, rate)
    data = b"".join(struct.pack("<h", int(12000 * math.sin(i * 0.1 * (c + 1))))
                    for i in range(frames) for c in range(channels))
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(header) + data)
snd("mono-loop.snd", 1, 200, True, 0, 44100)
snd("stereo.snd", 2, 150, False, -12, 22050)
snd("mono-tuned.snd", 1, 100, True, 35, 48000)
EOF

# Monolith containers holding the WAV and AIFF seeds (plain, one keyed, one with an analysis
# chunk and an overview area, one patch member), and the companion files: overview blocks in
# both byte orders, a QuickSearch database, an AIFF with a REX slice chunk and an analysis cache
# (the first byte of a companion seed chooses its reader).
python3 - "$seeds" <<'EOF'
import glob, os, struct, sys
seeds = sys.argv[1]
def put(target, name, data):
    with open(os.path.join(seeds, target, name), "wb") as f:
        f.write(data)
wav = open(sorted(glob.glob(os.path.join(seeds, "fuzz_wav", "*-16.wav")))[0], "rb").read()
aif = open(sorted(glob.glob(os.path.join(seeds, "fuzz_aiff", "*-16.aif")))[0], "rb").read()
chunk = struct.pack("<4i", 166321, 272, 2, 300) + struct.pack("<ifif", 0, 0.5, 150, 0.25)
overview = struct.pack("<Ii5i", 4200351, 272, 1, 2, 2, 7, 128) + b"vps\0\0\0\0\0" + bytes(16)
XOR = 0x3A5C96E1
def sample(audio, fmt, key=255, area=b"", analysis=b""):
    return (struct.pack("<IH4xIB4xIII", 0x16CCF80A, 1, key, fmt, len(audio), len(area), len(analysis))
            + audio + area + analysis)
def patch(body):
    return struct.pack("<IH13xI4x", 0x4916E63C, 1, len(body)) + body
def container(tree):
    out = bytearray()
    def folder(entries):
        block = len(out)
        out.extend(struct.pack("<IH8xI4x", 0x5E70AC54, 1, len(entries)) + bytes(135 * len(entries)))
        places = []
        for name, item in entries:
            if isinstance(item, list):
                places.append((name, folder(item), 1))
            else:
                places.append((name, len(out) ^ XOR, 2))
                out.extend(item)
        for i, (name, position, kind) in enumerate(places):
            struct.pack_into("<129sIH", out, block + 22 + 135 * i, name.encode(), position, kind)
        return block
    folder(tree)
    return bytes(out)
put("fuzz_monolith", "plain.vps", container([("a.wav", sample(wav, 1)), ("Sub", [("b.aif", sample(aif, 2))])]))
put("fuzz_monolith", "keyed.vps", container([("k.wav", sample(wav, 1, key=3))]))
put("fuzz_monolith", "analysis.vps",
    container([("Lib", [("Drums", [("c.wav", sample(wav, 1, area=overview, analysis=chunk))])])]))
put("fuzz_monolith", "patch.vps", container([("p.vip", patch(bytes(36))), ("x.wav", sample(wav, 1))]))
put("fuzz_sample_companions", "overview-le", b"\0" + overview)
be = struct.pack(">Ii5i", 4200351, 272, 1, 2, 2, 7, 128) + b"vps\0\0\0\0\0" + bytes(16)
put("fuzz_sample_companions", "overview-be", b"\0" + be)
db = b"".join(b"%04d" % len(t) + t for t in [b"@1C|1dev|1shm|", b"@1C|1tmp|"])
put("fuzz_sample_companions", "quicksearch", b"\1" + db)
body = bytearray(1020 + 24)
body[11] = 2
struct.pack_into(">6I", body, 1020, 100, 1, 0, 200, 2, 150)
appl = b"APPL" + struct.pack(">I", 4 + len(body)) + b"REX " + bytes(body)
rex = aif[:4] + struct.pack(">I", len(aif) - 8 + len(appl)) + aif[8:] + appl
put("fuzz_sample_companions", "rex.aif", b"\2" + rex)
put("fuzz_sample_companions", "cache.vac", b"\3" + chunk)
EOF

# SoundFont banks.
python3 "$root/scripts/sf2-seeds.py" "$seeds/fuzz_sf2"
python3 "$root/scripts/sf2-seeds.py" "$seeds/fuzz_sf2_import"
# notara-collection's reading of a bank: the same banks, and those it refuses or reads in part
# (a text file, a bank cut short, a bank of version 3 and of version 4 with a compressed sample, a
# bank of version 2 with one flagged and a control character in its name).
python3 "$root/scripts/sf2-seeds.py" "$seeds/fuzz_collection_bank"
python3 - "$seeds/fuzz_collection_bank" <<'EOF'
import os, struct, sys
out = sys.argv[1]
bank = open(os.path.join(out, "bank-plain.sf2"), "rb").read()
def changed(major, sample_type, name=None):
    data = bytearray(bank)
    at = data.index(b"ifil") + 8
    struct.pack_into("<HH", data, at, major, 0)
    at = data.index(b"shdr") + 8
    struct.pack_into("<H", data, at + 44, sample_type)
    if name is not None:
        data[at:at + 20] = name.ljust(20, b"\0")
    return bytes(data)
files = {
    "text.sf2": b"General MIDI bank\n",
    "cut-short.sf2": bank[:len(bank) // 2],
    "version-3.sf2": changed(3, 0x11),
    "version-4.sf2": changed(4, 0x11),
    "flagged.sf2": changed(2, 0x11, b"s\x1b[2J\n0"),
}
for name, data in files.items():
    open(os.path.join(out, name), "wb").write(data)
EOF

# Giga files; the record readers' inputs are a 13-byte head (offset, count, stride, swap flag)
# and the image.
python3 "$root/scripts/giga-seeds.py" "$seeds/fuzz_giga"
# The Giga sample reader starts from the same files.
mkdir -p "$seeds/fuzz_giga_sample"
cp "$seeds/fuzz_giga"/* "$seeds/fuzz_giga_sample/"
# The Giga import too.
mkdir -p "$seeds/fuzz_giga_import"
cp "$seeds/fuzz_giga"/* "$seeds/fuzz_giga_import/"
mkdir -p "$seeds/fuzz_import_records"
python3 - "$seeds/fuzz_import_records" <<'EOF'
import os, struct, sys
out = sys.argv[1]
image = struct.pack(">I", 5) + b"Piano" + struct.pack(">I", 3) + b"Pad" + bytes(range(80))
for name, (offset, count, stride, swap) in {"paths": (0, 2, 18, 1), "records": (16, 3, 20, 0),
                                            "stride0": (0, 1000, 0, 1)}.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack("<iiiB", offset, count, stride, swap) + image)
EOF

# MIDI: the demo song, and small variants of it: one track only (format 0), SMPTE division,
# running status kept through a shortened last track.
cp "$work/demo/demo.mid" "$seeds/fuzz_smf/demo.mid"
python3 - "$work/demo/demo.mid" "$seeds/fuzz_smf" <<'EOF'
import os, struct, sys
song = open(sys.argv[1], "rb").read()
out = sys.argv[2]
def chunks(data):
    at = 14
    while at + 8 <= len(data):
        kind, length = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        yield data[at:at + 8 + length]
        at += 8 + length
tracks = list(chunks(song))
fmt, count, division = struct.unpack(">HHH", song[8:14])
def write(name, fmt, division, tracks):
    header = b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division)
    with open(os.path.join(out, name), "wb") as f:
        f.write(header + b"".join(tracks))
write("format0.mid", 0, division, tracks[-1:])
write("smpte.mid", fmt, 0xE728, tracks)
write("two-tracks.mid", 1, division, tracks[:2])
EOF

# MIDI input: short messages with running status, real-time bytes between data bytes, active
# sensing, SysEx across the port's 512-byte buffers; the first byte is the split point.
python3 - "$seeds/fuzz_midi_input" <<'EOF'
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    "notes": bytes([3, 0x90, 60, 100, 62, 90, 0x80, 60, 0, 0xC3, 5, 0xD0, 9, 0xE0, 0, 64]),
    "realtime": bytes([5, 0x90, 60, 0xF8, 100, 0xFE, 0xFA, 0xB0, 7, 0xFC, 64, 0xF2, 4, 0, 0xFB]),
    "sysex": bytes([200, 0xF0, 0x7E]) + bytes(700) + bytes([0xF7, 0x90, 61, 2]),
    "common": bytes([1, 0xF1, 3, 0xF3, 2, 0xF6, 0xF4, 0xF5, 0x90, 1, 2, 0xF7]),
}
for name, data in seeds.items():
    open(os.path.join(out, name + ".bin"), "wb").write(data)
EOF

# The collection tool's record of its sources: one that notara-collection wrote for a bank, and
# lines it passes over (no tab, no number, a number out of range, a number named twice).
coll_bank=$seeds/fuzz_collection_bank/bank-plain.sf2
if NOTARA_REGISTRY_USER=$work/coll-user.reg NOTARA_REGISTRY_MACHINE=$work/coll-machine.reg \
    "$fuzz_build/host/notara-collection" make "$coll_bank" --folder "$work/coll" --collection GM >/dev/null 2>&1 &&
    [[ -f $work/coll/instruments/GM/.sources ]]; then
    cp "$work/coll/instruments/GM/.sources" "$seeds/fuzz_collection_record/made.sources"
else
    echo "fuzz-seeds: notara-collection wrote no record of its sources" >&2
    exit 1
fi
printf '1\t1:2:3:4\t5:6:7:8\t/banks/a.sf2\nno tab\n0\tzero\n1000000001\tlarge\n+7\tsigned\n7\tagain\r\n7\tlast\n' \
    >"$seeds/fuzz_collection_record/lines.sources"

# The drive map's variable, a stored text and a host path, separated by zero bytes.
printf 'C=/;D=/media/cdrom/\0D:\\Samples\\a.wav\0/media/cdrom/Samples/b.wav' >"$seeds/fuzz_drive_map/two-drives"
printf 'C=/;e=/media/cdrom/;X\0x:sub\\a.wav\0relative/c.wav' >"$seeds/fuzz_drive_map/malformed"
printf ';;D=;=/x;C=//\0\\\\server\\share\0/' >"$seeds/fuzz_drive_map/empty-entries"

# Cursors, and an input for the planted-crash target that does not crash.
cp resources/CURSOR/*.cur "$seeds/fuzz_cursor/"
cp tests/afw/resources/PICTURE/*.tga "$seeds/fuzz_tga/"

# The widget resources behind their reader's selector byte: the library's maps and font records,
# and small forms of every version laid out here.
python3 - "$seeds/fuzz_form" resources <<'EOF'
import glob, os, struct, sys
out, resources = sys.argv[1], sys.argv[2]
def put(name, selector, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([selector]) + data)
for path in glob.glob(os.path.join(resources, "PM", "*")):
    put("pm-" + os.path.basename(path), 1, open(path, "rb").read())
for path in glob.glob(os.path.join(resources, "FM", "*")):
    put("fm-" + os.path.basename(path), 2, open(path, "rb").read())
for path in glob.glob(os.path.join(resources, "FNT", "*")):
    put("fnt-" + os.path.basename(path), 3, open(path, "rb").read())
def string(text):
    return struct.pack("<i", len(text)) + text
def base(left, top, right, bottom, layer):
    return struct.pack("<5iBii", 6, left, top, right, bottom, 1, 0, layer)
area = struct.pack("<5I", 1, 1, 0xFF345094, 1, 0)
text = struct.pack("<5i", 1, 1, 1, 1, 1) + string(b"Gain")
label = struct.pack("<i", 2) + area + text + struct.pack("<4i", 1, 1, 1, 1)
entry = struct.pack("<ii", 1, 3) + string(b"Label") + string(b"") + base(2, 2, 40, 14, 3) + label
put("form-v4", 0, struct.pack("<i", 4) + area + struct.pack("<iii", 64, 32, 2) + entry + entry)
module = b"C:\\switch.dll"
legacy = struct.pack("<5i", 7, 1, 1, 20, 20) + struct.pack("<i", 3) + bytes([len(module)]) + module + struct.pack("<iii", 0, 1, 0)
put("form-v0", 0, struct.pack("<i", 0) + area + struct.pack("<i", 1) + legacy)
put("form-v1", 0, struct.pack("<iii", 1, 70, 1) + legacy)
put("form-v3", 0, struct.pack("<i", 3) + area + struct.pack("<iii", 64, 32, 1) + legacy)
# The scrolling controls and the shade area, each in the version written.
def typed(id, name, record):
    return struct.pack("<ii", 1, id) + string(name) + string(b"") + base(1, 1, 60, 30, 3) + record
element = label
rows = struct.pack("<i", 9) + element + element + struct.pack("<9I", 2, 3, 2, 1, 0xFFD0D0E0, 0xFF516861, 0x80FFFFFF, 0x80000080, 0xC0000000) + bytes([1]) + struct.pack("<Iii", 0xFF808080, 0, 0) + bytes([1, 0])
field = struct.pack("<i", 5) + element + bytes([1, 0, 0, 0])
tree = struct.pack("<i", 4) + bytes([1]) + struct.pack("<3Ii4I", 1, 3, 4, 0, 0xFFD0D0E0, 0xFF516861, 0x80FFFFFF, 0x80800000) + bytes([0]) + struct.pack("<ii", 1, 0)
shade = struct.pack("<iI", 1, 0xBF4775C6)
controls = [typed(1, b"List", rows), typed(2, b"TextEdit", field), typed(3, b"Tree View", tree), typed(4, b"ShadeArea", shade)]
put("form-scrolling", 0, struct.pack("<i", 4) + area + struct.pack("<iii", 64, 32, len(controls)) + b"".join(controls))
# One control of each kind the player's forms hold, in the records the library writes.
element = struct.pack("<i", 2) + area + text + struct.pack("<4i", 1, 1, 1, 1)
switch = struct.pack("<i", 10) + element + struct.pack("<i5B3iB", 1, 1, 0, 1, 0, 1, 1, 0, 1, 1) + string(b"")
menu = base(0, 0, 0, 0, 7) + struct.pack("<iI", 1, 3) + b"\0" + string(b"1+2") + struct.pack("<I", 0) + b"\1" + b"\0" + string(b"3+4") + struct.pack("<I", 1)
controls = [
    (b"Switch", switch),
    (b"ButtonMenu", switch + struct.pack("<iB", 2, 1) + menu),
    (b"LevelMonitor", struct.pack("<5i", 3, 1, 1, 255, 0)),
    (b"Scope", struct.pack("<iIIi", 4, 0xFFFFFFFF, 0xFF00FF00, 3) + area),
    (b"Label", struct.pack("<i", 2) + element + struct.pack("<i", 0)),
]
entries = b"".join(struct.pack("<ii", 1, 4 + i) + string(name) + string(b"") + base(2, 2 + 6 * i, 40, 8 + 6 * i, 3) + record
                   for i, (name, record) in enumerate(controls))
put("form-controls", 0, struct.pack("<i", 4) + area + struct.pack("<iii", 64, 32, len(controls)) + entries)
EOF
printf 'harmless' >"$seeds/fuzz_planted_crash/harmless"

# AKAI disc images, each at most six blocks: samples with loops, programs with keygroups, an
# extended sample and program, two volumes, and a partition table without volumes.
python3 - "$root" "$seeds/fuzz_akai" <<'EOF'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "tools"))
import akai_image
out = sys.argv[2]
discs = {
    "sample-and-program.img": {"partitions": [{"size": 6, "volumes": [{"name": "V", "files": [
        {"type": "s", "name": "S1", "frames": 300, "start": 10, "end": 290, "loops": [[200, 0, 50, 10]]},
        {"type": "p", "name": "P1", "keygroups": [{"zones": ["S1", "", "S1"]}, {"zones": ["S1"]}]}]}]}]},
    "extended.img": {"partitions": [{"size": 6, "volumes": [
        {"name": "A", "directory_block": 3, "files": [
            {"type": "s", "name": "E1", "frames": 200, "extended": True, "loop_count": 9},
            {"type": "p", "name": "P2", "extended": True, "count": 3, "keygroups": [{"zones": ["E1"]}]}]},
        {"name": "B", "directory_block": 3}]}]},
    "tables.img": {"partitions": [{"size": 3}], "table_count": 3, "table_sizes": [1, 1, 65535]},
}
for name, desc in discs.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(akai_image.build(desc))
EOF

# Dictionaries: the hand-written ones of fixed formats, and the patch keywords gathered from the
# sources.
cp fuzz/dict/*.dict "$dicts/"
# notara-collection reads the banks the bank reader reads.
cp "$dicts/fuzz_sf2.dict" "$dicts/fuzz_collection_bank.dict"
python3 - "$root" "$dicts" <<'EOF'
import glob, os, re, sys
root, dicts = sys.argv[1], sys.argv[2]
words = set()
scanner = open(os.path.join(root, "patch", "PatchScanner.l")).read()
words.update(re.findall(r'^"([^"\\]+)"\s+\{', scanner, re.M))
for path in glob.glob(os.path.join(root, "model", "*.h")):
    text = open(path).read()
    for table in re.findall(r"const char\*\s*const\s+\w+\[\w*\]\s*=\s*\{(.*?)\};", text, re.S):
        words.update(re.findall(r'"([^"\\]*)"', table))
for path in glob.glob(os.path.join(root, "patch", "*.cpp")) + glob.glob(os.path.join(root, "patch", "*.h")):
    text = open(path).read()
    words.update(re.findall(r'"([A-Za-z_][A-Za-z0-9_]{1,31})"', text))
words.discard("")
def quote(word):
    return '"' + "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02X" % ord(c) for c in word) + '"'
lines = ["# Generated by scripts/fuzz-seeds.sh from patch/ and model/."]
for word in sorted(words):
    lines.append(quote(word))
    if re.match(r"^[A-Za-z_]\w*$", word):
        lines.append(quote("<" + word))
        lines.append(quote("</" + word + ">"))
        lines.append(quote(word + '="'))
lines += [quote(t) for t in ['<?xml version="1.0" encoding="UTF-8"?>', "&amp;", "&lt;", "&gt;",
                            "&quot;", "&apos;", "/>", '="', "<V ", '<V name="', '" value="']]
open(os.path.join(dicts, "fuzz_patch_text.dict"), "w").write("\n".join(lines) + "\n")

# The framed targets: the header's magics, in both byte orders, and the versions.
header = open(os.path.join(root, "patch", "PatchTextReader.h")).read()
magics = [int(v, 16) for v in re.findall(r"k(?:Multi|Instrument)Magic\w*\s*=\s*(0x[0-9A-Fa-f]+)", header)]
framed = ["# Generated by scripts/fuzz-seeds.sh from patch/PatchTextReader.h."]
for magic in sorted(set(magics)):
    for order in ("little", "big"):
        framed.append('"' + "".join("\\x%02X" % b for b in magic.to_bytes(4, order)) + '"')
framed += ['"\\x24\\x00\\x00\\x00"', '"\\x80\\x00"', '"\\x78\\x9C"', '"\\x78\\x01"']
for target in ("fuzz_patch_file", "fuzz_state_chunk"):
    open(os.path.join(dicts, target + ".dict"), "w").write("\n".join(framed) + "\n")

# The automation entries: their names and values, and the target keys of the id catalogue.
catalogue = open(os.path.join(root, "params", "ParamCatalogue.cpp")).read()
keys = re.findall(r'\{\d+, "([^"]+)", \w+\}', catalogue)
entries = ["type=", "targetTag=", "midiCC=", "modIdx=", "delayMS=", "softTakeOver=", "midiController",
           "hostAutomation", "yes", "nan", "-1", "\n"]
lines = ["# Generated by scripts/fuzz-seeds.sh from params/ParamCatalogue.cpp."]
lines += [quote(word) for word in entries + keys]
open(os.path.join(dicts, "fuzz_automation.dict"), "w").write("\n".join(lines) + "\n")
EOF

# EXS instruments (both byte orders, with and without parameters) and drum kit scripts.
python3 - "$seeds" "$dicts" <<'EOF'
import os, struct, sys
seeds, dicts = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(seeds, "fuzz_exs"), exist_ok=True)
os.makedirs(os.path.join(seeds, "fuzz_lm4"), exist_ok=True)
os.makedirs(dicts, exist_ok=True)
def exs(order, params):
    e = "<" if order == "little" else ">"
    magic = struct.pack(e + "I", 0x534F4254)
    out = (b"\x01" if order == "little" else b"\x00") + b"\0" * 15
    out += magic + b"\0" * 64 + struct.pack(e + "6i", 0, 2, 1, 1, 1 if params else 0, 0) + b"\0" * 16
    for i in range(2):
        zone = bytes([i, 60, 0xF6, 20, 0xFD, 0, 36 + i, 40 + i, 0, 1, 127, 0])
        zone += struct.pack(e + "5i", 10, 0, 100, 900, 5) + bytes([0, 1]) + b"\0" * 46
        zone += bytes([12 * i, 0, 0, 0]) + struct.pack(e + "3i", 0, 0, 0) + b"\0" * 16
        out += magic + b"\0" * 64 + zone
    out += magic + b"\0" * 64 + bytes([2, 10, 4, 0, 0, 20, 100]) + b"\0" * 81
    out += magic + b"a.wav".ljust(64, b"\0") + struct.pack(e + "3i", 0, 0, 44100) + b"\0" * 68
    out += b"C:\\Samples".ljust(260, b"\0") + b"\0" * 12
    if params:
        pairs = [(3, 2), (44, 1), (28, 3), (30, 500), (58, 40), (59, -10), (61, 20), (72, 10), (94, 30)]
        out += magic + b"\0" * 64 + struct.pack(e + "i", len(pairs)) + bytes(p[0] for p in pairs)
        out += b"".join(struct.pack(e + "h", p[1]) for p in pairs)
    return out
for order in ("little", "big"):
    for params in (False, True):
        open(os.path.join(seeds, "fuzz_exs", "%s%s.exs" % (order, "-params" if params else "")), "wb").write(exs(order, params))
open(os.path.join(dicts, "fuzz_exs.dict"), "w").write('"TBOS"\n"SOBT"\n')
kit = "vst samples,Kit,Samples,x,\n1,0,0,36,kick,kick.wav,1,127,36,36,1.0,0.5,0,1,\n" \
      "1,0,0,38,snare,snare.wav,0,0,0,0,0.5,1.0,2,3,\n-1,\n"
open(os.path.join(seeds, "fuzz_lm4", "kit.txt"), "w").write(kit)
open(os.path.join(dicts, "fuzz_lm4.dict"), "w").write('"vst samples,"\n"-1,"\n","\n')
EOF

# HALion programs: a program chunk and two sample chunks (one with the reference block), with
# loops, filter, envelopes, matrix rows and crossfade marks set.
python3 - "$seeds" "$dicts" <<'EOF'
import os, struct, sys
seeds, dicts = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(seeds, "fuzz_halion"), exist_ok=True)
def block(mode, cutoff):
    b = bytearray(1320)
    struct.pack_into(">ddf", b, 0x00, 100.0, 900.0, 0.5)
    struct.pack_into(">ii", b, 0x28, 10, mode)
    struct.pack_into(">i", b, 0xc0 + 4, 4)
    struct.pack_into(">i", b, 0xc0 + 0x90, 2)
    for k in range(7):
        struct.pack_into(">dd", b, 0xc0 + 0x10 + 16 * k, 0.1 * k, 1.0 - 0.1 * k)
    struct.pack_into(">iii", b, 0x200, 1, 22, 5)
    struct.pack_into(">iii", b, 0x20c, 5, 23, 1)
    struct.pack_into(">dd", b, 0x248, 1.0, 0.5)
    struct.pack_into(">ffffff", b, 0x268, 0.5, 0.5, cutoff, 0.2, 0.7, 0.8)
    struct.pack_into(">dd", b, 0x288, 10.0, 950.0)
    struct.pack_into(">if", b, 0x298, 2, 0.1)
    struct.pack_into(">i", b, 0x2a4, 9)
    struct.pack_into(">iiii", b, 0x2ac, 36, 72, 1, 127)
    struct.pack_into(">i", b, 0x2c0, 0)
    struct.pack_into(">iffiiff", b, 0x2c8, 60, 0.5, 0.3, 2, 5, 0.75, 0.75)
    struct.pack_into(">ff", b, 0x2f4, 1.0, 0.0)
    struct.pack_into(">ii", b, 0x330, 1, 0)
    return bytes(b)
def sample(path, mode, cutoff, reference):
    body = b"\0" * 8 + (b"\xff" * 70 if reference else b"") + path + b"\0x\0" + block(mode, cutoff)
    return b"HaSm" + struct.pack(">I", len(body)) + body
program = bytearray(1240)
struct.pack_into(">i", program, 8, 2)
struct.pack_into(">16i", program, 296, *range(1, 17))
program[360:364] = b"Prog"
chunks = b"HaPa" + struct.pack(">I", len(program)) + bytes(program)
chunks += sample(b"C:\\S\\a.wav", 1, 0.5, False) + sample(b"b.wav", 3, 1.0, True)
header = b"CcnK" + struct.pack(">I", 0) + b"FPCh" + struct.pack(">I", 1) + b"VsSr" + struct.pack(">II", 1, 1)
header += b"\0" * 28 + struct.pack(">I", len(chunks))
open(os.path.join(seeds, "fuzz_halion", "program.fxp"), "wb").write(header + chunks)
open(os.path.join(dicts, "fuzz_halion.dict"), "w").write('"HaPa"\n"HaSm"\n"CcnK"\n"FPCh"\n"VsSr"\n')
EOF

# SampleCell instruments in the four byte orders and a bank, from the test writer.
mkdir -p "$seeds/fuzz_samplecell"
cat >"$seeds/fuzz_samplecell/.instrument.json" <<'EOF'
{"form": "SCin", "chunks": [
  {"id": "GenP", "g": {"12": 0, "14": 127, "24": 1, "38": 4, "54": 99, "62": 30, "66": 127}},
  {"id": "EnvP", "records": [[10, 20, 30, 0, 40, 0, 0, 50], [1, 2, 3, 0, 4, 0, 0, 5], [0, 50, 99, 0, 60, 0, 0, 99]]},
  {"id": "LFOP", "records": [[50, -30, 0, 2], [10, 99, 0, 0]]},
  {"id": "ModP", "records": [[0, 1, 1, 50], [0, 9, 26, 40], [0, 6, 5, 1], [0, 0, 2, 99]]},
  {"id": "FILP", "files": [{"name": "a.wav"}, {"name": "b.aif", "type": "AIFF"}]},
  {"id": "KeyS", "slots": [{"file": 0, "end": 900, "loop1": 0}, {"file": 1, "start": 5, "end": 700}]},
  {"id": "KeyP", "entries": [{"high": 59, "layers": [{"s0": 0, "s1": 1}, {"s0": 1, "lo": 8, "reverse": 1}]},
                             {"high": 127, "layers": [{"s0": -1, "s1": 0, "root": 72}]}]},
  {"id": "LIST", "inner": [{"id": "JUNK", "body": "010203"}]}
]}
EOF
cat >"$seeds/fuzz_samplecell/.bank.json" <<'EOF'
{"form": "MixD", "chunks": [
  {"id": "InsP", "entries": [[99, -99, 0, 2, 261, 12, 100, 0, 0], [0, 99, 0, 3, 3, 0, 127, 0, 0]]},
  {"id": "FILP", "files": [{"name": "One.ins"}]}, {"id": "FPTH", "paths": ["C:\\a.ins"]}
]}
EOF
for variant in 1 2 3 4; do
    python3 tests/tools/samplecell_writer.py "$seeds/fuzz_samplecell/.instrument.json" $variant \
        "$seeds/fuzz_samplecell/instrument-$variant.ins"
done
python3 tests/tools/samplecell_writer.py "$seeds/fuzz_samplecell/.bank.json" 2 "$seeds/fuzz_samplecell/bank.bnk"
rm -f "$seeds/fuzz_samplecell/.instrument.json" "$seeds/fuzz_samplecell/.bank.json"

for dir in "$seeds"/*/; do
    printf '%s %d\n' "$(basename "$dir")" "$(find "$dir" -type f | wc -l)"
done
