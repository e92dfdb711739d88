#!/usr/bin/env python3
"""An independent evaluation of the group filters' formulas, checked against filters_response_dump.

Usage: filter_oracle.py DUMP.json   (or: filter_oracle.py --run PROGRAM, which runs the dump)

For every coefficient case it computes the working coefficients, the display frequency and the
output gain from the cutoff and resonance curves, the polynomial series, the Butterworth prototype,
the warps (limited at 1.5533, the first vowel formant at 0.001 below), the transforms and the
normalizations, rounding stored values to float32, and compares them with the dump (relative
1e-5, absolute 1e-7 for coefficients below 0.01). It checks that every section's poles lie inside
the unit circle. For every response case it evaluates the analytic magnitude of the class's
transfer function (the cascade times the output gain, or the parallel sum) and compares it with
the magnitude measured from the impulse response (0.05 dB where above -20 dB, 1e-3 absolute below;
0.5 dB and 0.02 at the lowest corner, where the 32-bit recursion's rounding dominates), and
evaluates the display response as the display math does (the sections multiplied out into one
rational function) to compare with the class's own display curve.

The phaser, the versatile filter and the EQs are checked apart, each with the response of its own
structure: the phaser's four all-pass stages with feedback, mixed with the input
(H = 0.5 + 0.5 A^4 / (1 - g z^-1 A^4), A = (a - z^-1) / (1 - a z^-1)) and its sine-ripple display;
the versatile filter's three state-variable stages, each blended with its input by its amount,
S = 1 + m (H - 1), times level and gain compensation, measured with the small-signal damping
q - 0.06 and displayed with q + 0.012 (cases whose damping q - 0.06 is not positive oscillate by
design and are left out of the measured check); the EQ's peaking sections from the position
curve, in series. Their stored values are recomputed from the settings and compared as above.
"""
import cmath
import json
import math
import struct
import subprocess
import sys


def f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits32(x):
    return struct.unpack("<I", struct.pack("<f", f32(x)))[0]


THRESHOLD = f32(0.0001)
EXP_TERMS = [f32(1.0 / math.factorial(k)) for k in range(2, 9)]
SIN = [f32(-1.0 / 6.0), f32(1.0 / 120.0), f32(-1.0 / 5040.0)]
COS = [f32(-0.5), f32(1.0 / 24.0), f32(-1.0 / 720.0)]
MAX_WARP = 1.5533
LOWEST_FIRST_FORMANT = 0.001


def clamp_two(v):
    b = bits32(v)
    if b & 0x40000000:
        return -2.0 if b & 0x80000000 else 2.0
    return f32(v)


def clamp01(v):
    return (2.0 + clamp_two(4.0 * v - 2.0)) * 0.25


def exp8(d):
    if -THRESHOLD < d < THRESHOLD:
        return 1.0
    return 1.0 + d + sum(c * d ** (k + 2) for k, c in enumerate(EXP_TERMS))


def sin7(t):
    if -THRESHOLD < t < THRESHOLD:
        return 0.0
    return t + SIN[0] * t ** 3 + SIN[1] * t ** 5 + SIN[2] * t ** 7


def cos6(t):
    if -THRESHOLD < t < THRESHOLD:
        return 1.0
    return 1.0 + COS[0] * t ** 2 + COS[1] * t ** 4 + COS[2] * t ** 6


def rate_scale(rate):
    if not (rate >= 10.0) or math.isinf(rate):
        rate = 44100.0
    return f32(44100.0 / rate * 0.998003991921352)


def base_angle(cutoff, k):
    level = clamp01(cutoff)
    n = clamp01((exp8(6.15 * level) - 1.0) * 0.0025728315955780086)
    return (n + f32(0.002)) * k * (math.pi / 2.0)


def resonance_curve(r):
    return clamp01(1.0 - (1.0 - r) ** 2)


def low_pass_k(w):
    r = min(w * 0.9987809049669, MAX_WARP)
    return sin7(0.5 - r) / sin7(0.5 + r)


def high_pass_k(w):
    r = min(w * 0.99713317384107, MAX_WARP)
    return -cos6(0.5 + r) / cos6(r - 0.5)


