#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

using namespace notara::test;

namespace {

// A long sample is measured by several threads at once, each taking batches of entries in turn:
// every entry is what a short sample of the same frames gives on one thread (the entries of its
// last batches aside, which see its end), in each sample format, and two measures at once agree.
TEST(SampleAnalysis, PitchTrackOfALongSampleIsTheSameOnEveryThread)
{
    PrivateHeapScope heap;
    // A vibrato tone gliding from 110 to 440 Hz, so that every entry differs.
    const auto value = [](int32_t i) {
        const double t = i / 44100.0;
        return 0.4 * std::sin(2.0 * std::numbers::pi * (110.0 * t + 8.25 * t * t) + 0.2 * std::sin(30.0 * t)) +
               0.1 * std::sin(2.0 * std::numbers::pi * 3.0 * (110.0 * t + 8.25 * t * t));
    };
    for (const int bits : {16, 24, 32}) {
        const auto make = [&](SampleData& sample, int32_t frames) {
            ASSERT_EQ(sample.AllocateBuffers(1, bits, 44100.0f, frames), 0);
            for (int32_t i = 0; i < frames; ++i) {
                const double v = value(i);
                if (bits == 16) {
                    const int16_t q = int16_t(std::lround(v * 32767.0));
                    std::memcpy(sample.buffers16[0].DataStart() + 2 * i, &q, 2);
                } else if (bits == 24) {
                    const int32_t q = int32_t(std::lround(v * 8388607.0));
                    for (int b = 0; b < 3; ++b)
                        sample.buffers24[0].DataStart()[3 * i + b] = uint8_t(uint32_t(q) >> (8 * b));
                } else {
                    const float f = float(v);
                    std::memcpy(sample.buffersFloat[0].DataStart() + 4 * i, &f, 4);
                }
            }
        };
        SampleData whole, start;
        make(whole, 20 * 44100);
        make(start, 2 * 44100);
        SamplePitch again;
        std::thread other([&] { again = MeasureSamplePitch(whole); });
        const SamplePitch pitch = MeasureSamplePitch(whole);
        other.join();
        const SamplePitch alone = MeasureSamplePitch(start);
        ASSERT_NE(pitch.track, nullptr) << bits;
        ASSERT_NE(again.track, nullptr) << bits;
        ASSERT_NE(alone.track, nullptr) << bits;
        ASSERT_EQ(pitch.count, again.count) << bits;
        int32_t differ = 0, apart = 0;
        for (int32_t i = 0; i < pitch.count; ++i)
            differ += pitch.track[std::size_t(i)] != again.track[std::size_t(i)] ? 1 : 0;
        // The first 320 entries (1.6 s) read none of the frames near the short sample's end.
        for (int32_t i = 0; i < 320; ++i)
            apart += pitch.track[std::size_t(i)] != alone.track[std::size_t(i)] ? 1 : 0;
        EXPECT_EQ(differ, 0) << bits << " bits: two measures at once";
        EXPECT_EQ(apart, 0) << bits << " bits: against the short sample";
        EXPECT_GT(std::count_if(pitch.track.get(), pitch.track.get() + pitch.count, [](float p) { return p > 0.0f; }),
                  pitch.count * 9 / 10)
            << bits;
    }
}

} // namespace

// Zones binding to a sample keep their parts' relations while voices of other zones start on it
// (a sample the pool shares between slots): a voice reads either nothing measured or a whole
// relation, never one half written, and every part it finds is the one kept for it. Each relation
// here carries its part's number in every field, so a relation read half written shows.
TEST(SampleAnalysis, PartRelationsKeptWhileVoicesReadThem)
{
    const auto relationOf = [](int32_t part) {
        ChannelRelation r;
        r.known = 1;
        r.lag = part + 1;
        r.likeness = float(part + 1) / 16.0f;
        r.power = float(part + 1);
        r.measured = 1;
        return r;
    };
    const auto spanOf = [](int32_t part) {
        RelationSpan span;
        span.loopStart = 1000 * part;
        span.loopEnd = 1000 * part + 500;
        return span;
    };
    for (int round = 0; round < 200; ++round) {
        SampleData sample;
        std::atomic<bool> started{false}, done{false};
        int32_t torn = 0, wrong = 0;
        std::thread voices([&] {
            started.store(true);
            while (!done.load(std::memory_order_acquire)) {
                for (int32_t part = 0; part < SampleData::kPartRelations + 1; ++part) {
                    const ChannelRelation& r = sample.RelationOver(spanOf(part));
                    if (r.measured == 0)
                        continue;
                    const int32_t k = r.lag - 1;
                    if (r.likeness != float(k + 1) / 16.0f || r.power != float(k + 1) || r.known != 1)
                        ++torn;
                    else if (k != part && k != 0)
                        ++wrong; // a part's own, or the first part's where it has none yet
                }
            }
        });
        while (!started.load())
            std::this_thread::yield();
        for (int32_t part = 0; part < SampleData::kPartRelations + 1; ++part)
            sample.KeepRelation(spanOf(part), relationOf(part));
        done.store(true, std::memory_order_release);
        voices.join();
        ASSERT_EQ(torn, 0) << "round " << round;
        ASSERT_EQ(wrong, 0) << "round " << round;
        // Past the last entry a part plays by the first.
        EXPECT_EQ(sample.RelationOver(spanOf(SampleData::kPartRelations)).lag, 1);
        EXPECT_TRUE(sample.HasRelationOver(spanOf(SampleData::kPartRelations)));
    }
}
