#include "samples/StreamVoice.h"

#include <gtest/gtest.h>

#include "engine/core/GetTimeMs.h"
#include "engine/core/Voice.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

TEST(StreamVoiceTest, BufferHalvesSitAt64AndHalfPlus192)
{
    PrivateHeapScope heap;
    StreamVoice record;
    EXPECT_EQ(record.idle.load(), 1);
    ASSERT_TRUE(record.Allocate(4096));
    const uint8_t* start = static_cast<const uint8_t*>(record.buffer.GetData());
    EXPECT_EQ(record.buffer.GetSize(), 4096u + 256u);
    EXPECT_EQ(record.left, start + 64);
    EXPECT_EQ(record.right, start + 2048 + 192);
    EXPECT_TRUE(record.IsUsable());

    for (int32_t size : {0, -4096}) {
        EXPECT_FALSE(record.Allocate(size)) << size;
        EXPECT_EQ(record.left, nullptr);
        EXPECT_EQ(record.right, nullptr);
        EXPECT_FALSE(record.IsUsable());
    }
}

TEST(StreamVoiceTest, AttachResetsTheSegmentStateOnlyWithABuffer)
{
    PrivateHeapScope heap;
    SampleData first;
    SampleData second;
    for (bool withBuffer : {true, false}) {
        StreamVoice record;
        if (withBuffer) {
            ASSERT_TRUE(record.Allocate(1024));
        }
        record.wanted[2] = 77;
        record.loaded[0] = 5;
        record.atRingStart = 0;
        record.started = 1;
        record.nextQuarterBase = 3;
        record.quarterBase = 4;
        record.lastDelivery = record.requestTime = record.deliveryBeforeRequest = 9.0;
        record.requestPending = 1;
        record.sample = &first;

        Voice voice;
        voice.sample = &second;
        record.Attach(voice);

        EXPECT_EQ(voice.streamVoice, &record);
        EXPECT_EQ(record.idle.load(), 0);
        EXPECT_EQ(record.requestPending.load(), 0);
        EXPECT_EQ(record.sample, &second);
        if (withBuffer) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(record.wanted[i], -1);
                EXPECT_EQ(record.loaded[i], -1);
            }
            EXPECT_EQ(record.atRingStart, 1);
            EXPECT_EQ(record.started, 0);
            EXPECT_EQ(record.nextQuarterBase, 0);
            EXPECT_EQ(record.quarterBase, 0);
            EXPECT_EQ(record.lastDelivery, -1.0);
            EXPECT_EQ(record.requestTime, -1.0);
            EXPECT_EQ(record.deliveryBeforeRequest, -1.0);
        } else {
            EXPECT_EQ(record.wanted[2], 77);
            EXPECT_EQ(record.started, 1);
            EXPECT_EQ(record.requestTime, 9.0);
        }
    }

    // A voice without a sample leaves the remembered one.
    StreamVoice record;
    record.sample = &first;
    Voice voice;
    record.Attach(voice);
    EXPECT_EQ(record.sample, &first);
}

TEST(StreamVoiceTest, NoteTimeClosesAWaitingRequestOnly)
{
    const struct
    {
        double requestTime;
        double expectBefore, expectLast, expectRequest;
    } cases[] = {
        {-1.0, 2.0, 3.0, -1.0}, // nothing waits: unchanged
        {0.0, 0.0, 50.0, -1.0},
        {12.5, 12.5, 50.0, -1.0},
    };
    for (const auto& c : cases) {
        StreamVoice record;
        record.deliveryBeforeRequest = 2.0;
        record.lastDelivery = 3.0;
        record.requestTime = c.requestTime;
        record.NoteTime(50.0);
        EXPECT_EQ(record.deliveryBeforeRequest, c.expectBefore) << c.requestTime;
        EXPECT_EQ(record.lastDelivery, c.expectLast) << c.requestTime;
        EXPECT_EQ(record.requestTime, c.expectRequest) << c.requestTime;
    }
}

TEST(StreamVoiceTest, TimeMsIsMonotonic)
{
    const double a = GetTimeMs();
    const double b = GetTimeMs();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0.0);
}

} // namespace