def prototype(k, n):
    """Section k of an n-pole Butterworth prototype: (X0, X1, X2, Y1, Y2), float32."""
    theta = math.pi / (2 * n) + k * math.pi / n
    rp, ip = -math.cos(theta), math.sin(theta)
    m = rp * rp + ip * ip
    t = 2.0 * math.tan(0.5)
    d = 4.0 - 4.0 * rp * t + m * t * t
    x0 = t * t / d
    return (f32(x0), f32(2 * x0), f32(x0), f32((8.0 - 2.0 * m * t * t) / d), f32((-4.0 - 4.0 * rp * t - m * t * t) / d))


ONE_POLE = (f32(0.2618715167045593), f32(0.2618715167045593), f32(0.29340800642967224))


def one_pole(k, high):
    x0, x1, y1 = ONE_POLE
    d = 1.0 / (k * y1 + 1.0)
    a0, a1, b1 = (x0 - k * x1) * d, (x1 - k * x0) * d, (k + y1) * d
    if high:
        a1, b1 = -a1, -b1
        g = (1.0 + b1) / (a0 - a1)
    else:
        g = (1.0 - b1) / (a0 + a1)
    return [a0 * g, a1 * g, b1]


def two_pole(p, f1, f2, q, k, high):
    """A section as [a0, a1, a2, b1, b2] (doubles) from prototype p scaled by the resonance."""
    x0, x1, x2, y1, y2 = p
    y1 *= 1.0 + f1 * q
    y2 *= 1.0 + f2 * q
    k2 = k * k
    d = 1.0 / (1.0 + k * y1 - k2 * y2)
    a0 = (x0 - k * x1 + k2 * x2) * d
    a1 = (x1 - 2 * k * x0 - 2 * k * x2 + k2 * x1) * d
    a2 = (x2 - k * x1 + k2 * x0) * d
    b1 = (2 * k + y1 + k2 * y1 - 2 * k * y2) * d
    b2 = (y2 - k * y1 - k2) * d
    if high:
        a1, b1 = -a1, -b1
    return [a0, a1, a2, b1, b2]


def scale(s, g):
    return [s[0] * g, s[1] * g, s[2] * g, s[3], s[4]]


def dc_factor(s, gain):
    return gain * (1.0 - s[3] - s[4]) / (s[0] + s[1] + s[2])


def nyquist_factor(s, gain):
    return gain * (1.0 + s[3] - s[4]) / (s[0] - s[1] + s[2])


def stored(s):
    """A section in the stored order A1, A2, B1, B2, A0, float32."""
    return [f32(s[1]), f32(s[2]), f32(s[3]), f32(s[4]), f32(s[0])]


F1 = (f32(0.647), f32(6.294))
F2 = (f32(0.3), f32(0.796))


