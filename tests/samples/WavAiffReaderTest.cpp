#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/samples/SampleFixtures.h"

using notara::test::LoadedSampleAt;
using notara::test::PrivateHeapScope;
using notara::test::SampleFixture;
using notara::test::SampleFixtureInfo;
using notara::test::SoxReference;

namespace {

bool IsAiff(const std::string& name) { return name.find(".aif") != std::string::npos; }

int Read(SampleData& sample, const std::string& name, bool loadData = true, int64_t startOffset = 0)
{
    return IsAiff(name) ? sample.ReadAiff(SampleFixture(name), loadData, startOffset)
                        : sample.ReadWav(SampleFixture(name), loadData, startOffset);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct MatrixCase
{
    const char* name;
    bool toFloat;
};

class WavAiffReaderMatrix : public ::testing::TestWithParam<MatrixCase>
{
protected:
    PrivateHeapScope heap;
};

// Header fields against the fixture script's own parse, and every frame against sox's decoding:
// sox scales int16 by 2^-15, int24 by 2^-23 and 8-bit by 2^-7 (unsigned after removing 128),
// exactly the values the buffers hold.
TEST_P(WavAiffReaderMatrix, MatchesSoxBitForBit)
{
    const MatrixCase c = GetParam();
    const auto info = SampleFixtureInfo(c.name);
    ASSERT_GT(info.frames, 0) << c.name;
    SampleData sample;
    sample.toFloat = c.toFloat;
    ASSERT_EQ(Read(sample, c.name), 0) << c.name;

    EXPECT_EQ(sample.fileKind, IsAiff(c.name) ? 2 : 1);
    EXPECT_EQ(sample.byteOrder, IsAiff(c.name) ? 1 : 0);
    EXPECT_EQ(sample.dataOffset, info.dataOffset);
    EXPECT_EQ(sample.frames, info.frames);
    EXPECT_EQ(sample.channels, info.channels);
    EXPECT_EQ(sample.fileRate, info.rate);
    EXPECT_EQ(sample.bitsPerSample, info.bits);
    EXPECT_EQ(sample.rateRatio, 1.0);
    const int32_t expectedFormat = c.toFloat || info.bits == 32 ? kSampleFormatFloat
                                   : info.bits == 24             ? kSampleFormat24
                                                                 : kSampleFormat16;
    EXPECT_EQ(sample.formatCode, expectedFormat);
    ASSERT_TRUE(sample.BuffersReady());

    const auto reference = SoxReference(c.name);
    ASSERT_EQ(reference.size(), size_t(info.frames) * size_t(info.channels));
    int mismatches = 0;
    for (int32_t i = 0; i < info.frames; ++i)
        for (int32_t ch = 0; ch < info.channels; ++ch) {
            const float expected = reference[size_t(i) * info.channels + ch];
            const float got = LoadedSampleAt(sample, ch, i);
            if (!SameBits(got, expected) && ++mismatches <= 5)
                ADD_FAILURE() << c.name << " frame " << i << " channel " << ch << ": " << got
                              << " != " << expected;
        }
    EXPECT_EQ(mismatches, 0);
}

const MatrixCase kMatrix[] = {
    {"wav_u8_1.wav", false}, {"wav_u8_2.wav", false}, {"wav_s16_1.wav", false},
    {"wav_s16_2.wav", false}, {"wav_s24_1.wav", false}, {"wav_s24_2.wav", false},
    {"wav_f32_1.wav", false}, {"wav_f32_2.wav", false}, {"aiff_s8_1.aif", false},
    {"aiff_s8_2.aif", false}, {"aiff_s16_1.aif", false}, {"aiff_s16_2.aif", false},
    {"aiff_s24_1.aif", false}, {"aiff_s24_2.aif", false},
    {"wav_u8_2.wav", true}, {"wav_s16_2.wav", true}, {"wav_s24_1.wav", true},
    {"wav_f32_1.wav", true}, {"aiff_s8_1.aif", true}, {"aiff_s16_2.aif", true},
    {"aiff_s24_2.aif", true},
};

INSTANTIATE_TEST_SUITE_P(Files, WavAiffReaderMatrix, ::testing::ValuesIn(kMatrix),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name + (info.param.toFloat ? "_float" : "");
                         });

// Header-only reads fill the same fields and allocate nothing.
TEST(WavAiffReaderTest, HeaderOnlyReadAllocatesNothing)
{
    PrivateHeapScope heap;
    for (const char* name : {"wav_s24_2.wav", "aiff_s16_2.aif"}) {
        SampleData sample;
        ASSERT_EQ(Read(sample, name, false), 0) << name;
        EXPECT_EQ(sample.frames, 1001) << name;
        EXPECT_EQ(sample.channels, 2) << name;
        EXPECT_EQ(sample.formatCode, kSampleFormatNone) << name;
        EXPECT_FALSE(sample.BuffersReady()) << name;
    }
}

struct DamageCase
{
    const char* name;
    bool asAiff;     // given to ReadAiff instead of ReadWav
    int result;
    int32_t frames;  // checked when the result is 0
};

// Refused formats, damaged headers and hostile sizes: each gives its code, and a file whose data
// size overstates what it holds loads the frames it holds.
TEST(WavAiffReaderTest, DamageAndRefusalTable)
{
    const DamageCase cases[] = {
        {"wav_ext24.wav", false, 3, 0},       // tag 0xFFFE
        {"wav_s32.wav", false, 3, 0},         // 32-bit integer
        {"wav_f64.wav", false, 3, 0},         // 64-bit float
        {"wav_3ch.wav", false, 3, 0},
        {"wav_adpcm.wav", false, 3, 0},
        {"wav_rate999.wav", false, 2, 0},
        {"wav_rate1000.wav", false, 0, 100},
        {"wav_nofmt.wav", false, 2, 0},
        {"wav_nodata.wav", false, 2, 0},
        {"wav_emptydata.wav", false, 2, 0},
        {"wav_shortfmt.wav", false, 2, 0},    // "fmt " of 14 bytes
        {"wav_onebyte.wav", false, 2, 0},     // data shorter than one frame
        {"wav_hugedata.wav", false, 0, 100},  // size 0x7FFFFFF0, 200 bytes present
        {"wav_negdata.wav", false, 2, 0},     // size 0xFFFFFFF0: the chunk search stops there
        {"wav_truncated.wav", false, 0, 100}, // declares 1000 frames
        {"wav_notriff.wav", false, 5, 0},
        {"aiff_s16_1.aif", false, 5, 0},
        {"wav_s16_1.wav", true, 5, 0},
        {"aifc_s16.aif", true, 5, 0},
        {"aiff_s32.aif", true, 3, 0},
        {"aiff_3ch.aif", true, 3, 0},
        {"aiff_rate0.aif", true, 2, 0},
        {"aiff_rate999.aif", true, 2, 0},
        {"aiff_rateinf.aif", true, 2, 0},
        {"aiff_ratenan.aif", true, 2, 0},
        {"aiff_rate2g.aif", true, 2, 0},      // 2^31 Hz
        {"aiff_shortcomm.aif", true, 2, 0},   // COMM of 16 bytes
        {"aiff_nocomm.aif", true, 2, 0},
        {"aiff_nossnd.aif", true, 2, 0},
        {"aiff_frames0.aif", true, 2, 0},
        {"aiff_wrapframes.aif", true, 0, 100}, // 0x80000001 frames, 100 in SSND
        {"aiff_bigframes.aif", true, 0, 100},  // 5000 frames, 100 in SSND
        {"aiff_shortinst.aif", true, 2, 100},  // INST of 10 bytes: data stays loaded
        {"missing.wav", false, 1, 0},
        {"missing.aif", true, 1, 0},
    };
    PrivateHeapScope heap;
    for (const auto& c : cases) {
        SampleData sample;
        const int result = c.asAiff ? sample.ReadAiff(SampleFixture(c.name), true, 0)
                                    : sample.ReadWav(SampleFixture(c.name), true, 0);
        EXPECT_EQ(result, c.result) << c.name;
        if (c.frames > 0) {
            EXPECT_EQ(sample.frames, c.frames) << c.name;
            EXPECT_TRUE(sample.BuffersReady()) << c.name;
            // The frames held are the file's: -50 .. 49 × 256 in 16-bit.
            EXPECT_EQ(LoadedSampleAt(sample, 0, 0), -50.0f * 256 / 32768) << c.name;
            EXPECT_EQ(LoadedSampleAt(sample, 0, c.frames - 1), 49.0f * 256 / 32768) << c.name;
        } else {
            EXPECT_FALSE(sample.BuffersReady()) << c.name;
        }
    }
}

// A member inside a larger file is read from its start offset; AIFF's SSND offset is honoured.
TEST(WavAiffReaderTest, StartOffsetAndSsndOffset)
{
    PrivateHeapScope heap;
    SampleData plain;
    SampleData member;
    ASSERT_EQ(Read(plain, "wav_s16_1.wav"), 0);
    ASSERT_EQ(member.ReadWav(SampleFixture("wav_at100.bin"), true, 100), 0);
    EXPECT_EQ(member.dataOffset, plain.dataOffset + 100);
    ASSERT_EQ(member.frames, plain.frames);
    for (int32_t i = 0; i < plain.frames; ++i)
        ASSERT_EQ(LoadedSampleAt(member, 0, i), LoadedSampleAt(plain, 0, i)) << i;
    EXPECT_EQ(member.ReadWav(SampleFixture("wav_at100.bin"), true, 0), 5);

    SampleData aligned;
    SampleData offset;
    ASSERT_EQ(Read(aligned, "aiff_ok.aif"), 0);
    ASSERT_EQ(Read(offset, "aiff_offset.aif"), 0);
    EXPECT_EQ(offset.dataOffset, aligned.dataOffset + 6);
    for (int32_t i = 0; i < aligned.frames; ++i)
        ASSERT_EQ(LoadedSampleAt(offset, 0, i), LoadedSampleAt(aligned, 0, i)) << i;
}

// A location held open by a sample-file cache record is read through that record, which stays
// open; a record whose file is closed does not stop the reader from opening the file itself.
TEST(WavAiffReaderTest, ReadsThroughAnOpenCacheRecord)
{
    PrivateHeapScope heap;
    SampleFileRecord* records = SampleFileCacheRecords();
    const ContentPath location = SampleFixture("wav_at100.bin");
    records[3].path = location;
    ASSERT_EQ(records[3].file.Open(location, false, false, false, 0), 0);
    SampleData member;
    ASSERT_EQ(member.ReadWav(location, true, 100), 0);
    EXPECT_EQ(member.frames, 1001);
    ASSERT_TRUE(records[3].file.IsOpen());
    EXPECT_GT(records[3].file.Tell(), 100);

    records[3].file.Close();
    SampleData again;
    EXPECT_EQ(again.ReadWav(location, true, 100), 0);
    EXPECT_EQ(again.frames, 1001);
    ResetSampleFileCache();
}

struct ExpectedLoop
{
    int32_t start;
    int32_t length;
    int32_t count;
    uint8_t alternating;
    int8_t mode;
};

void ExpectLoops(const SampleData& sample, std::initializer_list<ExpectedLoop> expected,
                 const std::string& what)
{
    int slot = 0;
    for (const auto& e : expected) {
        const LoopRecord& l = sample.loops[slot];
        EXPECT_EQ(l.mode, e.mode) << what << " slot " << slot;
        if (e.mode != 0) {
            EXPECT_EQ(l.start, e.start) << what << " slot " << slot;
            EXPECT_EQ(l.length, e.length) << what << " slot " << slot;
            EXPECT_EQ(l.count, e.count) << what << " slot " << slot;
            EXPECT_EQ(l.alternating, e.alternating) << what << " slot " << slot;
            EXPECT_EQ(l.tuning, 1.0f) << what << " slot " << slot;
        }
        ++slot;
    }
}

// Ten smpl entries in a 100-frame file: the first 8 are examined, the length-3 entry leaves no
// gap, an entry starting beyond the sample holds its slot switched off, one running past the end
// is cut, loop types are all forward, and slots not filled keep what they held.
TEST(WavAiffReaderTest, SmplLoopsFillSlotsInOrder)
{
    PrivateHeapScope heap;
    SampleData sample;
    sample.loops[7].mode = 4;
    sample.loops[7].start = 77;
    sample.loops[0].crossfade = 12;
    ASSERT_EQ(Read(sample, "wav_smpl10.wav", false), 0);
    EXPECT_EQ(sample.rootKey, 60);
    ExpectLoops(sample,
                {{10, 20, 0, 0, 3}, {40, 20, 2, 0, 3}, {0, 0, 0, 0, 0}, {90, 10, 0, 0, 3},
                 {0, 4, 0, 0, 3}, {20, 4, 0, 0, 3}, {30, 10, 7, 0, 3}},
                "smpl10");
    EXPECT_EQ(sample.loops[0].crossfade, 12);
    EXPECT_EQ(sample.loops[7].mode, 4);
    EXPECT_EQ(sample.loops[7].start, 77);
}

// A smpl chunk declaring more entries than it holds reads the ones it holds; one under 60 bytes
// is ignored, root key included.
TEST(WavAiffReaderTest, ShortSmplChunks)
{
    PrivateHeapScope heap;
    SampleData sample;
    ASSERT_EQ(Read(sample, "wav_smpl_short.wav", false), 0);
    EXPECT_EQ(sample.rootKey, 61);
    ExpectLoops(sample, {{10, 20, 0, 0, 3}, {40, 20, 0, 0, 3}, {0, 0, 0, 0, 0}}, "short");

    SampleData tiny;
    tiny.rootKey = 99;
    ASSERT_EQ(Read(tiny, "wav_smpl_tiny.wav", false), 0);
    EXPECT_EQ(tiny.rootKey, 99);
    EXPECT_EQ(tiny.loops[0].mode, 0);
}

// An smpl chunk written by libsndfile (before the data, as it writes it) reads back as written.
TEST(WavAiffReaderTest, SmplFromLibsndfile)
{
    PrivateHeapScope heap;
    SampleData sample;
    ASSERT_EQ(Read(sample, "wav_sndfile_loops.wav"), 0);
    EXPECT_EQ(sample.frames, 1000);
    EXPECT_EQ(sample.rootKey, 62);
    ExpectLoops(sample, {{100, 200, 0, 0, 3}, {400, 100, 3, 0, 3}, {0, 0, 0, 0, 0}}, "libsndfile");
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(LoadedSampleAt(sample, 0, i), float((i * 13) % 2000 - 1000) / 32768.0f) << i;
}

// Odd chunks before "fmt ", "data" and "smpl": padded as the standard asks, or unpadded as older
// writers did; and the inner chunks in any order.
TEST(WavAiffReaderTest, OddChunksWithAndWithoutPad)
{
    PrivateHeapScope heap;
    for (const char* name : {"wav_oddlist_pad.wav", "wav_oddlist_nopad.wav", "wav_smplfirst.wav"}) {
        SampleData sample;
        ASSERT_EQ(Read(sample, name), 0) << name;
        EXPECT_EQ(sample.frames, 101) << name;
        EXPECT_EQ(sample.bitsPerSample, 8) << name;
        EXPECT_EQ(sample.rootKey, 64) << name;
        ExpectLoops(sample, {{10, 40, 0, 0, 3}}, name);
        // The data bytes are 0..100, unsigned: (b - 128) × 256 in 16-bit.
        for (int32_t i = 0; i < 101; ++i)
            ASSERT_EQ(LoadedSampleAt(sample, 0, i), float((i - 128) * 256) / 32768.0f) << name << " " << i;
    }
}

// Loops read after a load-time conversion from 88200 to 44100 Hz are in the converted frames.
TEST(WavAiffReaderTest, LoopsFollowTheRateRatio)
{
    PrivateHeapScope heap;
    for (const char* name : {"wav_88k_loop.wav", "aiff_88k_loop.aif"}) {
        SampleData sample;
        sample.outputRate = 44100;
        ASSERT_EQ(Read(sample, name), 0) << name;
        EXPECT_EQ(sample.rateRatio, 2.0) << name;
        EXPECT_EQ(sample.fileRate, 44100) << name;
        EXPECT_EQ(sample.frames, 2000) << name;
        EXPECT_EQ(sample.loops[0].start, 500) << name;
        EXPECT_EQ(sample.loops[0].length, 200) << name;
        EXPECT_GE(sample.loops[0].mode, 3) << name;
    }
}

struct AiffLoopCase
{
    const char* name;
    uint16_t rootKey;
    ExpectedLoop slot0;
    ExpectedLoop slot1;
};

// INST sustain and release loops through the MARK parse: unpadded and padded marker names,
// a mixture, alternating play mode, missing or too short sustain loops, loops outside the sample.
TEST(WavAiffReaderTest, AiffMarkersAndLoops)
{
    const ExpectedLoop off{0, 0, 0, 0, 0};
    const ExpectedLoop sustain{10, 40, 0, 0, 4};
    const ExpectedLoop release{60, 30, 0, 0, 3};
    const AiffLoopCase cases[] = {
        {"aiff_mark_odd.aif", 60, sustain, release},
        {"aiff_mark_even.aif", 60, sustain, release},
        {"aiff_mark_even_nopad.aif", 60, sustain, release},
        {"aiff_mark_mixed.aif", 60, sustain, off}, // marker 4 lost in the second pass
        {"aiff_alt.aif", 60, {10, 40, 0, 1, 4}, release},
        {"aiff_release_only.aif", 60, release, off},
        {"aiff_end4.aif", 60, release, off},       // sustain ends at frame 4
        {"aiff_far.aif", 60, {80, 20, 0, 0, 3}, off}, // sustain beyond, release cut
        {"aiff_nomark.aif", 60, off, off},
        {"aiff_inst_only.aif", 57, off, off},
        {"aiff_inst_neg.aif", 0xFFFF, off, off},   // base note -1, sign-extended
        {"aiff_ok.aif", 1234, off, off},           // no INST: root key unchanged
    };
    PrivateHeapScope heap;
    for (const auto& c : cases) {
        SampleData sample;
        sample.rootKey = 1234;
        ASSERT_EQ(Read(sample, c.name, false), 0) << c.name;
        EXPECT_EQ(sample.rootKey, c.rootKey) << c.name;
        ExpectLoops(sample, {c.slot0, c.slot1}, c.name);
    }
}

TEST(WavAiffReaderTest, ExtendedToDouble)
{
    struct Case
    {
        uint8_t bytes[10];
        double value;
    };
    const Case cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0xBF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, -1.5},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0x80, 0, 0, 0}, 1.0 + std::ldexp(1.0, -32)},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtendedToDouble(c.bytes), c.value) << c.value;
    const uint8_t negativeZero[10] = {0x80};
    const double z = ExtendedToDouble(negativeZero);
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z));
}

} // namespace
