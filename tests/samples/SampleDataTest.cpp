#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"

using notara::test::PrivateHeapScope;
using notara::test::TempDir;

namespace {

ContentPath HostContentPath(const std::string& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(hostPath.c_str()), kSlashSyntax);
    return path;
}

// ---- buffers, sizes, extensions ----

TEST(SampleDataBuffers, AllocateBuffersByWidth)
{
    PrivateHeapScope heap;
    SampleData s;
    s.formatCode = kSampleFormat16;
    s.fileKind = 1;
    EXPECT_EQ(s.AllocateBuffers(2, 8, 22050.9f, 1000), 0);
    EXPECT_EQ(s.formatCode, kSampleFormat16); // unchanged: 8 bits allocate nothing
    EXPECT_FALSE(s.buffers16[0].IsAllocated());
    EXPECT_EQ(s.fileRate, 22050);
    EXPECT_EQ(s.fileKind, 0);

    EXPECT_EQ(s.AllocateBuffers(2, 24, 0.5f, 1000), 0);
    EXPECT_EQ(s.formatCode, kSampleFormat24);
    EXPECT_EQ(s.fileRate, 0);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(s.buffers24[c].block.GetSize(), 3096u);
        EXPECT_EQ(s.buffers24[c].FrameCount(), 1000);
    }
    EXPECT_TRUE(s.BuffersReady());

    SampleData mono;
    EXPECT_EQ(mono.AllocateBuffers(1, 32, 48000.0f, 10), 0);
    EXPECT_TRUE(mono.buffersFloat[0].IsAllocated());
    EXPECT_FALSE(mono.buffersFloat[1].IsAllocated());
    EXPECT_TRUE(mono.BuffersReady());

    heap.failRequests = true;
    SampleData failing;
    EXPECT_EQ(failing.AllocateBuffers(2, 16, 44100.0f, 1000), 4);
    EXPECT_FALSE(failing.BuffersReady());
}

TEST(SampleDataBuffers, ReadinessAndRelease)
{
    PrivateHeapScope heap;
    SampleData s;
    EXPECT_FALSE(s.BuffersReady()); // no channels
    ASSERT_EQ(s.AllocateBuffers(2, 16, 44100.0f, 100), 0);
    s.buffers16[1].Release();
    EXPECT_FALSE(s.BuffersReady());
    s.rateRatio = 2.0;
    s.ReleaseBuffers();
    EXPECT_FALSE(s.buffers16[0].IsAllocated());
    EXPECT_EQ(s.formatCode, kSampleFormatNone);
    EXPECT_EQ(s.frames, 0);
    EXPECT_EQ(s.channels, 0);
    EXPECT_EQ(s.rateRatio, 1.0);
}

// Reads below the guards take guard -16, reads past them the last guard sample.
TEST(SampleDataBuffers, SampleAtStaysInsideTheGuards)
{
    PrivateHeapScope heap;
    SampleBuffer16 b;
    ASSERT_TRUE(b.Allocate(10));
    int16_t* raw = reinterpret_cast<int16_t*>(b.blockStart);
    for (int i = 0; i < 42; ++i)
        raw[i] = int16_t(i + 1);
    const float unit = 1.0f / 32768.0f;
    EXPECT_EQ(b.SampleAt(-20), 1 * unit);
    EXPECT_EQ(b.SampleAt(-16), 1 * unit);
    EXPECT_EQ(b.SampleAt(-1), 16 * unit);
    EXPECT_EQ(b.SampleAt(0), 17 * unit);
    EXPECT_EQ(b.SampleAt(25), 42 * unit);
    EXPECT_EQ(b.SampleAt(26), 42 * unit);
    EXPECT_EQ(b.SampleAt(INT32_MAX), 42 * unit);
}

TEST(SampleDataBuffers, MemorySize)
{
    struct Case
    {
        int32_t format, bits, frames, channels, preload;
        bool inMemory;
        int64_t expected;
    };
    const Case cases[] = {
        {kSampleFormat16, 8, 1000, 2, 0, false, 2000},
        {kSampleFormat16, 8, 1000, 2, 0, true, 4000},
        {kSampleFormat16, 8, 1000, 2, 1024, false, 1024},
        {kSampleFormat16, 16, 100, 1, 1024, false, 200},
        {kSampleFormatNone, 16, 1000, 2, 0, false, 0},
        // Past 2 GiB the size keeps growing (frames taken as unsigned).
        {kSampleFormat24, 24, 0x7FFFFF00, 2, 0, false, int64_t(0x7FFFFF00) * 6},
        {kSampleFormatFloat, 32, -1, 1, 0, true, int64_t(0xFFFFFFFF) * 4},
    };
    for (const Case& c : cases) {
        SampleData s;
        s.formatCode = c.format;
        s.bitsPerSample = c.bits;
        s.frames = c.frames;
        s.channels = c.channels;
        s.preloadBytes = c.preload;
        EXPECT_EQ(s.GetMemorySize(c.inMemory), c.expected) << c.frames << " " << c.inMemory;
    }
}

