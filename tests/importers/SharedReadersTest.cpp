// Samples that stay inside their containers, read through the pool: waves of Giga files written
// by libgig against gigextract's WAV files, and samples of AKAI disc images against akaiextract's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "importers/Importers.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/dls/DlsReader.h"
#include "platform/text/ContentPath.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "tests/common/GigTestWriter.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/AkaiImageFixture.h"
#include "tests/importers/CommandOutput.h"
#include "tests/importers/ContainerPlayer.h"

using namespace notara::test;

namespace {

class Registered
{
public:
    Registered() { RegisterImporters(); }
    ~Registered() { UnregisterImporters(); }
};

// The bytes of a WAV file's data chunk.
std::string WavData(const std::string& path)
{
    const std::string wav = CommandOutput("cat '" + path + "'");
    const size_t at = wav.find("data");
    if (at == std::string::npos || at + 8 > wav.size())
        return {};
    return wav.substr(at + 8);
}

// The written file in a folder whose name contains the text.
std::string FileNamed(const std::string& folder, const std::string& text)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(text) != std::string::npos)
            return entry.path().string();
    }
    return {};
}

// Channel c of the loaded sample as little-endian bytes of the file's width, interleaved back
// into the file's frame order by the caller.
std::string StoredBytes(const SampleData& s, int32_t frame, int c)
{
    if (s.formatCode == kSampleFormat24)
        return std::string(reinterpret_cast<const char*>(s.buffers24[c].DataStart() + 3 * frame), 3);
    return std::string(reinterpret_cast<const char*>(s.buffers16[c].DataStart() + 2 * frame), 2);
}

std::vector<int32_t> Wave(size_t frames, int channels, int32_t scale)
{
    std::vector<int32_t> samples(frames * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int32_t((i * 7919) % 2001) * scale - 1000 * scale + int32_t(i % 2);
    return samples;
}

class SharedReadersFiles : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    MappedTempDir dir;
};

