// The volume and pitch envelopes of many voices stepped ahead side by side once per block: the
// engine's output must be the same bits as when every envelope steps on its own. Voices start
// and stop at scattered frames, blocks vary in length, and short envelopes change stage inside
// the blocks, so that every stage, stage end and release is met in mono and stereo voices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/RenderedWav.h"

namespace notara::test {
namespace {

constexpr int32_t kRate = 44100;

// Float samples, two channels for a name holding "stereo", one otherwise, 0.3 s for a name
// holding "short", else 2 s: a 440 Hz sine (a phase apart on the right) at root key 69.
int32_t LoadTone(void*, SampleData& sample, const ContentPath& location, bool, int32_t)
{
    HeapString text;
    location.ToWindowsText(text);
    const bool stereo = text.GetText() != nullptr && std::string_view(text.GetText()).find("stereo") !=
                                                         std::string_view::npos;
    const int channels = stereo ? 2 : 1;
    const bool brief = text.GetText() != nullptr && std::string_view(text.GetText()).find("short") !=
                                                        std::string_view::npos;
    const int32_t frames = brief ? 3 * kRate / 10 : 2 * kRate;
    for (int c = 0; c < channels; ++c) {
        if (!sample.buffersFloat[c].Allocate(frames))
            return 4;
        auto* data = reinterpret_cast<float*>(sample.buffersFloat[c].DataStart());
        for (int32_t i = 0; i < frames; ++i)
            data[i] = float(0.5 * std::sin(6.283185307179586 * 440.0 * i / kRate + c));
    }
    sample.frames = frames;
    sample.channels = channels;
    sample.formatCode = kSampleFormatFloat;
    sample.bitsPerSample = 32;
    sample.fileRate = kRate;
    sample.rootKey = 69;
    sample.fileKind = 1;
    sample.pitchRatio = 1.0;
    sample.location = location;
    return 0;
}

struct Shape
{
    const char* sample;
    uint8_t lowKey, highKey;
    float attack, hold, decay, sustain, release, curving, amount;
    // A second envelope on pitch, stepped per sample by its own render.
    bool pitchEnvelope;
    bool looping = true;
};

// Short stages end inside the blocks; the long ones cross many; the curvings give rising and
// falling attack accumulators; amount below 1 gives an offset. The sample without a loop ends
// inside a block, whose envelope steps then stop short of the block's end.
constexpr Shape kShapes[] = {
    {"mono.wav", 0, 39, 3.0f, 2.0f, 40.0f, 0.5f, 60.0f, 0.0f, 1.0f, false},
    {"stereo.wav", 40, 79, 7.0f, 0.0f, 25.0f, 0.3f, 35.0f, 0.6f, 0.8f, false},
    {"mono.wav", 80, 103, 200.0f, 10.0f, 900.0f, 0.6f, 400.0f, -0.5f, 1.0f, true},
    {"stereo.wav", 104, 119, 0.0f, 0.0f, 300.0f, 0.0f, 5.0f, 0.0f, 1.0f, false},
    {"short.wav", 120, 127, 2.0f, 0.0f, 900.0f, 0.2f, 100.0f, 0.0f, 1.0f, false, false},
};

void SetEnvelope(ModSlot& slot, const Shape& s, float attack)
{
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = 1;
    slot.Envelope.type = 0;
    slot.Envelope.attack = attack;
    slot.Envelope.hold = s.hold;
    slot.Envelope.decay = s.decay;
    slot.Envelope.sustain = s.sustain;
    slot.Envelope.release = s.release;
    slot.Envelope.atkCurving = s.curving;
}

// An engine with an instrument per shape, in slots 0, 1, ...
struct LaneEngine
{
    LaneEngine(bool lanes, bool wide)
    {
        bench.engine->voicePool.SetLoader(&LoadTone, nullptr);
        int32_t slot = 0;
        for (const Shape& s : kShapes) {
            ZoneSpec zone{s.sample, s.lowKey, s.highKey, 1, 127, s.looping};
            Instrument* instrument = bench.Build(slot++, {zone});
            if (instrument == nullptr)
                return;
            Group& group = *instrument->groups[0];
            ModSlot& volume = group.modulators[0];
            SetEnvelope(volume, s, s.attack);
            volume.targetCount = 1;
            volume.targets[0].target = ModTarget::kVolume;
            volume.targets[0].intensity = s.amount;
            if (s.pitchEnvelope) {
                ModSlot& pitch = group.modulators[1];
                SetEnvelope(pitch, s, 2.0f * s.attack);
                pitch.targetCount = 1;
                pitch.targets[0].target = ModTarget::kPitch;
                pitch.targets[0].intensity = 0.05f;
            }
            group.RouteModulation(true, true, true, true, true);
            group.BuildAllModulators();
            group.BuildAllRoutingSources();
        }
        bench.engine->Init();
        bench.engine->envelopeLanes.enabled = lanes;
        wideAvailable = bench.engine->envelopeLanes.wide;
        bench.engine->envelopeLanes.wide = wide && wideAvailable;
        built = true;
    }