TEST(SampleDataBuffers, SampleFileExtensions)
{
    const std::pair<const char*, bool> cases[] = {
        {"/a/x.wav", true}, {"/a/x.WAV", true}, {"/a/x.aif", true}, {"/a/x.Aiff", true},
        {"/a/x.sd2", true}, {"/a/x.rex", true}, {"/a/x.rx2", true}, {"/a/x.snd", true},
        {"/a/x.mp3", false}, {"/a/x", false}, {"/a/x.wav.txt", false}, {"/a/wav/", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(IsSampleFileExtension(HostContentPath(text), false), expected) << text;
        EXPECT_EQ(IsSampleFileExtension(HostContentPath(text), true), expected) << text;
    }
}

// ---- locations the readers of this build do not read ----

class SampleDataFiles : public ::testing::Test
{
protected:
    void TearDown() override { ResetStreamFileRecords(); }

    // A file of a few bytes: binding a stream record only opens it.
    ContentPath File(const std::string& name)
    {
        dir.Put(name, "RIFF....WAVE");
        return HostContentPath(dir.File(name));
    }

    PrivateHeapScope heap;
    TempDir dir;
};

TEST_F(SampleDataFiles, ContainerLocationsOutsideAPoolAreNotFound)
{
    const ContentPath container = File("bank.bin");
    ContentPath monolith, soundFont, giga;
    ASSERT_TRUE(monolith.MakeMonolithLocation(container, HostContentPath("x.wav")));
    ASSERT_TRUE(soundFont.MakeSoundFontLocation(container, HeapString("piano"), HeapString(),
                                                HeapString()));
    ASSERT_TRUE(giga.MakeGigaLocation(container, HeapString("s1"), HeapString(), 0, 0));
    for (const ContentPath* location : {&monolith, &soundFont, &giga}) {
        SampleData s;
        // A monolith location whose container is no container: the reader's "not found" (1); the
        // bank and Giga readers answer 1 for a sample made outside a pool, which has no reader.
        EXPECT_EQ(s.Load(*location, true, 0), 1) << location->GetLocationKind();
    }
}

// ---- stream-file records ----

TEST_F(SampleDataFiles, RecordsAreSharedClaimedAndFallBackToTheOwnFile)
{
    std::vector<std::unique_ptr<SampleData>> samples;
    auto bind = [&](const std::string& name) {
        samples.push_back(std::make_unique<SampleData>());
        EXPECT_EQ(samples.back()->BindStreamFile(File(name)), 0) << name;
        return samples.back().get();
    };
    for (int i = 0; i < kStreamFileRecordCount; ++i)
        EXPECT_EQ(bind("f" + std::to_string(i) + ".wav")->fileRecord, i);
    EXPECT_EQ(bind("f3.wav")->fileRecord, 3);         // shared
    SampleData* own = bind("F3.wav");                 // differs in case only: a file of its own
    EXPECT_EQ(own->fileRecord, -1);
    EXPECT_TRUE(own->file.IsOpen());
    EXPECT_EQ(StreamFileRecords()[3].boundSamples, 2);

    samples[3].reset();
    ResetStreamFileRecords();
    EXPECT_TRUE(StreamFileRecords()[3].file.IsOpen()); // still bound to the shared sample
    samples.clear();
    for (int i = 0; i < kStreamFileRecordCount; ++i)
        EXPECT_TRUE(StreamFileRecords()[i].path.IsEmpty()) << i;
}

// Two players stream from one file; tearing one down leaves the other's record open.
TEST_F(SampleDataFiles, OnePlayersTeardownKeepsTheOthersFileOpen)
{
    const ContentPath path = File("shared.wav");
    auto first = std::make_unique<SampleData>();
    auto second = std::make_unique<SampleData>();
    ASSERT_EQ(first->BindStreamFile(path), 0);
    ASSERT_EQ(second->BindStreamFile(path), 0);
    const int32_t index = first->fileRecord;
    first.reset();
    ResetStreamFileRecords(); // the first engine goes
    EXPECT_TRUE(StreamFileRecords()[index].file.IsOpen());
    EXPECT_TRUE(StreamFileRecords()[index].path.Equals(path, true));
    second.reset();
    EXPECT_FALSE(StreamFileRecords()[index].file.IsOpen());
}

TEST_F(SampleDataFiles, RecordOpenFailureIsReported)
{
    SampleData s;
    const ContentPath missing = HostContentPath(dir.File("gone.wav"));
    EXPECT_EQ(s.BindStreamFile(missing), 1);
    EXPECT_EQ(s.fileRecord, -1);
    EXPECT_FALSE(s.file.IsOpen());
    EXPECT_EQ(FindSampleFileRecord(StreamFileRecords(), kStreamFileRecordCount, missing), -1);
    EXPECT_EQ(FindFreeSampleFileRecord(StreamFileRecords(), kStreamFileRecordCount), 0);
}

TEST(SampleFileCache, ResetEmptiesTheRecordsAndClearsTheFlag)
{
    TempDir dir;
    dir.Put("c.vps", "container");
    const ContentPath path = HostContentPath(dir.File("c.vps"));
    sampleFileCacheOn.store(1);
    SampleFileRecord* records = SampleFileCacheRecords();
    const int32_t free = FindFreeSampleFileRecord(records, kSampleFileCacheSize);
    ASSERT_EQ(free, 0);
    records[free].path.Assign(path);
    ASSERT_EQ(records[free].file.Open(path, false, false, false, 0), 0);
    EXPECT_EQ(FindSampleFileRecord(records, kSampleFileCacheSize, path), 0);
    ResetSampleFileCache();
    EXPECT_EQ(sampleFileCacheOn.load(), 0);
    EXPECT_FALSE(records[0].file.IsOpen());
    EXPECT_EQ(FindSampleFileRecord(records, kSampleFileCacheSize, path), -1);
}

} // namespace
