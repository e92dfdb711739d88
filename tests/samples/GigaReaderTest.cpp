// The Giga sample reader over a reader double: format checks, the bytes asked of the load finish,
// and how the sampler chunk's loops become the sample's loop slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"
#include "samples/ContainerReaders.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

// Bytes behind the stream interface; counts what was read.
class CountingStream : public Stream
{
public:
    CountingStream(std::vector<uint8_t> data, int openResult, int64_t* delivered)
        : m_data(std::move(data)), m_openResult(openResult), m_delivered(delivered)
    {
    }
    int Open(const ContentPath&, bool, bool, bool, uint32_t) override
    {
        m_open = m_openResult == 0;
        return m_openResult;
    }
    bool IsOpen() const override { return m_open; }
    int64_t Tell() override { return m_position; }
    int Seek(int64_t offset, bool relative) override
    {
        m_position = relative ? m_position + offset : offset;
        return 0;
    }
    int64_t GetSize() override { return 0; }
    int Close() override
    {
        m_open = false;
        return 0;
    }
    bool AtEnd() override { return m_position >= int64_t(m_data.size()); }
    uint32_t Read(void* buffer, uint32_t count, int) override
    {
        const int64_t left = std::max<int64_t>(int64_t(m_data.size()) - m_position, 0);
        const uint32_t n = uint32_t(std::min<int64_t>(left, count));
        if (n > 0)
            std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        *m_delivered += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }

private:
    std::vector<uint8_t> m_data;
    int m_openResult;
    int64_t* m_delivered;
    bool m_open = false;
    int64_t m_position = 0;
};

// One wave with whatever format, frame count and loops a case gives, on more data than any case
// asks for, so the bytes read are the bytes asked.
class FakeWaveReader : public GigaWaveReader
{
public:
    std::unique_ptr<Stream> MakeWaveFile() override
    {
        return std::make_unique<CountingStream>(std::vector<uint8_t>(1 << 20, 0x40), openResult, &delivered);
    }
    int32_t OpenedWave(const Stream& file) const override { return file.IsOpen() ? wave : -1; }
    bool GetWaveFormat(int32_t index, GigaWaveFormat& out) override
    {
        if (index != wave)
            return false;
        out = format;
        return true;
    }
    uint32_t GetWaveFrameCount(int32_t) override { return frameCount; }

    GigaWaveFormat format;
    uint32_t frameCount = 1000;
    int32_t wave = 0;
    int openResult = 0;
    int64_t delivered = 0;
};

GigaWaveFormat Format(uint16_t channels, uint16_t bits, uint32_t rate, std::vector<GigaWaveLoop> loops = {})
{
    GigaWaveFormat format;
    format.channels = channels;
    format.bitsPerSample = bits;
    format.sampleRate = rate;
    format.unityNote = 62;
    format.loopCount = uint32_t(loops.size());
    for (size_t i = 0; i < loops.size() && i < GigaWaveFormat::kMaxLoops; ++i)
        format.loops[i] = loops[i];
    return format;
}

ContentPath WaveLocation()
{
    ContentPath location;
    EXPECT_TRUE(location.MakeGigaLocation(ContentPath::ContentPathFromName(HeapString("/x/set.gig"), false),
                                          HeapString("wave"), HeapString(), 0, 0));
    return location;
}

class GigaReader : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

struct HeaderCase
{
    const char* name;
    GigaWaveFormat format;
    uint32_t frameCount;
    int result;
    int64_t bytesRead;
    int32_t frames;
    int32_t channels;
};

TEST_F(GigaReader, FormatChecksAndTheBytesAskedOfTheLoadFinish)
{
    const HeaderCase cases[] = {
        {"stereo 16-bit", Format(2, 16, 44100), 1000, 0, 4000, 1000, 2},
        {"mono 8-bit", Format(1, 8, 44100), 1000, 0, 1000, 1000, 1},
        {"stereo 24-bit", Format(2, 24, 48000), 500, 0, 3000, 500, 2},
        {"mono float", Format(1, 32, 22050), 300, 0, 1200, 300, 1},
        {"999 Hz", Format(1, 16, 999), 1000, 2, 0, 0, 1},
        {"three channels", Format(3, 16, 44100), 1000, 3, 0, 0, 3},
        {"no channels", Format(0, 16, 44100), 1000, 3, 0, 0, 0},
        {"12-bit", Format(1, 12, 44100), 1000, 3, 0, 0, 1},
        {"no frames", Format(2, 16, 44100), 0, 2, 0, 0, 2},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaveReader reader;
        reader.format = c.format;
        reader.frameCount = c.frameCount;
        SampleData s;
        s.gigaState = &reader;
        s.byteOrder = 1; // left over from an AIFF the sample held before
        ASSERT_EQ(s.ReadGiga(WaveLocation(), true), c.result);
        EXPECT_EQ(reader.delivered, c.bytesRead);
        EXPECT_EQ(s.frames, c.frames);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.fileRate, int32_t(c.format.sampleRate));
        if (c.result == 0) {
            EXPECT_TRUE(s.BuffersReady());
            EXPECT_EQ(s.rootKey, 62);
            EXPECT_EQ(s.byteOrder, 0);
            EXPECT_EQ(s.preloadBytes, 0);
        } else {
            EXPECT_FALSE(s.BuffersReady());
        }
    }
}

