// SampleRenderer allocates nothing: neither through operator new nor through malloc (the private
// heap's door), over a grid of formats, channel counts, pitches, loops, modulation and the
// sampler, slice and beat-slice paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "modulation/core/Modulator.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/MallocCount.h"
#include "tests/render/RenderTestSamples.h"

namespace notara::test {
namespace {

// A modulator that renders a gentle constant into whatever it is asked for.
class SteadyModulator : public Modulator
{
public:
    void SetIntensity(float amount, bool) override { intensity = amount; }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float* audio, int count) override
    {
        for (int i = 0; i < count; ++i)
            audio[i] *= 0.9f;
    }
    void ModulateStereo(StereoBuffers* pair, int count) override
    {
        ModulateMono(pair->left, count);
        ModulateMono(pair->right, count);
    }
    void CombineUnipolar(float* control, int count, int step, bool) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = 0.9f;
    }
    void AddToControl(float* control, int count, int step, bool) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = 0.01f;
    }
    void MultiplyControl(float* control, int count, bool) override
    {
        for (int i = 0; i < count; ++i)
            control[i] = 1.01f;
    }
    float CurrentValue() const override { return 0.9f; }
    Modulator* CloneInto(void*) const override { return nullptr; }
};

// A sample of the test signal in every channel.
bool FillSignalSample(SampleData& sample, int32_t format, int channels, int32_t frames)
{
    std::vector<std::vector<int16_t>> values;
    for (int c = 0; c < channels; ++c)
        values.push_back(TestSignal(frames, 3, c));
    return FillTestSample(sample, format, values);
}

// Renders the blocks, adding the allocations seen to `news` and `mallocs`.
void RenderCounted(VoiceScratch& scratch, float* const* out, Voice& voice, std::initializer_list<int32_t> blocks,
                   int64_t& news, int64_t& mallocs)
{
    for (int32_t block : blocks) {
        AllocationAudit::Arm();
        MallocCount::Arm();
        SampleRenderer(scratch, out, voice, block);
        mallocs += MallocCount::Disarm();
        news += AllocationAudit::Disarm();
    }
}

TEST(RendererAllocation, MallocCountSeesDirectCalls)
{
    // Without the linker's wrap the grid below would pass vacuously.
    MallocCount::Arm();
    void* volatile block = std::malloc(24);
    const int64_t count = MallocCount::Disarm();
    std::free(block);
    EXPECT_EQ(count, 1);
}

TEST(RendererAllocation, SampleRendererAllocatesNothingOverTheGrid)
{
    constexpr int32_t kFrames = 8000;
    const TestVoiceSetup setups[] = {{1.0f, 1, false, 0, 0}, {0.5f, 1, false, 0, 0},
                                     {1.4983f, -1, false, 0, 0}, {1.0f, 1, true, 256, 0},
                                     {2.0f, 1, true, 0, 1}};
    PrivateHeapScope heap;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    SteadyModulator pitch;
    SteadyModulator latchedPitch;
    latchedPitch.latched = 1;
    latchedPitch.value = 0.1f;
    SteadyModulator volume;
    SteadyModulator pan;
    SteadyModulator loopStart;
    std::array<float, 512> left{};
    std::array<float, 512> right{};
    SliceList slices;
    ASSERT_TRUE(slices.Resize(5, kFrames));
    const int32_t boundaries[] = {0, 900, 2600, 3000, 7000};
    for (int i = 0; i < 5; ++i)
        slices.SetPosition(i, boundaries[i]);
    slices.loops[0].start = 1;
    slices.loops[0].length = 2;
    slices.loops[0].mode = 3;

    for (int32_t format : {kSampleFormat16, kSampleFormat24, kSampleFormatFloat}) {
        for (int channels : {1, 2}) {
            SampleData sample;
            ASSERT_TRUE(FillSignalSample(sample, format, channels, kFrames));
            for (const TestVoiceSetup& setup : setups) {
                for (int mode : {0, 1, 2}) // sampler, slice cursor, slice table
                for (bool modulated : {false, true}) {
                    LoopRecord loops[kLoopTableSize];
                    Voice voice;
                    StartTestVoice(voice, sample, loops, setup);
                    SliceCursor cursor;
                    TSliceTable table;
                    AttachTestPlayback(voice, mode, cursor, table, slices);
                    if (modulated) {
                        Modulator* list[] = {&pitch, &latchedPitch, &volume, &pan, &loopStart};
                        const int16_t destinations[] = {RenderTree::kDestPitch,
                                                        RenderTree::kDestPitch,
                                                        RenderTree::kDestVolume,
                                                        RenderTree::kDestPan,
                                                        RenderTree::kDestLoopStart};
                        for (int k = 0; k < 5; ++k) {
                            voice.modulators[k] = list[k];
                            voice.modulatorTargets[k].count = 1;
                            voice.modulatorTargets[k].entries[0].destination = destinations[k];
                            voice.modulatorTargets[k].entries[0].amount = 1.0f;
                        }
                        voice.modulatorCount = 5;
                    }
                    int64_t news = 0;
                    int64_t mallocs = 0;
                    float* out[2] = {left.data(), channels == 1 ? right.data() : nullptr};
                    RenderCounted(scratch, out, voice, {512, 100, 7, 512, 0, 333}, news, mallocs);
                    EXPECT_EQ(news, 0) << format << " " << channels << " " << setup.pitch << " " << mode;
                    EXPECT_EQ(mallocs, 0) << format << " " << channels << " " << setup.pitch << " " << mode;
                }
            }
        }
    }
}

