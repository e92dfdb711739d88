// The AKAI sample reader and its source over a fake AKAI layer: frame counts, tuned rates, the
// bytes asked of the layer, stereo pairs, loops with their hold times, and the source's stream
// operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"
#include "samples/AkaiSampleSource.h"
#include "samples/SampleData.h"
#include "tests/common/FakeAkaiAccess.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::FakeAkaiAccess;

struct FakeSample
{
    uint32_t points = 0;
    int32_t rate = 44100;
    int8_t semitone = 0;
    int8_t fine = 0;
    uint8_t rootKey = 60;
    std::vector<AkaiLoop> loops;
    bool loopsFail = false;
    uint32_t failFromByte = UINT32_MAX; // reads from here on fail
};

FakeSample Sample(uint32_t points, int32_t rate = 44100, int8_t semitone = 0, int8_t fine = 0, uint8_t rootKey = 60)
{
    FakeSample sample;
    sample.points = points;
    sample.rate = rate;
    sample.semitone = semitone;
    sample.fine = fine;
    sample.rootKey = rootKey;
    return sample;
}

// Frame k of a fake sample: distinct per sample and frame.
int16_t FakeFrame(const std::string& name, uint32_t k)
{
    return int16_t((k * 7 + uint32_t(name.size()) * 1000) & 0x7FFF);
}

// Drive "dE" holding the samples by name; counts the bytes asked of each sample's data.
class SampleLayer : public FakeAkaiAccess
{
public:
    SampleLayer() : FakeAkaiAccess({"dE"}) {}

    int32_t GetSampleInfo(const AkaiVolumeRecord* volume, const char* name, AkaiSampleRecord* record) override
    {
        const auto found = samples.find(name);
        if (found == samples.end())
            return 6;
        if (const int32_t result = FakeAkaiAccess::GetSampleInfo(volume, name, record))
            return result;
        auto* info = static_cast<AkaiSampleInfo*>(record);
        info->frameCount = int32_t(found->second.points);
        info->sampleRate = found->second.rate;
        info->semitoneTune = found->second.semitone;
        info->fineTune = found->second.fine;
        info->rootKey = found->second.rootKey;
        return 0;
    }

    int32_t GetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops) override
    {
        const FakeSample& s = samples.at(sample->name);
        if (s.loopsFail)
            return 13;
        *count = int32_t(s.loops.size());
        for (size_t i = 0; i < s.loops.size() && i < 8; ++i)
            loops[i] = s.loops[i];
        return 0;
    }

    int32_t ReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t offset, int32_t* byteCount) override
    {
        const std::string name = sample->name;
        const FakeSample& s = samples.at(name);
        asked[name] += *byteCount;
        if (uint32_t(offset) >= s.failFromByte)
            return 13;
        const int64_t size = int64_t(s.points) * 2;
        const int32_t n = int32_t(std::max<int64_t>(0, std::min<int64_t>(*byteCount, size - offset)));
        *byteCount = n;
        auto* out = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t byte = uint32_t(offset + i);
            const uint16_t frame = uint16_t(FakeFrame(name, byte / 2));
            out[i] = uint8_t(byte % 2 == 0 ? frame & 0xFF : frame >> 8);
        }
        return 0;
    }

    ContentPath Location(const char* left, const char* right = nullptr)
    {
        ContentPath location;
        EXPECT_TRUE(location.MakeAkaiLocation(0, 0, 0, left, right, nullptr));
        return location;
    }

    std::map<std::string, FakeSample> samples;
    std::map<std::string, int64_t> asked;
};

class AkaiReader : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
    SampleLayer layer;
};

struct HeaderCase
{
    const char* name;
    FakeSample left;
    int32_t outputRate;
    int32_t fileRate;
    int32_t frames;
};

