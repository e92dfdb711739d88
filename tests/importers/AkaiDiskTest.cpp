// The AKAI disc format on written images: partition table, volume and file directories, sample
// headers and frames, programs with keygroups (fragmented files included), and the envelope
// curves.

#include <gtest/gtest.h>

#include <cstring>

#include "importers/akai/AkaiDisk.h"
#include "tests/importers/AkaiImageFixture.h"

namespace notara::test {
namespace {

constexpr uint64_t kBlock = 8192;

class AkaiDiskTest : public ::testing::Test {
protected:
    void Load(const std::string& json)
    {
        image = WriteAkaiImage(dir, "disc.img", json);
        UseImages(context.drives, {image}, &logs);
        context.drives.Scan();
        context.drives.SelectDrive(0);
    }

    AkaiVolume& Volume(int32_t partition, int32_t volume)
    {
        return context.partitions.At(partition).volumes.At(volume);
    }

    void ExpectFrames(const std::vector<uint8_t>& bytes, uint32_t seed, uint32_t firstFrame)
    {
        ASSERT_EQ(bytes.size() % 2, 0u);
        for (size_t i = 0; i < bytes.size() / 2; ++i) {
            const auto frame = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            ASSERT_EQ(frame, AkaiSampleFrame(seed, firstFrame + static_cast<uint32_t>(i))) << i;
        }
    }

    TempDir dir;
    AkaiContext context;
    std::vector<LoggedImage> logs;
    std::string image;
};

TEST_F(AkaiDiskTest, AnEmptyPartitionTableIsReadAgainAtEveryRefresh)
{
    Load(R"({"partitions": [{"size": 4}], "table_count": 0})");
    EXPECT_TRUE(context.Refresh());
    EXPECT_EQ(context.partitions.Count(), 0);
    EXPECT_TRUE(context.Refresh());
    EXPECT_EQ(logs[0].ReadsOf(2 * kBlock, 3 * kBlock), 2);
}

TEST_F(AkaiDiskTest, APartitionWhoseFirstBlockFailsIsLeftOutAndTheOthersKeepTheirStart)
{
    Load(R"({"partitions": [{"size": 100, "volumes": [{"name": "A"}]}, {"size": 200},
                            {"size": 300, "volumes": [{"name": "C1"}, {"name": "C2"}]}]})");
    logs[0].failFrom = 100 * kBlock;
    logs[0].failTo = 100 * kBlock + 1;
    ASSERT_TRUE(context.Refresh());
    ASSERT_EQ(context.partitions.Count(), 2);
    EXPECT_EQ(context.partitions.At(0).startBlock, 0);
    EXPECT_EQ(context.partitions.At(1).startBlock, 300);
    EXPECT_EQ(context.partitions.At(1).blockCount, 300);
    EXPECT_EQ(context.partitions.At(1).volumes.Count(), 2);
    EXPECT_STREQ(Volume(1, 1).name, "C2");
    EXPECT_EQ(Volume(1, 1).partitionStart, 300u);
}

TEST_F(AkaiDiskTest, AnInvalidVolumeNameEmptiesOnlyItsPartition)
{
    Load(R"({"partitions": [{"size": 10, "volumes": [{"name": "A1"}, {"name": "A2"},
                                                     {"name": "A3", "raw_name": "0b290a0a0a0a0a0a0a0a0a0a"}]},
                            {"size": 10, "volumes": [{"name": "B1"}]}]})");
    ASSERT_TRUE(context.Refresh());
    ASSERT_EQ(context.partitions.Count(), 2);
    EXPECT_EQ(context.partitions.At(0).volumes.Count(), 0);
    EXPECT_EQ(context.partitions.At(1).volumes.Count(), 1);
}

TEST_F(AkaiDiskTest, TheFileDirectoryKeepsProgramsAndSamplesUpToItsEnd)
{
    Load(R"({"partitions": [{"size": 20, "volumes": [
        {"name": "ONE", "files": [{"type": "p", "name": "PROG"}, {"type": "c", "name": "OTHER"},
                                  {"type": "s", "name": "EXT", "extended": true, "frames": 10},
                                  {"type": "s", "name": "AFTER END", "in_use": 0},
                                  {"type": "s", "name": "NOT READ"}]},
        {"name": "TWO", "files": [{"type": "p", "name": "FIRST"}, {"type": "z", "name": "ENDS"},
                                  {"type": "s", "name": "NOT READ"}]}]}]})");
    ASSERT_TRUE(context.Refresh());
    const ChainedList<AkaiFileEntry>& one = Volume(0, 0).GetFiles();
    ASSERT_EQ(one.Count(), 2);
    EXPECT_STREQ(one.At(0).name, "PROG");
    EXPECT_EQ(one.At(0).kind, ProgramFile);
    EXPECT_STREQ(one.At(1).name, "EXT");
    EXPECT_EQ(one.At(1).kind, ExtendedSampleFile);
    EXPECT_EQ(one.At(1).size, 180u + 20);
    EXPECT_EQ(Volume(0, 1).GetFiles().Count(), 1);
}

