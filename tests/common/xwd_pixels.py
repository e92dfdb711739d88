#!/usr/bin/env python3
"""Reads an xwd screenshot (ZPixmap, TrueColor) and prints pixels as RRGGBB through the file's
colour masks.

  xwd_pixels.py FILE X,Y ...                  one line "X,Y RRGGBB" per point
  xwd_pixels.py FILE --count-unlike L,T,R,B,RRGGBB
                                              the number of pixels of [L,R) x [T,B) unlike RRGGBB
  xwd_pixels.py FILE --png OUT.png            a PNG copy

Unless --png names another file, a PNG copy is kept beside FILE (FILE.png) for reviewers.
Only the standard library: struct and zlib.
"""
import os
import struct
import sys
import zlib

HEADER_FIELDS = 25


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_FIELDS * 4:
        raise ValueError("too short for an xwd header")
    fields = struct.unpack(">%dI" % HEADER_FIELDS, data[:HEADER_FIELDS * 4])
    (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask, blue_mask, _bits_per_rgb,
     _map_entries, ncolors) = fields[:20]
    if version != 7 or pixmap_format != 2:
        raise ValueError("not a version-7 ZPixmap xwd file")
    if bits_per_pixel not in (24, 32):
        raise ValueError("unsupported depth %d bpp" % bits_per_pixel)
    offset = header_size + 12 * ncolors
    if offset + bytes_per_line * height > len(data):
        raise ValueError("the pixel data is cut short")
    return {
        "data": data, "offset": offset, "width": width, "height": height, "depth": depth,
        "bpp": bits_per_pixel, "stride": bytes_per_line, "lsb": byte_order == 0,
        "masks": (red_mask, green_mask, blue_mask),
    }


def channel(value, mask):
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def rgb(image, x, y):
    if not (0 <= x < image["width"] and 0 <= y < image["height"]):
        raise ValueError("pixel %d,%d lies outside the screenshot" % (x, y))
    size = image["bpp"] // 8
    at = image["offset"] + y * image["stride"] + x * size
    raw = image["data"][at:at + size]
    value = int.from_bytes(raw, "little" if image["lsb"] else "big")
    r, g, b = (channel(value, m) for m in image["masks"])
    return (r << 16) | (g << 8) | b


def write_png(image, path):
    rows = bytearray()
    for y in range(image["height"]):
        rows.append(0)
        for x in range(image["width"]):
            rows += rgb(image, x, y).to_bytes(3, "big")

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", image["width"], image["height"], 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
                chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    image = read_xwd(argv[1])
    args = argv[2:]
    png = argv[1] + ".png"
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "--png":
            png = args[i + 1]
            i += 2
            continue
        if arg == "--count-unlike":
            left, top, right, bottom, colour = args[i + 1].split(",")
            colour = int(colour, 16)
            count = sum(1 for y in range(int(top), int(bottom)) for x in range(int(left), int(right))
                        if rgb(image, x, y) != colour)
            print(count)
            i += 2
            continue
        x, y = (int(v) for v in arg.split(","))
        print("%d,%d %06X" % (x, y, rgb(image, x, y)))
        i += 1
    # Once per screenshot: a copy older than the screenshot is replaced.
    if not os.path.exists(png) or os.path.getmtime(png) < os.path.getmtime(argv[1]):
        write_png(image, png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
