#!/usr/bin/env python3
"""Writes the sample-reader test files into one folder (the first argument).

Audio comes from sox; the chunks sox never writes (smpl, INST, MARK, odd LIST chunks) and the
damaged files are put together here with struct. Each decoded reference "<name>.f32" is sox's
own decoding of the file to interleaved native 32-bit floats, so the readers are checked against
an outside decoder bit for bit.
"""

import ctypes
import ctypes.util
import math
import os
import struct
import subprocess
import sys

OUT = sys.argv[1]
FRAMES = 1001


def path(name):
    return os.path.join(OUT, name)


def sox(*args):
    subprocess.run(["sox", "-D", *args], check=True)


def synth(name, rate, channels, bits, encoding, filetype, frames=FRAMES):
    # Channel 0 a sine, channel 1 noise: full-range values in both widths and channels that
    # differ, so a swapped de-interleave shows.
    tones = ["sine", "440"] if channels == 1 else ["sine", "440", "whitenoise"]
    sox("-r", str(rate), "-n", "-c", str(channels), "-b", str(bits), "-e", encoding,
        "-t", filetype, path(name), "synth", "%ds" % frames, *tones, "vol", "0.9")


def reference(name):
    sox(path(name), "-t", "f32", path(name + ".f32"))


# ---- RIFF and IFF chunk tools ----

def read_chunks(data, start, end, big_endian):
    """The (id, body) pairs between start and end, bodies padded to even sizes."""
    chunks = []
    fmt = ">I" if big_endian else "<I"
    pos = start
    while pos + 8 <= end:
        cid = data[pos:pos + 4]
        size = struct.unpack(fmt, data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        chunks.append((cid, body))
        pos += 8 + size + (size & 1)
    return chunks


def riff_chunks(name):
    data = open(path(name), "rb").read()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE"
    return read_chunks(data, 12, len(data), False)


def aiff_chunks(name):
    data = open(path(name), "rb").read()
    assert data[0:4] == b"FORM"
    return data[8:12], read_chunks(data, 12, len(data), True)


def chunk(cid, body, big_endian=False, pad=True, size=None):
    fmt = ">I" if big_endian else "<I"
    out = cid + struct.pack(fmt, len(body) if size is None else size) + body
    if pad and len(body) % 2:
        out += b"\0"
    return out


def write_riff(name, chunks, pad=True, riff_size=None):
    """chunks: (id, body) or ready bytes."""
    body = b"WAVE"
    for c in chunks:
        body += c if isinstance(c, bytes) else chunk(c[0], c[1], pad=pad)
    size = len(body) if riff_size is None else riff_size
    open(path(name), "wb").write(b"RIFF" + struct.pack("<I", size) + body)


def write_form(name, chunks, form=b"AIFF"):
    body = form
    for c in chunks:
        body += c if isinstance(c, bytes) else chunk(c[0], c[1], big_endian=True)
    open(path(name), "wb").write(b"FORM" + struct.pack(">I", len(body)) + body)


def fmt_body(tag, channels, rate, bits):
    block = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)


def smpl(unity, loops, declared=None, period=22675):
    """loops: (start, end, count, type); declared overrides the stored loop count."""
    body = struct.pack("<IIIIIIIII", 0, 0, period, unity, 0, 0, 0,
                       len(loops) if declared is None else declared, 0)
    for i, (start, end, count, kind) in enumerate(loops):
        body += struct.pack("<IIIIII", i, kind, start & 0xFFFFFFFF, end & 0xFFFFFFFF, 0, count)
    return body


def extended(rate):
    """80-bit IEEE extended, big-endian; rate a finite number > 0, or the raw tuple."""
    if isinstance(rate, tuple):
        exponent, mantissa = rate
        return struct.pack(">HQ", exponent, mantissa)
    if rate == 0:
        return b"\0" * 10
    m, e = math.frexp(rate)  # rate = m * 2^e, 0.5 <= m < 1
    return struct.pack(">HQ", e - 1 + 16383, int(m * (1 << 64)))


def comm(channels, frames, bits, rate):
    return struct.pack(">hIh", channels, frames, bits) + extended(rate)


def inst(base, sus=(0, 0, 0), rel=(0, 0, 0)):
    return struct.pack(">bbbbbbh", base, 0, 0, 127, 1, 127, 0) + \
        struct.pack(">hHH", *sus) + struct.pack(">hHH", *rel)


