// The beat-slice path of the tempo_grain2 mode against a slow per-frame model of its pass loop:
// the driver (loop and end handed to the table, channels from one saved state, loop wraps
// counted, the play position written back) and the crossfade reads, frame by frame with the one
// cubic formula, or the stored frames at step 1. The model moves its own copy of the table
// through the table's grain operations (FindSlice, Advance, SaveState, RestoreState). Every
// output frame and every table and voice field must agree bit for bit over consecutive
// sub-blocks, in the three formats and in the generic and vector forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/BeatSliceRender.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/SliceRender.h"
#include "engine/render/VoiceScratch.h"
#include "model/SliceList.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/KernelTestChannel.h"
#include "tests/render/RenderTestSamples.h"
#include "tests/render/SliceRenderModel.h"

extern uint8_t sseEnabled;

namespace notara::test {
namespace {

constexpr int32_t kFrames = 20000;

// One channel's request of count outputs; count comes back 0.
void ModelCrossfadeCall(TSliceTable& t, const DecodedChannel& d, float* out, const float* pitch, float step,
                        bool unity, int32_t count)
{
    const float* tune = t.tuneBuffer;
    auto stepAt = [&](int32_t k) { return pitch != nullptr ? step * pitch[k] : step; };
    // A read of a window from its view (offsets below -16 read from -16) at the one-based p.
    auto read = [&](int32_t offset, float p) {
        const int64_t base = std::max(offset, -16);
        const int32_t i = int32_t(p);
        if (unity)
            return d.At(base + i - 1);
        return Lagrange4(d.At(base + i - 2), d.At(base + i - 1), d.At(base + i), d.At(base + i + 1),
                         p - float(i) + 1.0f);
    };
    bool fresh = false;
    for (;;) {
        if (tune != nullptr)
            t.tune = *tune;
        float p = 1.0f + t.mainFraction;
        const int32_t mainLimit = int32_t(t.mainRemaining) + 1;
        int32_t made = 0;
        while (made < count && int32_t(p) < mainLimit) {
            out[made] = read(t.mainOffset, p);
            p = p + stepAt(made);
            ++made;
        }
        t.mainFraction = p - float(int32_t(p));
        if (t.fadeRemaining >= 1.0f) {
            std::vector<float> scratch;
            float q = 1.0f + t.fadeFraction;
            const int32_t fadeLimit = int32_t(t.fadeRemaining) + 1;
            while (int32_t(scratch.size()) < std::min(count, 544) && int32_t(q) < fadeLimit) {
                scratch.push_back(read(t.fadeOffset, q));
                q = q + stepAt(int32_t(scratch.size()) - 1);
            }
            t.fadeFraction = q - float(int32_t(q));
            t.fadeOffset += int32_t(q) - 1;
            t.fadeRemaining -= float(std::trunc(double(q) - 1.0));
            for (std::size_t k = 0; k < scratch.size(); ++k) {
                const float g = t.crossfadeGain;
                out[k] = out[k] * g + (1.0f - g) * scratch[k];
                t.crossfadeGain = g + t.crossfadeStep * stepAt(int32_t(k));
            }
        }
        t.mainOffset += int32_t(p) - 1;
        t.mainRemaining -= float(std::trunc(double(p) - 1.0));
        t.Advance(made);
        count -= made;
        out += made;
        if (pitch != nullptr)
            pitch += made;
        if (tune != nullptr)
            tune += made;
        if (count <= 0)
            return;
        // A grain that yields nothing right after it was found ends the slices like a failed find.
        if ((fresh && made == 0) || !t.FindSlice()) {
            t.ended = 1;
            std::fill_n(out, count, 0.0f);
            return;
        }
        fresh = true;
    }
}

// The driver of one sub-block; answers the frames rendered.
int32_t ModelBeatSlicePath(TSliceTable& t, Voice& v, const std::vector<DecodedChannel>& channels,
                           float* const* audio, const float* pitch, const float* tune, int32_t n)
{
    const bool slotValid = v.loopTable != nullptr && v.loopSlot >= 0 && v.loopSlot < kLoopTableSize;
    const LoopRecord* loop = slotValid ? &v.loopTable[v.loopSlot] : nullptr;
    if (loop != nullptr && int64_t(v.loopStart) + v.loopLength >= v.startBound && loop->mode > 2) {
        t.loopEnd = loop->start + loop->length;
        t.loopStart = loop->start;
    } else {
        t.loopStart = t.loopEnd = -1;
    }
    t.endPoint = v.sample->frames + v.endBound;
    t.tuneBuffer = tune;
    const float tuning = v.inLoop != 0 && slotValid ? v.loopTable[v.loopSlot].tuning : 1.0f;
    const float step = tuning * v.pitchRatio * v.tuneFactor * v.tune;
    const bool unity = pitch == nullptr && std::fabs(step - 1.0f) <= 1e-6f;
    int32_t left = n;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (c == 0)
            t.SaveState();
        else
            t.RestoreState();
        left = n;
        if (t.ended) {
            v.releaseState = 2;
            continue;
        }
        ModelCrossfadeCall(t, channels[c], audio[c], pitch, unity ? 1.0f : step, unity, left);
        left = 0;
    }
    if (t.wrapped != 0 && v.loopCount > 0 && --v.loopCount <= 0) {
        v.preWrapPosition = v.position;
        v.AdvanceLoop();
    }
    v.position = int32_t(std::trunc(t.playPosition));
    return n - left;
}

bool SameTable(const TSliceTable& a, const TSliceTable& b)
{
    return a.playPosition == b.playPosition && SameBits(a.tune, b.tune) && a.tuneBuffer == b.tuneBuffer &&
           a.sliceIndex == b.sliceIndex && a.loopStart == b.loopStart && a.loopEnd == b.loopEnd &&
           a.endPoint == b.endPoint && a.wrapped == b.wrapped && a.mainOffset == b.mainOffset &&
           SameBits(a.mainFraction, b.mainFraction) && SameBits(a.mainRemaining, b.mainRemaining) &&
           a.fadeOffset == b.fadeOffset && SameBits(a.fadeFraction, b.fadeFraction) &&
           SameBits(a.fadeRemaining, b.fadeRemaining) && SameBits(a.crossfadeGain, b.crossfadeGain) &&
           SameBits(a.crossfadeStep, b.crossfadeStep) && a.ended == b.ended &&
           a.transientGrain == b.transientGrain;
}

bool SameVoice(const Voice& a, const Voice& b)
{
    return a.position == b.position && a.releaseState == b.releaseState && a.loopCount == b.loopCount &&
           a.loopSlot == b.loopSlot && a.preWrapPosition == b.preWrapPosition && a.inLoop == b.inLoop &&
           a.loopStart == b.loopStart && a.loopLength == b.loopLength;
}

struct BeatCase
{
    bool strong = true;      // entry values above the threshold among the weak ones
    int32_t loopCount = -1;  // -1 no loop; else slot 0 (1000 .. 3000) with this count
    int32_t endBound = 0;    // -7000 ends the play region before the list's end
    float speed = 1.0f;
    bool tuneRamp = false;
    int stepKind = 0;        // 0 step 1, 1 fixed 0.7937, 2 fixed 1.5, 3 pitch buffer
    double start = 0.0;
};

std::vector<BeatCase> BeatCases()
{
    std::vector<BeatCase> cases;
    for (bool strong : {false, true})
        for (float speed : {0.5f, 1.0f, 2.0f})
            for (int stepKind : {0, 1, 2, 3}) {
                BeatCase c;
                c.strong = strong;
                c.speed = speed;
                c.stepKind = stepKind;
                c.tuneRamp = stepKind == 1;
                cases.push_back(c);
            }
    for (int32_t count : {0, 2}) {
        for (int stepKind : {0, 3}) {
            BeatCase c;
            c.loopCount = count;
            c.stepKind = stepKind;
            c.speed = count == 0 ? 1.0f : 2.0f;
            cases.push_back(c);
        }
    }
    for (int stepKind : {0, 2}) {
        BeatCase c;
        c.endBound = -7000;
        c.stepKind = stepKind;
        c.tuneRamp = true;
        cases.push_back(c);
    }
    for (int stepKind : {0, 1}) {
        BeatCase c;
        c.start = 100.0;
        c.stepKind = stepKind;
        c.speed = 0.5f;
        cases.push_back(c);
    }
    return cases;
}

template <class Buffer>
void RunBeatCase(const BeatCase& g, int32_t format, int channels, int32_t block, bool vector)
{
    SampleData sample;
    const std::vector<DecodedChannel> decoded = FillDecodedSample(sample, format, channels, kFrames, 21);
    ASSERT_FALSE(decoded.empty());

    SliceList list;
    const std::vector<int32_t> positions = {0, 1500, 2900, 4100, 6000, 9000, 12500, 16000};
    ASSERT_TRUE(list.Resize(int32_t(positions.size()), kFrames));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        list.SetPosition(int32_t(i), positions[i]);
        list.SetValue(int32_t(i), g.strong && i % 3 != 1 ? 0.9f : 0.2f);
    }