TEST_F(AkaiReader, MonoSamplesTakeTheirLengthAndTunedRate)
{
    const HeaderCase cases[] = {
        {"untuned", Sample(10000, 44100, 0, 0, 48), 0, 44100, 10000},
        {"an octave up", Sample(10000, 44100, 12, 0, 48), 0, 88200, 10000},
        // The fine byte is signed: -1 step is less than a cent, truncated to none.
        {"semitone up, fine -1", Sample(10000, 44100, 1, -1, 48), 0, 46722, 10000},
        {"converted to the output rate", Sample(10000, 22050, 0, 0, 48), 44100, 44100, 20000},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        layer.samples = {{"KICK", c.left}};
        layer.asked.clear();
        SampleData s;
        s.outputRate = c.outputRate;
        s.byteOrder = 1; // left over from an AIFF the sample held before
        ASSERT_EQ(s.ReadAkai(layer.Location("KICK"), true), 0);
        EXPECT_EQ(layer.asked["KICK"], 20000);
        EXPECT_EQ(s.fileRate, c.fileRate);
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.bitsPerSample, 16);
        EXPECT_EQ(s.rootKey, 48);
        EXPECT_EQ(s.byteOrder, 0);
        EXPECT_EQ(s.preloadBytes, 0);
        ASSERT_TRUE(s.BuffersReady());
        if (c.outputRate == 0) {
            for (uint32_t k : {0u, 1u, 9999u})
                EXPECT_EQ(int16_t(std::lround(s.buffers16[0].SampleAt(int32_t(k)) * 32768.0f)), FakeFrame("KICK", k));
        }
    }
}

TEST_F(AkaiReader, StereoPairsReadBothChannelsAtTheLeftRate)
{
    layer.samples = {{"PAD L", Sample(10000, 44100, 12)}, {"PAD R", Sample(9990, 22050)}};
    SampleData s;
    ASSERT_EQ(s.ReadAkai(layer.Location("PAD L", "PAD R"), true), 0);
    EXPECT_EQ(layer.asked["PAD L"], 20000);
    EXPECT_EQ(layer.asked["PAD R"], 20000);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.frames, 9990);
    EXPECT_EQ(s.fileRate, 88200);
    ASSERT_TRUE(s.BuffersReady());
    EXPECT_EQ(int16_t(std::lround(s.buffers16[1].SampleAt(5) * 32768.0f)), FakeFrame("PAD R", 5));
    EXPECT_EQ(int16_t(std::lround(s.buffers16[0].SampleAt(5) * 32768.0f)), FakeFrame("PAD L", 5));

    // A layer that fails part way gives a shorter sample, not an error: the load finish reads
    // 98304 bytes at a time, and the right channel's second read fails.
    layer.samples = {{"PAD L", Sample(100000)}, {"PAD R", Sample(100000)}};
    layer.samples["PAD R"].failFromByte = 98304;
    SampleData shortened;
    ASSERT_EQ(shortened.ReadAkai(layer.Location("PAD L", "PAD R"), true), 0);
    EXPECT_EQ(shortened.channels, 2);
    EXPECT_EQ(shortened.frames, 49152);
}

TEST_F(AkaiReader, LocationsThatAreNoSampleGiveOne)
{
    layer.samples = {{"KICK", Sample(1000)}};
    ContentPath program;
    ASSERT_TRUE(program.MakeAkaiLocation(0, 0, 0, nullptr, nullptr, "KIT"));
    for (const ContentPath& location : {layer.Location("NONE"), layer.Location("KICK", "NONE"), program}) {
        SampleData s;
        EXPECT_EQ(s.ReadAkai(location, true), 1);
    }
}

struct LoopExpect
{
    int32_t start;
    int32_t length;
    int32_t count;
    int8_t mode; // -1: the slot kept its old content
};

struct LoopCase
{
    const char* name;
    int32_t rate;
    int32_t outputRate;
    bool loadData;
    std::vector<AkaiLoop> loops;
    std::vector<LoopExpect> slots;
};

