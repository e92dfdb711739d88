#include "host/DemoSamples.h"

#include <algorithm>
#include <cmath>

namespace notara::host {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;
// Looped samples are 2 s long and loop as a whole: a whole number of cycles in 88200 frames puts
// every pitch within 0.25 cycles / 2 s of the key's, below 0.4 % from key 36 up.
constexpr int32_t kLoopFrames = 2 * kDemoRate;

// A small deterministic noise source (32-bit LCG), so that every run writes the same files.
class Noise
{
public:
    float Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return float(int32_t(state_ >> 8) - (1 << 23)) / float(1 << 23);
    }

private:
    uint32_t state_ = 22222u;
};

void Normalize(std::vector<float>& frames, float peak)
{
    float max = 0.0f;
    for (float v : frames)
        max = std::max(max, std::fabs(v));
    if (max > 0.0f)
        for (float& v : frames)
            v *= peak / max;
}

// Partials {harmonic, amplitude} of a cycle count that fits the loop exactly.
DemoSample Looped(const std::string& name, int key, std::initializer_list<std::pair<int, double>> partials)
{
    DemoSample s;
    s.name = name;
    s.rootKey = uint8_t(key);
    const double cycles = std::round(KeyFrequency(key) * kLoopFrames / kDemoRate);
    s.frames.resize(kLoopFrames);
    for (int32_t n = 0; n < kLoopFrames; ++n) {
        double v = 0.0;
        for (const auto& [harmonic, amplitude] : partials)
            v += amplitude * std::sin(kTwoPi * harmonic * cycles * n / kLoopFrames);
        s.frames[size_t(n)] = float(v);
    }
    s.loopStart = 0;
    s.loopLength = kLoopFrames;
    return s;
}

// Karplus-Strong: a noise burst circulating through a delay line. Each pass stores the average of
// a frame and the one after it, so a round trip is half a frame shorter than the line.
DemoSample Pluck(int key, double seconds, Noise& noise)
{
    DemoSample s;
    s.name = "pluck_" + std::to_string(key) + ".wav";
    s.rootKey = uint8_t(key);
    const size_t delay = size_t(std::lround(kDemoRate / KeyFrequency(key) + 0.5));
    std::vector<float> line(delay);
    double mean = 0.0;
    for (float& v : line)
        mean += (v = noise.Next());
    // The average keeps DC going round: start without it.
    mean /= double(delay);
    for (float& v : line)
        v -= float(mean);
    s.frames.resize(size_t(seconds * kDemoRate));
    size_t at = 0;
    for (float& out : s.frames) {
        const size_t next = (at + 1) % delay;
        out = line[at];
        line[at] = 0.996f * 0.5f * (line[at] + line[next]);
        at = next;
    }
    Normalize(s.frames, 0.6f);
    return s;
}

DemoSample Drum(const std::string& name, int key, double seconds, Noise& noise, int kind)
{
    DemoSample s;
    s.name = name;
    s.rootKey = uint8_t(key);
    s.frames.resize(size_t(seconds * kDemoRate));
    double phase = 0.0;
    float previous = 0.0f;
    for (size_t n = 0; n < s.frames.size(); ++n) {
        const double t = double(n) / kDemoRate;
        double v = 0.0;
        if (kind == 0) { // kick: a sine falling from 150 to 50 Hz
            phase += kTwoPi * (50.0 + 100.0 * std::exp(-t / 0.04)) / kDemoRate;
            v = std::sin(phase) * std::exp(-t / 0.15);
        } else if (kind == 1) { // snare: noise and a 180 Hz tone
            v = 0.5 * noise.Next() * std::exp(-t / 0.06) + 0.4 * std::sin(kTwoPi * 180.0 * t) * std::exp(-t / 0.08);
        } else { // hat: differenced noise, a bright burst
            const float white = noise.Next();
            v = (white - previous) * std::exp(-t / 0.02);
            previous = white;
        }
        s.frames[n] = float(v);
    }
    Normalize(s.frames, kind == 2 ? 0.3f : 0.7f);
    return s;
}

} // namespace

double KeyFrequency(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

std::vector<DemoInstrument> SynthesizeDemoInstruments()
{
    Noise noise;
    std::vector<DemoInstrument> instruments(4);
    instruments[0].name = "Sine";
    instruments[0].samples.push_back(Looped("sine_60.wav", 60, {{1, 0.5}}));
    instruments[0].attackMs = 5.0f;
    instruments[0].releaseMs = 300.0f;

    instruments[1].name = "Pluck";
    // The lowest string rings for 4 s, longer than the player's streaming preload, so that it
    // streams where streaming is on; the others last 1.5 s.
    for (int key : {48, 60, 72})
        instruments[1].samples.push_back(Pluck(key, key == 48 ? kDemoLongPluckSeconds : 1.5, noise));
    instruments[1].attackMs = 2.0f;
    instruments[1].releaseMs = 200.0f;

    instruments[2].name = "Organ";
    for (int key : {36, 48, 60, 72})
        instruments[2].samples.push_back(
            Looped("organ_" + std::to_string(key) + ".wav", key, {{1, 0.3}, {2, 0.15}, {3, 0.1}}));
    instruments[2].attackMs = 8.0f;
    instruments[2].releaseMs = 300.0f;

    instruments[3].name = "Kit";
    instruments[3].samples.push_back(Drum("kick_36.wav", 36, 0.5, noise, 0));
    instruments[3].samples.push_back(Drum("snare_38.wav", 38, 0.3, noise, 1));
    instruments[3].samples.push_back(Drum("hat_42.wav", 42, 0.1, noise, 2));
    instruments[3].attackMs = 1.0f;
    instruments[3].releaseMs = 120.0f;
    return instruments;
}

} // namespace notara::host
