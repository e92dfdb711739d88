#!/usr/bin/env bash
# A few rows of the grain modes' quality table through the library's exports, rendered by
# notara-host on the render clock and measured by a few lines of Python:
#   - sox's sawtooth (a rising ramp, 440 Hz, root 69) and the same negated at +2, +3, +5 and +7:
#     the negated one's output is the other's negated (their sum 80 dB under either), and each keeps
#     its 2nd to 4th harmonics against the fundamental within 3 dB of the sampler mode's;
#   - sox's 440 Hz sine at +9 and +12: the source's own line at least 60 dB under the new one;
#   - a stereo sawtooth (261.63 Hz, root 60) whose left channel lies 20 frames late, and one whose
#     right channel does, at the root and +7: the late channel stays 20 frames late (within 1.5
#     frames, less whole periods of the note);
#   - two sources panned apart (sox's sawtooth and its triangle wave 37 frames on, mixed 0.8/0.3 into
#     the left and 0.3/0.8 into the right), at the root, +7, +12 and +19: the right channel's level
#     against the left's within 1 dB of the sample's, the angle between the channels' fundamentals
#     within 0.25 radian of the sample's;
#   - a real stereo recording (lmms-common's steel guitar, its channels alike and in step; root
#     36), at an octave down, a fourth up, an octave up and from 0.3 s into the sound at +5: the
#     lag between the channels (the peak of their cross-correlation) within 4 frames of the
#     recording's, their correlation no more than 0.12 under the recording's, in windows through
#     the note; an octave down no 20 ms window more than 4 dB under the median of those within
#     0.15 s either side (long grains whose marks kept the attack's phase dipped it 4.2 dB);
#   - the sawtooth bent a fifth up and down through the song's pitch bend (the group routing it to
#     the pitch), at once and over 0.3 s, from the root and a fifth up: no 10 ms window within
#     0.5 s of the bend more than 3 dB above or below the median of the windows around it; the
#     panned pair through the same bends: balance and angle as held, where the bend has settled;
#   - a recording of two sources (lmms-common's bell choir, root 60) held an octave and a fifth
#     down: no more one-ear dropouts in 10 ms windows than the sampler mode's.
# A check listed in `open` below is a known fault: it is reported with its figure and fails only
# where the figure gets worse than the one recorded there beyond its tolerance.
# Arguments: notara-host, notara-demo-content, NotaraLib.so.
set -uo pipefail
host=$1
demo=$2
lib=$3

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/grain_instrument.sh"

# name, recorded figure, tolerance: the faults known today.
open=""

"$demo" --folder "$T" --register || { echo "FAIL: demo content"; exit 1; }
samples=$T/samples
sox -D -n -r 44100 -b 16 -c 1 "$samples/saw.wav" synth 2 sawtooth 440 gain -6 &&
    sox -D "$samples/saw.wav" "$samples/negsaw.wav" vol -1 &&
    sox -D -n -r 44100 -b 16 -c 1 "$samples/sine.wav" synth 2 sine 440 gain -6 &&
    sox -D -n -r 44100 -b 16 -c 1 "$samples/saw262.wav" synth 3 sawtooth 261.63 gain -6 &&
    sox -D "$samples/saw262.wav" "$T/late.wav" pad 20s trim 0s 132300s &&
    sox -D -M "$T/late.wav" "$samples/saw262.wav" "$samples/leftlate.wav" &&
    sox -D -M "$samples/saw262.wav" "$T/late.wav" "$samples/rightlate.wav" &&
    sox -D -n -r 44100 -b 16 -c 1 "$T/triangle.wav" synth 3.1 triangle 261.63 gain -6 &&
    sox -D "$T/triangle.wav" "$T/triangle37.wav" trim 37s 132300s &&
    sox -D -m -v 0.8 "$samples/saw262.wav" -v 0.3 "$T/triangle37.wav" "$T/pannedleft.wav" &&
    sox -D -m -v 0.3 "$samples/saw262.wav" -v 0.8 "$T/triangle37.wav" "$T/pannedright.wav" &&
    sox -D -M "$T/pannedleft.wav" "$T/pannedright.wav" "$samples/panned.wav" &&
    sox -D /usr/share/lmms/samples/instruments/steel_guitar01.ogg -r 44100 -b 16 "$samples/guitar.wav" &&
    sox -D /usr/share/lmms/samples/stringsnpads/bell_choir01.ogg -r 44100 -b 16 "$samples/bellchoir.wav" ||
    { echo "FAIL: the samples (the steel guitar and the bell choir are lmms-common's, scripts/packages-tests.txt)"; exit 1; }

