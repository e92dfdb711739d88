#!/usr/bin/env python3
# Small Giga files for the Giga reader's fuzz target, written item by item with struct: one
# instrument with a plain region and a velocity-split region of two dimension regions, sample
# groups, and waves: 16-bit mono, 24-bit stereo and compressed stereo in the four block modes;
# and the same of the later layout (version 3), which the reader refuses by its version.
# compress() turns 16-bit stereo frames into Giga's compressed blocks (header word, start
# values, delta bytes); the frames must be smooth enough for the deltas to fit a byte.
import math, os, struct, sys


def chunk(cid, body, pad=True):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if pad and len(body) % 2 else b"")


def lst(kind, body):
    return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body


def info(**texts):
    return lst(b"INFO", b"".join(chunk(k.encode(), v.encode() + b"\0") for k, v in texts.items()))


def ewa(velocity=7, filter_type=1):
    body = bytearray(140)
    struct.pack_into("<iiii", body, 28, 0x0A000000, -0x0A000000, 655360 * 50, 0x05000000)
    struct.pack_into("<i", body, 80, 0x7FFFFFFF)
    body[96], body[116], body[117], body[132], body[139] = velocity, 0x34, 0x02, 0x80 | 100, filter_type
    return chunk(b"3ewa", bytes(body))


def wsmp(unity, loop=None):
    body = struct.pack("<IHhiiI", 20, unity, 0, 0, 0, 1 if loop else 0)
    if loop:
        body += struct.pack("<IIII", 16, 0, loop[0], loop[1])
    return chunk(b"wsmp", body)


def lnk(count, dims, waves, later=False):
    # The later layout (version 3 and on): eight definitions and 256 indices, 1092 bytes.
    slots, indices = (8, 256) if later else (5, 32)
    body = struct.pack("<I", count)
    for d in dims + [(0, 0, 0, 0)] * (slots - len(dims)):
        body += struct.pack("<BBbBI", *d, 0)
    return chunk(b"3lnk", body + struct.pack("<%dI" % indices, *(waves + [0] * (indices - len(waves)))))


def compress(frames, modes):
    """frames: list of (left, right); one mode per block of 2048 frames, the last mode repeats."""
    out, at, b = b"", 0, 0
    while at < len(frames):
        mode = modes[min(b, len(modes) - 1)]
        block = frames[at:at + 2048]
        lv, rv = block[0]
        state = {"l": [lv, 0], "r": [rv, 0]}
        out += struct.pack("<H", mode)
        if mode in (0x0001, 0x0101):
            out += struct.pack("<hh", lv, 0)
        if mode in (0x0100, 0x0101):
            out += struct.pack("<hh", rv, 0)

        def delta(side, sample):
            value, step = state[side]
            new_step = value - sample
            d = step - new_step
            assert -128 <= d <= 127, "frames too steep"
            state[side] = [sample, new_step]
            return struct.pack("<b", d)

        for left, right in block:
            if mode == 0:
                out += struct.pack("<hh", left, right)
            elif mode == 0x0001:
                out += delta("l", left) + struct.pack("<h", right)
            elif mode == 0x0100:
                out += struct.pack("<h", left) + delta("r", right)
            else:
                out += delta("l", left) + delta("r", right)
        at += len(block)
        b += 1
    return out


def wave(name, channels, bits, data, compressed=False, group=0):
    align = channels * ((bits + 7) // 8)
    body = chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, 44100, 44100 * align, align, bits))
    if compressed:
        body += chunk(b"ewav", b"\0" * 12)
    body += chunk(b"data", data)
    body += chunk(b"smpl", struct.pack("<9I", 0, 0, 22675, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 4, 40, 0, 0))
    body += chunk(b"3gix", struct.pack("<I", group)) + info(INAM=name)
    return lst(b"wave", body)


def giga(instruments=1, waves=None, frames=600, modes=(0, 1, 0x100, 0x101), version=0, later=False):
    stereo = [(int(9000 * math.sin(i * 0.01)), int(-7000 * math.sin(i * 0.013 + 0.5))) for i in range(frames)]
    if waves is None:
        waves = [wave("Mono", 1, 16, bytes((i * 7) & 255 for i in range(2000))),
                 wave("Stereo24", 2, 24, bytes((i * 13 + 1) & 255 for i in range(600)), group=1),
                 wave("Packed", 2, 16, compress(stereo, list(modes)), True)]
    split = lst(b"rgn ", chunk(b"rgnh", struct.pack("<6H", 48, 127, 0, 127, 1, 0)) +
                chunk(b"wlnk", struct.pack("<HHII", 0, 0, 1, 1)) +
                lnk(2, [(0x82, 1, 0, 1)], [1, 2], later) + chunk(b"3ddp", struct.pack("<5h", 1, -1, 0, 0, 0)) +
                lst(b"3prg", lst(b"3ewl", wsmp(60) + ewa()) + lst(b"3ewl", wsmp(62, (5, 50)) + ewa(3, 2))) +
                lst(b"3dnl", chunk(b"dnm0", b"Vel\0soft\0loud\0")))
    plain = lst(b"rgn ", chunk(b"rgnh", struct.pack("<6H", 0, 47, 0, 127, 1, 0)) + wsmp(48, (10, 100)) +
                chunk(b"wlnk", struct.pack("<HHII", 0, 0, 1, 0)))
    ins = lst(b"ins ", chunk(b"insh", struct.pack("<3I", 2, 0, 5)) + lst(b"lrgn", plain + split) +
              lst(b"lart", chunk(b"3ewg", b"\0" * 10 + b"\x49\x60")) + info(INAM="Piano", ISFT="tests"))
    groups = lst(b"3gri", lst(b"3gnl", chunk(b"3gnm", b"Strings".ljust(64, b"\0")) +
                             chunk(b"3gnm", b"Pads".ljust(64, b"\0"))))
    ptbl = chunk(b"ptbl", struct.pack("<II", 8, len(waves)) + b"\0" * 4 * len(waves))
    body = (b"DLS " + info(INAM="Seed", ISFT="tests") + chunk(b"vers", struct.pack("<HHI", 1, version, 3)) +
            chunk(b"colh", struct.pack("<I", instruments)) + chunk(b"dlid", b"\x11" * 16) +
            lst(b"lins", ins) + groups + ptbl + lst(b"wvpl", b"".join(waves)))
    return b"RIFF" + struct.pack("<I", len(body)) + body


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "giga.gig": giga(),
        "compressed-0101.gig": giga(waves=None, frames=300, modes=(0x0101,)),
        "odd-data.gig": giga(waves=[wave("Odd", 1, 8, bytes(range(33))), wave("After", 1, 16, b"\1\2" * 20)]),
        # Refused by their version: the later layout as its version says, and its table in a file
        # whose version says 2.
        "version3.gig": giga(version=3, later=True),
        "later-table.gig": giga(version=2, later=True),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
