#!/usr/bin/env python3
# Expected zones of the presets of a SoundFont bank, read with struct alone: for each preset (or
# the one numbered on the command line), one line per zone the import should make:
#   <preset> <sample> <lowKey> <highKey> <lowVel> <highVel> <rootKey> <zoneTune> <zonePan> <loop> <loopStart> <loopLength>
# Rules: the first zone of a preset or instrument without an instrument or sampleID generator is
# its global zone; keys default to 0..120, velocities to 0..127; the two ends ordered, the high
# end at most 127; an instrument zone outside the preset zone's key or velocity range is dropped,
# else narrowed; a sampleID naming no header and ROM or compressed samples are dropped;
# overridingRootKey counts when it is 0..127 or 255, and 255 means 60; coarse and fine tune add up
# in cents at each level and the header's correction adds to them; pan (a + 500) / 1000, a preset
# pan other than 0 replaces the instrument's; with sampleModes bit 0 the header's loop relative
# to the sample start, else no loop. Stereo links are not followed (every sample plays alone).
import struct
import sys


def chunks(data, start, end):
    at = start
    while at + 8 <= end:
        cid = data[at:at + 4]
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        yield cid, at + 8, size
        at += 8 + size + (size & 1)


def read(path):
    data = open(path, "rb").read()
    found = {}
    for cid, body, size in chunks(data, 12, len(data)):
        if cid == b"LIST":
            for sub, sbody, ssize in chunks(data, body + 4, body + size):
                found[sub.decode("latin-1")] = data[sbody:sbody + ssize]
    return found


def records(blob, size, fmt):
    return [struct.unpack(fmt, blob[i * size:(i + 1) * size]) for i in range(len(blob) // size)]


def name(raw):
    return raw.split(b"\0")[0].decode("latin-1")


def gens(pgen, first, last):
    out = []
    for op, amount in pgen[first:last]:
        out.append((op, amount))
    return out


def byte_range(amount):
    raw = amount & 0xFFFF
    return raw & 0xFF, raw >> 8


def ordered(low, high):
    low, high = min(low, high), max(low, high)
    return max(low, 0), min(high, 127)


def level(generators, base):
    values = dict(base)
    for op, amount in generators:
        if op == 43:
            values["keys"] = byte_range(amount)
        elif op == 44:
            values["vels"] = byte_range(amount)
        elif op in (51, 52):
            values["cents"] = values.get("cents", 0) + amount * (100 if op == 51 else 1)
        elif op == 17:
            values["pan"] = amount
        elif op == 54:
            values["loop"] = amount & 1
        elif op == 58:
            values["root"] = amount
        elif op == 53:
            values["sample"] = amount
        elif op == 41:
            values["instrument"] = amount
    return values


def main():
    pdta = read(sys.argv[1])
    only = int(sys.argv[2]) if len(sys.argv) > 2 else None
    phdr = records(pdta["phdr"], 38, "<20sHHHIII")
    pbag = records(pdta["pbag"], 4, "<HH")
    pgen = records(pdta["pgen"], 4, "<Hh")
    inst = records(pdta["inst"], 22, "<20sH")
    ibag = records(pdta["ibag"], 4, "<HH")
    igen = records(pdta["igen"], 4, "<Hh")
    shdr = records(pdta["shdr"], 46, "<20sIIIIIBbHH")
    headers = []
    for h in shdr:
        if name(h[0]) == "EOS" or (h[1] == 0 and h[2] == 0):
            break
        headers.append(h)
    for p in range(len(phdr) - 1):
        if only is not None and p != only:
            continue
        first, last = phdr[p][3], phdr[p + 1][3]
        pglobal = {}
        for b in range(first, last):
            pz = level(gens(pgen, pbag[b][0], pbag[b + 1][0]), pglobal)
            own = level(gens(pgen, pbag[b][0], pbag[b + 1][0]), {})
            if b == first and "instrument" not in own:
                pglobal = own
                continue
            if "instrument" not in own:
                continue
            # The preset's cents are the global's plus the zone's own.
            pcents = pglobal.get("cents", 0) + own.get("cents", 0)
            pkeys = ordered(*pz.get("keys", (0, 120)))
            pvels = ordered(*pz.get("vels", (0, 127)))
            ppan = pz.get("pan", 0)
            i = own["instrument"]
            ifirst, ilast = inst[i][1], inst[i + 1][1]
            iglobal = {}
            for ib in range(ifirst, ilast):
                zone_gens = gens(igen, ibag[ib][0], ibag[ib + 1][0])
                zown = level(zone_gens, {})
                if ib == ifirst and "sample" not in zown and zone_gens:
                    iglobal = zown
                    continue
                if "sample" not in zown:
                    continue
                z = dict(iglobal)
                z.update({k: v for k, v in zown.items() if k != "cents"})
                cents = iglobal.get("cents", 0) + zown.get("cents", 0)
                keys = ordered(*z.get("keys", (0, 120)))
                vels = ordered(*z.get("vels", (0, 127)))
                if keys[1] < pkeys[0] or keys[0] > pkeys[1] or vels[1] < pvels[0] or vels[0] > pvels[1]:
                    continue
                keys = (max(keys[0], pkeys[0]), min(keys[1], pkeys[1]))
                vels = (max(vels[0], pvels[0]), min(vels[1], pvels[1]))
                s = z["sample"]
                if s < 0 or s >= len(headers) or headers[s][9] > 15:
                    continue
                h = headers[s]
                root = z.get("root", -1)
                root = root if 0 <= root <= 127 or root == 255 else h[6]
                root = 60 if root == 255 else root
                tune = 2.0 ** ((h[7] + cents) / 1200.0) * 2.0 ** (pcents / 1200.0)
                pan = (z.get("pan", 0) + 500) * 0.001
                if ppan != 0:
                    pan = (ppan + 500) * 0.001
                loop = z.get("loop", 0)
                loop_start = h[3] - h[1] if loop else 0
                loop_length = h[4] - h[3] if loop else 0
                print(p, name(h[0]).replace(" ", "_"), keys[0], keys[1], vels[0], vels[1], root,
                      "%.9g" % tune, "%.9g" % pan, loop, loop_start, loop_length)


main()