def mark(markers, pad_names):
    """markers: (id, position, name). pad_names: True pads even-length names (the standard
    pstring layout), False never pads."""
    body = struct.pack(">h", len(markers))
    for mid, pos, name in markers:
        body += struct.pack(">Hi", mid, pos) + bytes([len(name)]) + name
        if pad_names and len(name) % 2 == 0:
            body += b"\0"
    return body


def ssnd(audio, offset=0):
    return struct.pack(">II", offset, 0) + b"\0" * offset + audio


# ---- reader matrix: sox files and their references ----

MATRIX = [
    ("wav_u8_1.wav", 22050, 1, 8, "unsigned-integer", "wav"),
    ("wav_u8_2.wav", 22050, 2, 8, "unsigned-integer", "wav"),
    ("wav_s16_1.wav", 44100, 1, 16, "signed-integer", "wav"),
    ("wav_s16_2.wav", 44100, 2, 16, "signed-integer", "wav"),
    ("wav_s24_1.wav", 48000, 1, 24, "signed-integer", "wavpcm"),
    ("wav_s24_2.wav", 48000, 2, 24, "signed-integer", "wavpcm"),
    ("wav_f32_1.wav", 96000, 1, 32, "floating-point", "wav"),
    ("wav_f32_2.wav", 96000, 2, 32, "floating-point", "wav"),
    ("aiff_s8_1.aif", 11025, 1, 8, "signed-integer", "aiff"),
    ("aiff_s8_2.aif", 11025, 2, 8, "signed-integer", "aiff"),
    ("aiff_s16_1.aif", 44100, 1, 16, "signed-integer", "aiff"),
    ("aiff_s16_2.aif", 44100, 2, 16, "signed-integer", "aiff"),
    ("aiff_s24_1.aif", 88200, 1, 24, "signed-integer", "aiff"),
    ("aiff_s24_2.aif", 88200, 2, 24, "signed-integer", "aiff"),
]

for name, rate, channels, bits, encoding, filetype in MATRIX:
    synth(name, rate, channels, bits, encoding, filetype)
    reference(name)

# Formats the readers refuse with 3 (or 5 for AIFF-C).
synth("wav_ext24.wav", 48000, 1, 24, "signed-integer", "wav")      # tag 0xFFFE
synth("wav_s32.wav", 48000, 1, 32, "signed-integer", "wavpcm")     # integer 32-bit
synth("wav_f64.wav", 48000, 1, 64, "floating-point", "wav")        # tag 3, 64-bit
synth("aiff_s32.aif", 48000, 1, 32, "signed-integer", "aiff")
synth("aifc_s16.aif", 44100, 1, 16, "signed-integer", "aifc")

# ---- WAV damage table ----

pcm16 = struct.pack("<%dh" % 100, *range(-50 * 256, 50 * 256, 256))  # 100 frames of 16-bit mono


def wav16(name, chunks_before=(), rate=44100, data=pcm16, data_size=None, fmt=None, extra=()):
    chunks = list(chunks_before)
    chunks.append((b"fmt ", fmt if fmt is not None else fmt_body(1, 1, rate, 16)))
    chunks.append(chunk(b"data", data, size=data_size))
    chunks.extend(extra)
    write_riff(name, chunks)


wav16("wav_rate999.wav", rate=999)
wav16("wav_rate1000.wav", rate=1000)
write_riff("wav_nofmt.wav", [chunk(b"data", pcm16)])
write_riff("wav_nodata.wav", [(b"fmt ", fmt_body(1, 1, 44100, 16))])
wav16("wav_emptydata.wav", data=b"")
wav16("wav_shortfmt.wav", fmt=fmt_body(1, 1, 44100, 16)[:14])
wav16("wav_3ch.wav", fmt=fmt_body(1, 3, 44100, 16))
wav16("wav_adpcm.wav", fmt=fmt_body(2, 1, 44100, 4))
wav16("wav_hugedata.wav", data_size=0x7FFFFFF0)       # 100 frames present
wav16("wav_negdata.wav", data_size=0xFFFFFFF0)        # negative as a signed size: not a chunk
wav16("wav_truncated.wav", data_size=2 * 1000)        # declares 1000 frames, holds 100
wav16("wav_onebyte.wav", data=b"\x01")                # less than one frame
write_riff("wav_notriff.wav", [(b"fmt ", fmt_body(1, 1, 44100, 16))])
with open(path("wav_notriff.wav"), "r+b") as f:
    f.write(b"RIFX")