def coefficients(ftype, cutoff, resonance, rate):
    """(working list in the dump's order, display, outputGain, sections for the response, mode)."""
    k = rate_scale(rate)
    w0 = base_angle(cutoff, k)
    big_r = resonance_curve(resonance)
    if ftype in (1, 2):
        w = w0 * (0.99 if ftype == 1 else 0.82)
        c = one_pole(low_pass_k(w) if ftype == 1 else high_pass_k(w), ftype == 2)
        working = [f32(v) for v in c]
        sec = [working[1], 0.0, working[2], 0.0, working[0]]
        return working, f32(w), 0.0, [sec], 1.0, "cascade"
    if ftype == 5:
        w = w0 * 0.82
        lo = [f32(v) for v in one_pole(low_pass_k(w), False)]
        hi = [f32(v) for v in one_pole(0.99 * high_pass_k(w), True)]
        sec_lo = [lo[1], 0.0, lo[2], 0.0, lo[0]]
        sec_hi = [hi[1], 0.0, hi[2], 0.0, hi[0]]
        return lo + hi, f32(w), 0.0, [sec_lo, sec_hi], 1.0, "cascade"
    if ftype in (3, 4):
        gain = (1.0 - big_r) * 0.550000011920929 + 0.44999998807907104
        p = prototype(0, 2)
        if ftype == 3:
            w = w0 * 0.99
            s = two_pole(p, 0.0, f32(2.687), big_r, low_pass_k(w), False)
            s = scale(s, dc_factor(s, gain))
            display = f32(w)
        else:
            w = w0 * 0.92
            s = two_pole(p, 0.0, f32(2.687), big_r, high_pass_k(w), True)
            s = scale(s, nyquist_factor(s, gain))
            display = f32(w * f32(0.92))
        working = stored(s)
        return working, display, 0.0, [working], 1.0, "cascade"
    if ftype == 14:
        # The sample-and-hold with hold period 1: the four-pole low-pass sections with their own
        # gain and no output gain, shown unscaled.
        w = w0 * 0.99
        kk = low_pass_k(w)
        s1 = two_pole(prototype(0, 4), F1[0], F1[1], big_r, kk, False)
        s2 = two_pole(prototype(1, 4), F2[0], F2[1], big_r, kk, False)
        g = ((1.0 - big_r) * 0.7800000011920929 + 0.2199999988079071) * (
            2.0 - (s1[3] + s1[4] + s2[3] + s2[4])) / (sum(s1[:3]) + sum(s2[:3]))
        working = stored(scale(s1, g)) + stored(scale(s2, g))
        return working, f32(w), 0.0, [working[:5], working[5:]], 1.0, "cascade"
    if ftype in (6, 7, 8, 9):
        z = 1.0 - big_r * big_r
        p1, p2 = prototype(0, 4), prototype(1, 4)
        if ftype == 6:
            w = w0 * 0.99
            kk = low_pass_k(w)
            s1 = two_pole(p1, F1[0], F1[1], big_r, kk, False)
            s2 = two_pole(p2, F2[0], F2[1], big_r, kk, False)
            gain = z * 0.3500000238418579 + 0.6499999761581421
            g = gain * (2.0 - (s1[3] + s1[4] + s2[3] + s2[4])) / (sum(s1[:3]) + sum(s2[:3]))
            s1, s2 = scale(s1, g), scale(s2, g)
            out_gain = f32(z * 0.25 + 0.75)
        elif ftype == 7:
            w = w0 * 0.82
            kk = high_pass_k(w)
            s1 = two_pole(p1, F1[0], F1[1], big_r, kk, True)
            s2 = two_pole(p2, F2[0], F2[1], big_r, kk, True)
            gain = z * 0.3500000238418579 + 0.6499999761581421
            g = gain * (2.0 + (s1[3] - s1[4]) + (s2[3] - s2[4])) / (
                (s1[0] - s1[1] + s1[2]) + (s2[0] - s2[1] + s2[2]))
            s1, s2 = scale(s1, g), scale(s2, g)
            out_gain = f32(z * 0.25 + 0.75)
        else:
            w = w0 * 0.82
            s1 = two_pole(p1, F1[0], F1[1], big_r, low_pass_k(w), False)
            s2 = two_pole(p2, F2[0], F2[1], big_r, high_pass_k(w), True)
            if ftype == 8:
                m = f32(0.65)
                n = m + (1.0 - m) * z
                out_gain = f32(z * 0.25 + 0.75)
            else:
                m = f32(0.8)
                n = m + (1.0 - m) * (1.0 - big_r)
                out_gain = 1.0
            s1 = scale(s1, dc_factor(s1, n))
            s2 = scale(s2, nyquist_factor(s2, n))
        working = stored(s1) + stored(s2)
        mode = "parallel" if ftype == 9 else "cascade"
        return working, f32(w), out_gain, [working[:5], working[5:]], (1.0 if ftype == 9 else out_gain), mode
    if ftype == 10:
        j = 1.0 - big_r * big_r
        out_gain = f32(0.25 * j + 0.75)
        n = 0.550000011920929 * j + 0.44999998807907104
        w = w0 * 0.99
        kk = low_pass_k(w)
        factors = [(f32(0.771), f32(7.786)), (f32(0.572), f32(2.388)), (f32(0.149), f32(0.473))]
        secs = [two_pole(prototype(s, 6), factors[s][0], factors[s][1], big_r, kk, False) for s in range(3)]
        g = n * (3.0 - sum(s[3] + s[4] for s in secs)) / sum(sum(s[:3]) for s in secs)
        working = []
        for s in secs:
            working += stored(scale(s, g))
        return working, f32(w), out_gain, [working[0:5], working[5:10], working[10:15]], out_gain, "cascade"
    if ftype in (12, 13):
        a1, b1, a2, b2, q1c, q2c = ((-0.01133, 0.03562, 0.068, 0.07124, 0.18, 0.5) if ftype == 12
                                    else (0.0101, 0.01837, 0.083, 0.052, 0.22, 0.4))
        pos = clamp01(cutoff)
        q1 = q1c * big_r + 0.85
        q2 = q2c * big_r + 0.2
        gain = (1.0 - q2) * 0.6800000071525574 + 0.3199999928474426
        w = (pos + f32(0.002)) * k * (math.pi / 2.0)
        d = min(max((a1 * w + b1) * 0.9987809049669, LOWEST_FIRST_FORMANT), MAX_WARP)
        v = a2 * w + b2
        upper = min(v * 0.99713317384107, MAX_WARP)
        k1 = sin7(0.5 - d) / sin7(0.5 + d)
        k2 = -cos6(0.5 + upper) / cos6(upper - 0.5)
        s1 = [f32(x) for x in two_pole(prototype(0, 4), F1[0], F1[1], q1, k1, False)]
        s2 = [f32(x) for x in two_pole(prototype(1, 4), F2[0], F2[1], q2, k2, True)]
        s1 = scale(s1, dc_factor(s1, gain))
        s2 = scale(s2, gain * (1.0 - (s2[4] - s2[3])) / (s2[0] - s2[1] + s2[2]))
        working = stored(s1) + stored(s2)
        return working, f32(v), 0.0, [working[:5], working[5:]], 1.0, "parallel"
    raise ValueError(ftype)