TEST_F(AkaiDiskTest, FramesAreReadAfterTheRecordOfTheSamplesOwnKind)
{
    Load(R"({"partitions": [{"size": 20, "volumes": [{"name": "V", "files": [
        {"type": "s", "name": "EXTENDED", "extended": true, "frames": 3000, "seed": 7},
        {"type": "s", "name": "PLAIN", "frames": 3000, "seed": 8},
        {"type": "s", "name": "EXACT", "frames": 4021, "start": 21, "end": 4020, "seed": 9}]}]}]})");
    ASSERT_TRUE(context.Refresh());
    AkaiVolume& volume = Volume(0, 0);
    // A plain sample listed after an extended one has its frames after 150 bytes.
    for (const auto& [name, seed] : {std::pair{"PLAIN", 8u}, std::pair{"EXTENDED", 7u}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(context.LoadSampleHeader(volume, 0, name), 0);
        std::vector<uint8_t> frames(6000);
        uint32_t count = 6000;
        ASSERT_EQ(context.ReadSampleFrames(volume, 0, name, frames.data(), 0, &count), 0);
        ExpectFrames(frames, seed, 0);
    }
    std::vector<uint8_t> bytes;

    // A file of exactly one block (150 + 2 x 4021 bytes).
    ASSERT_EQ(context.LoadSampleHeader(volume, 0, "EXACT"), 0);
    EXPECT_EQ(context.sampleHeader.frameCount, 4000u);
    bytes.assign(8000, 0);
    ASSERT_EQ(context.ReadSampleFrames(volume, 0, "EXACT", bytes.data(), 0, nullptr), 0);
    ExpectFrames(bytes, 9, 21);
    EXPECT_EQ(context.LoadSampleHeader(volume, 0, "NONE"), 3);
}

TEST_F(AkaiDiskTest, ACountPastTheDataIsClippedAndWrittenBack)
{
    Load(R"({"partitions": [{"size": 20, "volumes": [{"name": "V", "files": [
        {"type": "s", "name": "TWO THOUSAND", "frames": 2000, "seed": 3}]}]}]})");
    ASSERT_TRUE(context.Refresh());
    ASSERT_EQ(context.LoadSampleHeader(Volume(0, 0), 0, "TWO THOUSAND"), 0);
    std::vector<uint8_t> bytes(5000, 0xEE);
    uint32_t count = 5000;
    ASSERT_EQ(context.ReadSampleFrames(Volume(0, 0), 0, "TWO THOUSAND", bytes.data(), 1000, &count), 0);
    EXPECT_EQ(count, 3000u);
    bytes.resize(3000);
    ExpectFrames(bytes, 3, 500);
}

