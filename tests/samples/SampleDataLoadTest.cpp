#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/samples/SampleFixtures.h"

using notara::test::BoundQbsExtension;
using notara::test::HostContentPath;
using notara::test::PrivateHeapScope;
using notara::test::ReadFileBytes;
using notara::test::SampleFixturePath;
using notara::test::TempDir;

namespace {

// Dispatch through the WAV, AIFF and SND readers on the sox-made fixtures.
class SampleDataLoad : public ::testing::Test
{
protected:
    void TearDown() override { ResetStreamFileRecords(); }

    // A copy of a fixture under another name.
    ContentPath Copy(const std::string& fixture, const std::string& name)
    {
        dir.Put(name, ReadFileBytes(SampleFixturePath(fixture)));
        return HostContentPath(dir.File(name));
    }

    PrivateHeapScope heap;
    TempDir dir;
};

TEST_F(SampleDataLoad, ExtensionFileKindAndFallback)
{
    struct Case
    {
        const char* fixture;
        const char* name;
        int32_t fileKindBefore;
        int expected;
        int32_t fileKindAfter;
    };
    const Case cases[] = {
        {"wav_s16_1.wav", "a.wav", 0, 0, 1},
        {"wav_s16_1.wav", "b.aif", 0, 0, 1},   // AIFF reader says 5, the WAV reader loads it
        {"wav_s16_1.wav", "c.xyz", 0, 0, 1},   // unknown extension: fallback
        {"aiff_s16_1.aif", "d.wav", 0, 0, 2},  // WAV says 5, fallback WAV, AIFF
        {"aiff_s16_1.aif", "e.wav", 2, 0, 2},  // known kind: straight to the AIFF reader
        {"wav_s16_1.wav", "f.aif", 2, 0, 1},   // kind 2 holding a WAV: AIFF says 5, WAV loads
    };
    for (const Case& c : cases) {
        const ContentPath path = Copy(c.fixture, c.name);
        SampleData s;
        s.fileKind = c.fileKindBefore;
        s.rootKey = 99;
        EXPECT_EQ(s.Load(path, true, 0), c.expected) << c.name;
        EXPECT_EQ(s.fileKind, c.fileKindAfter) << c.name;
        EXPECT_EQ(s.location.Equals(path, true), c.expected == 0) << c.name;
        if (c.expected == 0) {
            EXPECT_TRUE(s.BuffersReady()) << c.name;
            EXPECT_EQ(s.frames, 1001) << c.name;
        }
    }

    dir.Put("text.xyz", "just some text, long enough to be looked at by every reader");
    SampleData text;
    text.rootKey = 99;
    EXPECT_EQ(text.Load(HostContentPath(dir.File("text.xyz")), true, 7), 5);
    EXPECT_EQ(text.rootKey, 0);
    EXPECT_EQ(text.preloadStart, 7);
    EXPECT_TRUE(text.location.IsEmpty());

    SampleData empty;
    EXPECT_EQ(empty.Load(ContentPath(), true, 0), 1);
}

TEST_F(SampleDataLoad, ReloadFromItsOwnLocation)
{
    SampleData s;
    ASSERT_EQ(s.Load(Copy("wav_s16_2.wav", "x.wav"), true, 0), 0);
    const ContentPath before = s.location;
    ASSERT_EQ(s.Load(s.location, true, 0), 0);
    EXPECT_TRUE(s.location.Equals(before, true));
    EXPECT_TRUE(s.BuffersReady());
}

TEST_F(SampleDataLoad, StreamedLoadBindsARecord)
{
    BoundQbsExtension qbs;
    const ContentPath path = Copy("wav_s16_2.wav", "streamed.wav");
    auto a = std::make_unique<SampleData>();
    a->preloadBytes = 1024;
    ASSERT_EQ(a->Load(path, true, 0), 0);
    EXPECT_EQ(a->streamed, 1);
    ASSERT_GE(a->fileRecord, 0);
    SampleFileRecord& record = StreamFileRecords()[a->fileRecord];
    EXPECT_TRUE(record.file.IsOpen());
    EXPECT_TRUE(record.path.Equals(path, true));

    auto b = std::make_unique<SampleData>();
    b->preloadBytes = 1024;
    ASSERT_EQ(b->Load(path, true, 500), 0);
    EXPECT_EQ(b->fileRecord, a->fileRecord);
    EXPECT_EQ(record.boundSamples, 2);

    // Loaded again whole, a lets go of the record.
    a->preloadBytes = 0;
    ASSERT_EQ(a->Load(path, true, 0), 0);
    EXPECT_EQ(a->fileRecord, -1);
    EXPECT_EQ(record.boundSamples, 1);
    b.reset();
    EXPECT_TRUE(record.path.IsEmpty());
    EXPECT_FALSE(record.file.IsOpen());
}

} // namespace