TEST_F(SharedReadersFiles, GigaReaderWavesEqualGigextractsFiles)
{
    for (const char* tool : {"gigextract", "gigdump", "rifftree"})
        ASSERT_FALSE(CommandOutput(std::string("command -v ") + tool).empty()) << tool << " (gigtools) is missing";
    GigTestContent content;
    content.waves = {
        {"Mono16", 1, 16, 44100, Wave(1000, 1, 20), 60, 100, 400},
        {"Stereo16", 2, 16, 48000, Wave(1200, 2, 30), 62, 0, 0},
        {"Mono24", 1, 24, 44100, Wave(900, 1, 5000), 64, 10, 500},
        {"Stereo24", 2, 24, 96000, Wave(800, 2, 7000), 67, 20, 300},
    };
    GigTestDimensionRegion cell;
    cell.wave = 0;
    content.instruments = {{"Plain", {{0, 127, {}, {cell}}}}};
    const std::string gig = dir.File("set.gig");
    ASSERT_TRUE(WriteGigTestFile(gig, content));
    const std::string out = dir.File("extracted");
    std::filesystem::create_directory(out);
    const std::string extracted = CommandOutput("gigextract '" + gig + "' '" + out + "'");
    const std::string tree = CommandOutput("rifftree -s '" + gig + "'");
    const std::string dump = CommandOutput("gigdump '" + gig + "'");

    Registered registered;
    SamplePool pool;
    ASSERT_NE(pool.gigaState, nullptr);
    for (bool toFloat : {false, true}) {
        for (size_t i = 0; i < content.waves.size(); ++i) {
            const GigTestWave& wave = content.waves[i];
            SCOPED_TRACE(wave.name + (toFloat ? " as float" : ""));
            ContentPath location;
            ASSERT_TRUE(location.MakeGigaLocation(dir.ContentPathOf("set.gig"), HeapString(wave.name.c_str()),
                                                  HeapString(), int32_t(i), 0));
            SampleData* s = pool.Acquire(location, toFloat, 0, 0, nullptr, true);
            ASSERT_NE(s, nullptr) << pool.LastLoadResult() << "\n" << tree;
            EXPECT_EQ(s->gigaState, static_cast<void*>(pool.gigaState));
            const int32_t frames = int32_t(wave.samples.size() / wave.channels);
            ASSERT_EQ(s->frames, frames) << tree;
            EXPECT_EQ(s->channels, wave.channels);
            EXPECT_EQ(s->fileRate, int32_t(wave.rate));
            EXPECT_EQ(s->rootKey, wave.unityNote);
            EXPECT_NE(dump.find(wave.name), std::string::npos) << dump;
            if (wave.loopLength > 0) {
                EXPECT_EQ(s->loops[0].start, int32_t(wave.loopStart));
                EXPECT_EQ(s->loops[0].length, int32_t(wave.loopLength));
                EXPECT_EQ(s->loops[0].mode, 3);
            } else {
                EXPECT_FALSE(s->loops[0].IsActive());
            }

            const std::string file = FileNamed(out, wave.name);
            ASSERT_FALSE(file.empty()) << extracted;
            const std::string theirs = WavData(file);
            const size_t width = wave.bits / 8;
            ASSERT_GE(theirs.size(), size_t(frames) * wave.channels * width) << file;
            if (!toFloat) {
                std::string ours;
                for (int32_t f = 0; f < frames; ++f)
                    for (int c = 0; c < wave.channels; ++c)
                        ours += StoredBytes(*s, f, c);
                EXPECT_TRUE(ours == theirs.substr(0, ours.size())) << tree;
            } else {
                ASSERT_EQ(s->formatCode, kSampleFormatFloat);
                const double scale = wave.bits == 24 ? 8388608.0 : 32768.0;
                int wrong = 0;
                for (int32_t f = 0; f < frames; ++f) {
                    for (int c = 0; c < wave.channels; ++c) {
                        const size_t at = (size_t(f) * wave.channels + size_t(c)) * width;
                        int32_t v = 0;
                        std::memcpy(&v, theirs.data() + at, width);
                        v = int32_t(uint32_t(v) << (32 - 8 * width)) >> (32 - 8 * width);
                        wrong += s->buffersFloat[c].SampleAt(f) != float(v / scale);
                    }
                }
                EXPECT_EQ(wrong, 0) << tree;
            }
            pool.Release(s, true);
        }
    }
    // Eight loads of four waves, one walk of the file.
    EXPECT_EQ(static_cast<DlsReader*>(pool.gigaState)->GetWalkCount(), 1u);
}

