// HALion program files: the chunk walk, the sample chunks' texts and blocks, damaged files, and
// the value curves and modulator builders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "importers/halion/HalionConversions.h"
#include "importers/halion/HalionFile.h"
#include "model/Group.h"
#include "platform/memory/MemoryBlock.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/ImageBytes.h"
#include "tests/importers/HalionFixture.h"

using namespace notara::test;

namespace {

int32_t ReadBytes(const std::string& bytes, HalionProgramFile& file)
{
    return ReadImageBytes(bytes, file, [](const MemoryBlock& image, HalionProgramFile& read) { return ReadHalionImage(image, read); });
}

HalionChunkDesc Foreign(const std::string& body = "abcd")
{
    HalionChunkDesc c;
    c.id = "JUNK";
    c.body = body;
    return c;
}

TEST(HalionRead, ProgramAndSampleFields)
{
    HalionChunkDesc program = HalionProgramChunk(1, "Grand");
    program.voices[0] = 8;
    program.voices[15] = 70000;
    HalionBlockDesc block;
    block.Double(0x288, 12.5).Int(0x2a4, 9).Float(0x2cc, 0.25f).Loop(1, 10.0, 20.0, 2, 3);
    HalionChunkDesc sample = HalionSampleChunk("C:\\Samples\\a.wav", block);
    sample.secondText = "second";
    HalionProgramFile file;
    ASSERT_EQ(ReadBytes(WriteHalion({program, sample}), file), kHalionRead);
    EXPECT_EQ(file.program.name(), "Grand");
    EXPECT_EQ(file.program.voiceCount(1), 8);
    EXPECT_EQ(file.program.voiceCount(16), 70000);
    ASSERT_EQ(file.samples.size(), 1u);
    const HalionSampleRecord& s = file.samples[0];
    EXPECT_TRUE(s.hasPath);
    EXPECT_EQ(s.path, "C:\\Samples\\a.wav");
    EXPECT_EQ(s.secondText, "second");
    EXPECT_DOUBLE_EQ(s.block.sampleStart(), 12.5);
    EXPECT_EQ(s.block.output(), 9);
    EXPECT_FLOAT_EQ(s.block.lfoRate(0), 0.25f);
    EXPECT_DOUBLE_EQ(s.block.loopEnd(1), 20.0);
    EXPECT_EQ(s.block.loopMode(1), 2);
    EXPECT_EQ(s.block.loopCrossfade(1), 3);
    EXPECT_EQ(s.block.rootKey(), 60);
}

// The walk over program, sample and foreign chunks, and what the reader answers for headers.
TEST(HalionRead, ChunkWalk)
{
    const HalionChunkDesc a = HalionSampleChunk("a.wav");
    const HalionChunkDesc b = HalionSampleChunk("b.wav");
    const HalionChunkDesc c = HalionSampleChunk("c.wav");
    HalionChunkDesc named = HalionProgramChunk(0, std::string(880, 'n'));
    HalionChunkDesc bigger = HalionSampleChunk("a.wav");
    bigger.overrideSize = true;
    bigger.size = uint32_t(8 + 6 + 2 + 1320 + 40);
    bigger.block.bytes += std::string(40, 'z'); // skipped by the size
    HalionChunkDesc smaller = HalionSampleChunk("a.wav");
    smaller.block.bytes = std::string(1320, '\0');
    smaller.overrideSize = true;
    smaller.size = uint32_t(8 + 6 + 2); // the next chunk starts at the block: zero-sized chunks up to b
    HalionChunkDesc marked = HalionSampleChunk("m.wav");
    marked.referenceBlock = true;
    HalionChunkDesc unmarked = HalionSampleChunk("e.wav");
    unmarked.firstByte = 0xE0;

    const struct
    {
        const char* name;
        std::string bytes;
        int32_t result;
        std::string paths; // the sample paths' first letters, in list order
    } cases[] = {
        {"count 0", WriteHalion({HalionProgramChunk(0)}), kHalionRead, ""},
        {"wrong plug-in", WriteHalion({HalionProgramChunk(0)}, "VsSx"), kHalionNotAProgram, ""},
        {"under 60 bytes", HalionHeader().substr(0, 59), kHalionNotAProgram, ""},
        {"empty", "", kHalionNotAProgram, ""},
        {"first chunk not a program", WriteHalion({a}), kHalionNotAProgram, ""},
        {"ends after the N-th sample", WriteHalion({HalionProgramChunk(2), a, b, c}), kHalionRead, "ab"},
        {"three program chunks",
         WriteHalion({HalionProgramChunk(0), HalionProgramChunk(2), a, b, HalionProgramChunk(1), c}), kHalionRead,
         "abc"},
        {"foreign chunk between samples", WriteHalion({HalionProgramChunk(2), a, Foreign(), b}), kHalionRead, "ab"},
        {"foreign chunk after the program", WriteHalion({HalionProgramChunk(2), Foreign(), a}), kHalionRead, ""},
        {"reference block", WriteHalion({HalionProgramChunk(1), marked}), kHalionRead, "m"},
        {"0xE0 is text", WriteHalion({HalionProgramChunk(1), unmarked}), kHalionRead, "\xE0"},
        {"larger size", WriteHalion({HalionProgramChunk(2), bigger, b}), kHalionRead, "ab"},
        {"smaller size", WriteHalion({HalionProgramChunk(2), smaller, b}), kHalionRead, "ab"},
        {"880-byte name", WriteHalion({named}), kHalionRead, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HalionProgramFile file;
        ASSERT_EQ(ReadBytes(c.bytes, file), c.result);
        if (c.result != kHalionRead)
            continue;
        std::string paths;
        for (const HalionSampleRecord& s : file.samples)
            paths += s.path.substr(0, 1);
        EXPECT_EQ(paths, c.paths);
    }
    HalionProgramFile file;
    ASSERT_EQ(ReadBytes(WriteHalion({named}), file), kHalionRead);
    EXPECT_EQ(file.program.name(), std::string(880, 'n'));
    ASSERT_EQ(ReadBytes(WriteHalion({HalionProgramChunk(1), marked}), file), kHalionRead);
    EXPECT_EQ(file.samples[0].path, "m.wav");
    EXPECT_EQ(file.samples[0].block.rootKey(), 60);
    ASSERT_EQ(ReadBytes(WriteHalion({HalionProgramChunk(1), unmarked}), file), kHalionRead);
    EXPECT_EQ(file.samples[0].path, "\xE0" "e.wav");
    // The program chunk's voice counts and name come from the first one.
    HalionChunkDesc first = HalionProgramChunk(0, "First");
    first.voices[2] = 5;
    HalionChunkDesc second = HalionProgramChunk(1, "Second");
    second.voices[2] = 9;
    ASSERT_EQ(ReadBytes(WriteHalion({first, second, a}), file), kHalionRead);
    EXPECT_EQ(file.program.name(), "First");
    EXPECT_EQ(file.program.voiceCount(3), 5);
    ASSERT_EQ(file.samples.size(), 1u);
}

// Damaged files: each ends in a bounded walk that never reads outside the image.
TEST(HalionRead, DamagedFiles)
{
    const HalionChunkDesc a = HalionSampleChunk("a.wav");
    const HalionChunkDesc b = HalionSampleChunk("b.wav");
    HalionChunkDesc size0 = a;
    size0.overrideSize = true;
    size0.size = 0;
    HalionChunkDesc backwards = a;
    backwards.overrideSize = true;
    backwards.size = 0xFFFFFFF8u;
    HalionChunkDesc huge = a;
    huge.overrideSize = true;
    huge.size = 0x7FFFFFF0u;
    HalionChunkDesc programBackwards = HalionProgramChunk(2);
    programBackwards.overrideSize = true;
    programBackwards.size = 0xFFFFFFF8u;
    HalionChunkDesc cutBlock = a;
    cutBlock.cut = 1000;
    HalionChunkDesc noZero = a;
    noZero.block.bytes.clear();
    noZero.secondText.clear();
    noZero.path = "unterminated";
    std::string pathWithoutZero = WriteHalion({HalionProgramChunk(1), noZero});
    pathWithoutZero.resize(pathWithoutZero.size() - 2); // drops both zero bytes
    const std::string headCut = WriteHalion({HalionProgramChunk(3), a, b}) + "HaSm";

    const struct
    {
        const char* name;
        std::string bytes;
        size_t samples;
    } cases[] = {
        {"size 0", WriteHalion({HalionProgramChunk(2), size0, b}), 1},
        {"size 0xFFFFFFF8", WriteHalion({HalionProgramChunk(2), backwards, b}), 1},
        {"size beyond the image", WriteHalion({HalionProgramChunk(2), huge, b}), 1},
        {"program size 0xFFFFFFF8", WriteHalion({programBackwards, a, b}), 0},
        {"head cut by the end", headCut, 2},
        {"count of 1000000", WriteHalion({HalionProgramChunk(1000000), a, b}), 2},
        {"path without a zero byte", pathWithoutZero, 1},
        {"cut parameter block", WriteHalion({HalionProgramChunk(1), cutBlock}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HalionProgramFile file;
        ASSERT_EQ(ReadBytes(c.bytes, file), kHalionRead);
        EXPECT_EQ(file.samples.size(), c.samples);
    }
    HalionProgramFile file;
    ASSERT_EQ(ReadBytes(pathWithoutZero, file), kHalionRead);
    EXPECT_FALSE(file.samples[0].hasPath);
    EXPECT_EQ(file.samples[0].block.rootKey(), 0);
    ASSERT_EQ(ReadBytes(WriteHalion({HalionProgramChunk(1), cutBlock}), file), kHalionRead);
    EXPECT_TRUE(file.samples[0].hasPath);
    EXPECT_DOUBLE_EQ(file.samples[0].block.zoneVolume(), 0.0); // beyond the cut: zeros
    EXPECT_DOUBLE_EQ(file.samples[0].block.loopStart(0), 0.0);
}

TEST(HalionConversions, Curves)
{
    EXPECT_NEAR(HalionLoopTuneCents(1.0f), 10.0, 1e-9);
    EXPECT_NEAR(HalionLoopTuneCents(0.0f), -0.4455, 1e-4);
    EXPECT_NEAR(HalionLoopTuneCents(0.5f), 0.2062, 1e-4);
    EXPECT_NEAR(HalionLoopTuneCents(float(2.36 / 5.42)), 0.0, 1e-5);
    EXPECT_NEAR(HalionCutoffCurve(1.1f), 1.0, 1e-6);
    EXPECT_NEAR(HalionCutoffCurve(1.0f), 0.8427, 1e-4);
    EXPECT_NEAR(HalionCutoffCurve(0.5f), 0.29382, 1e-5);
    EXPECT_EQ(HalionCutoffCurve(0.0f), 0.0);
}

HalionEnvelopeRecord Envelope(double level0, int32_t points, int32_t sustain)
{
    HalionBlockDesc d;
    d.EnvelopeCounts(2, points, sustain);
    d.EnvelopePoint(2, 0, 0.01, level0);
    d.EnvelopePoint(2, 1, 0.02, 0.8);
    d.EnvelopePoint(2, 2, 4.2, 0.6);
    d.EnvelopePoint(2, 3, -1.0, 1.7);
    d.EnvelopePoint(2, 4, 0.1, -0.5);
    d.Slope(2, 0, 1.0).Slope(2, 1, 0.0).Slope(2, 2, -1.0).Slope(2, 3, 2.0);
    HalionProgramFile file;
    HalionChunkDesc chunk = HalionSampleChunk("a.wav", d);
    EXPECT_EQ(ReadBytes(WriteHalion({HalionProgramChunk(1), chunk}), file), kHalionRead);
    return file.samples.at(0).block.Envelope(2);
}

TEST(HalionConversions, Envelopes)
{
    const HalionCurveRecord curve{{1.0, 0.0, -1.0, 2.0, 0.0, 0.0, 0.0, 0.0}};
    const struct
    {
        double level0;
        int32_t points, sustain;
        int o;
        int32_t loopStart, loopEnd, releaseEnd;
    } cases[] = {
        {0.0, 5, 2, 0, 0, 1, 3},
        {0.5, 5, 2, 1, 1, 2, 4},
        {0.0, 5, 0, 0, -2, -1, 3},
        {0.5, 5, 0, 1, -1, 0, 4},
        // Damaged counts stay within the seven points.
        {0.0, std::numeric_limits<int32_t>::min(), -5, 0, -2, -1, -2},
        {0.5, std::numeric_limits<int32_t>::max(), 1 << 30, 1, 6, 7, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level0 << " " << c.points << " " << c.sustain);
        Group group;
        int32_t slot = 3;
        ConvertHalionEnvelope(group, slot, Envelope(c.level0, c.points, c.sustain), curve);
        EXPECT_EQ(slot, 4);
        const ModSlot& s = group.modulators[3];
        const EnvelopeSettings& e = s.Envelope;
        EXPECT_EQ(s.kind, ModKind::kEnvelope);
        EXPECT_EQ(s.targetCount, 1);
        EXPECT_EQ(e.type, 1);
        if (c.o == 1) {
            EXPECT_FLOAT_EQ(e.level[0], 0.5f);
            EXPECT_FLOAT_EQ(e.time[0], 0.0f);
        }
        EXPECT_FLOAT_EQ(e.level[c.o + 0], 0.8f);
        EXPECT_FLOAT_EQ(e.level[c.o + 2], 1.0f); // 1.7 clamped
        EXPECT_FLOAT_EQ(e.level[c.o + 3], 0.0f); // -0.5 clamped
        EXPECT_FLOAT_EQ(e.level[c.o + 6], 0.0f);
        EXPECT_FLOAT_EQ(e.time[c.o + 0], 100.0f);
        EXPECT_FLOAT_EQ(e.time[c.o + 2], 30000.0f); // 4.2 s
        EXPECT_FLOAT_EQ(e.time[c.o + 3], 0.0f);     // negative
        EXPECT_FLOAT_EQ(e.slope[c.o + 0], 0.2f);
        EXPECT_FLOAT_EQ(e.slope[c.o + 1], 0.5f);
        EXPECT_FLOAT_EQ(e.slope[c.o + 2], 0.8f);
        EXPECT_FLOAT_EQ(e.slope[c.o + 3], 0.05f);
        EXPECT_EQ(e.loopStart, c.loopStart);
        EXPECT_EQ(e.loopEnd, c.loopEnd);
        EXPECT_EQ(e.releaseEnd, c.releaseEnd);
    }
}

TEST(HalionConversions, Lfos)
{
    const struct
    {
        float rate;
        int32_t index;
    } syncs[] = {{0.999f, 13}, {0.3f, 4}, {0.0f, 0}, {7.5f, 13}, {-1.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 13}};
    for (const auto& c : syncs) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(HalionSyncIndex(c.rate), c.index);
        Group group;
        int32_t slot = 0;
        ConvertHalionLfo(group, slot, 0, 0.0f, c.rate, 30.0f, true);
        const ModSlot& s = group.modulators[0];
        EXPECT_EQ(s.noteValue_frequency.enabled, 1);
        EXPECT_FLOAT_EQ(s.frequency, float(HalionSyncNoteTable[c.index].multiplier));
        EXPECT_FLOAT_EQ(s.noteValue_frequency.noteValue, 4.0f * HalionSyncNoteTable[c.index].fraction);
    }
    EXPECT_EQ(HalionSyncNoteTable[13].multiplier, 1);
    EXPECT_FLOAT_EQ(4.0f * HalionSyncNoteTable[13].fraction, 4.0f);
    EXPECT_EQ(HalionSyncNoteTable[4].multiplier, 3);
    EXPECT_FLOAT_EQ(4.0f * HalionSyncNoteTable[4].fraction, 0.125f);

    const struct
    {
        int32_t waveform;
        float delay;
        int32_t type;
        float pulseWidth, delayMs;
    } shapes[] = {
        {0, 0.5f, 0, 0.9f, 77.0f}, {1, 0.75f, 2, 0.9f, 1500.0f}, {2, 1.0f, 1, 0.5f, 3000.0f},
        {3, 0.2f, 3, 0.9f, 77.0f}, {4, 0.5f, 4, 0.9f, 77.0f},    {5, 0.5f, 1, 0.15f, 77.0f},
        {6, 0.5f, 1, 0.3f, 77.0f}, {99, 0.5f, 4, 0.9f, 77.0f},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.waveform);
        Group group;
        ModSlot& s = group.modulators[1];
        s.LFO.type = 4;
        s.pulseWidth = 0.9f;
        s.LFO.delay = 77.0f;
        int32_t slot = 1;
        ConvertHalionLfo(group, slot, c.waveform, c.delay, 0.5f, 10.0f, false);
        EXPECT_EQ(s.kind, ModKind::kLfo);
        EXPECT_EQ(s.LFO.type, c.type);
        EXPECT_FLOAT_EQ(s.pulseWidth, c.pulseWidth);
        EXPECT_FLOAT_EQ(s.LFO.delay, c.delayMs);
        EXPECT_FLOAT_EQ(s.frequency, 5.0f);
        EXPECT_EQ(s.noteValue_frequency.enabled, 0);
    }

    // Two builders in a row fill consecutive slots; a full group is left alone.
    Group group;
    int32_t slot = 0;
    ConvertHalionLfo(group, slot, 0, 0.0f, 0.5f, 30.0f, false);
    ConvertHalionEnvelope(group, slot, Envelope(0.0, 3, 1), HalionCurveRecord());
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(group.modulators[0].kind, ModKind::kLfo);
    EXPECT_EQ(group.modulators[1].kind, ModKind::kEnvelope);
    slot = Group::kModulators;
    ConvertHalionLfo(group, slot, 0, 0.0f, 0.5f, 30.0f, false);
    EXPECT_EQ(slot, Group::kModulators);
}

} // namespace