    TSliceTable table;
    table.SetupFromGroup(g.speed);
    table.SetSliceSource(&list);
    table.Reset();
    table.SetStartPosition(g.start);
    TSliceTable model = table;

    LoopRecord loops[kLoopTableSize];
    Voice voice, modelVoice;
    TestVoiceSetup setup;
    setup.loop = g.loopCount >= 0;
    setup.pitch = g.stepKind == 1 ? 0.7937f : g.stepKind == 2 ? 1.5f : 1.0f;
    for (Voice* v : {&voice, &modelVoice}) {
        StartTestVoice(*v, sample, loops, setup);
        v->loopCount = std::max(g.loopCount, 0);
        v->endBound = g.endBound;
        v->position = int32_t(g.start);
    }
    voice.playbackObject = &table;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    const uint8_t savedSse = sseEnabled;
    sseEnabled = vector ? 1 : 0;

    ModelOutputs outputs;
    std::vector<float> pitch(512), tune(512);
    const Buffer* sources = &FormatOfT<Buffer>::Channel(sample, 0);
    // Block size 1 runs a short stretch; the others run until the slices end (speed 0.5 takes
    // about 40000 frames to reach the end of the list).
    const int32_t outputFrames = block == 1 ? 4000 : 48000;
    int32_t rendered = 0;
    for (int sub = 0; rendered < outputFrames && modelVoice.releaseState != 2; ++sub) {
        for (int32_t i = 0; i < block; ++i) {
            const int32_t t = rendered + i;
            pitch[std::size_t(i)] = scratch.pitchBuffer[i] = 0.7f + 0.6f * float(t % 2500) / 2500.0f;
            tune[std::size_t(i)] = scratch.auxBuffer2[i] = -0.5f + float(t % 4000) / 4000.0f;
        }
        outputs.Clear(scratch);
        const bool pitched = g.stepKind == 3;
        int32_t expected = 0;
        try {
            expected = ModelBeatSlicePath(model, modelVoice, decoded, outputs.out, pitched ? pitch.data() : nullptr,
                                          g.tuneRamp ? tune.data() : nullptr, block);
        } catch (const std::out_of_range&) {
            sseEnabled = savedSse;
            FAIL() << "the model read outside the sample at sub-block " << sub;
        }
        const int32_t produced = RenderBeatSlicePath(scratch, voice, sources, block, pitched, g.tuneRamp);
        // The model's tune pointer is its own buffer; the table's points at the scratch.
        model.tuneBuffer = table.tuneBuffer;
        ASSERT_EQ(produced, expected) << "sub-block " << sub;
        ASSERT_TRUE(outputs.Match(scratch, channels, produced)) << "sub-block " << sub;
        ASSERT_TRUE(SameTable(table, model)) << "sub-block " << sub;
        ASSERT_TRUE(SameVoice(voice, modelVoice)) << "sub-block " << sub;
        rendered += block;
    }
    EXPECT_TRUE(block == 1 || g.loopCount == 0 || modelVoice.releaseState == 2) << "the slices never ended";
    sseEnabled = savedSse;
    voice.playbackObject = nullptr;
}

