#include "model/SliceList.h"
#include "samples/SampleData.h"
#include "samples/analysis/BlockSummer.h"
#include "samples/analysis/AnalysisChain.h"
#include "samples/analysis/PitchMarkStage.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kFrames = 30000;

// Values that 16-bit, 24-bit and float buffers all hold exactly: multiples of 2^-15.
std::vector<float> Channel(int which)
{
    std::vector<float> x(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const double level = i < 12000 ? 0.05 : 0.6;
        const double v = level * std::sin(2.0 * M_PI * i / (which == 0 ? 90.0 : 133.0));
        x[size_t(i)] = float(std::lround(v * 32768.0)) / 32768.0f;
    }
    return x;
}

void Fill(SampleBuffer16& buffer, const std::vector<float>& x)
{
    ASSERT_TRUE(buffer.Allocate(int32_t(x.size())));
    for (size_t i = 0; i < x.size(); ++i) {
        const auto v = static_cast<int16_t>(std::lround(x[i] * 32768.0f));
        std::memcpy(buffer.DataStart() + 2 * i, &v, 2);
    }
}

void Fill(SampleBuffer24& buffer, const std::vector<float>& x)
{
    ASSERT_TRUE(buffer.Allocate(int32_t(x.size())));
    for (size_t i = 0; i < x.size(); ++i) {
        const auto v = static_cast<int32_t>(std::lround(x[i] * 8388608.0f));
        uint8_t* p = buffer.DataStart() + 3 * i;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
}

void Fill(SampleBufferFloat& buffer, const std::vector<float>& x)
{
    ASSERT_TRUE(buffer.Allocate(int32_t(x.size())));
    std::memcpy(buffer.DataStart(), x.data(), 4 * x.size());
}

// The chain run directly on the channels, fed in 4096-frame blocks.
std::vector<SpectralChain::Record> DirectMarks(const std::vector<std::vector<float>>& channels, int32_t w)
{
    SpectralChain chain;
    chain.Reserve(8192);
    SpectralStage stage(&chain, w, 0, int32_t(channels.size()));
    for (int32_t start = 0; start < kFrames; start += 4096) {
        const float* pointers[2] = {channels[0].data() + start, channels.size() > 1 ? channels[1].data() + start : nullptr};
        stage.Process(pointers, std::min(4096, kFrames - start));
    }
    stage.Finish();
    return std::vector<SpectralChain::Record>(chain.Items(), chain.Items() + chain.Count());
}

int32_t DirectFrameSize(const std::vector<std::vector<float>>& channels)
{
    BlockSummer summer(int32_t(channels.size()));
    const float* pointers[2] = {channels[0].data(), channels.size() > 1 ? channels[1].data() : nullptr};
    summer.Push(pointers, kFrames);
    return summer.GetFrameSize();
}

void ExpectList(const SliceList& list, const std::vector<SpectralChain::Record>& marks, const std::string& label)
{
    ASSERT_EQ(list.Count(), int32_t(marks.size())) << label;
    EXPECT_EQ(list.HeaderValue(), kFrames) << label;
    for (int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.Position(i), marks[size_t(i)].position) << label << " " << i;
        EXPECT_EQ(list.Value(i), marks[size_t(i)].value) << label << " " << i;
        EXPECT_GE(list.Value(i), 0.0f);
        EXPECT_LE(list.Value(i), 1.0f);
    }
}

