#!/usr/bin/env python3
"""Writes AKAI disc images for the tests from a small JSON description.

    akai_image.py description.json image.img

The description:

    {"partitions": [{"size": 200,                      # blocks of 8192 bytes
                     "volumes": [{"name": "VOLUME 1",
                                  "files": [<file>...],
                                  "raw_entries": [[offset, hex]...]}]}],
     "table_count": 3,               # partition count written (default: the partitions listed)
     "table_sizes": [100, 200],      # sizes written (default: the partitions' sizes)
     "bytes": [[offset, value]...],  # damage: single bytes written last
     "truncate": 24576}              # damage: the image cut to that many bytes

A file is placed in its volume's partition at the next free block, or at "block" (relative to
the partition). Sample files: {"type": "s", "name": "KICK", "frames": 1000, "start": 0,
"end": 999, "rate": 1, "root": 60, "fine": 0, "semi": 0, "loop_mode": 0, "loops":
[[point, fine_length, length, time]...], "loop_count": n, "extended": false, "seed": 1,
"size": bytes, "raw_name": hex of the directory's 12 name bytes, "raw_header_name": hex of
the header's, "sine_hz": a frequency to write a sine of that pitch instead}. Program files: {"type": "p", "name": "PROG", "keygroups": [{"zones":
["KICK", "", "", ""], "modes": [0, 0, 0, 0], "marker": 2}], "count": n, "extended": false,
"size": bytes, "fragments": [blocks...] to spread the file's blocks, "header_bytes":
[[offset, value]...] written into the program header last}; a keygroup's "bytes": [[offset,
value]...] are written into its record last (values taken modulo 256). Any other letter writes a plain directory entry of that type. "in_use" gives
the entry's in-use word (default 1).

The frames of a sample are 16-bit values of a fixed pseudo-random sequence of its seed, so a
test can compute them: frame k is sample_frame(seed, k).
"""
import json
import math
import struct
import sys

BLOCK = 8192
CHARS = "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ#+-."


def akai_name(text):
    codes = bytearray()
    for c in text[:12].upper():
        codes.append(CHARS.index(c) if c in CHARS else 10)
    while len(codes) < 12:
        codes.append(10)
    return bytes(codes)


def sample_frame(seed, k):
    x = (seed * 2654435761 + k * 40503 + 12345) & 0xFFFFFFFF
    x ^= x >> 13
    x = (x * 1103515245 + 12345) & 0xFFFFFFFF
    return ((x >> 8) & 0xFFFF) - 32768


def sample_file(f):
    header_size = 180 if f.get("extended") else 150
    frames = f.get("frames", 1000)
    h = bytearray(header_size)
    h[0] = 3
    h[1] = f.get("rate", 1)
    h[2] = f.get("root", 60)
    h[3:15] = akai_name(f["name"]) if "raw_header_name" not in f else bytes.fromhex(f["raw_header_name"])
    loops = f.get("loops", [])
    h[16] = f.get("loop_count", len(loops))
    h[19] = f.get("loop_mode", 0)
    h[20] = f.get("fine", 0) & 0xFF
    h[21] = f.get("semi", 0) & 0xFF
    struct.pack_into("<III", h, 26, f.get("words", frames), f.get("start", 0), f.get("end", frames - 1))
    for i, (point, fine_length, length, time) in enumerate(loops[:8]):
        struct.pack_into("<IHIH", h, 38 + 12 * i, point, fine_length, length, time)
    struct.pack_into("<H", h, 138, f.get("header_rate", 44100 if h[1] else 22050))
    seed = f.get("seed", 1)
    if "sine_hz" in f:
        rate = f.get("header_rate", 44100 if h[1] else 22050)
        values = [round(16000 * math.sin(2 * math.pi * f["sine_hz"] * k / rate)) for k in range(frames)]
    else:
        values = [sample_frame(seed, k) for k in range(frames)]
    data = struct.pack("<%dh" % frames, *values)
    return bytes(h) + data


