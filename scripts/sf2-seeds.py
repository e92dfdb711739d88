#!/usr/bin/env python3
# Minimal SoundFont banks for the bank reader's fuzz target: two short samples in one instrument
# of one preset, with and without modulator lists.
import os, struct, sys

out = sys.argv[1]


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def name(text):
    return text.encode().ljust(20, b"\0")


def bank(modulators):
    smpl, headers, at = b"", b"", 0
    for i, n in enumerate([60, 40]):
        smpl += b"".join(struct.pack("<h", (k * 700) % 30000 - 15000) for k in range(n)) + b"\0" * 92
        headers += name("s%d" % i) + struct.pack("<IIIIIBbHH", at, at + n, at + 4, at + n - 4, 44100, 60, 0,
                                                 1 - i, 4 if i == 0 else 2)
        at += n + 46
    headers += name("EOS") + b"\0" * 26
    pdta = [chunk(b"phdr", name("p") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0) +
                  name("EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)),
            chunk(b"pbag", struct.pack("<HHHH", 0, 0, 1, 0))]
    if modulators:
        pdta.append(chunk(b"pmod", b"\0" * 10))
    pdta += [chunk(b"pgen", struct.pack("<HhHh", 41, 0, 0, 0)),
             chunk(b"inst", name("i") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 2)),
             chunk(b"ibag", struct.pack("<HHHHHH", 0, 0, 1, 0, 2, 0))]
    if modulators:
        pdta.append(chunk(b"imod", b"\0" * 10))
    pdta += [chunk(b"igen", struct.pack("<HhHhHh", 53, 0, 53, 1, 0, 0)), chunk(b"shdr", headers)]
    info = lst(b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"fuzz\0\0"))
    return chunk(b"RIFF", b"sfbk" + info + lst(b"sdta", chunk(b"smpl", smpl)) + lst(b"pdta", b"".join(pdta)))


for modulators in (True, False):
    with open(os.path.join(out, "bank-%s.sf2" % ("mod" if modulators else "plain")), "wb") as f:
        f.write(bank(modulators))
