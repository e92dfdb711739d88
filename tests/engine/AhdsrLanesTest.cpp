// Envelope steps made ahead in vector lanes against the same envelope stepping alone, bit for
// bit, from states at the edges of the lanes' work: stage ends after one or a few steps, an
// endless stage, accumulators where the recursion's addend counts, rising and level runs, and
// states the lanes must leave to the envelope. Each state runs once in a group with all the
// others and once alone, so that both the group with the addend and the one without meet it.
#include "modulation/core/AhdsrLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "tests/common/PrivateHeapScope.h"

namespace {

struct State
{
    const char* name;
    int stage;
    uint32_t counter;
    uint32_t increment;   // 0xFFFFFFFF: the table's own
    double accumulator;   // 0: the stage's own
    double multiplier;    // 0: the table's own
    int count;
    bool added;           // whether the lanes take it
};

constexpr uint32_t kOwn = 0xFFFFFFFFu;
constexpr uint32_t kEnd = AhdsrEnvelope::kStageEnd;

const State kStates[] = {
    {"attack, whole block", AhdsrEnvelope::kAttack, 1000, kOwn, 0.0, 0.0, 512, true},
    {"decay, odd block", AhdsrEnvelope::kDecay, 5000, kOwn, 0.0, 0.0, 333, true},
    {"decay ends after three steps", AhdsrEnvelope::kDecay, kEnd - 3 * 3067833, 3067833, 0.2, 0.0, 512, true},
    {"one-step stage", AhdsrEnvelope::kDecay, 0, kEnd, 0.0, 0.0, 7, true},
    {"held level", AhdsrEnvelope::kHold, 0, kOwn, 0.0, 0.0, 512, false},
    {"endless falling stage", AhdsrEnvelope::kRelease, 0, 0, 0.0, 0.9999, 512, true},
    {"accumulator where the addend counts", AhdsrEnvelope::kDecay, 0, 1000, 1e-20, 0.99, 200, true},
    {"falls to where the addend counts", AhdsrEnvelope::kRelease, 0, 0, 0x1p-30, 0.97, 512, true},
    {"rises from where the addend counts", AhdsrEnvelope::kAttack, 0, 0, 1e-25, 1.2, 300, true},
    {"level at a tiny accumulator", AhdsrEnvelope::kRelease, 0, 0, 1e-30, 1.0, 64, true},
    {"one sample", AhdsrEnvelope::kAttack, 0, kOwn, 0.0, 0.0, 1, true},
    {"level stage", AhdsrEnvelope::kSustain, 0, 0, 0.0, 0.0, 512, false},
    {"counter off the grid", AhdsrEnvelope::kDecay, kEnd + 5, kOwn, 0.0, 0.0, 512, false},
    {"increment off the grid", AhdsrEnvelope::kDecay, 0, kEnd + 1, 0.0, 0.0, 512, false},
    {"done stage that counts", AhdsrEnvelope::kDone, 0, 5, 0.0, 0.0, 512, false},
};

// At 1000 Hz one ms is one sample. (Filled in place: a copy's `shared` would point at the
// original.)
void Make(AhdsrEnvelope& e, const State& s)
{
    e.SetSampleRate(1000.0f);
    e.SetControlStep(1);
    e.SetIntensity(0.8f, false);
    e.SetSustain(0.4f);
    e.SetAttackCurve(-0.3f);
    e.SetStageTime(AhdsrEnvelope::kAttack, 700.0f);
    e.SetStageTime(AhdsrEnvelope::kHold, 20.0f);
    e.SetStageTime(AhdsrEnvelope::kDecay, 900.0f);
    e.SetStageTime(AhdsrEnvelope::kRelease, 800.0f);
    e.SetNoteOffLessMode(false);
    e.Trigger();
    e.stage = s.stage;
    e.stageCounter = s.counter;
    if (s.increment != kOwn)
        e.stageIncrement[s.stage] = s.increment;
    if (s.accumulator != 0.0)
        e.accumulator[s.stage] = s.accumulator;
    if (s.multiplier != 0.0)
        e.stepMultiplier[s.stage] = s.multiplier;
    if (s.stage == AhdsrEnvelope::kRelease)
        e.stageScale[s.stage] = 0.6f;
}

// The envelope's render of its state's count: the amplitude operation on two channels for
// even cases, the additive control operation at step 1 (the raw values) for odd ones.
std::vector<float> RenderOnce(AhdsrEnvelope& e, const State& s, size_t index)
{
    std::vector<float> out(2 * AhdsrLanes::kSteps, 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 1.0f - 0.001f * float(i);
    if (index % 2 == 0) {
        StereoBuffers pair{out.data(), out.data() + AhdsrLanes::kSteps};
        e.ModulateStereo(&pair, s.count);
    } else {
        e.AddToControl(out.data(), s.count, 1, true);
    }
    return out;
}

void ExpectSameBits(const std::vector<size_t>& indices, bool wide)
{
    notara::test::PrivateHeapScope heap;
    AhdsrLanes lanes;
    ASSERT_TRUE(lanes.Allocate(64));
    if (wide && !lanes.wide)
        return; // the processor has no AVX2
    lanes.wide = wide;
    const size_t n = indices.size();
    std::unique_ptr<AhdsrEnvelope[]> ahead(new AhdsrEnvelope[n]);
    std::unique_ptr<AhdsrEnvelope[]> alone(new AhdsrEnvelope[n]);
    lanes.BeginBlock();
    for (size_t j = 0; j < n; ++j) {
        const State& s = kStates[indices[j]];
        Make(ahead[j], s);
        Make(alone[j], s);
        EXPECT_EQ(lanes.Add(ahead[j], s.count), s.added) << s.name;
    }
    lanes.Run();
    for (size_t j = 0; j < n; ++j) {
        const State& s = kStates[indices[j]];
        SCOPED_TRACE(s.name);
        const std::vector<float> a = RenderOnce(ahead[j], s, indices[j]);
        const std::vector<float> b = RenderOnce(alone[j], s, indices[j]);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << "sample " << i;
        EXPECT_EQ(ahead[j].stage, alone[j].stage);
        EXPECT_EQ(ahead[j].stageCounter, alone[j].stageCounter);
        EXPECT_EQ(std::bit_cast<uint32_t>(ahead[j].value), std::bit_cast<uint32_t>(alone[j].value));
        for (int k = 0; k < AhdsrEnvelope::kStages; ++k)
            EXPECT_EQ(std::bit_cast<uint64_t>(ahead[j].accumulator[k]), std::bit_cast<uint64_t>(alone[j].accumulator[k]));
        EXPECT_EQ(ahead[j].prepared.record, nullptr);
    }
}

// In groups of eight SSE2 lanes, and of sixteen AVX2 lanes where the processor has them.
TEST(AhdsrLanesTest, PreparedStepsAreTheEnvelopesOwnInAGroupAndAlone)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "AVX2" : "SSE2");
        std::vector<size_t> all;
        for (size_t i = 0; i < std::size(kStates); ++i) {
            all.push_back(i);
            SCOPED_TRACE(kStates[i].name);
            ExpectSameBits({i}, wide);
        }
        ExpectSameBits(all, wide);
        // More envelopes than one group holds: the last group is part full.
        std::vector<size_t> many;
        for (size_t i = 0; i < 3 * std::size(kStates); ++i)
            many.push_back(i % std::size(kStates));
        ExpectSameBits(many, wide);
    }
}