# ---- WAV loops ----

frames_16 = 100
# 10 entries: #1 has length 3 and is skipped; #3 starts beyond the sample; #4 runs past the end;
# #8 and #9 are beyond the first 8 entries.
loops10 = [(10, 29, 0, 0), (5, 7, 3, 0), (40, 59, 2, 1), (150, 160, 0, 0), (90, 200, 0, 2),
           (0, 3, 0, 0), (20, 23, 0, 0), (30, 39, 7, 0), (60, 69, 0, 0), (70, 79, 0, 0)]
wav16("wav_smpl10.wav", extra=[(b"smpl", smpl(60, loops10))])
# Declares 6 loops, holds 2 entries.
wav16("wav_smpl_short.wav", extra=[(b"smpl", smpl(61, [(10, 29, 0, 0), (40, 59, 0, 0)], declared=6))])
# Under 60 bytes: ignored, no root key.
wav16("wav_smpl_tiny.wav", extra=[(b"smpl", smpl(62, [])[:32])])
# Loop at 1000..1399 (inclusive) in a 4000-frame 88200 Hz file.
synth("wav_88k.wav", 88200, 1, 16, "signed-integer", "wav", frames=4000)
write_riff("wav_88k_loop.wav", riff_chunks("wav_88k.wav") + [(b"smpl", smpl(60, [(1000, 1399, 0, 0)]))])

# An smpl chunk from an independent writer: libsndfile's SFC_SET_INSTRUMENT (its loop ends are
# exclusive; the smpl chunk it writes holds end - 1).
class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


class SfLoop(ctypes.Structure):
    _fields_ = [("mode", ctypes.c_int), ("start", ctypes.c_uint32), ("end", ctypes.c_uint32),
                ("count", ctypes.c_uint32)]


class SfInstrument(ctypes.Structure):
    _fields_ = [("gain", ctypes.c_int), ("basenote", ctypes.c_char), ("detune", ctypes.c_char),
                ("velocity_lo", ctypes.c_char), ("velocity_hi", ctypes.c_char),
                ("key_lo", ctypes.c_char), ("key_hi", ctypes.c_char), ("loop_count", ctypes.c_int),
                ("loops", SfLoop * 16)]


sndfile = ctypes.CDLL(ctypes.util.find_library("sndfile"))
sndfile.sf_open.restype = ctypes.c_void_p
sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
sndfile.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
sndfile.sf_write_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
sndfile.sf_close.argtypes = [ctypes.c_void_p]
SF_FORMAT_WAV_PCM_16, SFM_WRITE, SFC_SET_INSTRUMENT, SF_LOOP_FORWARD = 0x010002, 0x20, 0x10D1, 801
info = SfInfo(0, 44100, 1, SF_FORMAT_WAV_PCM_16, 0, 0)
handle = sndfile.sf_open(path("wav_sndfile_loops.wav").encode(), SFM_WRITE, ctypes.byref(info))
assert handle, "libsndfile could not create its file"
instrument = SfInstrument(gain=1, basenote=bytes([62]), velocity_lo=b"\x01", velocity_hi=b"\x7f",
                          key_lo=b"\x00", key_hi=b"\x7f", loop_count=2)
instrument.loops[0] = SfLoop(SF_LOOP_FORWARD, 100, 300, 0)
instrument.loops[1] = SfLoop(SF_LOOP_FORWARD, 400, 500, 3)
assert sndfile.sf_command(handle, SFC_SET_INSTRUMENT, ctypes.byref(instrument), ctypes.sizeof(instrument)) == 1
frames = (ctypes.c_short * 1000)(*[(i * 13) % 2000 - 1000 for i in range(1000)])
assert sndfile.sf_write_short(handle, frames, 1000) == 1000
sndfile.sf_close(handle)

# Odd LIST chunks before every inner chunk, with and without the pad byte, and smpl first.
odd_list = (b"LIST", b"INFOISFT\x05\0\0\0abcd\0")   # 17 bytes
odd8 = bytes(range(101))                             # 101 frames of 8-bit mono: odd data
fmt8 = (b"fmt ", fmt_body(1, 1, 22050, 8))
loop8 = (b"smpl", smpl(64, [(10, 49, 0, 0)]))
for pad in (True, False):
    suffix = "pad" if pad else "nopad"
    write_riff("wav_oddlist_%s.wav" % suffix,
               [odd_list, fmt8, odd_list, (b"data", odd8), odd_list, loop8], pad=pad)