keys="71 72 74 76"
instrument saw.wav 69 0 && render saw $keys >/dev/null &&
    instrument negsaw.wav 69 0 && render negsaw $keys >/dev/null &&
    instrument saw.wav 69 0 sampler && render sawref $keys >/dev/null &&
    instrument sine.wav 69 0 && render sine 78 81 >/dev/null &&
    instrument leftlate.wav 60 0 && render leftlate 60 67 >/dev/null &&
    instrument rightlate.wav 60 0 && render rightlate 60 67 >/dev/null &&
    instrument panned.wav 60 0 && render panned 60 67 72 79 >/dev/null &&
    instrument guitar.wav 36 0 && render guitar 24 41 48 >/dev/null &&
    instrument guitar.wav 36 13230 && render guitarinside 41 >/dev/null &&
    instrument bellchoir.wav 60 0 && render bellchoir 48 53 >/dev/null &&
    instrument bellchoir.wav 60 0 sampler && render bellchoirref 48 53 >/dev/null ||
    { echo "FAIL: the held notes did not render"; exit 1; }

# The bends: each note in a slot of 4 s, held 3 s, bent from 0.5 s (at once, or in 26 steps over
# 0.3 s), the bend range an octave.
bends="60:once:7 60:slow:7 67:once:7 67:slow:-7 67:once:-7"
"$python" - "$T/bend.mid" $bends <<'PY' || { echo "FAIL: the bend song"; exit 1; }
import sys
from smf_writer import write
events = [(0, bytes([0xB0, 101, 0])), (0, bytes([0xB0, 100, 0])), (0, bytes([0xB0, 6, 12]))]
for i, plan in enumerate(sys.argv[2:]):
    key, how, shift = plan.split(":")
    at = i * 4 * 960 + 10
    events.append((at, bytes([0x90, int(key), 100])))
    steps = 26 if how == "slow" else 1
    for s in range(1, steps + 1):
        value = round(8192 + int(shift) / 12 * (8191 if int(shift) > 0 else 8192) * s / steps)
        events.append((at + 480 + (288 * s // steps if steps > 1 else 0), bytes([0xE0, value & 0x7F, value >> 7])))
    events.append((at + 3 * 960, bytes([0x80, int(key), 64])))
    events.append((at + 3 * 960 + 480, bytes([0xE0, 0, 64])))
write(sys.argv[1], sorted(events, key=lambda e: e[0]))
PY
BEND=1 instrument saw262.wav 60 0 && log=$("$host" render --freewheel --lib "$lib" --midi "$T/bend.mid" \
    --collection Demo --slot 0=1 --preroll 0.2 --tail 1 --out "$T/bend.wav" 2>&1) ||
    { echo "$log"; echo "FAIL: the bends did not render"; exit 1; }
BEND=1 instrument panned.wav 60 0 && log=$("$host" render --freewheel --lib "$lib" --midi "$T/bend.mid" \
    --collection Demo --slot 0=1 --preroll 0.2 --tail 1 --out "$T/bendpanned.wav" 2>&1) ||
    { echo "$log"; echo "FAIL: the panned pair's bends did not render"; exit 1; }

"$python" - "$T" "$open" $bends <<'PY' || failures=$((failures + $?))
import math, struct, sys
folder, open_text, bends = sys.argv[1], sys.argv[2], sys.argv[3:]
known = {}
for line in open_text.strip().splitlines():
    name, value, tolerance = line.split()
    known[name] = (float(value), float(tolerance))

def channels(path):
    data = open(path, "rb").read()
    at, fmt = 12, None
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            _, count, rate, _, _, bits = fmt
            values = ([v / 32768 for v in struct.unpack("<%dh" % (len(body) // 2), body)] if bits == 16
                      else list(struct.unpack("<%df" % (len(body) // 4), body)))
            return [values[c::count] for c in range(count)], rate
        at += 8 + size + (size & 1)
    sys.exit("no data in " + path)

failed = 0
def figure(name, value, bound, worse):
    # worse: "up" (a larger figure is worse) or "away" (a larger magnitude).
    global failed
    bad = (lambda v: v) if worse == "up" else abs
    within = bad(value) <= bound
    if name in known:
        recorded, tolerance = known[name]
        if bad(value) > bad(recorded) + tolerance:
            print("FAIL: %s %.2f, worse than the recorded %.2f" % (name, value, recorded))
            failed += 1
        elif within:
            print("open mark can go: %s %.2f within its bound %.2f" % (name, value, bound))
        else:
            print("open fault: %s %.2f (bound %.2f)" % (name, value, bound))
    elif within:
        print("%s %.2f" % (name, value))
    else:
        print("FAIL: %s %.2f beyond its bound %.2f" % (name, value, bound))
        failed += 1

def onset(x, rate, slot):
    start = int(4 * slot * rate)
    part = x[start:start + 2 * rate]
    peak = max(abs(v) for v in part)
    return start + next(i for i, v in enumerate(part) if abs(v) > 0.05 * peak)

def line_db(x, at, n, hz, rate):
    # The power at hz of x[at .. at + n) under a Hann window (dB).
    w = 2 * math.pi * hz / rate
    re = im = 0.0
    for i in range(n):
        v = x[at + i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n))
        re += v * math.cos(w * i)
        im += v * math.sin(w * i)
    return 10 * math.log10(re * re + im * im + 1e-30)

def harmonics(x, at, n, hz, rate):
    h1 = line_db(x, at, n, hz, rate)
    return [line_db(x, at, n, k * hz, rate) - h1 for k in (2, 3, 4)]

# sox's sawtooth and its negation against the sampler mode (the same harmonics against the
# fundamental: a negation turns every partial by half a turn), and against each other.
(saw, _), rate = channels(folder + "/saw.wav")
(neg, _), _ = channels(folder + "/negsaw.wav")
(ref, _), _ = channels(folder + "/sawref.wav")
for slot, shift in enumerate((2, 3, 5, 7)):
    hz = 440 * 2 ** (shift / 12)
    a, b, r = onset(saw, rate, slot), onset(neg, rate, slot), onset(ref, rate, slot)
    ratio = 2 ** (shift / 12)
    mine = harmonics(saw, a + int(0.4 * rate), 8192, hz, rate)
    negated = harmonics(neg, b + int(0.4 * rate), 8192, hz, rate)
    sampler = harmonics(ref, r + int(0.4 * rate / ratio), 8192, hz, rate)
    for k in range(3):
        figure("soxsaw_p%d_h%d_vs_sampler_db" % (shift, k + 2), mine[k] - sampler[k], 3.0, "away")
        figure("soxsawneg_p%d_h%d_vs_sampler_db" % (shift, k + 2), negated[k] - sampler[k], 3.0, "away")
    start, end = int(4 * slot * rate), int((4 * slot + 2.2) * rate)
    power = sum(v * v for v in saw[start:end])
    apart = sum((p + q) ** 2 for p, q in zip(saw[start:end], neg[start:end]))
    figure("soxsawneg_p%d_negation_db" % shift, max(-160.0, 10 * math.log10(apart / power + 1e-300)), -80.0, "up")

# The sine's own line.
(sine, _), _ = channels(folder + "/sine.wav")
for slot, shift in enumerate((9, 12)):
    at = onset(sine, rate, slot)
    hz = 440 * 2 ** (shift / 12)
    worst = max(line_db(sine, at + int(s * rate), 16384, 440, rate) - line_db(sine, at + int(s * rate), 16384, hz, rate)
                for s in (0.3, 1.0))
    figure("sine_p%d_own_line_db" % shift, worst, -60.0, "up")

# The stereo sawtooth whose left channel lies 20 frames late, and the one whose right channel
# does.
for late, sign in (("leftlate", 1), ("rightlate", -1)):
    (left, right), _ = channels(folder + "/%s.wav" % late)
    for slot, shift in enumerate((0, 7)):
        hz = 261.63 * 2 ** (shift / 12)
        period = rate / hz
        at = onset(right, rate, slot)
        reach = int(0.5 * period)
        worst = 0.0
        for s in (0.3, 0.8, 1.3):
            start = at + int(s * rate)
            best, lag = -2.0, 0
            for d in range(-reach, reach + 1):
                r = sum(right[start + i] * left[start + i + d] for i in range(0, 4096))
                if r > best:
                    best, lag = r, d
            off = lag - sign * 20 - period * round((lag - sign * 20) / period)
            worst = max(worst, abs(off))
        figure("%s20f_p%d_lag_error_frames" % (late, shift), worst, 1.5, "up")

# The two sources panned apart: balance and the angle between the fundamentals, each against
# the sample's (the sample's over 0.5 to 0.7 s).
def angle(x, y, at, n, hz, rate):
    w = 2 * math.pi * hz / rate
    a = b = 0j
    for i in range(n):
        turn = (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) * complex(math.cos(w * i), -math.sin(w * i))
        a += x[at + i] * turn
        b += y[at + i] * turn
    return math.atan2((b * a.conjugate()).imag, (b * a.conjugate()).real)

def ac_db(x, at, n):
    part = x[at:at + n]
    mean = sum(part) / n
    return 10 * math.log10(sum((v - mean) ** 2 for v in part) / n + 1e-30)

(sourceleft, sourceright), _ = channels(folder + "/samples/panned.wav")
at = int(0.5 * rate)
sourcebalance = ac_db(sourceright, at, 8192) - ac_db(sourceleft, at, 8192)
sourceangle = angle(sourceleft, sourceright, at, 8192, 261.63, rate)
(left, right), _ = channels(folder + "/panned.wav")
for slot, shift in enumerate((0, 7, 12, 19)):
    hz = 261.63 * 2 ** (shift / 12)
    at = onset(left, rate, slot) + int(0.5 * rate)
    figure("panned_p%d_balance_db" % shift, ac_db(right, at, 8192) - ac_db(left, at, 8192) - sourcebalance, 1.0, "away")
    off = angle(left, right, at, 8192, hz, rate) - sourceangle
    off -= 2 * math.pi * round(off / (2 * math.pi))
    figure("panned_p%d_angle" % shift, off, 0.25, "away")

# The steel guitar's image: the lag and correlation between the channels in 4096-frame windows
# through the note against the recording's own over its first second.
def image(left, right, at, n, reach):
    best, lag = -2.0, 0
    ll = sum(v * v for v in left[at:at + n])
    for d in range(-reach, reach + 1):
        rr = sum(v * v for v in right[at + d:at + d + n])
        r = sum(left[at + i] * right[at + d + i] for i in range(n)) / math.sqrt(ll * rr + 1e-30)
        if r > best:
            best, lag = r, d
    return lag, best

(sourceleft, sourceright), _ = channels(folder + "/samples/guitar.wav")
ownlag, owncorrelation = image(sourceleft, sourceright, int(0.2 * rate), 4096, 16)
for name, shifts in (("guitar", (-12, 5, 12)), ("guitarinside", (5,))):
    (left, right), _ = channels(folder + "/%s.wav" % name)
    worstlag, worstcorrelation = 0.0, 1.0
    for slot, shift in enumerate(shifts):
        at = onset(left, rate, slot)
        for s in (0.2, 0.7, 1.2, 1.7):
            lag, correlation = image(left, right, at + int(s * rate), 4096, 16)
            worstlag = max(worstlag, abs(lag - ownlag))
            worstcorrelation = min(worstcorrelation, correlation - owncorrelation)
        figure("%s36_%s_lag_vs_own_frames" % (name, "p%d" % shift if shift > 0 else "m%d" % -shift), worstlag, 4.0, "up")
        figure("%s36_%s_correlation_vs_own" % (name, "p%d" % shift if shift > 0 else "m%d" % -shift),
               -worstcorrelation, 0.12, "up")
        worstlag, worstcorrelation = 0.0, 1.0

# The steel guitar an octave down: the level (less its mean) of 20 ms windows every 10 ms from
# 0.2 to 1.75 s into the note against the median of the windows within 0.15 s either side.
(left, _), _ = channels(folder + "/guitar.wav")
at, n = onset(left, rate, 0), int(0.02 * rate)
levels = []
for i in range(int(0.05 * rate), int(1.9 * rate) - n, n // 2):
    part = left[at + i:at + i + n]
    mean = sum(part) / n
    levels.append((i / rate, 10 * math.log10(sum((v - mean) ** 2 for v in part) / n + 1e-20)))
dip = 100.0
for t, level in levels:
    if 0.2 <= t <= 1.75:
        around = sorted(l for u, l in levels if abs(u - t) <= 0.15)
        dip = min(dip, level - around[len(around) // 2])
figure("guitar36_m12_dip_depth_db", -dip, 4.0, "up")

# 10 ms windows around each bend (from 0.2 s before it to 0.5 s after it ended) against the
# median of the windows within 0.15 s either side.
(bent, _), _ = channels(folder + "/bend.wav")
n = int(0.01 * rate)
for slot, plan in enumerate(bends):
    key, how, shift = plan.split(":")
    at = onset(bent, rate, slot)
    levels = []
    for i in range(int(0.15 * rate), int(1.6 * rate) - n, n // 2):
        part = bent[at + i:at + i + n]
        mean = sum(part) / n
        levels.append((i / rate, 10 * math.log10(sum((v - mean) ** 2 for v in part) / n + 1e-20)))
    burst, dip = -100.0, 100.0
    for j, (t, level) in enumerate(levels):
        if not 0.3 <= t <= 1.3:
            continue
        around = sorted(l for u, l in levels if abs(u - t) <= 0.15)
        m = around[len(around) // 2]
        burst, dip = max(burst, level - m), min(dip, level - m)
    name = "saw262_%s_bend%s%s" % ("root" if key == "60" else "p7", "up" if int(shift) > 0 else "down",
                                  "slow" if how == "slow" else "")
    figure(name + "_burst_db", burst, 3.0, "up")
    figure(name + "_dip_depth_db", -dip, 3.0, "up")

# The panned pair through the same bends: balance and angle where the bend has settled.
(left, right), _ = channels(folder + "/bendpanned.wav")
for slot, plan in enumerate(bends):
    key, how, shift = plan.split(":")
    hz = 261.63 * 2 ** ((int(key) - 60 + int(shift)) / 12)
    at = onset(left, rate, slot) + int(1.3 * rate)
    name = "panned_%s_bend%s%s" % ("root" if key == "60" else "p7", "up" if int(shift) > 0 else "down",
                                   "slow" if how == "slow" else "")
    figure(name + "_balance_db", ac_db(right, at, 8192) - ac_db(left, at, 8192) - sourcebalance, 1.0, "away")
    off = angle(left, right, at, 8192, hz, rate) - sourceangle
    off -= 2 * math.pi * round(off / (2 * math.pi))
    figure(name + "_angle", off, 0.25, "away")

# A recording of two sources (lmms-common's bell choir, its channels less alike than a copy and
# apart) held an octave and a fifth down: one-ear dropouts in 10 ms windows from 0.1 s to 1.75 s
# (a channel 15 dB under both its windows 20 ms away while the other holds within 6 dB of its
# own; both heard, within 50 dB of their loudest), no more than the sampler mode's.
def dropouts(left, right, start, rate):
    w = int(0.01 * rate)
    def db(x, at):
        part = x[at:at + w]
        mean = sum(part) / w
        return 10 * math.log10(sum((v - mean) ** 2 for v in part) / w + 1e-24)
    l = [db(left, at) for at in range(start + int(0.1 * rate), start + int(1.75 * rate) - w, w)]
    r = [db(right, at) for at in range(start + int(0.1 * rate), start + int(1.75 * rate) - w, w)]
    count = 0
    for j in range(2, len(l) - 2):
        if min(l[j - 2], l[j + 2]) < max(l) - 50 or min(r[j - 2], r[j + 2]) < max(r) - 50:
            continue
        falls = lambda x, by: x[j] < x[j - 2] - by and x[j] < x[j + 2] - by
        count += (falls(l, 15) and not falls(r, 6)) or (falls(r, 15) and not falls(l, 6))
    return count
(left, right), _ = channels(folder + "/bellchoir.wav")
(refleft, refright), _ = channels(folder + "/bellchoirref.wav")
for slot, name in enumerate(["m12", "m7"]):
    ours = dropouts(left, right, onset(left, rate, slot), rate)
    theirs = dropouts(refleft, refright, onset(refleft, rate, slot), rate)
    figure("bellchoir_%s_one_ear_dropouts_vs_sampler" % name, ours - theirs, 0.0, "up")
sys.exit(min(failed, 100))
PY

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the grain table end to end: all checks passed"