// Loop-window offsets that drift at every control value, so the bounds move at every tick.
class DriftingModulator : public SteadyModulator
{
public:
    void AddToControl(float* control, int count, int step, bool) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = 0.002f * float(drift++ % 40) - 0.03f;
    }
    int drift = 0;
};

TEST(RendererAllocation, LoopWindowMembersAllocateNothing)
{
    constexpr int32_t kFrames = 8000;
    const TestVoiceSetup setups[] = {{1.0f, 1, true, 0, 0}, {1.0f, 1, true, 256, 0}, {1.37f, 1, true, 256, 0},
                                     {1.0f, -1, true, 0, 0}, {0.71f, -1, true, 256, 0}, {2.0f, 1, true, 0, 1}};
    PrivateHeapScope heap;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    SteadyModulator pitch;
    DriftingModulator loopStart;
    DriftingModulator loopLength;
    std::array<float, 512> left{};
    std::array<float, 512> right{};

    for (int32_t format : {kSampleFormat16, kSampleFormat24, kSampleFormatFloat}) {
        for (int channels : {1, 2}) {
            SampleData sample;
            ASSERT_TRUE(FillSignalSample(sample, format, channels, kFrames));
            ASSERT_TRUE(sample.markerSlices.Resize(kFrames / 100 + 1, kFrames));
            for (int32_t k = 0; k <= kFrames / 100; ++k)
                sample.markerSlices.SetPosition(k, k * 100);
            for (const TestVoiceSetup& setup : setups)
            for (int kind : {1, 2, 3})
            for (uint8_t snap : {0, 1})
            for (bool pitched : {false, true}) {
                LoopRecord loops[kLoopTableSize];
                Voice voice;
                StartTestVoice(voice, sample, loops, setup);
                voice.snapToZero = snap;
                Modulator* list[] = {&pitch, &loopStart, &loopLength};
                const int16_t destinations[] = {RenderTree::kDestPitch, RenderTree::kDestLoopStart,
                                                RenderTree::kDestLoopLength};
                const bool used[] = {pitched, (kind & 1) != 0, (kind & 2) != 0};
                for (int k = 0; k < 3; ++k) {
                    if (!used[k])
                        continue;
                    const int slot = voice.modulatorCount++;
                    voice.modulators[slot] = list[k];
                    voice.modulatorTargets[slot].count = 1;
                    voice.modulatorTargets[slot].entries[0].destination = destinations[k];
                    voice.modulatorTargets[slot].entries[0].amount = 1.0f;
                }
                int64_t news = 0;
                int64_t mallocs = 0;
                float* out[2] = {left.data(), channels == 1 ? right.data() : nullptr};
                RenderCounted(scratch, out, voice, {512, 100, 7, 512, 512, 512, 333, 512, 512}, news, mallocs);
                const std::string where = std::to_string(format) + " " + std::to_string(channels) + " " +
                                          std::to_string(setup.pitch) + " kind " + std::to_string(kind) +
                                          " snap " + std::to_string(snap);
                EXPECT_EQ(news, 0) << where;
                EXPECT_EQ(mallocs, 0) << where;
            }
        }
    }
}

} // namespace
} // namespace notara::test
