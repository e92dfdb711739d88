#!/usr/bin/env python3
"""Writes the first 10,000 draws of the random LFO's generator from seed 1000, one per line.

state = state * 196314165 + 907633515 (mod 2^32); the draw is the float whose bits are
0x40000000 | (state & 0x7FFFFF), minus 3.0, printed with 9 significant digits."""
import struct
import sys

state = 1000
out = []
for _ in range(10000):
    state = (state * 196314165 + 907633515) & 0xFFFFFFFF
    value = struct.unpack('<f', struct.pack('<I', 0x40000000 | (state & 0x7FFFFF)))[0] - 3.0
    value = struct.unpack('<f', struct.pack('<f', value))[0]
    out.append('%.9g' % value)
with open(sys.argv[1] if len(sys.argv) > 1 else 'random_seed1000.txt', 'w') as f:
    f.write('\n'.join(out) + '\n')