write_riff("wav_smplfirst.wav", [loop8, (b"data", odd8), fmt8])
# A WAV starting at byte 100 of a larger file, as a container member.
member = open(path("wav_s16_1.wav"), "rb").read()
open(path("wav_at100.bin"), "wb").write(b"\xAA" * 100 + member)

# ---- AIFF damage, root key and markers ----

be16 = struct.pack(">%dh" % 100, *range(-50 * 256, 50 * 256, 256))


def aiff16(name, frames=100, rate=44100.0, audio=be16, comm_body=None, extra=(), offset=0,
           form=b"AIFF", with_ssnd=True, with_comm=True):
    chunks = []
    if with_comm:
        chunks.append((b"COMM", comm_body if comm_body is not None else comm(1, frames, 16, rate)))
    chunks.extend(extra)
    if with_ssnd:
        chunks.append((b"SSND", ssnd(audio, offset)))
    write_form(name, chunks, form)


aiff16("aiff_ok.aif")
aiff16("aiff_offset.aif", offset=6)
aiff16("aiff_rate0.aif", rate=0)
aiff16("aiff_rate999.aif", rate=999.0)
aiff16("aiff_rateinf.aif", comm_body=comm(1, 100, 16, 0)[:8] + extended((0x7FFF, 1 << 63)))
aiff16("aiff_ratenan.aif", comm_body=comm(1, 100, 16, 0)[:8] + extended((0x7FFF, 3 << 62)))
aiff16("aiff_rate2g.aif", rate=2.0 ** 31)
aiff16("aiff_shortcomm.aif", comm_body=comm(1, 100, 16, 44100.0)[:16])
aiff16("aiff_nocomm.aif", with_comm=False)
aiff16("aiff_nossnd.aif", with_ssnd=False)
aiff16("aiff_frames0.aif", frames=0)
aiff16("aiff_wrapframes.aif", frames=0x80000001)   # byte count wraps to 2 as a signed product
aiff16("aiff_bigframes.aif", frames=5000)          # COMM says more than the SSND body holds
aiff16("aiff_3ch.aif", comm_body=comm(3, 100, 16, 44100.0))
aiff16("aiff_shortinst.aif", extra=[(b"INST", inst(60)[:10])])
aiff16("aiff_inst_only.aif", extra=[(b"INST", inst(57))])
aiff16("aiff_inst_neg.aif", extra=[(b"INST", inst(-1))])

