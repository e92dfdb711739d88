#!/usr/bin/env python3
"""Writes the TGA fixtures of the picture tests into resources/PICTURE.

Every image is 5 x 3 pixels; pixel (x, y), y counted from the top, holds
  red = 40 x + 10, green = 60 y + 20, blue = 16 (x + y) + 1,
  alpha = 255 - 50 x (32-bit images; 255 elsewhere).
16-bit images keep the top five bits of each colour; their pixel (0, 0) is 0x0000 (transparent)
and pixel (1, 0) is 0x7FFF.
"""
import os
import struct

W, H = 5, 3
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "resources", "PICTURE")


def rgba(x, y):
    return 40 * x + 10, 60 * y + 20, 16 * (x + y) + 1, 255 - 50 * x


def pixel_bytes(x, y, depth):
    r, g, b, a = rgba(x, y)
    if depth == 24:
        return bytes([b, g, r])
    if depth == 32:
        return bytes([b, g, r, a])
    if (x, y) == (0, 0):
        return struct.pack("<H", 0)
    if (x, y) == (1, 0):
        return struct.pack("<H", 0x7FFF)
    return struct.pack("<H", (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))


def image(depth, top_down, id_field=b"", colour_map=b"", image_type=2, cut=0):
    descriptor = (0x20 if top_down else 0) | (8 if depth == 32 else 0)
    map_type = 1 if colour_map else 0
    map_length = len(colour_map) // 3
    header = struct.pack("<BBBHHBHHHHBB", len(id_field), map_type, image_type, 0, map_length,
                         24 if colour_map else 0, 0, 0, W, H, depth, descriptor)
    rows = range(H) if top_down else range(H - 1, -1, -1)
    data = b"".join(pixel_bytes(x, y, depth) for y in rows for x in range(W))
    if cut:
        data = data[:-cut]
    footer = b"" if cut else struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    return header + id_field + colour_map + data + footer


FIXTURES = {
    "1-bgr24-bottomup.tga": image(24, False),
    "2-bgra32-topdown.tga": image(32, True),
    "3-rgb16-bottomup.tga": image(16, False),
    "4-bgra32-bottomup-id-map.tga": image(32, False, id_field=b"fixture", colour_map=bytes(range(12))),
    "5-bgr24-truncated.tga": image(24, True, cut=4 * 3 + 1),
    "6-rle32.tga": image(32, True, image_type=10),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in FIXTURES.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
