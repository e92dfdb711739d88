#!/usr/bin/env python3
"""Writes the library's three 32x32 two-colour cursors (resources/CURSOR/500-502.cur).

Windows .cur layout: ICONDIR {reserved 0, type 2, count 1}, one 16-byte entry {width, height,
colours 2, reserved, hotspot x, hotspot y, image size, image offset 22}, then the image: a
BITMAPINFOHEADER with the doubled height (colour mask + transparency mask), a two-entry palette
(black, white), the 1-bit colour mask and the 1-bit AND mask, both bottom-up, 4 bytes a row.
Run: python3 tests/wdg/make_cursors.py resources/CURSOR
"""
import os
import struct
import sys

SIZE = 32


def shape_500():
    # A ring with a cross: a target for picking a point. Hotspot in the centre.
    pixels = {}
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - 15.5) ** 2 + (y - 15.5) ** 2
            if 9.5 ** 2 <= d2 <= 11.5 ** 2 or (x in (15, 16) and 3 <= y <= 28) or (y in (15, 16) and 3 <= x <= 28):
                pixels[(x, y)] = 'w'
            elif 8.5 ** 2 <= d2 <= 12.5 ** 2 or (x in (14, 17) and 2 <= y <= 29) or (y in (14, 17) and 2 <= x <= 29):
                pixels.setdefault((x, y), 'b')
    return pixels, (16, 16)


def arrow(horizontal):
    # A double-headed arrow along one axis, white with a black outline.
    pixels = {}
    for a in range(SIZE):
        for b in range(SIZE):
            along, across = (a, b)
            head = min(along - 2, 29 - along)
            inside = (abs(across - 15.5) <= 1.5 and 4 <= along <= 27) or (0 <= head <= 8 and abs(across - 15.5) <= head + 0.5)
            x, y = (along, across) if horizontal else (across, along)
            if inside:
                pixels[(x, y)] = 'w'
    outline = {}
    for (x, y) in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if 0 <= p[0] < SIZE and 0 <= p[1] < SIZE and p not in pixels:
                    outline[p] = 'b'
    pixels.update(outline)
    return pixels, (16, 16)


def cursor_file(pixels, hotspot):
    colour_rows = []
    and_rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        colour = 0
        mask = 0
        for x in range(SIZE):
            bit = 1 << (31 - x)
            value = pixels.get((x, y))
            if value is None:
                mask |= bit
            elif value == 'w':
                colour |= bit
        colour_rows.append(struct.pack('>I', colour))
        and_rows.append(struct.pack('>I', mask))
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + b''.join(colour_rows) + b''.join(and_rows)
    directory = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'resources/CURSOR'
    os.makedirs(folder, exist_ok=True)
    for number, (pixels, hotspot) in ((500, shape_500()), (501, arrow(True)), (502, arrow(False))):
        with open(os.path.join(folder, f'{number}.cur'), 'wb') as f:
            f.write(cursor_file(pixels, hotspot))


if __name__ == '__main__':
    main()