def section_h(sec, w):
    a1, a2, b1, b2, a0 = sec
    z1 = cmath.exp(-1j * w)
    return (a0 + a1 * z1 + a2 * z1 * z1) / (1.0 - b1 * z1 - b2 * z1 * z1)


def magnitude(sections, gain, mode, w):
    if mode == "parallel":
        return abs(sum(section_h(s, w) for s in sections)) * gain
    h = 1.0
    for s in sections:
        h *= section_h(s, w)
    return abs(h) * gain


def display_curve(sections, gain, mode, count):
    """The display response as the display math evaluates it: the sections multiplied out into
    one numerator and denominator (or the parallel pair's sum), evaluated in double precision."""
    if mode == "parallel":
        a, b = sections
        A1a, A2a, B1a, B2a, A0a = a
        A1b, A2b, B1b, B2b, A0b = b
        num = [-(A0a + A0b), A0a * B1b + A0b * B1a - A1a - A1b,
               A0b * B2a + A1a * B1b + A1b * B1a + A0a * B2b - A2a - A2b,
               A2a * B1b + A1a * B2b + A2b * B1a + A1b * B2a, A2a * B2b + A2b * B2a]
        den = [1.0, -(B1a + B1b), -(B2a - B1a * B1b + B2b), B2a * B1b + B1a * B2b, B2a * B2b]
    else:
        num, den = [1.0], [1.0]
        for a1, a2, b1, b2, a0 in sections:
            num = [sum(c * x for c, x in zip((a0, a1, a2), (num[k - j] if 0 <= k - j < len(num) else 0.0
                                                            for j in range(3)))) for k in range(len(num) + 2)]
            den = [sum(c * x for c, x in zip((1.0, -b1, -b2), (den[k - j] if 0 <= k - j < len(den) else 0.0
                                                               for j in range(3)))) for k in range(len(den) + 2)]
        # One-pole sections leave zero top terms; the display keeps the class's order.
    out = []
    for i in range(count):
        f = 2.0 ** (1.0 / count * i * 10.0 + 4.4285)
        w = f * 4.535119211723932e-05 * math.pi
        z = complex(math.cos(w), math.sin(w))
        p = 0j
        q = 0j
        for k in range(len(num)):  # Horner's scheme, highest power of z first
            p = p * z + num[k]
            q = q * z + den[k]
        out.append(abs(p / q) * gain)
    return out


def stable(sec):
    _, _, b1, b2, _ = sec
    return abs(b2) < 1.0 and abs(b1) < 1.0 - b2