TEST_F(GigaReader, LocationsThatDoNotOpenAWave)
{
    SampleData unpooled;
    EXPECT_EQ(unpooled.ReadGiga(WaveLocation(), true), 1) << "no reader";
    FakeWaveReader refusing;
    refusing.openResult = 2;
    FakeWaveReader noWave;
    noWave.wave = -1;
    for (FakeWaveReader* reader : {&refusing, &noWave}) {
        SampleData s;
        s.gigaState = reader;
        reader->format = Format(1, 16, 44100);
        EXPECT_EQ(s.ReadGiga(WaveLocation(), true), 1);
        EXPECT_EQ(reader->delivered, 0);
    }
}

struct LoopExpect
{
    int32_t start;
    int32_t length;
    int32_t count;
    int8_t mode;
};

struct LoopCase
{
    const char* name;
    uint32_t rate;
    int32_t outputRate;
    std::vector<GigaWaveLoop> loops;
    std::vector<LoopExpect> slots; // slots 0.. in order; mode -1: the slot kept its old content
};

TEST_F(GigaReader, SamplerLoopsBecomeLoopSlots)
{
    const std::vector<GigaWaveLoop> ten(10, GigaWaveLoop{10, 109, 2});
    const LoopCase cases[] = {
        {"inside", 44100, 0, {{100, 199, 0}}, {{100, 100, 0, 3}}},
        {"end after the sample", 44100, 0, {{100, 1200, 4}}, {{100, 900, 4, 3}}},
        {"start after the sample", 44100, 0, {{1001, 1100, 0}}, {{0, 0, 0, -1}}},
        {"three frames", 44100, 0, {{100, 102, 0}}, {{0, 0, 0, -1}}},
        {"end before start", 44100, 0, {{500, 100, 0}}, {{0, 0, 0, -1}}},
        {"a skipped loop keeps its slot", 44100, 0, {{10, 99, 1}, {5000, 6000, 1}, {200, 299, 7}},
         {{10, 90, 1, 3}, {0, 0, 0, -1}, {200, 100, 7, 3}}},
        {"ten loops fill eight slots", 44100, 0, ten,
         std::vector<LoopExpect>(8, LoopExpect{10, 100, 2, 3})},
        {"converted from 88200 to 44100", 88200, 44100, {{1000, 1399, 0}}, {{500, 200, 0, 3}}},
        {"full-range values", 44100, 0, {{0, 0xFFFFFFFFu, 0}}, {{0, 1000, 0, 3}}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWaveReader reader;
        reader.format = Format(1, 16, c.rate, c.loops);
        reader.frameCount = c.rate == 88200 ? 2000 : 1000;
        for (bool loadData : {true, false}) {
            if (!loadData && c.outputRate != 0)
                continue;
            SampleData s;
            s.gigaState = &reader;
            s.outputRate = c.outputRate;
            for (LoopRecord& loop : s.loops) {
                loop.start = 77;
                loop.crossfade = 5;
            }
            ASSERT_EQ(s.ReadGiga(WaveLocation(), loadData), 0);
            EXPECT_EQ(s.frames, 1000);
            for (size_t i = 0; i < c.slots.size(); ++i) {
                SCOPED_TRACE(i);
                const LoopRecord& loop = s.loops[i];
                const LoopExpect& want = c.slots[i];
                EXPECT_EQ(loop.crossfade, 5);
                if (want.mode < 0) {
                    EXPECT_EQ(loop.start, 77);
                    EXPECT_EQ(loop.mode, 0);
                    continue;
                }
                EXPECT_EQ(loop.start, want.start);
                EXPECT_EQ(loop.length, want.length);
                EXPECT_EQ(loop.count, want.count);
                EXPECT_EQ(loop.mode, want.mode);
            }
            EXPECT_EQ(s.loops[8].start, 77) << "slot 8 is never written";
        }
    }
}

} // namespace
