#!/usr/bin/env python3
"""Writes a SampleCell instrument (.ins) or bank (.bnk) from a JSON description, in one of the
four byte-order variants:

  1  FORM, header words and chunk identifiers stored reversed, fields little-endian
  2  FORM, natural identifiers, fields big-endian
  3  RIFF, natural identifiers, fields little-endian
  4  RIFF, header words stored reversed, natural identifiers, fields big-endian

usage: samplecell_writer.py description.json variant output

The description: {"form": "SCin" | "MixD" | ..., "chunks": [chunk, ...], "container": optional}.
Every chunk has an "id" and optionally "size" (written instead of the body length) and "cut"
(the file ends that many bytes after the chunk's start). Chunk kinds:

  GenP  {"g": {"offset": value}}                      68-byte record, 16-bit fields at 8..66
  EnvP, LFOP, ModP, TrkP, Ramp
        {"records": [[field, ...], ...], "count", "stride"}
  KeyS  {"slots": [{"file", "start", "end", "loop1", "loop2"}], "count", "stride"}
  KeyP  {"entries": [{"high", "count", "layers": [{"s0", "s1", "lo", "volume", "reverse",
         "root"}]}], "count"}
  FILP  {"files": [{"name", "type", "length"}], "count", "stride"}
  FPTH  {"paths": [text, ...], "count"}
  InsP  {"entries": [[nine fields]], "count", "stride"}
  LIST  {"inner": [chunk, ...]}
  other {"body": hex text}
"""
import json
import struct
import sys

RECORD_SIZES = {"EnvP": 16, "LFOP": 8, "ModP": 8, "TrkP": 20, "Ramp": 2}


class Writer:
    def __init__(self, variant):
        self.variant = variant
        self.fe = ">" if variant in (2, 4) else "<"

    def ident(self, code):
        raw = code.encode("latin-1")
        return raw[::-1] if self.variant == 1 else raw

    def u16(self, v):
        return struct.pack(self.fe + "H", v & 0xFFFF)

    def u32(self, v):
        return struct.pack(self.fe + "I", v & 0xFFFFFFFF)

    def code(self, text):
        return self.u32(struct.unpack(">I", text.encode("latin-1"))[0])

    def fields(self, values, size):
        out = b"".join(self.u16(v) for v in values)
        return (out + bytes(size))[:size]

    def record_list(self, c):
        size = RECORD_SIZES[c["id"]]
        stride = c.get("stride", size)
        records = c.get("records", [])
        head = self.u16(c.get("count", len(records))) + self.u16(stride)
        body = b""
        for r in records:
            rec = self.fields(r, size)
            # A stride of 0 or below: the records follow each other at their own size.
            body += (rec + bytes(max(stride - size, 0)))[:stride] if stride > 0 else rec
        return head, body

    def chunk(self, c):
        cid = c["id"]
        if cid == "GenP":
            values = [0] * 30
            for offset, v in c.get("g", {}).items():
                values[(int(offset) - 8) // 2] = v
            head, body = b"", self.fields(values, 60)
        elif cid in RECORD_SIZES:
            head, body = self.record_list(c)
        elif cid == "KeyS":
            slots = c.get("slots", [])
            stride = c.get("stride", 64)
            head = self.u32(c.get("count", len(slots))) + self.u32(stride) + self.u32(0)
            body = b""
            for s in slots:
                rec = (self.u32(s.get("file", 0)) + self.u32(0) + self.u16(0) + self.u32(s.get("start", 0))
                       + self.u32(s.get("end", 0)) + bytes(32) + self.u32(0) + self.u16(0)
                       + self.u16(s.get("loop1", 1)) + self.u16(0) + self.u16(s.get("loop2", 1)) + self.u16(0))
                body += (rec + bytes(max(stride - 64, 0)))[:stride]
        elif cid == "KeyP":
            entries = c.get("entries", [])
            head = self.u16(c.get("count", len(entries))) + self.u16(0) + self.u16(0)
            body = b""
            for e in entries:
                layers = e.get("layers", [])
                body += self.u16(e.get("high", 127)) + self.u16(0) + self.u16(e.get("count", len(layers)))
                for l in layers:
                    body += (self.u32(l.get("s0", 0)) + self.u32(l.get("s1", -1)) + self.u16(l.get("lo", 0))
                             + self.u16(l.get("volume", 99)) + self.u16(l.get("reverse", 0)) + self.u16(0)
                             + self.u16(l.get("root", 60)))
        elif cid == "FILP":
            files = c.get("files", [])
            stride = c.get("stride", 68)
            head = self.u32(c.get("count", len(files))) + self.u32(stride)
            body = b""
            for f in files:
                name = f.get("name", "").encode("latin-1")
                field = (bytes([f.get("length", len(name))]) + name + bytes(32))[:32]
                rec = bytes(32) + field + self.code(f.get("type", "WAVE"))
                body += (rec + bytes(max(stride - 68, 0)))[:stride]
        elif cid == "FPTH":
            paths = c.get("paths", [])
            head = self.u32(c.get("count", len(paths)))
            body = b"".join(self.u32(len(p.encode("latin-1"))) + p.encode("latin-1") for p in paths)
        elif cid == "InsP":
            entries = c.get("entries", [])
            stride = c.get("stride", 18)
            head = self.u32(c.get("count", len(entries))) + self.u32(stride)
            body = b"".join((self.fields(e, 18) + bytes(max(stride - 18, 0)))[:stride] if stride > 0
                            else self.fields(e, 18) for e in entries)
        elif cid == "LIST":
            head = self.u32(0)
            body = b"".join(self.chunk(inner) for inner in c.get("inner", []))
        else:
            head, body = b"", bytes.fromhex(c.get("body", ""))
        size = c.get("size", len(head) + len(body))
        data = self.ident(cid) + self.u32(size) + head + body
        if "cut" in c:
            data = data[: c["cut"]]
        return data

    def file(self, description):
        form = description.get("form", "SCin")
        container = description.get("container", "FORM" if self.variant in (1, 2) else "RIFF")
        body = b"".join(self.chunk(c) for c in description.get("chunks", []))
        size = 4 + len(body)
        if self.variant in (1, 4):
            # Header words taken little-endian: their characters stored last to first.
            header = container.encode("latin-1")[::-1] + struct.pack("<I", size) + form.encode("latin-1")[::-1]
        else:
            header = container.encode("latin-1") + struct.pack(">I" if self.variant == 2 else "<I", size) \
                + form.encode("latin-1")
        return header + body


def main():
    with open(sys.argv[1]) as f:
        description = json.load(f)
    data = Writer(int(sys.argv[2])).file(description)
    with open(sys.argv[3], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