def close(got, want):
    if abs(want) < 0.01:
        return abs(got - want) <= 1e-7 + 1e-5 * abs(want)
    return abs(got - want) <= 1e-5 * abs(want)


def describe(case):
    return "type %d cutoff %s resonance %s rate %g" % (case["type"], case["cutoff"], case["resonance"], case["rate"])


def check(dump):
    failures = []
    for case in dump["coefficients"]:
        working, display, out_gain, sections, _, _ = coefficients(case["type"], case["cutoff"], case["resonance"], case["rate"])
        if len(working) != len(case["working"]):
            failures.append("%s: %d coefficients, expected %d" % (describe(case), len(case["working"]), len(working)))
            continue
        for i, (got, want) in enumerate(zip(case["working"], working)):
            if not close(got, want):
                failures.append("%s: coefficient %d is %r, expected %r" % (describe(case), i, got, want))
        if not close(case["display"], display):
            failures.append("%s: display %r, expected %r" % (describe(case), case["display"], display))
        if not close(case["outputGain"], out_gain):
            failures.append("%s: outputGain %r, expected %r" % (describe(case), case["outputGain"], out_gain))
        for s in sections:
            if not stable(s):
                failures.append("%s: a section's poles leave the unit circle: %r" % (describe(case), s))
    for case in dump["responses"]:
        _, _, _, sections, gain, mode = coefficients(case["type"], case["cutoff"], case["resonance"], case["rate"])
        count = len(case["measured"])
        display = display_curve(sections, gain, mode, count)
        # The 32-bit recursion's rounding grows with the poles' nearness to z = 1: at the lowest
        # corner the measured curve is held to 0.5 dB, elsewhere to 0.05 dB.
        lowest = case["cutoff"] < 0.25
        tolerance_db, floor = (0.5, 0.02) if lowest else (0.05, 1e-3)
        for i in range(count):
            w = math.pi * 2.0 ** (10.0 * (i / count - 1.0))
            want = magnitude(sections, gain, mode, w)
            got = case["measured"][i]
            if want > 0.1:  # above -20 dB
                if got <= 0.0 or abs(20.0 * math.log10(got / want)) > tolerance_db:
                    failures.append("%s: measured magnitude at point %d is %r, expected %r" % (describe(case), i, got, want))
            elif abs(got - want) > floor:
                failures.append("%s: measured magnitude at point %d is %r, expected %r" % (describe(case), i, got, want))
            shown = case["computed"][i]
            if abs(shown - display[i]) > 1e-5 * abs(display[i]) + 1e-9:
                failures.append("%s: display point %d is %r, expected %r" % (describe(case), i, shown, display[i]))
    return failures


EXP6_THRESHOLD = 0.00001


def exp6(x):
    if -EXP6_THRESHOLD < x < EXP6_THRESHOLD:
        return 1.0
    return 1.0 + x + sum(c * x ** (k + 2) for k, c in enumerate(EXP_TERMS[:5]))


def display_w(i, count):
    return math.pi * 2.0 ** (10.0 * (i / count - 1.0))


def compare_measured(failures, name, measured, want_of, tolerance_db=0.05):
    count = len(measured)
    for i in range(count):
        want = want_of(display_w(i, count))
        got = measured[i]
        if want > 0.1:
            if got <= 0.0 or abs(20.0 * math.log10(got / want)) > tolerance_db:
                failures.append("%s: measured magnitude at point %d is %r, expected %r" % (name, i, got, want))
        elif abs(got - want) > 1e-3:
            failures.append("%s: measured magnitude at point %d is %r, expected %r" % (name, i, got, want))


def compare_display(failures, name, computed, expected, relative):
    for i, (got, want) in enumerate(zip(computed, expected)):
        if abs(got - want) > relative * abs(want) + 1e-6:
            failures.append("%s: display point %d is %r, expected %r" % (name, i, got, want))