TEST(BuildFromTransients, AnalysisTypesChannelsAndSampleFormats)
{
    notara::test::PrivateHeapScope heap;
    const std::vector<float> left = Channel(0), right = Channel(1);
    SampleBuffer16 left16, right16;
    SampleBuffer24 left24, right24;
    SampleBufferFloat leftFloat, rightFloat;
    Fill(left16, left);
    Fill(right16, right);
    Fill(left24, left);
    Fill(right24, right);
    Fill(leftFloat, left);
    Fill(rightFloat, right);

    for (bool stereo : {false, true}) {
        std::vector<std::vector<float>> channels{left};
        if (stereo)
            channels.push_back(right);
        const int32_t automatic = DirectFrameSize(channels);
        const struct
        {
            int32_t type;
            int32_t frameSize;
        } types[] = {{1, 256}, {2, 512}, {3, 1024}, {4, 2048}, {7, 512}, {0, automatic}};
        for (const auto& type : types) {
            const auto marks = DirectMarks(channels, type.frameSize);
            const std::string label = std::string(stereo ? "stereo" : "mono") + " type " + std::to_string(type.type);
            SliceList list16, list24, listFloat;
            EXPECT_EQ(list16.BuildFromTransients(left16, stereo ? &right16 : nullptr, type.type), 0);
            EXPECT_EQ(list24.BuildFromTransients(left24, stereo ? &right24 : nullptr, type.type), 0);
            EXPECT_EQ(listFloat.BuildFromTransients(leftFloat, stereo ? &rightFloat : nullptr, type.type), 0);
            ExpectList(list16, marks, label + " 16");
            ExpectList(list24, marks, label + " 24");
            ExpectList(listFloat, marks, label + " float");
            EXPECT_EQ(list16.lastAnalysisType, type.type);
        }
    }
    // The level jump at 12000 is found.
    SliceList list;
    ASSERT_EQ(list.BuildFromTransients(leftFloat, nullptr, 2), 0);
    bool found = false;
    for (int32_t i = 1; i < list.Count(); ++i)
        found |= list.Position(i - 1) <= 12000 && list.Position(i) > 12000 && list.Value(i) > 0.9f;
    EXPECT_TRUE(found);
}

TEST(BuildFromTransients, KeptListsAndBuffersWithoutMemory)
{
    notara::test::PrivateHeapScope heap;
    const std::vector<float> left = Channel(0);
    SampleBufferFloat buffer, empty;
    Fill(buffer, left);
    SliceList list;
    ASSERT_EQ(list.BuildFromTransients(buffer, nullptr, 3), 0);
    const int32_t count = list.Count();
    ASSERT_GT(count, 0);
    // The same type again keeps the list, even for other samples.
    list.SetValue(1, 0.25f);
    EXPECT_EQ(list.BuildFromTransients(empty, nullptr, 3), 0);
    SampleBufferFloat silent;
    ASSERT_TRUE(silent.Allocate(1000));
    EXPECT_EQ(list.BuildFromTransients(silent, nullptr, 3), 0);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.Value(1), 0.25f);
    // A buffer without memory leaves the list as it is, for any type.
    EXPECT_EQ(list.BuildFromTransients(empty, nullptr, 1), 0);
    EXPECT_EQ(list.Count(), count);
    EXPECT_EQ(list.lastAnalysisType, 3);
    // Another type analyses anew.
    EXPECT_EQ(list.BuildFromTransients(silent, nullptr, 1), 0);
    EXPECT_EQ(list.Count(), 1000 / 128 + 1);
    EXPECT_EQ(list.HeaderValue(), 1000);
}

TEST(BuildFromTransients, RunningOutOfMemoryLeavesNoEntries)
{
    notara::test::PrivateHeapScope heap;
    SampleBuffer16 buffer;
    Fill(buffer, Channel(0));
    SliceList reference;
    ASSERT_EQ(reference.BuildFromTransients(buffer, nullptr, 0), 0);
    // Every allocation in turn fails: either the analysis reports it with no entries left, or the
    // failure hit the chain's reserve, which growth makes up for.
    int failures = 0;
    for (int64_t n = 1; n < 64; ++n) {
        SliceList list;
        ASSERT_TRUE(list.Resize(3, 7));
        int result = 0;
        {
            notara::test::AllocationAuditScope audit(n);
            result = list.BuildFromTransients(buffer, nullptr, 0);
        }
        if (result == SpectralChain::kOutOfMemory) {
            ++failures;
            EXPECT_EQ(list.Count(), 0) << n;
            EXPECT_FALSE(list.IsAllocated()) << n;
        } else {
            ASSERT_EQ(result, 0) << n;
            ASSERT_EQ(list.Count(), reference.Count()) << n;
            for (int32_t i = 0; i < list.Count(); ++i)
                EXPECT_EQ(list.Position(i), reference.Position(i));
        }
    }
    EXPECT_GT(failures, 5);
}

} // namespace