    EngineTestBench bench;
    bool built = false;
    bool wideAvailable = false;
};

// Plays the same notes through an engine with the lanes on or off: every block's output, the
// active voices after each block and the records the lanes made.
struct Played
{
    std::vector<float> output;
    std::vector<int32_t> active;
    int prepared = 0;
    bool wide = false;
};

Played Play(bool lanes, bool wide)
{
    Played played;
    LaneEngine engine(lanes, wide);
    played.wide = engine.bench.engine->envelopeLanes.wide;
    EXPECT_TRUE(engine.built);
    if (!engine.built)
        return played;
    EngineTestBench& b = engine.bench;
    for (int block = 0; block < 160; ++block) {
        // Mostly full blocks, some short ones (a host may ask for any length).
        const int32_t frames = block % 7 == 3 ? 1 + (block * 53) % 511 : 512;
        // Notes across the four shapes, started and released at scattered frames; some are
        // released in the block they start in, some many blocks later.
        for (int j = 0; j < 3; ++j) {
            const uint8_t key = uint8_t((block * 29 + j * 47) % 128);
            const int32_t offset = (block * 37 + j * 101) % frames;
            if (block < 120)
                b.engine->NoteOn(1, key, uint8_t(40 + (block + j) % 80), offset, 0, -1, 0);
            const uint8_t earlier = uint8_t(((block - 1 - j * 3) * 29 + j * 47) % 128);
            if (block >= 1 + j * 3 && (block + j) % 2 == 0)
                b.engine->NoteOff(1, earlier, 64, (offset * 3) % frames, -1, -1, 0);
        }
        if (block % 11 == 5)
            b.engine->NoteOff(1, uint8_t((block * 29) % 128), 64, frames - 1, -1, -1, 0);
        // A note that starts after this block, in the next or the one after.
        if (block % 13 == 6 && block < 120)
            b.engine->NoteOn(1, uint8_t((block * 17) % 128), 90, frames + 100 + block, 0, -1, 0);
        b.Render(frames);
        played.prepared += b.engine->envelopeLanes.Pending();
        played.active.push_back(b.Active());
        for (const auto& channel : b.channels)
            played.output.insert(played.output.end(), channel.begin(), channel.begin() + frames);
    }
    return played;
}

TEST(EnvelopeLanesTest, PreparedStepsRenderTheSameBitsAsSteppingAlone)
{
    const Played alone = Play(false, false);
    EXPECT_EQ(alone.prepared, 0);
    // Groups of eight SSE2 lanes, and of sixteen AVX2 lanes where the processor has them.
    for (bool wide : {false, true}) {
        const Played lanes = Play(true, wide);
        if (wide && !lanes.wide)
            continue;
        SCOPED_TRACE(wide ? "AVX2" : "SSE2");
        // The comparison means something only if the lanes made most of the steps.
        EXPECT_GT(lanes.prepared, 1000);
        EXPECT_EQ(lanes.active, alone.active);
        ASSERT_EQ(lanes.output.size(), alone.output.size());
        size_t differ = 0;
        size_t first = 0;
        for (size_t i = alone.output.size(); i-- > 0;) {
            if (std::memcmp(&lanes.output[i], &alone.output[i], sizeof(float)) != 0) {
                ++differ;
                first = i;
            }
        }
        EXPECT_EQ(differ, 0u) << "first at " << first << ": " << lanes.output[first] << " against "
                              << alone.output[first];
    }
}

} // namespace
} // namespace notara::test