def check_phaser(case, failures):
    name = "phaser cutoff %s resonance %s rate %g" % (case["cutoff"], case["resonance"], case["rate"])
    c = clamp01(case["cutoff"])
    f = (exp6(3.0 * c) - 1.0) * 0.05431093007467753 * 0.32999999999999996 + 0.02
    a = f32((1.0 - f) / (1.0 + f))
    g = f32(clamp01(case["resonance"]) * 0.85)
    for got, want in zip(case["working"], (a, g)):
        if not close(got, want):
            failures.append("%s: coefficients %r, expected %r" % (name, case["working"], [a, g]))
            break

    def h(w):
        z1 = cmath.exp(-1j * w)
        stage = (a - z1) / (1.0 - a * z1)
        a4 = stage ** 4
        return abs(0.5 + 0.5 * a4 / (1.0 - g * z1 * a4))

    compare_measured(failures, name, case["measured"], h)
    count = len(case["computed"])
    depth = 2.0 * f32(case["resonance"]) + 0.5
    cc = f32(case["cutoff"])
    shown = [depth * math.sin(1.6 * math.pi * (1.0 - cc) + math.pi * (5.0 * cc + 2.0) * i / count) + 2.0
             for i in range(count)]
    compare_display(failures, name, case["computed"], shown, 1e-5)


def note_frequency(p):
    return 440.0 * 2.0 ** ((p - 69.0) * 0.08333333333333333)


def versatile_stages(settings, rate):
    """frequency, damping, weights, amounts, level, compensation from the settings."""
    (cutoff, res_a, shift_b, shift_c, res_b, res_c, type_a, type_b, type_c, amt_a, amt_b, amt_c, gain) = settings
    rph = f32(1.0 / rate * 6.283)
    pitch = f32(111.0 * clamp01(cutoff) + 20.0)
    sb = f32(80.0 * clamp01(shift_b))
    sc = f32(80.0 * clamp01(shift_c))
    notes = [pitch, pitch + sb, pitch + sb + sc]
    frequency, damping, peak, weights, amounts = [], [], [], [], []
    for r_in, a_in, t_in, note in zip((res_a, res_b, res_c), (amt_a, amt_b, amt_c), (type_a, type_b, type_c), notes):
        r = f32(clamp01(r_in))
        g = 1.3 * r if r <= 0.5 else (r - 0.5) * 0.66 + 0.65
        top = f32((1.3075 + g) * 0.293 * g + 0.7352)
        frequency.append(f32(min(note_frequency(note) * rph, top)))
        damping.append(f32(2.0 - 2.0 * g))
        m = f32(clamp01(a_in))
        amounts.append(m)
        peak.append(f32(m / ((1.0 - r) * 1.4 + 0.05) + 1.0 - m))
        t = clamp01(t_in)
        weights += [0.0, f32((1.0 - t) * 2.0), f32((t - 0.5) * 2.0)] if t >= 0.5 else \
                   [f32((0.5 - t) * 2.0), f32(2.0 * t), 0.0]
    pa, pb, pc = peak
    fa, fb, fc = frequency

    def cross(ratio):
        d = 6.0 * ratio - 5.0
        return d if d >= 1.0 else 1.0

    comp = f32(3.0 / (pa + pb + pc + (pa - 1.0) * (pb - 1.0) / cross(fb / fa) + (pb - 1.0) * (pc - 1.0) / cross(fc / fb)
                      + (pa - 1.0) * (pc - 1.0) / cross(fc / fa)))
    level = f32(10.0 ** ((clamp01(gain) - 0.5) * 3.0))
    return frequency, damping, weights, amounts, level, comp, rph


def versatile_response(frequency, damping, weights, amounts, scale, w, offset):
    z = cmath.exp(-1j * w)
    u = 1.0 - z
    product = 1.0
    for s in range(3):
        f = frequency[s]
        q = damping[s] + offset
        hp = 1.0 / (1.0 + f * q * z / u + f * f * z / (u * u))
        bp = 1.0 / (u / f + q * z + f * z / u)
        lp = 1.0 / (u * u / (f * f) + q * u * z / f + z)
        h = weights[3 * s] * lp + weights[3 * s + 1] * bp + weights[3 * s + 2] * hp
        product *= 1.0 + amounts[s] * (h - 1.0)
    return abs(product) * scale


