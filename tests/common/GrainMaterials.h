#pragma once
// Small synthesized materials for the pitch checks of the grain modes and the sample pitch
// analysis: a sine, a band-limited sawtooth, a tone with vibrato, a decaying harmonic note, a
// voiced phrase (a glottal pulse train through moving formants, with intonation, breath and
// pauses), a rougher voice (jitter, shimmer, breath, falling syllables, fricatives) and drum
// loops whose kick has a pitch (held, or sweeping down). Each is a function of the frame at 44.1 kHz (or the rate given);
// the pitch functions answer the source's own fundamental at a frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace notara::test::materials {

constexpr double kPi = 3.14159265358979323846;

inline double Sine(int32_t i, double hz, double rate = 44100.0)
{
    return 0.6 * std::sin(2.0 * kPi * hz * i / rate);
}

// Partials up to 8 kHz at 1 / k.
inline double Saw(int32_t i, double hz, double rate = 44100.0)
{
    double v = 0.0;
    for (int k = 1; k * hz < 8000.0 && k * hz < 0.45 * rate; ++k)
        v += std::sin(2.0 * kPi * k * hz * i / rate) / k;
    return 0.3 * v;
}

// Six partials whose pitch swings by `cents` at `speed` Hz.
inline double VibratoPitch(int32_t i, double hz, double cents = 20.0, double speed = 5.5)
{
    return hz * std::exp2(cents / 1200.0 * std::sin(2.0 * kPi * speed * i / 44100.0));
}
inline double Vibrato(int32_t i, double hz, double cents = 20.0, double speed = 5.5)
{
    // The phase is the integral of the pitch: hz t + (hz c ln2 / 1200) (1 - cos(2 pi s t)) / (2 pi s)
    // to the first order of the swing (c ln2 / 1200 is 0.012 at 20 cents).
    const double t = i / 44100.0;
    const double depth = cents / 1200.0 * std::log(2.0);
    const double phase = 2.0 * kPi * hz * (t + depth * (1.0 - std::cos(2.0 * kPi * speed * t)) / (2.0 * kPi * speed));
    double v = 0.0;
    for (int k = 1; k <= 6; ++k)
        v += std::sin(k * phase) / (k * k);
    return 0.5 * v;
}

// Twelve partials that fade (the higher the faster) from a struck start, as a piano's.
inline double Decaying(int32_t i, double hz)
{
    const double t = i / 44100.0;
    double v = 0.0;
    for (int k = 1; k <= 12; ++k)
        v += std::exp(-t * (1.2 + 0.35 * k)) * std::sin(2.0 * kPi * k * hz * t + 0.3 * k) / k;
    return 0.45 * v;
}

// Uniform noise in -1..1 from a frame's number.
inline double Noise(int32_t i)
{
    uint32_t x = uint32_t(i) * 2654435761u + 12345u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    x *= 3266489917u;
    x ^= x >> 16;
    return double(x) / 2147483648.0 - 1.0;
}

// The derivative of a glottal flow at a phase of its cycle (0 .. 1): a rise over 60 % of the
// cycle, a sharp fall, closed after (no offset: the two lobes hold the same area).
inline double GlottalPulse(double phase)
{
    if (phase < 0.6)
        return std::sin(kPi * phase / 0.6) * 0.6;
    if (phase < 0.7)
        return -std::sin(kPi * (phase - 0.6) / 0.1) * 3.6;
    return 0.0;
}

// A source through three formants at fc (Hz), resonators of 60, 90 and 120 Hz bandwidth whose
// states (two per formant) are kept in f; the higher ones softer.
inline double Formants(double source, const double (&fc)[3], double (&f)[3][2], double rate)
{
    double y = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double r = std::exp(-kPi * (60.0 + 30.0 * k) / rate);
        const double a1 = 2.0 * r * std::cos(2.0 * kPi * fc[k] / rate), a2 = -r * r;
        const double out = (1.0 - r) * source + a1 * f[k][0] + a2 * f[k][1];
        f[k][1] = f[k][0];
        f[k][0] = out;
        y += out / (k + 1);
    }
    return y;
}

// A spoken phrase of `seconds` around a male voice's 98.9 Hz: three syllables with pauses, a
// pitch that rises and falls by a few semitones with a little jitter, glottal pulses (a rising
// opening and a sharp close) through three formants that move from syllable to syllable, and
// breath noise. Made once for all its frames.
class Phrase
{
public:
    explicit Phrase(double hz = 98.9, double seconds = 2.0, double rate = 44100.0)
        : frames_(int32_t(seconds * rate))
    {
        values_.assign(std::size_t(frames_), 0.0f);
        pitch_.assign(std::size_t(frames_), 0.0f);
        double phase = 0.0;
        double f[3][2] = {}; // formant filters' states (two per formant)
        for (int32_t i = 0; i < frames_; ++i) {
            const double t = i / rate;
            const double syllable = std::fmod(t, 0.6);
            // Voiced for 0.45 s of every 0.6 s, with 30 ms edges.
            const double on = std::clamp(std::min(syllable, 0.45 - syllable) / 0.03, 0.0, 1.0);
            const double f0 = hz * std::exp2((2.0 * std::sin(2.0 * kPi * 0.7 * t) + 0.15 * Noise(int32_t(t * 200.0))) / 12.0);
            phase += f0 / rate;
            phase -= std::floor(phase);
            const double source = on * GlottalPulse(phase) + 0.02 * Noise(i) * (0.3 + on);
            const int vowel = int(t / 0.6) % 3;
            const double formants[3][3] = {{700.0, 1220.0, 2600.0}, {300.0, 2300.0, 3000.0}, {500.0, 900.0, 2400.0}};
            values_[std::size_t(i)] = float(0.5 * Formants(source, formants[vowel], f, rate));
            pitch_[std::size_t(i)] = on > 0.5 ? float(f0) : 0.0f;
        }
    }
    double operator()(int32_t i) const { return i >= 0 && i < frames_ ? double(values_[std::size_t(i)]) : 0.0; }
    // The fundamental at frame i; 0 where the phrase pauses.
    double Pitch(int32_t i) const { return i >= 0 && i < frames_ ? double(pitch_[std::size_t(i)]) : 0.0; }

private:
    int32_t frames_;
    std::vector<float> values_;
    std::vector<float> pitch_;
};

