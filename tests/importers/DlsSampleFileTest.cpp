#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "importers/dls/DlsReader.h"
#include "importers/dls/DlsSampleFile.h"
#include "samples/ContainerReaders.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "tests/common/GigTestWriter.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/TempDir.h"
#include "tests/importers/GigaFixture.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

ContentPath WaveLocation(const ContentPath& file, const char* name, int32_t index, char folder = 's')
{
    ContentPath location;
    if (folder == 's')
        location.MakeGigaLocation(file, HeapString(name), HeapString(), index, -1);
    else
        location.MakeGigaLocation(file, HeapString(), HeapString(name), -1, index);
    return location;
}

// The "data" content of a WAV file.
std::string WavData(const std::string& wav)
{
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const uint32_t size = uint8_t(wav[at + 4]) | uint8_t(wav[at + 5]) << 8 |
                              uint8_t(wav[at + 6]) << 16 | uint32_t(uint8_t(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "data") == 0)
            return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

class DlsSampleFileTest : public ::testing::Test
{
protected:
    ContentPath Put(const std::string& bytes, const std::string& name = "test.gig")
    {
        WriteFileBytes(dir.File(name), bytes);
        return HostPath(dir.File(name));
    }
    // Everything the stream delivers, in requests of the given size.
    static std::string ReadAll(DlsSampleFile& stream, uint32_t request)
    {
        std::string out;
        std::string buffer(request, '\0');
        for (;;) {
            const uint32_t got = stream.Read(buffer.data(), request, 0);
            out.append(buffer.data(), got);
            if (got == 0)
                break;
        }
        return out;
    }
    static std::string Bytes(const std::vector<int16_t>& samples)
    {
        std::string out;
        for (int16_t s : samples)
            out += Le16(uint16_t(s));
        return out;
    }

    TempDir dir;
    DlsReader reader;
};

TEST_F(DlsSampleFileTest, DeliversEveryWaveInRequestsOfAnySize)
{
    GigaFixture fixture;
    const ContentPath file = Put(fixture.File());
    ASSERT_EQ(reader.Parse(file), kDlsParsed);
    const std::string packed = Bytes(fixture.compressedFrames);
    const DlsCollection& model = *reader.GetCollection();
    std::string plain[2];
    const std::string bytes = fixture.File();
    for (int w = 0; w < 2; ++w) {
        const DlsWave& wave = (*model.waves)[size_t(w)];
        plain[w] = bytes.substr(wave.dataOffset, wave.dataSize);
    }
    const struct {
        const char* name;
        int32_t index;
        const std::string& expected;
    } waves[] = {{"Mono", 0, plain[0]}, {"Stereo24", 1, plain[1]}, {"Packed", 2, packed}};
    for (const auto& w : waves) {
        for (uint32_t request : {1u << 20, 4096u, 12u, 4u, 2u}) {
            if (w.index == 1 && request % 6 != 0 && request != 4096 && request != (1u << 20))
                continue;  // 24-bit stereo frames are 6 bytes
            DlsSampleFile stream(&reader);
            ASSERT_EQ(stream.Open(WaveLocation(file, w.name, w.index), false, false, false, 0), 0);
            EXPECT_EQ(stream.GetKind(), 3);
            const std::string got = ReadAll(stream, request);
            EXPECT_EQ(got.size(), w.expected.size()) << w.name << " in requests of " << request;
            EXPECT_TRUE(got == w.expected) << w.name << " in requests of " << request;
            stream.Close();
        }
    }
}

// Waves written by libgig come back as written: 16- and 24-bit, mono and stereo.
TEST_F(DlsSampleFileTest, DeliversWavesWrittenByLibgig)
{
    GigTestContent content;
    const auto ramp = [](size_t count, int32_t step) {
        std::vector<int32_t> samples(count);
        for (size_t i = 0; i < count; ++i)
            samples[i] = int32_t(i % 300) * step - 150 * step;
        return samples;
    };
    content.waves = {{"Mono16", 1, 16, 44100, ramp(1001, 97), 60, 0, 0},
                     {"Stereo16", 2, 16, 44100, ramp(2000, -61), 60, 0, 0},
                     {"Mono24", 1, 24, 44100, ramp(777, 40001), 60, 0, 0},
                     {"Stereo24", 2, 24, 44100, ramp(1500, -27001), 60, 0, 0}};
    content.instruments = {{"One", {GigTestRegion{}}}};
    ASSERT_TRUE(WriteGigTestFile(dir.File("written.gig"), content));
    const ContentPath file = HostPath(dir.File("written.gig"));
    ASSERT_EQ(reader.Parse(file), kDlsParsed);
    for (size_t w = 0; w < content.waves.size(); ++w) {
        const GigTestWave& wave = content.waves[w];
        std::string expected;
        for (int32_t value : wave.samples)
            for (int i = 0; i < wave.bits / 8; ++i)
                expected += char(uint32_t(value) >> (8 * i));
        for (uint32_t request : {4096u, 12u}) {
            DlsSampleFile stream(&reader);
            ASSERT_EQ(stream.Open(WaveLocation(file, wave.name.c_str(), int32_t(w)), false, false, false, 0), 0);
            EXPECT_TRUE(ReadAll(stream, request) == expected) << wave.name << " in requests of " << request;
        }
    }
}

TEST_F(DlsSampleFileTest, AgreesWithGigextract)
{
    GigaFixture fixture;
    const ContentPath file = Put(fixture.File());
    ASSERT_EQ(reader.Parse(file), kDlsParsed);
    const std::string out = dir.File("extracted");
    std::filesystem::create_directories(out);
    const std::string command = "gigextract " + dir.File("test.gig") + " " + out + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "gigextract (gigtools) failed or is missing";
    const char* names[] = {"Mono", "Stereo24", "Packed"};
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::string fileName = entry.path().filename().string();
        for (int32_t w = 0; w < 3; ++w) {
            if (fileName.find(names[w]) == std::string::npos)
                continue;
            DlsSampleFile stream(&reader);
            ASSERT_EQ(stream.Open(WaveLocation(file, names[w], w), false, false, false, 0), 0);
            const std::string expected = WavData(ReadFileBytes(entry.path().string()));
            const std::string got = ReadAll(stream, 4096);
            EXPECT_EQ(got.size(), expected.size()) << fileName;
            EXPECT_TRUE(got == expected) << fileName;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 3);
}

TEST_F(DlsSampleFileTest, DecodesTheWorkedBlocks)
{
    struct Case {
        std::string data;
        std::vector<int16_t> samples;
    } cases[] = {
        {Le16(0x0101) + Le16(100) + Le16(0) + Le16(uint16_t(-50)) + Le16(0) + "\x01\x02\x01\x02",
         {101, -48, 103, -44}},
        {Le16(0x0001) + Le16(0) + Le16(0) + std::string("\xFF\x10\x00", 3), {-1, 16}},
    };
    for (const Case& c : cases) {
        GigaFixture fixture;
        fixture.cueCount = 1;
        fixture.waveOverride = WaveList("W", 2, 16, c.data, true);
        const ContentPath file = Put(fixture.File());
        ASSERT_EQ(reader.Parse(file), kDlsParsed);
        DlsSampleFile stream(&reader);
        ASSERT_EQ(stream.Open(WaveLocation(file, "W", 0), false, false, false, 0), 0);
        EXPECT_EQ(ReadAll(stream, 64), Bytes(c.samples));
    }
}

TEST_F(DlsSampleFileTest, MovesByDecodedBytes)
{
    GigaFixture fixture;
    const ContentPath file = Put(fixture.File());
    ASSERT_EQ(reader.Parse(file), kDlsParsed);
    DlsSampleFile stream(&reader);
    ASSERT_EQ(stream.Open(WaveLocation(file, "Packed", 2), false, false, false, 0), 0);
    const std::string all = Bytes(fixture.compressedFrames);
    // Relative moves inside the 0x0001 block (stored bytes 8192 ..) and the 0x0101 block.
    const int64_t mode1Start = 2048 * 4;
    ASSERT_EQ(stream.Seek(mode1Start, false), 0);
    EXPECT_EQ(stream.Tell(), 8192);
    ASSERT_EQ(stream.Seek(400, true), 0);
    EXPECT_EQ(stream.Tell(), 8192 + 300);
    std::string buffer(8, '\0');
    ASSERT_EQ(stream.Read(buffer.data(), 8, 0), 8u);
    EXPECT_EQ(buffer, all.substr(size_t(mode1Start) + 400, 8));
    const int64_t mode101Start = 3 * 2048 * 4;
    ASSERT_EQ(stream.Seek(mode101Start, false), 0);
    const int64_t stored = stream.Tell();
    ASSERT_EQ(stream.Seek(400, true), 0);
    EXPECT_EQ(stream.Tell(), stored + 200);

    // Absolute moves to any decoded offset read what one request would, and an offset beyond the
    // wave fails without moving.
    for (int64_t offset : {int64_t(0), int64_t(4), int64_t(8188), int64_t(8196), int64_t(20000),
                           int64_t(all.size() - 4)}) {
        ASSERT_EQ(stream.Seek(offset, false), 0) << offset;
        ASSERT_EQ(stream.Read(buffer.data(), 4, 0), 4u) << offset;
        EXPECT_EQ(buffer.substr(0, 4), all.substr(size_t(offset), 4)) << offset;
    }
    const int64_t before = stream.Tell();
    EXPECT_EQ(stream.Seek(int64_t(all.size()) + 4, false), kFileSeekFailed);
    EXPECT_EQ(stream.Seek(-4, false), kFileSeekFailed);
    EXPECT_EQ(stream.Tell(), before);
}

// A wave of a file of the later Giga layout is not a sample to look for elsewhere: the stream's
// open names the version it refused, and the pool answers an unknown format (not "cannot open",
// which starts the search for a missing sample) with the reader's words.
TEST_F(DlsSampleFileTest, AWaveInAFileOfTheLaterLayoutIsRefusedByItsVersion)
{
    ContainerReaderFactory factory;
    factory.makeGiga = []() -> GigaWaveReader* { return new DlsReader(); };
    RegisterContainerReaders(factory);
    struct Case {
        uint16_t version;
        bool laterTable;
        uint16_t refused;  // 0: the wave loads
    } cases[] = {{2, false, 0}, {3, false, 3}, {3, true, 3}, {4, true, 4}, {65535, false, 65535}, {2, true, 3}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = "version " + std::to_string(c.version) + (c.laterTable ? ", the later table" : "");
        SCOPED_TRACE(what);
        GigaFixture fixture;
        fixture.version = c.version;
        fixture.laterTable = c.laterTable;
        const ContentPath file = Put(fixture.File(), "v" + std::to_string(n++) + ".gig");
        const ContentPath mono = WaveLocation(file, "Mono", 0);

        DlsSampleFile stream(&reader);
        EXPECT_EQ(stream.Open(mono, false, false, false, 0), c.refused != 0 ? 2 : 0);
        EXPECT_EQ(stream.GetRefusedVersion(), c.refused);
        EXPECT_EQ(reader.RefusedVersion(stream), c.refused);

        // The header alone: the refusal comes at the open.
        SamplePool pool;
        SampleData* sample = pool.Acquire(mono, false, 0, 0, nullptr, false);
        if (c.refused == 0) {
            ASSERT_NE(sample, nullptr) << pool.LastLoadResult();
            EXPECT_EQ(pool.LastLoadRefusal(), "");
            pool.Release(sample, true);
        } else {
            EXPECT_EQ(sample, nullptr);
            EXPECT_EQ(pool.LastLoadResult(), 5);
            EXPECT_EQ(pool.LastLoadRefusal(), GigaVersionRefusal(c.refused));
        }
        // A wave that is not in the file is missing, whatever file came before.
        EXPECT_EQ(pool.Acquire(WaveLocation(HostPath(dir.File("none.gig")), "Mono", 0), false, 0, 0, nullptr, false),
                  nullptr);
        EXPECT_EQ(pool.LastLoadResult(), 1);
        EXPECT_EQ(pool.LastLoadRefusal(), "");
    }
    RegisterContainerReaders(ContainerReaderFactory());
    EXPECT_EQ(GigaVersionRefusal(3), "a Giga file of version 3, which this system does not read");
}

TEST_F(DlsSampleFileTest, OpenResolvesTheWaveByNameAndIndex)
{
    const ContentPath file = Put(GigaFixture().File());
    struct Case {
        const char* what;
        ContentPath location;
        bool forWrite;
        int result;
        int32_t wave;
    } cases[] = {
        {"name and index", WaveLocation(file, "Stereo24", 1), false, 0, 1},
        {"name alone", WaveLocation(file, "Packed", -1), false, 0, 2},
        {"name of no wave", WaveLocation(file, "Strings", -1), false, 2, -1},
        {"index of a wave of another name", WaveLocation(file, "Mono", 1), false, 2, -1},
        {"index beyond the waves", WaveLocation(file, "Mono", 3), false, 2, -1},
        {"for writing", WaveLocation(file, "Mono", 0), true, kFileNotSupported, -1},
        {"an instrument location", WaveLocation(file, "Piano", 0, 'p'), false, kFileNotSupported, -1},
        {"a plain file path", file, false, 2, -1},
        {"a missing container", WaveLocation(HostPath(dir.File("none.gig")), "Mono", 0), false, 2, -1},
    };
    for (const Case& c : cases) {
        DlsSampleFile stream(&reader);
        EXPECT_EQ(stream.Open(c.location, c.forWrite, false, false, 0), c.result) << c.what;
        EXPECT_EQ(stream.GetSelectedWave(), c.wave) << c.what;
        EXPECT_EQ(stream.Write("x", 1), uint32_t(kFileNotSupported));
    }
}

}  // namespace