def check_versatile(case, failures):
    name = "versatile %r rate %g" % (case["settings"], case["rate"])
    frequency, damping, weights, amounts, level, comp, rph = versatile_stages(case["settings"], case["rate"])
    for field, want in (("frequency", frequency), ("damping", damping), ("mix", weights), ("amount", amounts),
                        ("level", [level]), ("gainCompensation", [comp]), ("radiansPerHertz", [rph])):
        got = case[field] if isinstance(case[field], list) else [case[field]]
        if len(got) != len(want) or not all(close(x, y) for x, y in zip(got, want)):
            failures.append("%s: %s %r, expected %r" % (name, field, got, want))
    scale = level * comp
    if all(q - 0.06 > 0.0 for q in damping):
        compare_measured(failures, name, case["measured"],
                         lambda w: versatile_response(frequency, damping, weights, amounts, scale, w, -0.06))
    count = len(case["computed"])
    ratio = 1025.5813953488373 ** (1.0 / (count - 1))
    shown = [versatile_response(frequency, damping, weights, amounts, scale, 21.5 * ratio ** i * rph, 0.012)
             for i in range(count)]
    # The class evaluates in single precision.
    compare_display(failures, name, case["computed"], shown, 2e-3)


def eq_section(frequency, width, gain, rate):
    low = f32(20.0 / rate)
    high = f32(min(20000.0 / rate, 0.49))
    span = f32(high - low)
    v = f32(f32(frequency) * f32(1.0 / rate))
    v = min(max(v, low), high)
    p = f32(math.log((v - low) * (1.0 / span) * 388.67681884766 + 1.0) * 0.16763566434143137)
    a = min(max(gain, 0.25), 4.0)
    b = min(max(width, 0.3), 16.0)
    n = clamp01((exp8(6.15 * clamp01(p)) - 1.0) * 0.0025728315955780086)
    w = 2.0 * (n * span + low) * math.pi
    q = 1.0 / (2.0 ** b - 1.0 / 2.0 ** b)
    alpha = math.sin(w) / (2.0 * q)
    norm = 1.0 / (alpha / a + 1.0)
    return [f32(-2.0 * math.cos(w) * norm), f32((1.0 - a * alpha) * norm), f32(2.0 * math.cos(w) * norm),
            f32((alpha / a - 1.0) * norm), f32((a * alpha + 1.0) * norm)]


def check_eq(case, failures):
    name = "eq type %d bands %r rate %g" % (case["type"], case["bands"], case["rate"])
    bands = case["bands"]
    sections = [eq_section(bands[3 * b], bands[3 * b + 1], bands[3 * b + 2], case["rate"]) for b in range(len(bands) // 3)]
    want = [x for s in sections for x in s]
    if len(want) != len(case["working"]) or not all(close(x, y) for x, y in zip(case["working"], want)):
        failures.append("%s: coefficients %r, expected %r" % (name, case["working"], want))
    for s in sections:
        if not stable(s):
            failures.append("%s: a band's poles leave the unit circle: %r" % (name, s))
    # A band at the lowest centre has its poles nearest z = 1, where the 32-bit recursion's rounding
    # dominates: 0.5 dB there, as at the lowest corner of the cutoff filters.
    lowest = min(bands[3 * b] for b in range(len(bands) // 3)) < 25.0
    compare_measured(failures, name, case["measured"], lambda w: magnitude(sections, 1.0, "cascade", w),
                     0.5 if lowest else 0.05)
    compare_display(failures, name, case["computed"], display_curve(sections, 1.0, "cascade", len(case["computed"])),
                    1e-5)


def main(argv):
    if len(argv) == 3 and argv[1] == "--run":
        text = subprocess.run([argv[2]], check=True, capture_output=True, text=True).stdout
    elif len(argv) == 2:
        with open(argv[1]) as handle:
            text = handle.read()
    else:
        print(__doc__)
        return 2
    dump = json.loads(text)
    failures = check(dump)
    for case in dump.get("phaser", []):
        check_phaser(case, failures)
    for case in dump.get("versatile", []):
        check_versatile(case, failures)
    for case in dump.get("eq", []):
        check_eq(case, failures)
    for line in failures[:50]:
        print(line)
    print("%d coefficient cases, %d response cases, %d phaser, %d versatile and %d EQ cases, %d mismatches" % (
        len(dump["coefficients"]), len(dump["responses"]), len(dump.get("phaser", [])),
        len(dump.get("versatile", [])), len(dump.get("eq", [])), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
