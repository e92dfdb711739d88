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


def bank(modulators, rich=False):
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
    if rich:
        # A preset zone with ranges, tune and filter; an instrument with a global zone (envelope,
        # LFO, offsets) and two zones of a stereo pair.
        gens = lambda pairs: b"".join(struct.pack("<Hh", g, a) for g, a in pairs)
        pgen = gens([(43, 0x7800), (51, 2), (8, 9000), (34, -1200), (41, 0)]) + gens([(0, 0)])
        igen = gens([(34, -2400), (37, 200), (6, 100), (24, 600), (0, 4), (12, -1)])
        z0 = gens([(43, 0x3b00), (54, 1), (58, 60), (17, -200), (53, 0)])
        z1 = gens([(43, 0x3b00), (54, 1), (58, 60), (17, 200), (53, 1)])
        n0, n1, n2 = 6, 6 + 5, 6 + 10
        pdta = [pdta[0], chunk(b"pbag", struct.pack("<HHHH", 0, 0, 5, 0))] + pdta[2:]
        pdta += [chunk(b"pgen", pgen),
                 chunk(b"inst", name("i") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 3)),
                 chunk(b"ibag", struct.pack("<8H", 0, 0, n0, 0, n1, 0, n2, 0))]
        if modulators:
            pdta.append(chunk(b"imod", b"\0" * 10))
        pdta += [chunk(b"igen", igen + z0 + z1 + gens([(0, 0)])), chunk(b"shdr", headers)]
    else:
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
with open(os.path.join(out, "bank-rich.sf2"), "wb") as f:
    f.write(bank(True, rich=True))
