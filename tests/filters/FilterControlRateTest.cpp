#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

// Filter objects live in module blocks, which come from the private heap.
class FilterControlRateTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

// Offsets 0.01 * (j + 1), so that the last modulatedCutoff tells how many updates ran.
struct ControlBuffer
{
    float values[32];
    ControlBuffer()
    {
        for (int j = 0; j < 32; ++j)
            values[j] = 0.01f * float(j + 1);
    }
};

TEST_F(FilterControlRateTest, UpdatesFallOnTheCounterGrid)
{
    struct Case
    {
        uint32_t counter;
        int32_t frames;
        int updates; // 0: modulatedCutoff untouched
    };
    const Case cases[] = {{0, 40, 2},  {40, 40, 1},  {30, 100, 4}, {30, 2, 0},
                          {30, 3, 1},  {0, 512, 16}, {7, 512, 16}, {0, 1, 1}};
    const ControlBuffer buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << c.counter << " frames " << c.frames);
        MadeFilter made(3, 44100.0f, 0.3f, 0.2f);
        FilterProcessor& f = *made;
        f.tickCounter = c.counter;
        f.modulatedCutoff = -1.0f;
        f.cutoffMod = buffer.values;
        std::vector<float> block(size_t(c.frames), 0.1f);
        f.Process(block.data(), c.frames);
        EXPECT_EQ(f.tickCounter, c.counter + uint32_t(c.frames));
        if (c.updates == 0)
            EXPECT_EQ(f.modulatedCutoff, -1.0f);
        else
            EXPECT_FLOAT_EQ(f.modulatedCutoff, 0.3f + buffer.values[c.updates - 1]);
        // Modulation leaves the stored values alone.
        EXPECT_EQ(f.currentCutoff, 0.3f);
        EXPECT_EQ(f.resonance, 0.2f);
    }
}

TEST_F(FilterControlRateTest, EmptyCallsAndTheSteadyBoundary)
{
    MadeFilter made(6, 44100.0f, 0.3f, 0.0f);
    FilterProcessor& f = *made;
    const ControlBuffer buffer;
    f.targetCutoff = 0.6f;
    float sample = 0.5f;
    f.Process(&sample, 0);
    f.Process(&sample, -5);
    EXPECT_EQ(f.currentCutoff, 0.3f); // gliding calls of no frames change nothing
    EXPECT_EQ(f.tickCounter, 0u);
    EXPECT_EQ(sample, 0.5f);
    f.resonanceMod = buffer.values;
    f.Process(&sample, 0);
    EXPECT_EQ(f.currentCutoff, 0.6f); // a modulated call still jumps to the target
    EXPECT_EQ(f.tickCounter, 0u);
    EXPECT_EQ(sample, 0.5f);

    // A distance of 0.00001 is steady: no update, the counter keeps its value.
    f.resonanceMod = nullptr;
    f.currentCutoff = 0.0f;
    f.targetCutoff = 0.00001f;
    std::vector<float> block(100, 0.1f);
    f.Process(block.data(), 100);
    EXPECT_EQ(f.tickCounter, 0u);
    EXPECT_EQ(f.currentCutoff, 0.0f);
}

TEST_F(FilterControlRateTest, GlideMovesByAFixedShareAndStopsShortOfTheTarget)
{
    MadeFilter made(3, 44100.0f, 0.2f, 0.0f);
    FilterProcessor& f = *made;
    f.targetCutoff = 0.7f;
    std::vector<float> block(512, 0.0f);
    f.Process(block.data(), 1);
    EXPECT_FLOAT_EQ(f.currentCutoff, 0.2f + 0.5f * 0.009f);
    f.Process(block.data(), 31); // no update within the tick
    EXPECT_FLOAT_EQ(f.currentCutoff, 0.2f + 0.5f * 0.009f);
    uint32_t before = 0;
    for (int i = 0; i < 10000 && f.tickCounter != before; ++i) {
        before = f.tickCounter;
        f.Process(block.data(), 512);
    }
    EXPECT_LE(std::fabs(double(f.targetCutoff - f.currentCutoff)), 0.00001);
    EXPECT_NE(f.currentCutoff, f.targetCutoff);
}

TEST_F(FilterControlRateTest, ModulatedCutoffChangesOnlyWithACutoffBuffer)
{
    MadeFilter made(6, 44100.0f, 0.4f, 0.3f);
    FilterProcessor& f = *made;
    const ControlBuffer buffer;
    f.modulatedCutoff = -1.0f;
    f.modulatedResonance = -1.0f;
    f.resonanceMod = buffer.values;
    std::vector<float> block(64, 0.1f);
    f.Process(block.data(), 64);
    EXPECT_EQ(f.modulatedCutoff, -1.0f);
    EXPECT_FLOAT_EQ(f.modulatedResonance, 0.3f + buffer.values[1]);
}

