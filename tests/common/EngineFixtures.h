#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "aio/AudioHost.h"
#include "platform/text/ContentPath.h"

class Instrument;
class Multi;
class SamplePool;
struct SampleData;

namespace notara::test {

// In-memory mono 32-bit float samples that a SamplePool loads by name, in place of sample files:
// kDc holds 0.5 in every frame (levels and routing are checked with it: any correct renderer
// reproduces a constant), kSine a 440 Hz sine of amplitude 1 at root key 69. Any other name
// fails to load with result 1. Install before acquiring; the object must outlive the pool's use.
class InMemorySamples
{
public:
    static constexpr const char* kDc = "dc.wav";
    static constexpr const char* kSine = "sine440.wav";
    static constexpr uint16_t kSineRootKey = 69;
    static constexpr uint16_t kDcRootKey = 60;

    void InstallInto(SamplePool& pool);
    static ContentPath Location(const char* name);
    // Fills sample as a mono float sample of frames at rate, every frame from value(i).
    static bool Fill(SampleData& sample, int32_t frames, int32_t rate, uint16_t rootKey,
                     float (*value)(int32_t frame, int32_t rate));

    int32_t frames = 2 * 44100; // 2 s at the fixture rate
    int32_t rate = 44100;
    int loads = 0;              // samples read, shared ones counted once
};

// One zone of a fixture instrument.
struct ZoneSpec
{
    const char* sample = InMemorySamples::kDc;
    uint8_t lowKey = 0;
    uint8_t highKey = 127;
    uint8_t lowVelocity = 1;
    uint8_t highVelocity = 127;
    // Loops the whole sample until the end of the note (mode 3), so a voice never ends by itself.
    bool looping = false;
};

// Builds an instrument in the slot through the model: one group holding the zones, samples
// acquired from the pool (zone root key = the sample's), the instrument marked playable. Null
// when a step fails.
Instrument* BuildInstrument(Multi& multi, int32_t slot, SamplePool& pool,
                            std::initializer_list<ZoneSpec> zones, float rate = 44100.0f);

// An audio host whose answers the test sets. The load may be changed from any thread.
class FakeAudioHost : public AudioHost
{
public:
    static constexpr int kMaxMessages = 64;

    int32_t GetCpuLoad() override { return cpuLoad.load(std::memory_order_relaxed); }
    void GetTimeInfo(TimeInfo& info) override { info = timeInfo; }
    // Kept in a fixed array: the audio thread calls it and must not allocate.
    void SendMidiOut(const MidiMessage& message) override
    {
        if (sentCount < kMaxMessages)
            sent[sentCount] = message;
        ++sentCount;
    }
    void OnParameterAutomated(int32_t index, int32_t value, int32_t) override
    {
        lastAutomatedIndex = index;
        lastAutomatedValue = value;
        ++automationCount;
    }
    bool SetOverloadDetection(bool on, int32_t thresholdPercent) override
    {
        overloadDetection = on;
        overloadThreshold = thresholdPercent;
        return on;
    }

    std::atomic<int32_t> cpuLoad{0};
    TimeInfo timeInfo;
    MidiMessage sent[kMaxMessages];
    int sentCount = 0;
    int automationCount = 0;
    int32_t lastAutomatedIndex = -1;
    int32_t lastAutomatedValue = 0;
    bool overloadDetection = false;
    int32_t overloadThreshold = 0;
};

} // namespace notara::test
