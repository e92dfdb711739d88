// The segment pass on the extension's own code, byte by byte: what a running voice's requests
// may change of its ring block, big-endian files, descrambled files, and a pass that allocates
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "samples/StreamVoice.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/StreamingPatchFixture.h"

namespace notara::test {
namespace {

constexpr int32_t kQuarter = kStreamVoiceBytes / 16;   // 16-bit stereo frames per quarter
constexpr int32_t kRing = 4 * kQuarter;
constexpr int32_t kPreloadFrames = kStreamPreloadBytes / 4;
constexpr int32_t kFrames = 60000;
constexpr int32_t kBlockBytes = kStreamVoiceBytes + 256;
constexpr int32_t kLeftOffset = 64;                      // ring frame 0 of each channel in the block
constexpr int32_t kRightOffset = kStreamVoiceBytes / 2 + 192;

void PutBig16(std::string& s, uint16_t v)
{
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}

void PutBig32(std::string& s, uint32_t v)
{
    PutBig16(s, uint16_t(v >> 16));
    PutBig16(s, uint16_t(v));
}

// A 16-bit stereo AIFF file at 44100 Hz, frame f holding StreamLeft/StreamRight big-endian.
std::string AiffBytes(int32_t frames)
{
    const uint32_t dataBytes = uint32_t(frames) * 4;
    std::string body = "AIFFCOMM";
    PutBig32(body, 18);
    PutBig16(body, 2);
    PutBig32(body, uint32_t(frames));
    PutBig16(body, 16);
    // 44100 as an 80-bit extended number.
    for (uint8_t b : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})
        body.push_back(char(b));
    body += "SSND";
    PutBig32(body, dataBytes + 8);
    PutBig32(body, 0);
    PutBig32(body, 0);
    for (int32_t f = 0; f < frames; ++f) {
        PutBig16(body, uint16_t(StreamLeft(f)));
        PutBig16(body, uint16_t(StreamRight(f)));
    }
    std::string bytes = "FORM";
    PutBig32(bytes, uint32_t(body.size()));
    return bytes + body;
}

// An engine with 8 stream records served synchronously by its segment pass.
class SegmentPassBytes : public ::testing::Test
{
protected:
    SegmentPassBytes()
    {
        bench.engine->Init();
        // Init started the stream thread for the bound extension: the tests serve the engine
        // themselves, one pass at a time.
        qbsStreamThread.Stop();
    }
    ~SegmentPassBytes() override
    {
        for (uint32_t i = 0; i < bench.engine->voicePool.streamBuffers.GetCount(); ++i)
            Record(i).idle = 1;
        bench.engine->ReleaseStreamingClient();
        ResetStreamFileRecords();
    }

    StreamVoice& Record(uint32_t i) { return *bench.engine->voicePool.streamBuffers.At(i); }

    // A sample over `name`, whose frames start `header` bytes in, and whose preload holds the
    // plain first frames as a load leaves them.
    void Describe(SampleData& sample, const std::string& name, int32_t header)
    {
        sample.formatCode = kSampleFormat16;
        sample.channels = 2;
        sample.frames = kFrames;
        sample.dataOffset = header;
        sample.streamed = 1;
        ASSERT_EQ(sample.file.Open(StreamHostPath(dir.File(name)), false, false, true, 0), 0);
        for (int c = 0; c < 2; ++c) {
            ASSERT_TRUE(sample.buffers16[c].Allocate(kPreloadFrames));
            auto* data = reinterpret_cast<int16_t*>(sample.buffers16[c].DataStart());
            for (int32_t f = -16; f < kPreloadFrames; ++f) {
                const int32_t frame = f < 0 ? 0 : f;
                data[f] = c == 0 ? StreamLeft(frame) : StreamRight(frame);
            }
        }
    }

    void Ask(StreamVoice& record)
    {
        record.requestPending = 1;
        bench.engine->streamingRequest = 1;
    }