// Voice protocol: two identical channels give identical outputs in a glide and under
// modulation; insert protocol: the second channel continues the first one's glide.
TEST_F(FilterControlRateTest, StereoProtocols)
{
    const ControlBuffer buffer;
    for (int32_t type : kBuiltFilterTypes) {
        for (bool modulated : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " modulated " << modulated);
            MadeFilter made(type, 44100.0f, 0.2f, 0.6f);
            FilterProcessor& f = *made;
            f.targetCutoff = 0.8f;
            if (modulated)
                f.cutoffMod = buffer.values;
            std::vector<float> left(200);
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = std::sin(0.3f * float(i));
            std::vector<float> right = left;
            ProcessStereo(f, left.data(), right.data(), 200);
            EXPECT_EQ(std::memcmp(left.data(), right.data(), left.size() * sizeof(float)), 0);
        }
    }
    MadeFilter made(3, 44100.0f, 0.2f, 0.0f);
    FilterProcessor& f = *made;
    f.targetCutoff = 0.8f;
    std::vector<float> block(64, 0.0f);
    f.Process(block.data(), 64);
    const float afterLeft = f.currentCutoff;
    f.SwapChannelState();
    f.Process(block.data(), 64);
    f.SwapChannelState();
    EXPECT_GT(f.currentCutoff, afterLeft);
}

// A voice's stereo call as a filter that recomputes its coefficients at every update: the call
// in pieces that end on the update grid, each after GetState and SetState (which forget what the
// coefficients were computed from), the control buffers moved on by the updates done.
void ProcessRecomputingEveryUpdate(FilterProcessor& f, const float* cutoffMod, const float* resonanceMod,
                                   float* left, float* right, int32_t frames)
{
    int32_t done = 0;
    int32_t updates = 0;
    while (done < frames) {
        const uint32_t phase = f.tickCounter & uint32_t(FilterProcessor::kControlStep - 1);
        const int32_t span = std::min<int32_t>(frames - done, int32_t(FilterProcessor::kControlStep - phase));
        FilterState state;
        f.GetState(state);
        f.SetState(state);
        f.cutoffMod = cutoffMod != nullptr ? cutoffMod + updates : nullptr;
        f.resonanceMod = resonanceMod != nullptr ? resonanceMod + updates : nullptr;
        f.ProcessStereo(left + done, right + done, span);
        if (phase == 0)
            ++updates;
        done += span;
    }
    f.cutoffMod = cutoffMod;
    f.resonanceMod = resonanceMod;
}

