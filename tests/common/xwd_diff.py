#!/usr/bin/env python3
"""Compares two xwd screenshots of the same size pixel by pixel.

  xwd_diff.py BEFORE AFTER [--within L,T,R,B] [--except L,T,R,B]
      prints "COUNT LEFT TOP RIGHT BOTTOM": the number of pixels that differ inside the first
      rectangle ([L,R) x [T,B); the whole picture without it) and outside the second, and their
      bounding box ("0 0 0 0 0" when none differ).
  xwd_diff.py --bounds RRGGBB FILE
      prints "COUNT LEFT TOP RIGHT BOTTOM" of the pixels of FILE in that colour.
  xwd_diff.py --glyph-boxes RRGGBB L,T,R,B FILE
      for a text drawn in that colour inside the rectangle with '|' between its characters: one
      line "INK SHAPE" per box between two bars (the columns of the tallest run of the colour),
      INK the pixels of the colour in it and SHAPE their rows ('#' and '.', joined by '/').
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_pixels import read_xwd, rgb  # noqa: E402


def bounds(colour, path):
    image = read_xwd(path)
    count = 0
    box = None
    for y in range(image["height"]):
        for x in range(image["width"]):
            if rgb(image, x, y) != colour:
                continue
            count += 1
            box = (x, y, x + 1, y + 1) if box is None else (
                min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
    print(count, *(box or (0, 0, 0, 0)))
    return 0


def glyph_boxes(colour, rect, path):
    image = read_xwd(path)
    left, top, right, bottom = rect
    columns = range(max(left, 0), min(right, image["width"]))
    rows = range(max(top, 0), min(bottom, image["height"]))
    ink = {(x, y) for x in columns for y in rows if rgb(image, x, y) == colour}
    # A column's longest vertical run of the colour: the bars are the tallest.
    runs = {}
    for x in columns:
        best = run = 0
        for y in rows:
            run = run + 1 if (x, y) in ink else 0
            best = max(best, run)
        runs[x] = best
    tallest = max(runs.values(), default=0)
    if tallest == 0:
        return 0
    bars = [x for x in columns if runs[x] == tallest]
    for first, second in zip(bars, bars[1:]):
        if second == first + 1:
            continue
        shape = "/".join("".join("#" if (x, y) in ink else "." for x in range(first + 1, second)) for y in rows)
        count = sum(1 for x in range(first + 1, second) for y in rows if (x, y) in ink)
        print(count, shape)
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "--bounds":
        return bounds(int(argv[2], 16), argv[3])
    if argv[1] == "--glyph-boxes" and len(argv) == 5:
        return glyph_boxes(int(argv[2], 16), tuple(int(v) for v in argv[3].split(",")), argv[4])
    before = read_xwd(argv[1])
    after = read_xwd(argv[2])
    if (before["width"], before["height"]) != (after["width"], after["height"]):
        print("the screenshots differ in size", file=sys.stderr)
        return 1
    within = (0, 0, before["width"], before["height"])
    skip = (0, 0, 0, 0)
    args = argv[3:]
    while args:
        rect = tuple(int(v) for v in args[1].split(","))
        if args[0] == "--within":
            within = rect
        elif args[0] == "--except":
            skip = rect
        else:
            print(__doc__, file=sys.stderr)
            return 2
        args = args[2:]
    count = 0
    box = None
    width = before["width"]
    for y in range(max(within[1], 0), min(within[3], before["height"])):
        # Rows whose bytes agree hold no difference: only the others are read pixel by pixel.
        rows = [image["data"][image["offset"] + y * image["stride"]:
                              image["offset"] + y * image["stride"] + width * image["bpp"] // 8]
                for image in (before, after)]
        if rows[0] == rows[1]:
            continue
        for x in range(max(within[0], 0), min(within[2], width)):
            if skip[0] <= x < skip[2] and skip[1] <= y < skip[3]:
                continue
            if rgb(before, x, y) == rgb(after, x, y):
                continue
            count += 1
            box = (x, y, x + 1, y + 1) if box is None else (
                min(box[0], x), min(box[1], y), max(box[2], x + 1), max(box[3], y + 1))
    print(count, *(box or (0, 0, 0, 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
