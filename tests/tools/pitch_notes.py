"""The measures that notara-pitch-measure prints for the notes of a render, read back for the
end-to-end scripts of the grain modes, and the arithmetic their checks share."""
import math


def notes(path):
    """The notes of a measure file: each a dict of its measures, its windows (seconds, Hz)."""
    out, note = [], None
    for line in open(path):
        word, *rest = line.split()
        if word == "note":
            note = {"windows": []}
            out.append(note)
        elif word == "window":
            note["windows"].append((float(rest[0]), float(rest[1])))
        else:
            note[word] = float(rest[0])
    return out


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else 0.0


def cents(a, b):
    return 1200 * math.log2(a / b)