// The voice's one-pass stereo gives, bit for bit, the outputs and the state of the two-pass
// protocol; leaving out the updates whose inputs did not change gives what recomputing at every
// update gives. Steady, gliding, and modulated by a constant and by a moving control input (on
// the cutoff, or on the resonance alone), in blocks that start anywhere on the update grid, with
// different signals left and right, and a change of the process-wide rate between calls.
TEST_F(FilterControlRateTest, OnePassStereoAndSkippedUpdatesChangeNothing)
{
    float moving[32];
    float constant[32];
    for (int j = 0; j < 32; ++j) {
        moving[j] = 0.3f * std::sin(0.7f * float(j));
        constant[j] = 0.15f;
    }
    // A moving resonance moves the output gain of the four-pole classes, which the saved state
    // does not hold: in two passes the right channel starts a call that begins between updates
    // with the gain the left pass ended with, in one pass with the gain both channels had. There
    // the right channels are compared only between one pass and recomputing.
    struct Mode { const char* name; float target; const float* cutoffMod; const float* resonanceMod; bool twoPassRight; };
    const Mode modes[] = {
        {"steady", 0.3f, nullptr, nullptr, true},
        {"gliding", 0.7f, nullptr, nullptr, true},
        {"constant cutoff input", 0.3f, constant, nullptr, true},
        {"moving cutoff, constant resonance", 0.3f, moving, constant, true},
        {"constant cutoff, moving resonance", 0.3f, constant, moving, false},
        {"moving resonance alone", 0.3f, nullptr, moving, false},
    };
    for (int32_t type : kBuiltFilterTypes) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(testing::Message() << "type " << type << " " << mode.name);
            SetFilterSampleRate(44100.0f);
            // Two passes, one pass, and one that recomputes at every update.
            MadeFilter made[3] = {{type, 44100.0f, 0.3f, 0.5f}, {type, 44100.0f, 0.3f, 0.5f},
                                  {type, 44100.0f, 0.3f, 0.5f}};
            for (MadeFilter& m : made) {
                ASSERT_TRUE(m.ok);
                m->targetCutoff = mode.target;
                m->cutoffMod = mode.cutoffMod;
                m->resonanceMod = mode.resonanceMod;
            }
            std::vector<float> out[3][2];
            int t = 0;
            for (int32_t frames : {100, 37, 512, 1, 250, 300}) {
                // The engine's rate changes between calls; the filters keep their objects.
                if (frames == 250)
                    SetFilterSampleRate(48000.0f);
                for (auto& pair : out) {
                    pair[0].resize(size_t(frames));
                    pair[1].resize(size_t(frames));
                    for (int i = 0; i < frames; ++i) {
                        pair[0][size_t(i)] = std::sin(0.21f * float(t + i));
                        pair[1][size_t(i)] = 0.7f * std::cos(0.05f * float(t + i)) + (((t + i) & 4) ? 0.3f : -0.3f);
                    }
                }
                t += frames;
                ProcessStereo(*made[0], out[0][0].data(), out[0][1].data(), frames);
                made[1]->ProcessStereo(out[1][0].data(), out[1][1].data(), frames);
                ProcessRecomputingEveryUpdate(*made[2], mode.cutoffMod, mode.resonanceMod, out[2][0].data(),
                                              out[2][1].data(), frames);
                const size_t bytes = size_t(frames) * sizeof(float);
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(std::memcmp(out[1][c].data(), out[2][c].data(), bytes), 0)
                        << "recomputing, channel " << c << " after " << t << " frames";
                    if (c == 0 || mode.twoPassRight) {
                        ASSERT_EQ(std::memcmp(out[0][c].data(), out[1][c].data(), bytes), 0)
                            << "two passes, channel " << c << " after " << t << " frames";
                    }
                }
            }
            SetFilterSampleRate(44100.0f);
            FilterState states[3];
            for (int k = 0; k < 3; ++k)
                made[k]->GetState(states[k]);
            for (int k = 1; k < 3; ++k) {
                EXPECT_EQ(std::memcmp(&states[0], &states[k], sizeof(FilterState)), 0) << "way " << k;
                EXPECT_EQ(made[0]->modulatedCutoff, made[k]->modulatedCutoff);
                EXPECT_EQ(made[0]->modulatedResonance, made[k]->modulatedResonance);
            }
        }
    }
}

TEST_F(FilterControlRateTest, CopySettingsFromCopiesGlidesOrJumps)
{
    const ControlBuffer buffer;
    for (int32_t type : kBuiltFilterTypes) {
        SCOPED_TRACE(type);
        const bool copiesResonance = type != 1 && type != 2 && type != 5;
        const bool copiesGain = (type >= 6 && type <= 10);
        // Near: the coefficients (and the output gain) come over, the cutoffs stay.
        MadeFilter tmpl(type, 44100.0f, 0.5005f, 0.9f);
        tmpl->executionOrder = 3;
        MadeFilter copy(type, 44100.0f, 0.5f, 0.1f);
        copy->outputGain = 0.123f;
        copy->CopySettingsFrom(*tmpl);
        FilterState a;
        FilterState b;
        tmpl->GetState(a);
        copy->GetState(b);
        EXPECT_EQ(std::memcmp(a.coefficients, b.coefficients, sizeof(a.coefficients)), 0);
        EXPECT_EQ(copy->currentCutoff, 0.5f);
        EXPECT_EQ(copy->targetCutoff, 0.5f);
        EXPECT_EQ(copy->executionOrder, 3);
        EXPECT_EQ(copy->resonance, copiesResonance ? 0.9f : 0.1f);
        EXPECT_EQ(copy->outputGain, copiesGain ? tmpl->outputGain : 0.123f);

        // Far: only the target moves.
        MadeFilter far(type, 44100.0f, 0.502f, 0.1f);
        FilterState before;
        far->GetState(before);
        far->CopySettingsFrom(*tmpl);
        FilterState after;
        far->GetState(after);
        EXPECT_EQ(std::memcmp(before.coefficients, after.coefficients, sizeof(after.coefficients)), 0);
        EXPECT_EQ(far->currentCutoff, 0.502f);
        EXPECT_EQ(far->targetCutoff, 0.5005f);

        // Modulated: a jump.
        MadeFilter jump(type, 44100.0f, 0.9f, 0.1f);
        jump->cutoffMod = buffer.values;
        jump->CopySettingsFrom(*tmpl);
        EXPECT_EQ(jump->currentCutoff, 0.5005f);
        EXPECT_EQ(jump->targetCutoff, 0.5005f);
    }
}

} // namespace
