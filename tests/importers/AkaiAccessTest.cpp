// The AKAI access functions over written images: drive level and disc level, names and indices,
// programs, keygroups and samples, the table's life across drive changes, tuning, locations of
// the content paths, the outside readers akaiextract and akaidump, and damaged images.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "importers/akai/AkaiAccessLayer.h"
#include "platform/text/ContentPath.h"
#include "tests/importers/AkaiImageFixture.h"
#include "tests/stream/WavCheck.h"

namespace notara::test {
namespace {

constexpr uint64_t kBlock = 8192;

const char* const kDisc = R"({"partitions": [
    {"size": 40, "volumes": [
        {"name": "DRUMS", "files": [
            {"type": "s", "name": "KICK", "frames": 1200, "start": 100, "end": 1099, "seed": 1, "rate": 0,
             "root": 36, "fine": -1, "semi": 1, "loop_mode": 1, "loops": [[900, 3, 300, 50], [1000, 0, 100, 0]]},
            {"type": "s", "name": "SNARE", "frames": 3000, "seed": 2, "loop_mode": 5,
             "loops": [[2000, 0, 500, 0], [2500, 0, 100, 0]]},
            {"type": "p", "name": "KIT", "keygroups": [{"zones": ["KICK", "", "SNARE", ""], "modes": [1, 0, 4, 0]},
                                                       {"zones": ["SNARE"]}]},
            {"type": "p", "name": "EMPTY KIT", "count": 0, "keygroups": [{"zones": ["KICK"]}]}]},
        {"name": "BASS", "files": [{"type": "s", "name": "BASS C2", "frames": 500, "seed": 3}]}]},
    {"size": 20, "volumes": [{"name": "SECOND", "files": [{"type": "s", "name": "PAD", "frames": 800, "seed": 4}]}]}]})";

class AkaiAccessTest : public ::testing::Test {
protected:
    void Open(const std::vector<std::string>& jsons, const std::vector<char>& letters = {})
    {
        images.clear();
        for (size_t i = 0; i < jsons.size(); ++i)
            images.push_back(WriteAkaiImage(dir, "disc" + std::to_string(i) + ".img", jsons[i]));
        UseImages(layer.Context().drives, images, &logs, letters);
    }

    AkaiVolumeInfo Volume(int32_t partition, int32_t volume)
    {
        AkaiVolumeInfo info;
        EXPECT_EQ(layer.GetVolumeInfo(partition, volume, &info), 0);
        return info;
    }

    std::vector<int16_t> Frames(const std::vector<uint8_t>& bytes)
    {
        std::vector<int16_t> frames(bytes.size() / 2);
        std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
        return frames;
    }

    TempDir dir;
    AkaiAccessLayer layer;
    std::vector<std::string> images;
    std::vector<LoggedImage> logs;
};

TEST_F(AkaiAccessTest, DriveLevelFunctionsScanOnceAndDiscLevelOnesNeedASelection)
{
    Open({kDisc, kDisc}, {'E', 0});
    int32_t count = -1;
    AkaiVolumeInfo volume;
    AkaiProgramInfo program;
    AkaiSampleInfo sample;
    AkaiKeygroupInfo keygroup;
    AkaiLoop loops[8];
    char name[13];
    volume.partition = 0;
    volume.volume = 0;
    const int32_t before[] = {
        layer.GetPartitionCount(&count), layer.GetVolumeCount(0, &count), layer.GetVolumeInfo(0, 0, &volume),
        layer.GetProgramName(&volume, 0, name, sizeof name), layer.ReadProgram(&volume, "KIT", &program),
        layer.ReadKeygroup(&program, 0, &keygroup), layer.GetSampleInfo(&volume, "KICK", &sample),
        layer.GetSampleLoops(&sample, &count, loops), layer.ReadSampleData(&sample, name, 0, nullptr)};
    for (int32_t result : before)
        EXPECT_EQ(result, 8);
    EXPECT_EQ(layer.ScanCount(), 0) << "disc-level functions never scan";

    EXPECT_EQ(layer.GetDriveCount(&count), 0);
    EXPECT_EQ(count, 2);
    AkaiDriveInfo info;
    EXPECT_EQ(layer.GetDriveInfo(-1, &info), 5);
    EXPECT_EQ(layer.GetDriveInfo(2, &info), 5);
    ASSERT_EQ(layer.GetDriveInfo(1, &info), 0);
    EXPECT_STREQ(info.vendor, "IMAGE   ");
    EXPECT_EQ(info.isDirectAccess, 0);
    EXPECT_EQ(info.adapter, 255);
    EXPECT_EQ(layer.SelectDrive(2), 5);
    EXPECT_EQ(layer.SelectDrive(0), 0);
    EXPECT_EQ(layer.ScanCount(), 1);
    EXPECT_EQ(layer.GetPartitionCount(&count), 0);
    EXPECT_EQ(count, 2);
}

