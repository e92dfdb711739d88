#include <gtest/gtest.h>

#include <cmath>

#include "model/Instrument.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/samples/SampleFixtures.h"

using notara::test::LoadedSampleAt;
using notara::test::PrivateHeapScope;
using notara::test::SampleFixture;

namespace {

// The fixture script writes sample k of the data (interleaved) as (k × 37) mod 20000 − 10000.
float SndValue(int32_t k) { return float((k * 37) % 20000 - 10000) / 32768.0f; }

struct SndCase
{
    const char* name;
    int result;
    int32_t frames;
    int32_t channels;
    int64_t dataOffset;
    double pitchRatio;
};

// Header fields, tuning, data start and the damage cases; the data against the bytes written.
TEST(SndReaderTest, HeaderTable)
{
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const SndCase cases[] = {
        {"plain.snd", 0, 1000, 1, 42, 1.0},
        {"tune10.snd", 0, 1000, 1, 42, semitone},
        {"tune-120.snd", 0, 1000, 1, 42, 0.5},
        {"start100.snd", 0, 1000, 1, 242, 1.0},
        {"start100_st.snd", 0, 1000, 2, 242, 1.0}, // 42 + 2 × start for stereo too
        {"truncated.snd", 0, 300, 1, 42, 1.0},     // declares 1000 frames, holds 300
        {"lowercase.SnD", 0, 1000, 1, 42, 1.0},
        {"stereo2.snd", 2, 0, 0, 0, 0},
        {"rate999.snd", 2, 0, 0, 0, 0},
        {"short.snd", 2, 0, 0, 0, 0},              // 41 bytes
        {"endstart.snd", 2, 0, 0, 0, 0},           // end = start
        {"endbefore.snd", 2, 0, 0, 0, 0},          // end < start
        {"sndcontent.wav", 5, 0, 0, 0, 0},         // SND bytes, other extension
        {"missing.snd", 1, 0, 0, 0, 0},
    };
    PrivateHeapScope heap;
    for (const auto& c : cases) {
        SampleData sample;
        sample.preloadBytes = 1000; // an SND sample never streams
        const int result = sample.ReadSnd(SampleFixture(c.name), true);
        ASSERT_EQ(result, c.result) << c.name;
        if (result != 0) {
            EXPECT_FALSE(sample.BuffersReady()) << c.name;
            continue;
        }
        EXPECT_EQ(sample.frames, c.frames) << c.name;
        EXPECT_EQ(sample.channels, c.channels) << c.name;
        EXPECT_EQ(sample.dataOffset, c.dataOffset) << c.name;
        EXPECT_DOUBLE_EQ(sample.pitchRatio, c.pitchRatio) << c.name;
        EXPECT_DOUBLE_EQ(sample.tuningRatio, c.pitchRatio) << c.name;
        EXPECT_EQ(sample.bitsPerSample, 16) << c.name;
        EXPECT_EQ(sample.fileRate, 44100) << c.name;
        EXPECT_EQ(sample.fileKind, 5) << c.name;
        EXPECT_EQ(sample.byteOrder, 0) << c.name;
        EXPECT_EQ(sample.rootKey, 0) << c.name;
        EXPECT_EQ(sample.preloadBytes, 0) << c.name;
        EXPECT_EQ(sample.streamed, 0) << c.name;
        EXPECT_EQ(sample.formatCode, kSampleFormat16) << c.name;
        ASSERT_TRUE(sample.BuffersReady()) << c.name;
        for (int32_t i = 0; i < c.frames; ++i)
            for (int32_t ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(LoadedSampleAt(sample, ch, i), SndValue(i * c.channels + ch))
                    << c.name << " frame " << i << " channel " << ch;
    }
}

struct SndLoopCase
{
    const char* name;
    int8_t mode;
    int32_t start;
    int32_t length;
};

// Loop mode and length gate the loop; its start is raised to 0 and lowered to the last 4 frames,
// its length cut at the end of the sample.
TEST(SndReaderTest, LoopTable)
{
    const SndLoopCase cases[] = {
        {"loop.snd", 3, 500, 400},    // loop end 900, length 400
        {"loop3.snd", 0, 0, 0},       // length 3
        {"loopoff.snd", 0, 0, 0},     // mode 0
        {"loopneg.snd", 3, 0, 400},   // loop end 100, length 400
        {"looppast.snd", 3, 996, 4},  // loop end 2000, length 10
    };
    PrivateHeapScope heap;
    for (const auto& c : cases) {
        SampleData sample;
        sample.loops[0].crossfade = 9;
        ASSERT_EQ(sample.ReadSnd(SampleFixture(c.name), false), 0) << c.name;
        const LoopRecord& loop = sample.loops[0];
        EXPECT_EQ(loop.mode, c.mode) << c.name;
        EXPECT_EQ(loop.crossfade, 9) << c.name;
        if (c.mode != 0) {
            EXPECT_EQ(loop.start, c.start) << c.name;
            EXPECT_EQ(loop.length, c.length) << c.name;
            EXPECT_EQ(loop.count, 0) << c.name;
            EXPECT_EQ(loop.alternating, 0) << c.name;
            EXPECT_EQ(loop.tuning, 1.0f) << c.name;
        }
        EXPECT_EQ(sample.loops[1].mode, 0) << c.name;
    }
}

class NoSamples : public SampleProvider
{
public:
    SampleData* Acquire(const ContentPath&, bool, int32_t, int32_t, bool*, bool) override { return nullptr; }
    void Release(SampleData*, bool) override {}
    int32_t LastLoadResult() const override { return 0; }
};

// The tuning survives the instrument setting its output rate, which rebuilds pitchRatio.
TEST(SndReaderTest, TuningSurvivesTheOutputRate)
{
    PrivateHeapScope heap;
    SampleData sample;
    ASSERT_EQ(sample.ReadSnd(SampleFixture("tune10.snd"), true), 0);
    NoSamples provider;
    Instrument instrument{&provider};
    Zone* zone = instrument.AddZone(0);
    ASSERT_NE(zone, nullptr);
    zone->sample = &sample;
    instrument.SetSampleRate(48000.0f);
    EXPECT_DOUBLE_EQ(sample.pitchRatio, 44100.0 / 48000.0 * std::pow(2.0, 1.0 / 12.0));
    instrument.SetSampleRate(44100.0f);
    EXPECT_DOUBLE_EQ(sample.pitchRatio, std::pow(2.0, 1.0 / 12.0));
    zone->sample = nullptr;
}

} // namespace
