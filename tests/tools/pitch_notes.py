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


def ripple(x, rate):
    """The 5 ms level of a note against its own course: each 5 ms window's level (dB) less the
    mean of the 11 windows around it, from 50 ms after the onset to the last window within 30 dB
    of the loudest, leaving out pauses (25 dB under the loudest). Returns the spread (the 5th to
    the 95th percentile of those deviations, dB) and the dips a second (windows 1.5 dB or more
    under their course and no higher than their neighbours)."""
    n = int(0.005 * rate)
    peak = max(abs(v) for v in x)
    onset = next(i for i, v in enumerate(x) if abs(v) > 0.01 * peak)
    level = [10 * math.log10(sum(v * v for v in x[i:i + n]) / n + 1e-20) for i in range(onset, len(x) - n + 1, n)]
    top = max(level)
    last = max(i for i, v in enumerate(level) if v >= top - 30)
    deviation, counted = [], []
    for i in range(10, last - 5):
        course = sum(level[i - 5:i + 6]) / 11
        deviation.append(level[i] - course)
        counted.append(course > top - 25)
    kept = [d for d, c in zip(deviation, counted) if c]
    dips = sum(1 for i in range(1, len(deviation) - 1) if counted[i] and deviation[i] <= -1.5 and
               deviation[i] <= deviation[i - 1] and deviation[i] <= deviation[i + 1])
    kept.sort()
    spread = kept[int(0.95 * (len(kept) - 1))] - kept[int(0.05 * (len(kept) - 1))]
    return spread, dips / (len(kept) * n / rate)