TEST(AkaiDiskSampleHeaderTest, LoopsAreLimitedAlignedAndChosen)
{
    uint8_t block[kBlock] = {};
    block[3] = 11; // "A"
    std::memset(block + 4, 10, 11);
    block[16] = 9;
    block[26] = 100; // sample words
    const uint32_t end = 5000;
    std::memcpy(block + 34, &end, 4);
    auto loop = [&](int i, uint32_t point, uint32_t length, uint16_t time) {
        std::memcpy(block + 38 + 12 * i, &point, 4);
        std::memcpy(block + 44 + 12 * i, &length, 4);
        std::memcpy(block + 48 + 12 * i, &time, 2);
    };
    for (int i = 0; i < 8; ++i)
        loop(i, 2000 + 100 * i, 50, 10);
    loop(0, 1000, 40, 5);
    AkaiSampleHeader header;
    ASSERT_TRUE(ParseAkaiSampleHeader(header, block));
    EXPECT_EQ(header.loopCount, 8);
    EXPECT_EQ(header.loops[0].position, 961u) << "low six bits cleared, plus one";
    EXPECT_EQ(header.frameCount, 5001u);

    // A point equal to the start marker gives an all-zero loop.
    const uint32_t start = 1000;
    std::memcpy(block + 30, &start, 4);
    ASSERT_TRUE(ParseAkaiSampleHeader(header, block));
    EXPECT_EQ(header.loops[0].position, 0u);
    EXPECT_EQ(header.loops[0].length, 0u);

    // An end marker below the start marker is no sample.
    const uint32_t low = 999;
    std::memcpy(block + 34, &low, 4);
    EXPECT_FALSE(ParseAkaiSampleHeader(header, block));

    struct Case {
        std::vector<AkaiSampleLoop> loops;
        uint32_t start;
        uint32_t length;
    } cases[] = {
        {{{6000, 0, 2000, 9999}, {7000, 0, 2000, 100}}, 4000, 2000},
        {{{5000, 0, 1000, 0}, {6000, 0, 2000, 9999}}, 4000, 1000},
        {{{5000, 0, 1000, 0}, {6000, 0, 2000, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        AkaiSampleHeader h;
        h.frameCount = 10000;
        std::copy(c.loops.begin(), c.loops.end(), h.loops);
        uint32_t s = 1;
        uint32_t l = 1;
        h.FindLoop(s, l);
        EXPECT_EQ(s, c.start);
        EXPECT_EQ(l, c.length);
    }
}

TEST_F(AkaiDiskTest, ProgramsEndAtAMissingMarkerAndNeedKeygroups)
{
    Load(R"({"partitions": [{"size": 20, "volumes": [{"name": "V", "files": [
        {"type": "p", "name": "FIVE", "count": 5, "keygroups": [
            {"zones": ["A"]}, {"zones": ["B", "", "C"], "modes": [0, 0, 3, 0]}, {"zones": ["C"], "marker": 7},
            {"zones": ["D"]}, {"zones": ["E"]}]},
        {"type": "p", "name": "NONE", "count": 0, "keygroups": [{"zones": ["A"]}]},
        {"type": "p", "name": "WIDE", "extended": true, "keygroups": [{"zones": ["X", "Y"]}]}]}]}]})");
    ASSERT_TRUE(context.Refresh());
    AkaiVolume& volume = Volume(0, 0);
    ASSERT_TRUE(context.LoadProgram(volume, 0, "FIVE"));
    EXPECT_STREQ(context.programHeader.name, "FIVE");
    EXPECT_EQ(context.programHeader.keygroups.Count(), 2);
    EXPECT_EQ(context.programHeader.parametersA[27], 2);
    const AkaiKeygroup& second = context.programHeader.keygroups.At(1);
    EXPECT_EQ(second.zoneCount, 2);
    EXPECT_STREQ(second.zones[1].sampleName, "C");
    EXPECT_EQ(second.zones[1].parameters[7], 3);
    EXPECT_EQ(second.zones[1].byte132, 102) << "the zone's place on the disc";
    EXPECT_EQ(second.zones[1].word140, 1002);
    EXPECT_EQ(second.parameters[0], 4);
    EXPECT_EQ(second.tail[2], 148);

    EXPECT_FALSE(context.LoadProgram(volume, 0, "NONE"));
    ASSERT_TRUE(context.LoadProgram(volume, 0, "WIDE"));
    EXPECT_EQ(context.programHeader.keygroups.At(0).zoneCount, 2);
    EXPECT_FALSE(context.LoadProgram(volume, 0, "MISSING"));
}

TEST_F(AkaiDiskTest, AFragmentedProgramContinuesBehindTheFilesInItsWay)
{
    // 120 keygroups: 18150 bytes, three blocks, at 10, 13 and 14 around a sample at 11 and 12.
    std::string groups;
    for (int k = 0; k < 120; ++k)
        groups += std::string(k == 0 ? "" : ",") + R"({"zones": ["S"]})";
    Load(R"({"partitions": [{"size": 20, "volumes": [{"name": "V", "files": [
        {"type": "p", "name": "SPREAD", "fragments": [10, 13, 14], "keygroups": [)" + groups + R"(]},
        {"type": "s", "name": "S", "block": 11, "frames": 7925}]}]}]})");
    ASSERT_TRUE(context.Refresh());
    ASSERT_TRUE(context.LoadProgram(Volume(0, 0), 0, "SPREAD"));
    ASSERT_EQ(context.programHeader.keygroups.Count(), 120);
    EXPECT_EQ(context.programHeader.keygroups.At(119).parameters[0], (119 + 3) & 0xFF);
    EXPECT_EQ(logs[0].ReadsOf(11 * kBlock, 13 * kBlock), 0);
}

TEST(AkaiDiskEnvelopeTest, CurvesAtTheEndsOfTheRange)
{
    EXPECT_NEAR(static_cast<double>(AkaiAttackTime(0)), 0.0018363, 5e-8);
    EXPECT_NEAR(static_cast<double>(AkaiDecayTime(0)), 0.0042112, 5e-8);
    EXPECT_NEAR(static_cast<double>(AkaiAttackTime(99)), 7.5082, 5e-5);
    EXPECT_NEAR(static_cast<double>(AkaiReleaseTime(99)), 23.637, 5e-4);
}

TEST(AkaiDiskNameTest, NamesConvertAndTrim)
{
    uint8_t text[13] = {11, 12, 10, 39, 40, 37, 38, 0, 9, 10, 10, 10, 0x55};
    EXPECT_TRUE(AkaiNameToAscii(text, 12, true));
    EXPECT_STREQ(reinterpret_cast<char*>(text), "AB -.#+09");
    uint8_t bad[13] = {41, 11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0};
    EXPECT_FALSE(AkaiNameToAscii(bad, 12, true));
    EXPECT_EQ(bad[1], 'A') << "conversion goes on";
    uint8_t letter = 's' + 128;
    bool extended = false;
    EXPECT_TRUE(ParseAkaiFileType(letter, extended));
    EXPECT_EQ(letter, 's');
    EXPECT_TRUE(extended);
    letter = 'z';
    EXPECT_FALSE(ParseAkaiFileType(letter, extended));
}

} // namespace
} // namespace notara::test