    // Record i playing `sample`, served once: its ring holds frames 0 to kRing - 1.
    StreamVoice& Start(uint32_t i, SampleData& sample)
    {
        StreamVoice& record = Record(i);
        record.sample = &sample;
        record.started = 0;
        record.idle = 0;
        Ask(record);
        bench.engine->QbsGetSegments();
        EXPECT_EQ(record.started.load(), 1);
        return record;
    }

    static bool Holds(const StreamVoice& record, int32_t ringFrame, int32_t frame)
    {
        const auto* left = reinterpret_cast<const int16_t*>(record.left);
        const auto* right = reinterpret_cast<const int16_t*>(record.right);
        return left[ringFrame] == StreamLeft(frame) && right[ringFrame] == StreamRight(frame);
    }

    StreamingOn streaming;
    EngineTestBench bench;
    TempDir dir;
};

// Each running request changes only its quarters' frames, plus the 8 guard frames before ring
// frame 0 when it fills quarter 0 from the sample's first frame, and the ring's 8 pad frames
// when it fills quarter 3 up to the sample's end; a pad that would reach a neighbouring quarter
// is left out.
TEST_F(SegmentPassBytes, RunningRequestsChangeNoByteOutsideTheirQuarters)
{
    dir.Put("s.wav", StreamWavBytes(kFrames));
    SampleData sample;
    Describe(sample, "s.wav", 44);

    struct Case
    {
        const char* what;
        int32_t wanted[4];     // -1: keeps its first-service position
        int32_t guardFrames;   // frames before ring frame 0 that may change
        int32_t padFrames;     // frames after ring frame kRing - 1 that may change
    };
    const int32_t nearEnd = kFrames - (kQuarter - 2); // 2 frames short of a quarter's end
    const Case cases[] = {
        {"quarter 0 from frame 0 at ring frame 0", {0, -1, -1, -1}, 8, 0},
        {"frame 0 in mid-ring: no guard copy", {-1, -1, 0, -1}, 0, 0},
        {"quarters 0 and 1 together", {4 * kQuarter, 5 * kQuarter, -1, -1}, 0, 0},
        {"sample end near quarter 1's end: no pad", {-1, nearEnd, -1, -1}, 0, 0},
        {"sample end inside quarter 2: pad inside", {-1, -1, kFrames - 100, -1}, 0, 0},
        {"sample end near the ring's end: the ring pad", {-1, -1, -1, nearEnd}, 0, 8},
        {"quarters 2 and 3 up to the sample end", {-1, -1, nearEnd - kQuarter, nearEnd}, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamVoice& record = Start(0, sample);
        // The case's quarters hold other frames first (beyond the sample's end: served unread),
        // so that each is requested.
        for (int i = 0; i < 4; ++i) {
            if (c.wanted[i] >= 0)
                record.wanted[i] = (12 + i) * kQuarter;
        }
        Ask(record);
        bench.engine->QbsGetSegments();
        uint8_t* block = record.left - kLeftOffset;
        ASSERT_EQ(record.right - block, kRightOffset);
        std::memset(block, 0x5A, kBlockBytes);
        const std::vector<uint8_t> before(block, block + kBlockBytes);
        std::vector<bool> mayChange(kBlockBytes, false);
        for (int32_t channelStart : {kLeftOffset, kRightOffset}) {
            for (int i = 0; i < 4; ++i) {
                if (c.wanted[i] < 0)
                    continue;
                const int32_t first = channelStart + 2 * i * kQuarter;
                std::fill(mayChange.begin() + first, mayChange.begin() + first + 2 * kQuarter, true);
            }
            std::fill(mayChange.begin() + channelStart - 2 * c.guardFrames,
                      mayChange.begin() + channelStart, true);
            const int32_t end = channelStart + 2 * kRing;
            std::fill(mayChange.begin() + end, mayChange.begin() + end + 2 * c.padFrames, true);
        }

        for (int i = 0; i < 4; ++i) {
            if (c.wanted[i] >= 0)
                record.wanted[i] = c.wanted[i];
        }
        Ask(record);
        bench.engine->QbsGetSegments();

        int32_t changedOutside = 0;
        for (int32_t b = 0; b < kBlockBytes; ++b) {
            if (!mayChange[size_t(b)] && block[b] != before[size_t(b)] && changedOutside++ < 4)
                ADD_FAILURE() << "byte " << b << " of the block changed";
        }
        EXPECT_EQ(changedOutside, 0);
        for (int i = 0; i < 4; ++i) {
            if (c.wanted[i] < 0)
                continue;
            EXPECT_EQ(record.loaded[i].load(), c.wanted[i]) << i;
            for (int32_t f = 0; f < kQuarter && c.wanted[i] + f < kFrames; f += 7)
                ASSERT_TRUE(Holds(record, i * kQuarter + f, c.wanted[i] + f)) << i << " " << f;
        }
        if (c.guardFrames > 0) {
            for (int32_t g = -c.guardFrames; g < 0; ++g)
                EXPECT_TRUE(Holds(record, g, 0)) << g;
        }
        if (c.padFrames > 0) {
            // The sample's last frame lies at ring frame kRing - 3: repeated into the 8 after it.
            for (int32_t r = kRing - 2; r < kRing + 6; ++r)
                EXPECT_TRUE(Holds(record, r, kFrames - 1)) << r;
        }
    }
}

// A big-endian file streams as the native frames, and a scrambled one (each byte at file
// position p XORed with key[p & 15]) as the plain frames; both on the first service and on a
// running request, and a pass with records in use allocates nothing.
TEST_F(SegmentPassBytes, BigEndianAndScrambledFilesStreamAsThePlainFrames)
{
    dir.Put("s.aif", AiffBytes(kFrames));
    SampleData aiff;
    aiff.preloadBytes = kStreamPreloadBytes;
    ASSERT_EQ(aiff.Load(StreamHostPath(dir.File("s.aif")), true, 0), 0);
    ASSERT_EQ(aiff.streamed, 1);
    ASSERT_EQ(aiff.byteOrder, 1);
    ASSERT_EQ(aiff.formatCode, kSampleFormat16);
    ASSERT_EQ(aiff.BufferFrames(), kPreloadFrames);

    static const uint8_t key[16] = {0x13, 0xA7, 0x5C, 0xE1, 0x09, 0x7B, 0xD2, 0x44,
                                    0x86, 0x3F, 0xC8, 0x21, 0x9E, 0x60, 0xB5, 0x0D};
    constexpr int32_t kHeader = 45; // not a multiple of 16: the phase counts from the file start
    std::string scrambled = StreamWavBytes(kFrames).substr(44);
    scrambled.insert(0, std::string(kHeader, 'h'));
    for (size_t p = kHeader; p < scrambled.size(); ++p)
        scrambled[p] = char(uint8_t(scrambled[p]) ^ key[p & 15]);
    dir.Put("k.raw", scrambled);
    SampleData keyed;
    Describe(keyed, "k.raw", kHeader);
    keyed.readKey = key;

    for (SampleData* sample : {&aiff, &keyed}) {
        SCOPED_TRACE(sample == &aiff ? "big-endian" : "scrambled");
        StreamVoice& record = Start(sample == &aiff ? 1 : 2, *sample);
        for (int32_t f = 0; f < kRing; ++f)
            ASSERT_TRUE(Holds(record, f, f)) << f;

        record.wanted[0] = 4 * kQuarter + 3;
        record.wanted[1] = 5 * kQuarter + 3;
        record.wanted[3] = 7 * kQuarter + 11;
        Ask(record);
        int64_t allocations = 0;
        {
            AllocationAuditScope audit;
            bench.engine->QbsGetSegments();
            allocations = audit.Stop();
        }
        EXPECT_EQ(allocations, 0);
        for (int i : {0, 1, 3}) {
            for (int32_t f = 0; f < kQuarter; ++f)
                ASSERT_TRUE(Holds(record, i * kQuarter + f, record.wanted[i].load() + f)) << i << " " << f;
        }
    }
}

} // namespace
} // namespace notara::test
