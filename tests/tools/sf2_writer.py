"""Small SoundFont 2 banks for the end-to-end scripts: one looped 2000-frame saw sample in one
instrument, played by one preset per program of bank 0."""
import struct


def _chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def _name(text):
    return text.encode()[:20].ljust(20, b"\0")


def bank(programs, names=None):
    """The bank's bytes: a preset for each program, named by names (default "p<program>")."""
    names = names or ["p%d" % p for p in programs]
    frames = 2000
    smpl = b"".join(struct.pack("<h", int(12000 * ((k * 441 // 100) % 100 - 50) / 50)) for k in range(frames))
    smpl += b"\0" * 92
    shdr = _name("saw") + struct.pack("<IIIIIBbHH", 0, frames, 100, frames - 100, 44100, 60, 0, 0, 1)
    shdr += _name("EOS") + b"\0" * 26
    phdr = b"".join(_name(n) + struct.pack("<HHHIII", p, 0, i, 0, 0, 0) for i, (p, n) in enumerate(zip(programs, names)))
    phdr += _name("EOP") + struct.pack("<HHHIII", 0, 0, len(programs), 0, 0, 0)
    pbag = b"".join(struct.pack("<HH", i, 0) for i in range(len(programs) + 1))
    pgen = struct.pack("<Hh", 41, 0) * len(programs) + struct.pack("<Hh", 0, 0)
    pdta = (_chunk(b"phdr", phdr) + _chunk(b"pbag", pbag) + _chunk(b"pmod", b"\0" * 10) + _chunk(b"pgen", pgen) +
            _chunk(b"inst", _name("i") + struct.pack("<H", 0) + _name("EOI") + struct.pack("<H", 1)) +
            _chunk(b"ibag", struct.pack("<HHHH", 0, 0, 2, 0)) + _chunk(b"imod", b"\0" * 10) +
            _chunk(b"igen", struct.pack("<HhHhHh", 54, 1, 53, 0, 0, 0)) + _chunk(b"shdr", shdr))
    info = _chunk(b"LIST", b"INFO" + _chunk(b"ifil", struct.pack("<HH", 2, 1)) + _chunk(b"INAM", b"test\0\0"))
    body = b"sfbk" + info + _chunk(b"LIST", b"sdta" + _chunk(b"smpl", smpl)) + _chunk(b"LIST", b"pdta" + pdta)
    return _chunk(b"RIFF", body)


def write(path, programs, names=None):
    with open(path, "wb") as f:
        f.write(bank(programs, names))