// A record is for the block it was made in, the count it was made for and the state it starts
// from: any of them changed, the envelope steps alone and comes out the same.
TEST(AhdsrLanesTest, StaleRecordsAreDropped)
{
    notara::test::PrivateHeapScope heap;
    AhdsrLanes lanes;
    ASSERT_TRUE(lanes.Allocate(4));
    const State& s = kStates[1];  // a moving decay
    enum Change { kNextBlock, kOtherCount, kStepped, kReleased };
    for (Change change : {kNextBlock, kOtherCount, kStepped, kReleased}) {
        SCOPED_TRACE(int(change));
        AhdsrEnvelope ahead;
        AhdsrEnvelope alone;
        Make(ahead, s);
        Make(alone, s);
        lanes.BeginBlock();
        ASSERT_TRUE(lanes.Add(ahead, s.count));
        lanes.Run();
        State other = s;
        switch (change) {
        case kNextBlock: lanes.BeginBlock(); break;
        case kOtherCount: other.count = s.count - 1; break;
        case kStepped: {
            // Another copy's state taken over, as a shared envelope hands it on.
            AhdsrEnvelope moved;
            Make(moved, s);
            RenderOnce(moved, State{s.name, 0, 0, 0, 0, 0, 10, true}, 1);
            ahead.CopyStateFrom(moved);
            alone.CopyStateFrom(moved);
            break;
        }
        case kReleased:
            ahead.shared = &ahead;
            alone.shared = &alone;
            ahead.Release(0);
            alone.Release(0);
            break;
        }
        const std::vector<float> a = RenderOnce(ahead, other, 0);
        const std::vector<float> b = RenderOnce(alone, other, 0);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << "sample " << i;
        EXPECT_EQ(ahead.stageCounter, alone.stageCounter);
        EXPECT_EQ(ahead.prepared.record, nullptr);
    }
}

// A copy of an envelope (a voice's clone) never inherits the record of the original.
TEST(AhdsrLanesTest, CopiesDoNotInheritRecords)
{
    notara::test::PrivateHeapScope heap;
    AhdsrLanes lanes;
    ASSERT_TRUE(lanes.Allocate(1));
    AhdsrEnvelope e;
    Make(e, kStates[0]);
    lanes.BeginBlock();
    ASSERT_TRUE(lanes.Add(e, 512));
    ASSERT_NE(e.prepared.record, nullptr);
    AhdsrEnvelope copy(e);
    EXPECT_EQ(copy.prepared.record, nullptr);
    // The table is full: the next envelope steps alone.
    EXPECT_FALSE(lanes.Add(copy, 512));
}

// An envelope whose voice block caches its values (several targets): the gains take the
// prepared values and the cache holds them for the next target's replay.
TEST(AhdsrLanesTest, TheCacheOfTheGainsHoldsThePreparedValues)
{
    notara::test::PrivateHeapScope heap;
    AhdsrLanes lanes;
    ASSERT_TRUE(lanes.Allocate(1));
    const State& s = kStates[0];  // a moving attack
    std::vector<float> caches[2];
    std::vector<float> replays[2];
    for (int which = 0; which < 2; ++which) {
        AhdsrEnvelope e;
        Make(e, s);
        caches[which].assign(Modulator::kBufferFloats, 0.0f);
        e.cache = caches[which].data();
        e.mode = 1;
        e.BeginVoiceBlock(0);
        lanes.BeginBlock();
        if (which == 0) {
            ASSERT_TRUE(lanes.Add(e, s.count));
        }
        lanes.Run();
        RenderOnce(e, s, 0);
        replays[which] = RenderOnce(e, s, 1);
    }
    for (int i = 0; i < s.count; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(caches[0][size_t(i)]), std::bit_cast<uint32_t>(caches[1][size_t(i)])) << i;
    EXPECT_EQ(replays[0], replays[1]);
}

} // namespace
