#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace notara::host {

constexpr int32_t kDemoRate = 44100;
// The length of the Pluck's lowest sample: its 16-bit frames (352800 bytes) exceed the player's
// first-start streaming preload of 196608 bytes.
constexpr double kDemoLongPluckSeconds = 4.0;

// One synthesized mono sample at kDemoRate, with the key it sounds at and its loop (length 0:
// none; the loop always holds a whole number of cycles).
struct DemoSample
{
    std::string name; // file name without folder, e.g. "organ_48.wav"
    uint8_t rootKey = 60;
    std::vector<float> frames;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
};

// One instrument of the demo content: its samples, lowest root first, and its amplitude envelope.
struct DemoInstrument
{
    std::string name;
    std::vector<DemoSample> samples;
    float attackMs = 0.0f;
    float releaseMs = 0.0f;
};

// The four instruments, numbered 1 to 4 in this order: Sine, Pluck, Organ, Kit.
std::vector<DemoInstrument> SynthesizeDemoInstruments();

// The frequency of a MIDI key in equal temperament, A4 (69) = 440 Hz.
double KeyFrequency(int key);

} // namespace notara::host