def program_file(f):
    size = 192 if f.get("extended") else 150
    groups = f.get("keygroups", [])
    h = bytearray(size)
    h[0] = 1
    h[3:15] = akai_name(f["name"])
    for i in range(15, 72):
        h[i] = (i * 7) & 0xFF
    h[42] = f.get("count", len(groups))
    h[43] = 0
    for offset, value in f.get("header_bytes", []):
        h[offset] = value & 0xFF
    out = bytearray(h)
    for k, g in enumerate(groups):
        r = bytearray(size)
        r[0] = g.get("marker", 2)
        for i in range(3, 32):
            r[i] = (k + i) & 0xFF
        modes = g.get("modes", [0, 0, 0, 0])
        zones = (g.get("zones", []) + ["", "", "", ""])[:4]
        for z, name in enumerate(zones):
            r[34 + 24 * z:46 + 24 * z] = akai_name(name) if name else bytes([10] * 12)
            for i in range(46, 53):
                r[i + 24 * z] = (z * 16 + i) & 0xFF
            r[53 + 24 * z] = modes[z]
            r[132 + z] = 100 + z
            r[136 + z] = 110 + z
            struct.pack_into("<H", r, 140 + 2 * z, 1000 + z)
        r[130], r[131], r[148] = 130, 131, 148
        for offset, value in g.get("bytes", []):
            r[offset] = value & 0xFF
        out += r
    return bytes(out)


def build(desc):
    parts = desc["partitions"]
    total_blocks = sum(p["size"] for p in parts)
    image = bytearray(total_blocks * BLOCK)
    sizes = desc.get("table_sizes", [p["size"] for p in parts])
    count = desc.get("table_count", len(parts))
    struct.pack_into("<B", image, 2 * BLOCK + 1280, count)
    for i, s in enumerate(sizes[:63]):
        struct.pack_into("<H", image, 2 * BLOCK + 1282 + 2 * i, s)
    start = 0
    for p in parts:
        base = start * BLOCK
        struct.pack_into("<H", image, base, p["size"])
        next_block = 3
        for v, vol in enumerate(p.get("volumes", [])):
            entry = base + 202 + 16 * v
            dir_block = vol.get("directory_block", next_block)
            next_block = max(next_block, dir_block + 1)
            image[entry:entry + 12] = akai_name(vol["name"]) if "raw_name" not in vol else bytes.fromhex(vol["raw_name"])
            struct.pack_into("<HH", image, entry + 12, vol.get("in_use", 1), dir_block)
            d = (start + dir_block) * BLOCK
            for n, f in enumerate(vol.get("files", [])):
                t = f["type"]
                if t == "s":
                    data = sample_file(f)
                elif t == "p":
                    data = program_file(f)
                else:
                    data = bytes(f.get("length", 100))
                block = f["fragments"][0] if "fragments" in f else f.get("block", next_block)
                size = f.get("size", len(data))
                e = d + 24 * n
                name = akai_name(f["name"]) if "raw_name" not in f else bytes.fromhex(f["raw_name"])
                letter = ord(t) + (128 if f.get("extended") else 0)
                image[e:e + 12] = name
                struct.pack_into("<B", image, e + 16, f.get("letter", letter))
                image[e + 17:e + 20] = struct.pack("<I", size)[:3]
                struct.pack_into("<HH", image, e + 20, block, f.get("in_use", 1))
                if "fragments" in f:
                    # The file's blocks placed one by one, around other files.
                    for i, b in enumerate(f["fragments"]):
                        at = (start + b) * BLOCK
                        chunk = data[i * BLOCK:(i + 1) * BLOCK]
                        image[at:at + len(chunk)] = chunk
                        next_block = max(next_block, b + 1)
                elif f.get("place", True):
                    at = (start + block) * BLOCK
                    image[at:at + len(data)] = data
                    next_block = max(next_block, block + (len(data) + BLOCK - 1) // BLOCK)
            for offset, raw in vol.get("raw_entries", []):
                image[d + offset:d + offset + len(bytes.fromhex(raw))] = bytes.fromhex(raw)
        start += p["size"]
    for offset, value in desc.get("bytes", []):
        image[offset] = value
    if "truncate" in desc:
        del image[desc["truncate"]:]
    return bytes(image)


def main():
    with open(sys.argv[1]) as f:
        desc = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(build(desc))


if __name__ == "__main__":
    main()