TEST_F(SharedReadersFiles, AkaiReaderSamplesEqualAkaiextractsFiles)
{
    ASSERT_FALSE(CommandOutput("command -v akaiextract").empty()) << "akaiextract (gigtools) is missing";
    const std::string image = WriteAkaiImage(dir, "disc.img", R"({"partitions": [{"size": 40, "volumes": [
        {"name": "ONE", "files": [
            {"type": "s", "name": "MONO", "frames": 3000, "seed": 21, "start": 10, "end": 2900, "root": 57},
            {"type": "s", "name": "PAIR L", "frames": 2000, "seed": 22, "semi": 1, "fine": -1},
            {"type": "s", "name": "PAIR R", "frames": 1990, "seed": 23}]}]}]})");
    const std::string out = dir.File("extracted");
    std::filesystem::create_directory(out);
    const std::string listing = CommandOutput("echo y | akaiextract '" + image + "' '" + out + "'");
    AkaiAccessLayer layer;
    UseImages(layer.Context().drives, {image}, nullptr);
    AkaiAccess* previous = GetAkaiAccess();
    SetAkaiAccess(&layer);

    struct Case
    {
        const char* left;
        const char* right;
        int32_t frames;
        int32_t rate;
        uint16_t rootKey;
    } cases[] = {{"MONO", nullptr, 2891, 44100, 57}, {"PAIR L", "PAIR R", 1990, 46722, 60}};
    SamplePool pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        ContentPath location;
        ASSERT_TRUE(location.MakeAkaiLocation(0, 0, 0, c.left, c.right, nullptr));
        SampleData* s = pool.Acquire(location, false, 0, 0, nullptr, true);
        ASSERT_NE(s, nullptr) << pool.LastLoadResult();
        EXPECT_EQ(s->frames, c.frames);
        EXPECT_EQ(s->channels, c.right != nullptr ? 2 : 1);
        EXPECT_EQ(s->fileRate, c.rate);
        EXPECT_EQ(s->rootKey, c.rootKey);
        int channel = 0;
        for (const char* name : {c.left, c.right}) {
            if (name == nullptr)
                continue;
            AkaiVolumeInfo volume;
            ASSERT_EQ(layer.GetVolumeInfo(0, 0, &volume), 0);
            AkaiSampleInfo info;
            ASSERT_EQ(layer.GetSampleInfo(&volume, name, &info), 0);
            const std::string file = FileNamed(out, std::string(name) + ".wav");
            ASSERT_FALSE(file.empty()) << listing;
            const std::string theirs = WavData(file);
            const size_t at = size_t(info.startMarker) * 2;
            ASSERT_GE(theirs.size(), at + size_t(c.frames) * 2);
            std::string ours;
            for (int32_t f = 0; f < c.frames; ++f)
                ours += StoredBytes(*s, f, channel);
            EXPECT_TRUE(ours == theirs.substr(at, ours.size())) << name;
            ++channel;
        }
    }
    SetAkaiAccess(previous);
}

// Zones bound to a Giga wave and to an AKAI sample play: the wave, a 440 Hz sine of unity note
// 69, sounds at 220 Hz on key 57; the AKAI sample sounds.
TEST_F(SharedReadersFiles, ZonesOfGigaWavesAndAkaiSamplesPlay)
{
    GigTestContent content;
    std::vector<int32_t> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = int32_t(std::lround(16000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 44100.0)));
    content.waves = {{"Sine", 1, 16, 44100, sine, 69, 0, 0}};
    GigTestDimensionRegion cell;
    content.instruments = {{"Plain", {{0, 127, {}, {cell}}}}};
    ASSERT_TRUE(WriteGigTestFile(dir.File("sine.gig"), content));
    ContentPath wave;
    ASSERT_TRUE(wave.MakeGigaLocation(dir.ContentPathOf("sine.gig"), HeapString("Sine"), HeapString(), 0, 0));
    {
        BankPlayer player;
        const Zone* zone = BindZone(player, wave);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->rootKey, 69);
        ASSERT_GE(player.engine->NoteOn(1, 57, 127, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(40, left, right);
        ASSERT_GT(Peak(left), 0.05);
        EXPECT_NEAR(EstimateFrequency(left, 2205, 2205 + 11025, kPlayerRate), 220.0, 220.0 * 0.005);
    }

    const std::string image = WriteAkaiImage(dir, "disc.img", R"({"partitions": [{"size": 20, "volumes": [
        {"name": "ONE", "files": [{"type": "s", "name": "HIT", "frames": 30000, "seed": 5, "root": 57}]}]}]})");
    BankPlayer player;
    AkaiAccessLayer layer;
    UseImages(layer.Context().drives, {image}, nullptr);
    AkaiAccess* previous = GetAkaiAccess();
    SetAkaiAccess(&layer);
    ContentPath hit;
    ASSERT_TRUE(hit.MakeAkaiLocation(0, 0, 0, "HIT", nullptr, nullptr));
    const Zone* zone = BindZone(player, hit);
    SetAkaiAccess(previous);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->rootKey, 57);
    EXPECT_EQ(zone->sample->frames, 30000);
    ASSERT_GE(player.engine->NoteOn(1, 57, 127, 0, 0, -1, 0), 0);
    std::vector<float> left, right;
    player.Render(8, left, right);
    EXPECT_GT(Peak(left), 0.05);
}

} // namespace