TEST(BeatSliceModel, BeatSlicePathMatchesTheModelOverTheGrid)
{
    PrivateHeapScope heap;
    const int32_t blocks[] = {1, 7, 33, 511, 512};
    int index = 0;
    for (const BeatCase& g : BeatCases()) {
        for (int channels : {1, 2}) {
            for (bool vector : {false, true}) {
                const int32_t block = blocks[std::size_t(index++ % 5)];
                SCOPED_TRACE(testing::Message()
                             << "strong " << g.strong << " loop " << g.loopCount << " endBound " << g.endBound
                             << " speed " << g.speed << " tune ramp " << g.tuneRamp << " step kind "
                             << g.stepKind << " start " << g.start << " channels " << channels << " block "
                             << block << (vector ? " vector" : " generic"));
                RunBeatCase<SampleBufferFloat>(g, kSampleFormatFloat, channels, block, vector);
                RunBeatCase<SampleBuffer24>(g, kSampleFormat24, channels, block, vector);
                RunBeatCase<SampleBuffer16>(g, kSampleFormat16, channels, block, vector);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A table that has ended: the voice ends, nothing is written, the count is 0, the table still
// takes the voice's loop and end and clears its wrapped flag, and the position follows the table.
TEST(BeatSliceModel, EndedTableStillTakesTheVoiceState)
{
    PrivateHeapScope heap;
    SampleData sample;
    ASSERT_TRUE(FillTestSample(sample, kSampleFormat16, {TestSignal(kFrames, 3, 0), TestSignal(kFrames, 3, 1)}));
    LoopRecord loops[kLoopTableSize];
    Voice voice;
    TestVoiceSetup setup;
    setup.loop = true;
    StartTestVoice(voice, sample, loops, setup);
    voice.endBound = -100;
    voice.position = 17;
    SliceList list;
    FillSlices(list, {0, 3000, 9000});
    TSliceTable table;
    table.SetSliceSource(&list);
    table.SetStartPosition(0.0);
    table.playPosition = 5432.75;
    table.ended = 1;
    table.wrapped = 1;
    voice.loopCount = 1;
    voice.playbackObject = &table;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    std::fill_n(scratch.audio[0], 512, 4.0f);
    EXPECT_EQ(RenderBeatSlicePath(scratch, voice, sample.buffers16, 512, false, false), 0);
    EXPECT_EQ(voice.releaseState, 2);
    EXPECT_EQ(scratch.audio[0][0], 4.0f);
    EXPECT_EQ(voice.position, 5432);
    EXPECT_EQ(voice.loopCount, 1); // a wrap of an earlier sub-block is not counted again
    EXPECT_EQ(table.wrapped, 0);
    EXPECT_EQ(table.loopStart, 1000);
    EXPECT_EQ(table.loopEnd, 3000);
    EXPECT_EQ(table.endPoint, kFrames - 100);
    voice.playbackObject = nullptr;
}

} // namespace
} // namespace notara::test