// A rougher male voice around `hz`, as a real one is: syllables of 0.28 s whose pitch falls by an
// octave through the hz, each cycle up to 2 % longer or shorter and 10 % louder or softer than it
// would be (jitter, shimmer), breath, formants gliding from one vowel to the next, and a
// fricative of 0.12 s after each syllable: few of its windows repeat as closely as a steady
// tone's. Made once for all its frames.
class RoughPhrase
{
public:
    explicit RoughPhrase(double hz = 98.9, double seconds = 2.0, double rate = 44100.0)
        : frames_(int32_t(seconds * rate))
    {
        values_.assign(std::size_t(frames_), 0.0f);
        double phase = 0.0, jitter = 0.0, shimmer = 1.0, last = 0.0;
        double f[3][2] = {};
        const double vowels[3][3] = {{700.0, 1220.0, 2600.0}, {300.0, 2300.0, 3000.0}, {500.0, 900.0, 2400.0}};
        for (int32_t i = 0; i < frames_; ++i) {
            const double t = i / rate;
            const double syllable = std::fmod(t, 0.4);
            const double voiced = std::clamp(std::min(syllable, 0.28 - syllable) / 0.02, 0.0, 1.0);
            const double fricative = std::clamp(std::min(syllable - 0.28, 0.4 - syllable) / 0.02, 0.0, 1.0);
            phase += hz * std::exp2(0.5 - syllable / 0.28) * (1.0 + jitter) / rate;
            if (phase >= 1.0) {
                phase -= 1.0;
                jitter = 0.02 * Noise(3 * i + 1);
                shimmer = 1.0 + 0.1 * Noise(5 * i + 2);
            }
            const double source = voiced * (shimmer * GlottalPulse(phase) + Noise(i));
            const int vowel = int(t / 0.4) % 3;
            const double glide = std::clamp(syllable / 0.28, 0.0, 1.0);
            double fc[3];
            for (int k = 0; k < 3; ++k)
                fc[k] = vowels[vowel][k] * (1.0 - glide) + vowels[(vowel + 1) % 3][k] * glide;
            const double y = Formants(source, fc, f, rate);
            // The fricative: noise with its lows taken out.
            const double hiss = Noise(i + 99) - last;
            last = Noise(i + 99);
            values_[std::size_t(i)] = float(0.5 * y + 0.5 * fricative * hiss);
        }
    }
    double operator()(int32_t i) const { return i >= 0 && i < frames_ ? double(values_[std::size_t(i)]) : 0.0; }

private:
    int32_t frames_;
    std::vector<float> values_;
};

// Two bars at 120 beats a minute: a kick on every beat whose pitch falls from 90 to 55 Hz as
// it fades, a closed hat on every eighth, over a quiet floor.
inline double KickLoop(int32_t i, double rate = 44100.0)
{
    const double t = i / rate;
    const double tau = std::fmod(t, 0.5);
    const double eighth = std::fmod(t, 0.25);
    // The phase of a pitch falling exponentially from 90 to 55 Hz with a 40 ms time constant.
    const double phase = 2.0 * kPi * (55.0 * tau + 35.0 * 0.04 * (1.0 - std::exp(-tau / 0.04)));
    double v = 0.8 * std::exp(-tau / 0.25) * std::sin(phase);
    v += 0.12 * std::exp(-eighth / 0.015) * 0.5 * (Noise(i) - Noise(i - 1));
    v += 0.002 * Noise(i + 7);
    return v;
}

// The same two bars with a kick as many drum machines' and sample packs' are: its pitch sweeps
// from 300 Hz to 30 Hz (below the lowest pitch a period is looked for) with a 40 ms time
// constant, a little saturated, fading over 0.15 s; a snare (noise and 190 Hz) on the second
// and fourth beat. No 50 ms window of it holds a steady period for long.
inline double GlidingKickLoop(int32_t i, double rate = 44100.0)
{
    const double t = i / rate;
    const double tau = std::fmod(t, 0.5);
    const double eighth = std::fmod(t, 0.25);
    const double phase = 2.0 * kPi * (30.0 * tau + 270.0 * 0.04 * (1.0 - std::exp(-tau / 0.04)));
    double v = 0.8 * std::tanh(std::exp(-tau / 0.15) * std::sin(phase)) / std::tanh(1.0);
    if (int(t / 0.5) % 2 == 1)
        v += 0.4 * std::exp(-tau / 0.08) * (0.6 * Noise(i + 3) + 0.4 * std::sin(2.0 * kPi * 190.0 * tau));
    v += 0.12 * std::exp(-eighth / 0.015) * 0.5 * (Noise(i) - Noise(i - 1));
    v += 0.002 * Noise(i + 7);
    return v;
}
} // namespace notara::test::materials