SUS = (1, 1, 2)
REL = (1, 3, 4)
pos = [(1, 10, b"a"), (2, 50, b"abc"), (3, 60, b"b"), (4, 90, b"xyz")]
aiff16("aiff_mark_odd.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(pos, True))])
even = [(1, 10, b"ab"), (2, 50, b"abcd"), (3, 60, b"cd"), (4, 90, b"wxyz")]
aiff16("aiff_mark_even.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(even, True))])
# Even names written without their pad bytes: the first pass reads them.
aiff16("aiff_mark_even_nopad.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(even, False))])
# Mixed: the first pass fails after marker 1, the second reads markers 1 to 3, then fails on
# the odd name, whose missing pad it skips; marker 4 is lost.
mixed = [(1, 10, b"ab"), (2, 50, b"abcd"), (3, 60, b"c"), (4, 90, b"wxyz")]
aiff16("aiff_mark_mixed.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(mixed, True))])
aiff16("aiff_alt.aif", extra=[(b"INST", inst(60, (2, 1, 2), REL)), (b"MARK", mark(pos, True))])
aiff16("aiff_release_only.aif", extra=[(b"INST", inst(60, (0, 1, 2), REL)), (b"MARK", mark(pos, True))])
# Sustain end at frame 4: not stored, release goes to slot 0.
low = [(1, 0, b"a"), (2, 4, b"b"), (3, 60, b"c"), (4, 90, b"d")]
aiff16("aiff_end4.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(low, True))])
# Sustain starts beyond the sample, release runs past its end (cut to frames).
far = [(1, 150, b"a"), (2, 170, b"b"), (3, 80, b"c"), (4, 400, b"d")]
aiff16("aiff_far.aif", extra=[(b"INST", inst(60, SUS, REL)), (b"MARK", mark(far, True))])
aiff16("aiff_nomark.aif", extra=[(b"INST", inst(60, SUS, REL))])
# Markers at 1000 and 1400 in a 4000-frame 88200 Hz file.
synth("aiff_88k.aif", 88200, 1, 16, "signed-integer", "aiff", frames=4000)
form, chunks = aiff_chunks("aiff_88k.aif")
write_form("aiff_88k_loop.aif", chunks + [(b"INST", inst(60, (1, 1, 2))),
                                          (b"MARK", mark([(1, 1000, b"beg"), (2, 1400, b"end")], True))])

# ---- SND ----


def snd(name, tuning=0, stereo=0, start=0, end=1000, loop_end=0, loop_length=0, loop_mode=0,
        rate=44100, frames_present=None, header_bytes=42):
    header = b"\0" * 20 + struct.pack("<bBiiiiBBH", tuning, stereo, start, loop_end, end,
                                      loop_length, loop_mode, 0, rate)
    assert len(header) == 42
    channels = 2 if stereo == 1 else 1
    n = (end - start) if frames_present is None else frames_present
    lead = max(start, 0) * 2   # the data starts at 42 + 2 * start, whatever the channel count
    audio = struct.pack("<%dh" % (n * channels), *[(i * 37) % 20000 - 10000 for i in range(n * channels)])
    open(path(name), "wb").write((header + b"\x55" * lead + audio)[:header_bytes] if header_bytes < 42
                                 else header + b"\x55" * lead + audio)


snd("plain.snd")
snd("tune10.snd", tuning=10)
snd("tune-120.snd", tuning=-120)
snd("start100.snd", start=100, end=1100)
snd("start100_st.snd", start=100, end=1100, stereo=1)
snd("stereo2.snd", stereo=2)
snd("rate999.snd", rate=999)
snd("short.snd", header_bytes=41)
snd("loop.snd", loop_end=900, loop_length=400, loop_mode=1)
snd("loop3.snd", loop_end=900, loop_length=3, loop_mode=1)
snd("loopoff.snd", loop_end=900, loop_length=400, loop_mode=0)
snd("loopneg.snd", loop_end=100, loop_length=400, loop_mode=1)
snd("looppast.snd", loop_end=2000, loop_length=10, loop_mode=1)
snd("endstart.snd", start=500, end=500)
snd("endbefore.snd", start=600, end=500, frames_present=0)
snd("truncated.snd", end=1000, frames_present=300)
snd("lowercase.snd")
os.rename(path("lowercase.snd"), path("lowercase.SnD"))
snd("sndcontent.wav")

# ---- manifest: an independent parse of the well-formed files, one line each ----
# name dataOffset frames channels rate bits


def describe_wav(data):
    pos, end = 12, len(data)
    fmt = body_at = size = None
    while pos + 8 <= end:
        cid, n = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        elif cid == b"data":
            body_at, size = pos + 8, n
        pos += 8 + n + (n & 1)
    _, channels, rate, _, _, bits = fmt
    return body_at, size // (channels * bits // 8), channels, rate, bits


def describe_aiff(data):
    pos, end = 12, len(data)
    while pos + 8 <= end:
        cid, n = data[pos:pos + 4], struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if cid == b"COMM":
            channels, frames, bits = struct.unpack(">hIh", data[pos + 8:pos + 16])
            exponent, mantissa = struct.unpack(">HQ", data[pos + 16:pos + 26])
            rate = int(math.ldexp(mantissa, exponent - 16383 - 63))
        elif cid == b"SSND":
            body_at = pos + 16 + struct.unpack(">I", data[pos + 8:pos + 12])[0]
        pos += 8 + n + (n & 1)
    return body_at, frames, channels, rate, bits


with open(path("manifest.txt.tmp"), "w") as manifest:
    for name in sorted(os.listdir(OUT)):
        data = open(path(name), "rb").read()
        try:
            if data[0:4] == b"RIFF" and data[8:12] == b"WAVE":
                fields = describe_wav(data)
            elif data[0:4] == b"FORM" and data[8:12] == b"AIFF":
                fields = describe_aiff(data)
            else:
                continue
        except Exception:
            continue
        manifest.write("%s %d %d %d %d %d\n" % ((name,) + tuple(fields)))
os.rename(path("manifest.txt.tmp"), path("manifest.txt"))