TEST_F(AkaiAccessTest, DrivesAreNamedAndFoundByLetterOrIdentity)
{
    Open({kDisc, kDisc, kDisc}, {'e', 0, 0});
    char text[128];
    ASSERT_EQ(layer.GetDriveName(text, sizeof text, 0), 0);
    EXPECT_STREQ(text, "dE");
    ASSERT_EQ(layer.GetDriveName(text, sizeof text, 1), 0);
    const std::string identity = text;
    EXPECT_EQ(identity.substr(0, 9), "sIMAGE   ");
    EXPECT_EQ(identity.size(), 29u);
    EXPECT_EQ(layer.GetDriveName(text, sizeof text, -1), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(layer.GetDriveName(text, 4, 1), 0);
    EXPECT_STREQ(text, "sIM") << "bounded by the buffer";
    EXPECT_EQ(layer.GetDriveName(text, sizeof text, 3), 5);

    struct Case {
        std::string name;
        int32_t index;
    } cases[] = {
        {"dE", 0}, {"de", -1}, {"dEXTRA", 0}, {"d", 1}, {identity, 1}, {"x", -1}, {"", -1},
        {"s" + std::string(300, 'A'), -1}, {identity + " ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layer.FindDrive(c.name.c_str()), c.index) << c.name;
    EXPECT_EQ(layer.ScanCount(), 1);
}

TEST_F(AkaiAccessTest, LocationsReadTheLowBytesOfTheirFields)
{
    Open({kDisc});
    ASSERT_EQ(layer.SelectDrive(0), 0);
    int32_t count = 0;
    EXPECT_EQ(layer.GetVolumeCount(0, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(layer.GetVolumeCount(2, &count), 5);
    EXPECT_EQ(layer.GetVolumeInfo(0, 2, nullptr), 5);
    AkaiVolumeInfo volume = Volume(0, 0);
    EXPECT_STREQ(volume.name, "DRUMS");
    EXPECT_EQ(volume.sampleCount, 2);
    EXPECT_EQ(volume.programCount, 2);
    EXPECT_EQ(volume.totalLength, (150 + 2400) + (150 + 6000) + 3 * 150 + 2 * 150);

    AkaiSampleInfo sample;
    AkaiVolumeRecord location;
    location.partition = 256;
    location.volume = 0;
    EXPECT_EQ(layer.GetSampleInfo(&location, "KICK", &sample), 0);
    EXPECT_EQ(sample.first, 256) << "copied whole";
    location.partition = -1;
    EXPECT_EQ(layer.GetSampleInfo(&location, "KICK", &sample), 5);
    location.partition = 0;
    EXPECT_EQ(layer.GetSampleInfo(&location, "HIHAT", &sample), 6);

    char name[13];
    ASSERT_EQ(layer.GetProgramName(&volume, 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "EMPTY KIT");
    EXPECT_EQ(layer.GetProgramName(&volume, 2, name, sizeof name), 5);
    ASSERT_EQ(layer.GetProgramName(&volume, 0, name, 3), 0);
    EXPECT_STREQ(name, "KI");
}

TEST_F(AkaiAccessTest, ProgramsAndKeygroupsAreFlattened)
{
    Open({kDisc});
    ASSERT_EQ(layer.SelectDrive(0), 0);
    AkaiVolumeInfo volume = Volume(0, 0);
    AkaiProgramInfo program;
    ASSERT_EQ(layer.ReadProgram(&volume, "KIT", &program), 0);
    EXPECT_STREQ(program.name, "KIT");
    EXPECT_EQ(program.first, 0);
    EXPECT_EQ(program.second, 0);
    EXPECT_EQ(program.params1[27], 2) << "the keygroup count";
    EXPECT_EQ(program.params1[0], (15 * 7) & 0xFF);
    EXPECT_EQ(program.gap, 0);
    EXPECT_EQ(program.params2[0], (44 * 7) & 0xFF);

    AkaiKeygroupInfo keygroup;
    ASSERT_EQ(layer.ReadKeygroup(&program, 0, &keygroup), 0);
    EXPECT_EQ(keygroup.zoneCount, 2);
    EXPECT_STREQ(keygroup.zones[0].sampleName, "KICK");
    EXPECT_EQ(keygroup.zones[0].playbackMode, 1);
    EXPECT_STREQ(keygroup.zones[1].sampleName, "SNARE");
    EXPECT_EQ(keygroup.zones[1].playbackMode, 4);
    EXPECT_EQ(keygroup.zones[1].zoneByte1, 102);
    EXPECT_EQ(keygroup.zones[1].zoneByte2, 112);
    EXPECT_EQ(keygroup.zones[1].zoneWord, 1002);
    EXPECT_EQ(keygroup.zones[1].zoneParams[0], (2 * 16 + 46) & 0xFF);
    EXPECT_STREQ(keygroup.zones[2].sampleName, "");
    EXPECT_EQ(keygroup.params[0], 3);
    EXPECT_EQ(keygroup.tail[0], 130);
    EXPECT_EQ(layer.ReadKeygroup(&program, 2, &keygroup), 5);
    EXPECT_EQ(layer.ReadKeygroup(&program, -1, &keygroup), 5);

    EXPECT_EQ(layer.ReadProgram(&volume, "EMPTY KIT", &program), 14);
    EXPECT_EQ(layer.ReadProgram(&volume, "KICK", &program), 14) << "a sample is no program";
}

TEST_F(AkaiAccessTest, SamplesGiveHeaderLoopsAndData)
{
    Open({kDisc});
    ASSERT_EQ(layer.SelectDrive(0), 0);
    AkaiVolumeInfo volume = Volume(0, 0);
    AkaiSampleInfo kick;
    ASSERT_EQ(layer.GetSampleInfo(&volume, "KICK", &kick), 0);
    EXPECT_STREQ(kick.name, "KICK");
    EXPECT_EQ(kick.rootKey, 36);
    EXPECT_EQ(kick.frameCount, 1000);
    EXPECT_EQ(kick.startMarker, 100);
    EXPECT_EQ(kick.endMarker, 1099);
    EXPECT_EQ(kick.sampleRate, 22050);
    EXPECT_EQ(kick.headerRate, 22050);
    EXPECT_EQ(kick.fineTune, -1);
    EXPECT_EQ(kick.semitoneTune, 1);
    EXPECT_EQ(kick.playbackMode, 2);
    // Loop point 900 from start marker 100: 897 - 100 = 797, less its length 300.
    EXPECT_EQ(kick.loopStart, 497);
    EXPECT_EQ(kick.loopLength, 300);

    AkaiLoop loops[8];
    int32_t count = 0;
    ASSERT_EQ(layer.GetSampleLoops(&kick, &count, loops), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(loops[1].start, 961 - 100 - 100);
    EXPECT_EQ(loops[1].time, 0);

    // Loop mode 5 leaves the caller's playback mode; loops of time 0 are never chosen.
    AkaiSampleInfo snare;
    snare.playbackMode = 77;
    ASSERT_EQ(layer.GetSampleInfo(&volume, "SNARE", &snare), 0);
    EXPECT_EQ(snare.playbackMode, 77);
    EXPECT_EQ(snare.loopStart, 0);
    EXPECT_EQ(snare.loopLength, 0);
    ASSERT_EQ(layer.GetSampleLoops(&snare, &count, loops), 0);
    EXPECT_EQ(count, 2);

    std::vector<uint8_t> bytes(2000);
    ASSERT_EQ(layer.ReadSampleData(&kick, bytes.data(), 0, nullptr), 0);
    const std::vector<int16_t> frames = Frames(bytes);
    for (uint32_t k = 0; k < 1000; ++k)
        ASSERT_EQ(frames[k], AkaiSampleFrame(1, 100 + k)) << k;

    int32_t byteCount = 100000;
    ASSERT_EQ(layer.ReadSampleData(&kick, bytes.data(), 1500, &byteCount), 0);
    EXPECT_EQ(byteCount, 500);
    byteCount = 10;
    EXPECT_EQ(layer.ReadSampleData(&kick, bytes.data(), 2000, &byteCount), 0);
    EXPECT_EQ(byteCount, 0) << "an offset at the end reads nothing";
    byteCount = 10;
    EXPECT_EQ(layer.ReadSampleData(&kick, bytes.data(), -2, &byteCount), 13);
}

TEST_F(AkaiAccessTest, ThePartitionTableIsReadAgainOnlyAfterAnotherDrivesWasRead)
{
    Open({kDisc, kDisc});
    int32_t count = 0;
    auto tableReads = [&](size_t drive) { return logs[drive].ReadsOf(2 * kBlock, 3 * kBlock); };
    ASSERT_EQ(layer.SelectDrive(0), 0);
    ASSERT_EQ(layer.GetPartitionCount(&count), 0);
    ASSERT_EQ(layer.SelectDrive(0), 0);
    ASSERT_EQ(layer.GetPartitionCount(&count), 0);
    EXPECT_EQ(tableReads(0), 1) << "the same drive again";

    ASSERT_EQ(layer.SelectDrive(1), 0);
    ASSERT_EQ(layer.GetPartitionCount(&count), 0);
    ASSERT_EQ(layer.SelectDrive(0), 0);
    ASSERT_EQ(layer.GetPartitionCount(&count), 0);
    EXPECT_EQ(tableReads(0), 2) << "B, a disc call, then A";

    ASSERT_EQ(layer.SelectDrive(1), 0);
    ASSERT_EQ(layer.SelectDrive(0), 0);
    ASSERT_EQ(layer.GetPartitionCount(&count), 0);
    EXPECT_EQ(tableReads(0), 2) << "B then A without a disc call";
    EXPECT_EQ(tableReads(1), 1);
}

TEST_F(AkaiAccessTest, FlatFunctionsReachTheInstalledLayerOrAnswerAsOneWithoutDrives)
{
    Open({kDisc});
    AkaiAccess* previous = GetAkaiAccess();
    SetAkaiAccess(nullptr);
    int32_t count = -1;
    AkaiDriveInfo drive;
    AkaiVolumeInfo volume;
    AkaiProgramInfo program;
    AkaiKeygroupInfo keygroup;
    AkaiSampleInfo sample;
    AkaiLoop loops[8];
    char name[13];
    EXPECT_EQ(AkaiGetDriveCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(AkaiGetDriveInfo(0, &drive), 5);
    EXPECT_EQ(AkaiGetPartitionCount(&count), 8);
    EXPECT_EQ(AkaiGetVolumeCount(0, &count), 8);
    EXPECT_EQ(AkaiGetProgramName(&volume, 0, name, sizeof name), 8);
    EXPECT_EQ(AkaiReadKeygroup(&program, 0, &keygroup), 8);
    EXPECT_EQ(AkaiGetSampleLoops(&sample, &count, loops), 8);
    EXPECT_EQ(AkaiReadSampleData(&sample, name, 0, nullptr), 8);

    SetAkaiAccess(&layer);
    EXPECT_EQ(AkaiGetDriveCount(&count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(AkaiSelectDrive(0), 0);
    ASSERT_EQ(AkaiGetVolumeInfo(0, 0, &volume), 0);
    ASSERT_EQ(AkaiGetSampleInfo(&volume, "KICK", &sample), 0);
    EXPECT_EQ(AkaiGetSampleLoops(&sample, &count, loops), 0);
    EXPECT_EQ(count, 2);
    int32_t bytes = 8;
    EXPECT_EQ(AkaiReadSampleData(&sample, name, 0, &bytes), 0);
    EXPECT_EQ(bytes, 8);
    SetAkaiAccess(previous);
}

TEST(AkaiAccessTuneTest, RatiosOfSemitonesAndSignedFineSteps)
{
    struct Case {
        int8_t semitones;
        int8_t fine;
        double ratio;
    } cases[] = {
        {0, 0, 1.0},
        {12, 0, 2.0},
        {0, -128, std::pow(2.0, -50 / 1200.0)},
        {0, 127, std::pow(2.0, 49 / 1200.0)},
        {1, -1, std::pow(2.0, 1 / 12.0)},
        {-1, 26, std::pow(2.0, -1 / 12.0 + 10 / 1200.0)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AkaiTuneToRatio(c.semitones, c.fine), c.ratio) << int(c.semitones) << " " << int(c.fine);
}

TEST_F(AkaiAccessTest, ContentPathLocationsRoundTripThroughTheLayer)
{
    Open({kDisc, kDisc}, {'E', 0});
    AkaiAccess* previous = GetAkaiAccess();
    SetAkaiAccess(&layer);
    for (int32_t drive : {0, 1}) {
        SCOPED_TRACE(drive);
        ContentPath samplePath;
        ASSERT_TRUE(samplePath.MakeAkaiLocation(drive, 0, 0, "SNARE", nullptr, nullptr));
        int32_t found = -1;
        AkaiVolumeInfo volume;
        char letter = 0;
        AkaiSampleInfo sample;
        AkaiSampleInfo partner;
        ASSERT_TRUE(samplePath.ResolveAkaiLocation(found, volume, letter, &sample, &partner, nullptr, true));
        EXPECT_EQ(found, drive);
        EXPECT_EQ(letter, 's');
        EXPECT_EQ(sample.frameCount, 3000);
        EXPECT_EQ(volume.sampleCount, 2);

        ContentPath programPath;
        ASSERT_TRUE(programPath.MakeAkaiLocation(drive, 1, 0, nullptr, nullptr, "PAD"));
        AkaiProgramInfo program;
        EXPECT_FALSE(programPath.ResolveAkaiLocation(found, volume, letter, nullptr, nullptr, &program, true))
            << "PAD is a sample";
        ASSERT_TRUE(programPath.MakeAkaiLocation(drive, 0, 0, nullptr, nullptr, "KIT"));
        ASSERT_TRUE(programPath.ResolveAkaiLocation(found, volume, letter, nullptr, nullptr, &program, true));
        EXPECT_STREQ(program.name, "KIT");
    }
    SetAkaiAccess(previous);
}

// akaiextract lists the partitions, volumes and samples of an image and writes each sample
// whole as a WAV file; frames [start, end] of it must be what the layer reads.
TEST_F(AkaiAccessTest, AkaiextractSeesTheSameVolumesSamplesAndFrames)
{
    if (RunCommand("command -v akaiextract").exitCode != 0)
        GTEST_SKIP() << "akaiextract (gigtools) is not installed";
    const std::string three = R"({"partitions": [
        {"size": 30, "volumes": [
            {"name": "ONE", "files": [{"type": "s", "name": "S-1", "frames": 1000, "seed": 11, "start": 10, "end": 900},
                                      {"type": "s", "name": "S2", "frames": 9000, "seed": 12}]},
            {"name": "TWO", "files": [{"type": "s", "name": "S3", "frames": 100, "seed": 13, "rate": 0}]}]},
        {"size": 30, "volumes": [
            {"name": "THREE", "files": [{"type": "s", "name": "S4", "frames": 20000, "seed": 14, "start": 5000, "end": 19999}]},
            {"name": "FOUR", "files": [{"type": "s", "name": "S5", "frames": 2, "seed": 15}]}]},
        {"size": 30, "volumes": [
            {"name": "FIVE", "files": [{"type": "s", "name": "S6", "frames": 4021, "seed": 16}]},
            {"name": "SIX", "files": [{"type": "s", "name": "S7", "frames": 7, "seed": 17, "start": 3, "end": 5},
                                      {"type": "s", "name": "S8", "frames": 3333, "seed": 18}]}]}]})";
    Open({kDisc, three});
    for (size_t drive = 0; drive < images.size(); ++drive) {
        SCOPED_TRACE(images[drive]);
        ASSERT_EQ(layer.SelectDrive(static_cast<int32_t>(drive)), 0);
        const std::string out = dir.File("out" + std::to_string(drive));
        const CommandResult listing = RunCommand("mkdir -p '" + out + "' && echo y | akaiextract '" + images[drive]
                                                 + "' '" + out + "'");
        ASSERT_EQ(listing.exitCode, 0) << listing.output;

        int32_t partitions = 0;
        ASSERT_EQ(layer.GetPartitionCount(&partitions), 0);
        EXPECT_NE(listing.output.find("Partitions: " + std::to_string(partitions)), std::string::npos)
            << listing.output;
        std::set<std::string> ours;
        for (int32_t p = 0; p < partitions; ++p) {
            int32_t volumes = 0;
            ASSERT_EQ(layer.GetVolumeCount(p, &volumes), 0);
            for (int32_t v = 0; v < volumes; ++v) {
                AkaiVolumeInfo volume = Volume(p, v);
                EXPECT_NE(listing.output.find("'" + std::string(volume.name) + "'"), std::string::npos) << volume.name;
                for (const auto& file : layer.Context().partitions.At(p).volumes.At(v).files) {
                    if (file->kind != SampleFile && file->kind != ExtendedSampleFile)
                        continue;
                    AkaiSampleInfo sample;
                    ASSERT_EQ(layer.GetSampleInfo(&volume, file->name, &sample), 0);
                    ours.insert(file->name);
                    std::vector<uint8_t> bytes(static_cast<size_t>(sample.frameCount) * 2);
                    ASSERT_EQ(layer.ReadSampleData(&sample, bytes.data(), 0, nullptr), 0);
                    // The tool shows the code 39 ("-") as a blank in its file names.
                    std::string wavName = file->name;
                    for (char& c : wavName)
                        c = c == '-' ? ' ' : c;
                    const std::string wav = ReadFileBytes(out + "/" + wavName + ".wav");
                    const size_t data = wav.find("data");
                    ASSERT_NE(data, std::string::npos) << wavName;
                    const size_t at = data + 8 + static_cast<size_t>(sample.startMarker) * 2;
                    ASSERT_LE(at + bytes.size(), wav.size()) << wavName;
                    EXPECT_EQ(std::memcmp(wav.data() + at, bytes.data(), bytes.size()), 0) << wavName;
                }
            }
        }
        std::set<std::string> theirs;
        for (const std::string& name : ours) {
            std::string shown = name;
            for (char& c : shown)
                c = c == '-' ? ' ' : c;
            if (listing.output.find("'" + shown + "'") != std::string::npos)
                theirs.insert(name);
        }
        EXPECT_EQ(theirs, ours);
        EXPECT_EQ(ours.size(), drive == 0 ? 4u : 8u);
    }
}

// akaidump copies a whole medium; the copy equals the layer's drive list reading every byte.
TEST_F(AkaiAccessTest, AkaidumpCopiesWhatTheDriveListReads)
{
    if (RunCommand("command -v akaidump").exitCode != 0)
        GTEST_SKIP() << "akaidump (gigtools) is not installed";
    Open({kDisc});
    const std::string copy = dir.File("copy.img");
    const CommandResult dump = RunCommand("akaidump '" + images[0] + "' '" + copy + "' </dev/null");
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    ScsiDriveList& drives = layer.Context().drives;
    drives.Scan();
    drives.SelectDrive(0);
    const std::string expected = ReadFileBytes(copy);
    ASSERT_FALSE(expected.empty());
    std::string ours(expected.size(), '\0');
    ASSERT_TRUE(drives.ReadBytes(ours.data(), static_cast<uint32_t>(ours.size()), 0));
    EXPECT_TRUE(ours == expected);
}

struct DamageCase {
    const char* what;
    std::string json;
    // Calls on partition 0, volume 0; the results expected.
    int32_t partitions;
    int32_t sampleInfo;
    int32_t sampleData;
    int32_t program;
};

TEST_F(AkaiAccessTest, DamagedImagesGiveResultsAndNeverReadOutside)
{
    // A sample S at block 4 and a two-block program P at blocks 5 and 6 of one partition.
    const std::string sample = R"({"type": "s", "name": "S", "frames": 1000, "seed": 5)";
    std::string groups;
    for (int k = 0; k < 60; ++k)
        groups += std::string(k == 0 ? "" : ", ") + R"({"zones": ["S"]})";
    const std::string program = R"({"type": "p", "name": "P", "keygroups": [)" + groups + "]";
    auto disc = [&](const std::string& sampleExtra, const std::string& extra = "", const std::string& files = "",
                    const std::string& programExtra = "") {
        return R"({"partitions": [{"size": 20, "volumes": [{"name": "V", "files": [)" + sample + sampleExtra + "}, "
             + program + programExtra + "}" + files + "]}]}]" + extra + "}";
    };
    std::string zeros;
    for (int i = 0; i < 63; ++i)
        zeros += i == 0 ? "0" : ", 0";
    std::string every;
    for (int i = 0; i < 339; ++i)
        every += R"(, {"type": "s", "name": "N)" + std::to_string(i) + R"(", "frames": 1, "block": 9, "size": 16777215, "place": false})";
    // Files whose blocks cover every block number, one of them starting where P goes on.
    std::string covering = R"(, {"type": "s", "name": "NEXT", "block": 6, "size": 16777215, "place": false})";
    for (int i = 0; i < 32; ++i)
        covering += R"(, {"type": "s", "name": "C)" + std::to_string(i) + R"(", "block": )" + std::to_string(i * 2048)
                  + R"(, "size": 16777215, "place": false})";
    const std::string bad = "1c290a0a0a0a0a0a0a0a0a0a";
    const DamageCase cases[] = {
        {"intact", disc(""), 1, 0, 0, 0},
        {"three blocks: no file directory", disc("", R"(, "truncate": 24576)"), 1, 13, 13, 14},
        {"an empty image", disc("", R"(, "truncate": 0)"), 9, 9, 9, 9},
        {"a partition count of 200", disc("", R"(, "table_count": 200, "table_sizes": [)" + zeros + "]"), 63, 0, 0, 0},
        {"sizes past 65535 blocks", disc("", R"(, "table_count": 3, "table_sizes": [20, 65530, 100])"), 2, 0, 0, 0},
        {"the file directory beyond the image", disc("", R"(, "bytes": [[216, 200]])"), 1, 13, 13, 14},
        {"a sample beyond the image", disc(R"(, "block": 300, "place": false)", "", "", R"(, "block": 5)"), 1, 13, 13, 0},
        {"no sample words", disc(R"(, "words": 0)"), 1, 13, 13, 0},
        {"end marker below start marker", disc(R"(, "start": 500, "end": 499)"), 1, 13, 13, 0},
        {"start marker beyond the file", disc(R"(, "start": 5000, "end": 5999)"), 1, 0, 13, 0},
        {"a loop count of 255", disc(R"(, "loop_count": 255, "loops": [[500, 0, 10, 1]])"), 1, 0, 0, 0},
        {"341 entries in use", disc("", "", every), 1, 0, 0, 0},
        {"entries covering every block", disc("", "", covering), 1, 0, 0, 14},
        {"a keygroup count of 255 in a one-keygroup file",
         disc("", "", R"(, {"type": "p", "name": "Q", "count": 255, "keygroups": [{"zones": ["S"]}]})"), 1, 0, 0, 0},
        {"a volume name byte of 41", disc("", R"(, "bytes": [[203, 41]])"), 1, 5, 5, 5},
        {"a file name byte of 41", disc(R"(, "raw_name": ")" + bad + "\""), 1, 13, 13, 14},
        {"a sample header name byte of 41", disc(R"(, "raw_header_name": ")" + bad + "\""), 1, 13, 13, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        AkaiAccessLayer fresh;
        const std::string path = WriteAkaiImage(dir, "damaged.img", c.json);
        UseImages(fresh.Context().drives, {path}, nullptr);
        ASSERT_EQ(fresh.SelectDrive(0), 0);
        int32_t partitions = 0;
        const int32_t result = fresh.GetPartitionCount(&partitions);
        EXPECT_EQ(result == 0 ? partitions : result, c.partitions);
        AkaiVolumeRecord location;
        location.partition = 0;
        location.volume = 0;
        AkaiSampleInfo sampleInfo;
        EXPECT_EQ(fresh.GetSampleInfo(&location, "S", &sampleInfo), c.sampleInfo);
        sampleInfo.first = 0;
        sampleInfo.second = 0;
        std::memcpy(sampleInfo.name, "S", 2);
        std::vector<uint8_t> bytes(2000, 0xEE);
        int32_t count = 2000;
        EXPECT_EQ(fresh.ReadSampleData(&sampleInfo, bytes.data(), 0, &count), c.sampleData);
        EXPECT_LE(count, 2000);
        AkaiProgramInfo programInfo;
        EXPECT_EQ(fresh.ReadProgram(&location, "P", &programInfo), c.program);
        // The totals of 341 files of 16 MiB pass 2^31.
        AkaiVolumeInfo volumeInfo;
        fresh.GetVolumeInfo(0, 0, &volumeInfo);
        AkaiKeygroupInfo keygroup;
        if (c.program == 0) {
            EXPECT_EQ(fresh.ReadKeygroup(&programInfo, 60, &keygroup), 5);
        }
        if (fresh.ReadProgram(&location, "Q", &programInfo) == 0) {
            EXPECT_EQ(programInfo.params1[27], 1);
            EXPECT_EQ(fresh.ReadKeygroup(&programInfo, 1, &keygroup), 5);
        }
    }
}

} // namespace
} // namespace notara::test