TEST_F(AkaiReader, LoopsTakeTheirHoldTimesAsCounts)
{
    const LoopCase cases[] = {
        {"held for ever", 44100, 0, true, {{1000, 5000, 9999}}, {{1000, 5000, 0, 3}}},
        // Counted at the rate of the frames even with no output rate set.
        {"a second over a second", 44100, 0, true, {{0, 44100, 1000}}, {{0, 44100, 1, 3}}},
        {"a second over a second, header only", 44100, 0, false, {{0, 44100, 1000}}, {{0, 44100, 1, 3}}},
        {"hold time 0 is no loop", 44100, 0, true, {{100, 500, 0}, {100, 500, 9999}},
         {{0, 0, 0, -1}, {100, 500, 0, 3}}},
        {"15 points skipped, 16 kept", 44100, 0, true, {{100, 15, 9999}, {100, 16, 9999}},
         {{0, 0, 0, -1}, {100, 16, 0, 3}}},
        {"start after the end", 44100, 0, true, {{50001, 100, 9999}}, {{0, 0, 0, -1}}},
        {"end clipped to the sample", 44100, 0, true, {{40000, 20000, 9999}}, {{40000, 10000, 0, 3}}},
        {"halved with the rate", 88200, 44100, true, {{1000, 88200, 2000}}, {{500, 24500, 3, 3}}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSample sample = Sample(50000, c.rate);
        sample.loops = c.loops;
        layer.samples = {{"LOOP", sample}};
        SampleData s;
        s.outputRate = c.outputRate;
        for (LoopRecord& loop : s.loops) {
            loop.start = 77;
            loop.crossfade = 5;
        }
        ASSERT_EQ(s.ReadAkai(layer.Location("LOOP"), c.loadData), 0);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            SCOPED_TRACE(i);
            const LoopRecord& loop = s.loops[i];
            EXPECT_EQ(loop.crossfade, 5);
            if (c.slots[i].mode < 0) {
                EXPECT_EQ(loop.start, 77);
                EXPECT_EQ(loop.mode, 0);
                continue;
            }
            EXPECT_EQ(loop.start, c.slots[i].start);
            EXPECT_EQ(loop.length, c.slots[i].length);
            EXPECT_EQ(loop.count, c.slots[i].count);
            EXPECT_EQ(loop.mode, c.slots[i].mode);
        }
    }

    // A layer that cannot give the loops leaves every slot.
    FakeSample failing = Sample(50000);
    failing.loops = {{0, 1000, 9999}};
    failing.loopsFail = true;
    layer.samples = {{"LOOP", failing}};
    SampleData s;
    ASSERT_EQ(s.ReadAkai(layer.Location("LOOP"), false), 0);
    EXPECT_EQ(s.loops[0].mode, 0);
}

TEST_F(AkaiReader, SourceIsAReadOnlySequentialStream)
{
    layer.samples = {{"KICK", Sample(1000)}};
    AkaiSampleSource source;
    EXPECT_EQ(source.GetKind(), 2);
    EXPECT_EQ(source.Open(layer.Location("KICK"), false, false, true, 0), 9);
    EXPECT_EQ(source.Open(layer.Location("KICK"), true, false, false, 0), 9);
    EXPECT_EQ(source.Open(layer.Location("NONE"), false, false, false, 0), 2);
    EXPECT_FALSE(source.IsOpen());
    ASSERT_EQ(source.Open(layer.Location("KICK"), false, false, false, 0), 0);
    EXPECT_TRUE(source.IsOpen());
    EXPECT_EQ(source.GetSize(), 0);
    uint8_t bytes[8] = {};
    EXPECT_EQ(source.Write(bytes, 8), 9u);
    EXPECT_EQ(source.Read(bytes, 8, 1), 9u);
    EXPECT_EQ(source.Tell(), 0);
    EXPECT_EQ(source.Seek(1996, false), 0);
    EXPECT_FALSE(source.AtEnd());
    EXPECT_EQ(source.Read(bytes, 8, 0), 4u);
    EXPECT_TRUE(source.AtEnd());
    EXPECT_EQ(source.Seek(-2000, true), 0);
    EXPECT_EQ(source.Read(bytes, 2, 0), 2u);
    EXPECT_EQ(int16_t(bytes[0] | bytes[1] << 8), FakeFrame("KICK", 0));
    source.Close();
    EXPECT_FALSE(source.IsOpen());
}

TEST(AkaiReaderWithoutLayer, LocationsDoNotResolve)
{
    ContentPath location;
    {
        SampleLayer layer;
        ASSERT_TRUE(location.MakeAkaiLocation(0, 0, 0, "KICK", nullptr, nullptr));
    }
    ASSERT_EQ(GetAkaiAccess(), nullptr);
    SampleData s;
    EXPECT_EQ(s.ReadAkai(location, true), 1);
}

} // namespace
