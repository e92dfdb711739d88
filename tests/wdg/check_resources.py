#!/usr/bin/env python3
"""The shipped picture maps, font maps and font records, parsed with struct and compared with the
tables typed in here (ids, attributes, colours, sizes).

    check_resources.py <resources folder>
"""
import os
import struct
import sys

root = sys.argv[1]
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def read(kind, name):
    with open(os.path.join(root, kind, name), "rb") as f:
        return f.read()


def find(kind, resource_id):
    for name in os.listdir(os.path.join(root, kind)):
        if name.split(".")[0].split("-")[0] == str(resource_id):
            return read(kind, name)
    failures.append("%s %d missing" % (kind, resource_id))
    return b""


# (ids, transparent, orientation, frames, options, top, bottom, left, right)
PM1 = [
    ([1, 13, 16, 17, 18, 25, 9004, 9010, 9018, 9020, 10049], 1, 1, 0, 0, 0, 0, 0, 0),
    ([2, 6, 10, 23, 29, 30, 31, 32, 33, 44, 113, 10001, 10053, 10056, 10059, 10060, 10061], 0, 1, 0, 0, 0, 0, 0, 0),
    ([3, 4], 0, 2, 127, 0, 0, 0, 0, 0),
    ([11, 114, 9021, 10063], 0, 1, 2, 0, 0, 0, 0, 0),
    ([14, 36, 38, 39], 1, 1, 3, 0, 0, 0, 0, 0),
    ([15, 19, 22, 26, 116, 10006, 10064, 10070], 1, 1, 2, 0, 0, 0, 0, 0),
    ([24, 41, 42, 51, 53, 55, 59, 64, 86], 1, 1, 6, 0, 0, 0, 0, 0),
    ([28], 1, 1, 14, 0, 0, 0, 0, 0),
    ([35, 63, 84], 1, 1, 0, 3, 1, 1, 1, 1),
    ([107], 1, 1, 2, 2, 3, 3, 12, 3),
    ([112, 115], 1, 1, 4, 0, 0, 0, 0, 0),
    ([9002], 0, 1, 3, 0, 0, 0, 0, 0),
    ([9003], 0, 2, 90, 0, 0, 0, 0, 0),
    ([9006], 0, 1, 140, 0, 0, 0, 0, 0),
    ([9022], 0, 2, 35, 0, 0, 0, 0, 0),
]
PM1000 = [
    ([1001, 1002, 1006], 0, 1, 0, 3, 4, 4, 4, 4),
    ([1003], 1, 1, 2, 3, 4, 4, 4, 4),
    ([1004], 1, 1, 0, 1, 2, 2, 0, 0),
    ([1005], 0, 1, 0, 3, 8, 4, 4, 4),
    ([1007], 0, 1, 2, 0, 0, 0, 0, 0),
    ([1008, 1009], 1, 1, 0, 0, 0, 0, 0, 0),
    ([1010], 0, 1, 0, 3, 2, 2, 2, 2),
    ([1011], 0, 1, 3, 3, 4, 4, 4, 4),
]
# font id: (glyph picture, selection colour, caret colour, glyph height)
FONTS = {
    1: (1, 0xFFFFFFFF, 0xFF000000, 9), 2: (17, 0xFFFFFFFF, 0xFF000000, 9), 3: (18, 0x979BFFFF, 0xFF000000, 17),
    4: (16, 0xFFFFFFFF, 0xFF000000, 9), 5: (13, 0xFFFFFFFF, 0xFF000000, 9), 6: (25, 0xFFFFFFFF, 0xFF000000, 9),
    101: (9004, 0xFFFFFFFF, 0xFF000000, 9), 102: (9010, 0xFFFFFFFF, 0xFF000000, 9),
    103: (9018, 0x97BDFFFF, 0xFF000000, 17), 104: (16, 0x00FFFFFF, 0xFFFF0000, 9),
    105: (9020, 0xFFFFFFFF, 0xFF000000, 9), 1001: (1009, 0xFFFFFFFF, 0xFF000000, 11),
    1002: (1008, 0x7F1000FF, 0xFF000000, 11), 10002: (10049, 0xFF000000, 0xFF000000, 5),
}
FM = {1: [1, 2, 3, 4, 5, 6, 101, 102, 103, 104, 105, 10002], 1000: [1001, 1002]}


def check_picture_map(map_id, groups, size):
    data = find("PM", map_id)
    check(len(data) == size, "PM %d is %d bytes, not %d" % (map_id, len(data), size))
    version, count = struct.unpack_from("<iI", data, 0)
    check(version == 3, "PM %d version %d" % (map_id, version))
    expected = sorted((i, g[1:]) for g in groups for i in g[0])
    check(count == len(expected), "PM %d holds %d entries" % (map_id, count))
    for n, (resource_id, attributes) in enumerate(expected):
        offset = 8 + 37 * n
        if offset + 37 > len(data):
            failures.append("PM %d ends before entry %d" % (map_id, n))
            break
        entry = struct.unpack_from("<iiB7i", data, offset)
        check(entry[0] == resource_id, "PM %d entry %d has id %d, not %d" % (map_id, n, entry[0], resource_id))
        check(entry[1] == 1, "PM %d id %d record version %d" % (map_id, resource_id, entry[1]))
        check(tuple(entry[2:]) == attributes,
              "PM %d id %d attributes %s, not %s" % (map_id, resource_id, entry[2:], attributes))


check_picture_map(1, PM1, 2450)
check_picture_map(1000, PM1000, 415)

for map_id, ids in FM.items():
    data = find("FM", map_id)
    check(len(data) == 8 + 8 * len(ids), "FM %d is %d bytes" % (map_id, len(data)))
    version, count = struct.unpack_from("<iI", data, 0)
    check((version, count) == (3, len(ids)), "FM %d header %d %d" % (map_id, version, count))
    entries = [struct.unpack_from("<ii", data, 8 + 8 * n) for n in range(min(count, (len(data) - 8) // 8))]
    check(entries == [(i, 0) for i in ids], "FM %d entries %s" % (map_id, entries))

fnt_files = os.listdir(os.path.join(root, "FNT"))
check(len(fnt_files) == len(FONTS), "%d FNT files, not %d" % (len(fnt_files), len(FONTS)))
for font_id, (picture, selection, caret, height) in FONTS.items():
    data = find("FNT", font_id)
    check(len(data) == 40, "FNT %d is %d bytes" % (font_id, len(data)))
    if len(data) != 40:
        continue
    words = struct.unpack("<8i2I", data)
    check(words[:8] == (1, 0, 1, picture, 1, 0, 1, 0), "FNT %d words %s" % (font_id, words[:8]))
    check(words[8:] == (selection, caret), "FNT %d colours %08X %08X" % (font_id, words[8], words[9]))
    # The strip's height is the glyph height and the marker row.
    tga = find("PICTURE", picture)
    if len(tga) >= 18:
        width, strip_height = struct.unpack_from("<HH", tga, 12)
        check(strip_height == height + 1, "PICTURE %d is %d high, not %d" % (picture, strip_height, height + 1))
        check(tga[2] == 2 and tga[16] == 32 and tga[17] == 8,
              "PICTURE %d type %d depth %d descriptor %d" % (picture, tga[2], tga[16], tga[17]))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("maps, font maps and font records as listed")
