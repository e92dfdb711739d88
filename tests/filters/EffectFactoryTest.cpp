#include <gtest/gtest.h>

#include <memory>

#include "filters/effects/Effects.h"
#include "model/EffectSettings.h"
#include "model/Group.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {
namespace {

TEST(CreateEffectObject, SwitchesTheHolder)
{
    PrivateHeapScope heap;
    ModuleSlot slot;
    bool changed = true;
    ASSERT_TRUE(CreateEffectObject(44100.0f, slot, EffectType::kCompressor, &changed));
    EXPECT_TRUE(changed);
    auto* compressor = slot.Get<CompressorEffect>();
    ASSERT_NE(compressor, nullptr);
    EXPECT_EQ(compressor->typeCode, EffectType::kCompressor);
    EXPECT_EQ(compressor->sampleRate, 44100.0f);
    compressor->envelope[0] = 0.5;

    // The same type keeps the object and its state.
    EXPECT_TRUE(CreateEffectObject(44100.0f, slot, EffectType::kCompressor, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(slot.Get<CompressorEffect>(), compressor);
    EXPECT_EQ(compressor->envelope[0], 0.5);

    // 39 → 0 releases.
    EXPECT_TRUE(CreateEffectObject(44100.0f, slot, 0, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(slot.IsAllocated());

    // A type without an effect class releases and answers false, keeping the code.
    ASSERT_TRUE(CreateEffectObject(44100.0f, slot, EffectType::kShaper, &changed));
    EXPECT_FALSE(CreateEffectObject(44100.0f, slot, 12, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(slot.typeCode, 12);
}

// A failed allocation leaves the code at 0, so that asking again creates the object.
TEST(CreateEffectObject, FailedAllocationIsRetried)
{
    PrivateHeapScope heap;
    ModuleSlot slot;
    bool changed = false;
    heap.failRequests = true;
    EXPECT_FALSE(CreateEffectObject(44100.0f, slot, EffectType::kLoFi, &changed));
    EXPECT_EQ(slot.typeCode, 0);
    EXPECT_FALSE(slot.IsAllocated());
    heap.failRequests = false;
    EXPECT_TRUE(CreateEffectObject(44100.0f, slot, EffectType::kLoFi, &changed));
    EXPECT_TRUE(changed);
    EXPECT_NE(slot.Get<LoFiEffect>(), nullptr);
}

TEST(InsertSettings, Differs)
{
    LoFiSettings a, b;
    b.bits = 8.0f;
    b.bypass = 1;
    b.version = 0x60;
    EXPECT_FALSE(a.Differs(b));
    b.noiseColor = 1e-7f;
    EXPECT_FALSE(a.Differs(b));
    b.noiseColor = 2e-6f;
    EXPECT_TRUE(a.Differs(b));

    InverterSettings i1, i2;
    i2.executionOrder = 4;
    i2.outLevel = 0.5f;
    EXPECT_FALSE(i1.Differs(i2));
    i2.panorama = 1;
    EXPECT_TRUE(i1.Differs(i2));

    ShaperSettings s1, s2;
    s2.outLevel = 1.0f + 1e-7f; // outLevel counts from 1e-12
    EXPECT_TRUE(s1.Differs(s2));
    s2 = s1;
    s2.shape = 5e-7f;
    EXPECT_FALSE(s1.Differs(s2));

    CompressorSettings c1, c2;
    c2.stereoLink = 0;
    EXPECT_TRUE(c1.Differs(c2));
    c2 = c1;
    c2.ratio += 1e-5f;
    EXPECT_TRUE(c1.Differs(c2));

    StereoSettings t1, t2;
    t2.executionOrder = 2;
    EXPECT_TRUE(t1.Differs(t2));

    DistortionSettings d1, d2;
    d2.type = 1;
    EXPECT_TRUE(d1.Differs(d2));
    d2 = d1;
    d2.bypass = 1;
    EXPECT_FALSE(d1.Differs(d2));
}

class BuildInsertEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        group = std::make_unique<Group>();
        group->lofi.executionOrder = 1;
        group->lofi.bits = 4.0f;
        group->compressor.executionOrder = 2;
        group->inverter.executionOrder = 3;
        group->stereo.executionOrder = 4;
        group->shaper.executionOrder = 5;
        group->distortion.executionOrder = 6;
    }

    PrivateHeapScope heap;
    std::unique_ptr<Group> group;
};

TEST_F(BuildInsertEffectsTest, BuildsKeepsAndReleases)
{
    bool changed = false;
    ASSERT_TRUE(group->BuildInsertEffects(&changed));
    const int slots[] = {0, 1, 2, 3, 4, 6};
    void* objects[7] = {};
    for (int s : slots) {
        ASSERT_TRUE(group->insertSlots[s].IsAllocated()) << s;
        objects[s] = group->insertSlots[s].GetObject();
    }
    EXPECT_FALSE(group->insertSlots[5].IsAllocated());
    EXPECT_EQ(group->insertSlots[2].Get<LoFiEffect>()->bits, 4.0f);
    EXPECT_EQ(group->insertSlots[6].Get<DistortionEffect>()->order, 6);
    group->insertSlots[6].Get<DistortionEffect>()->highPass.history1[0] = 0.25f;

    group->lofi.bits = 8.0f;
    ASSERT_TRUE(group->BuildInsertEffects(&changed));
    EXPECT_FALSE(changed);
    for (int s : slots)
        EXPECT_EQ(group->insertSlots[s].GetObject(), objects[s]) << s;
    EXPECT_EQ(group->insertSlots[2].Get<LoFiEffect>()->bits, 8.0f);
    EXPECT_EQ(group->insertSlots[6].Get<DistortionEffect>()->highPass.history1[0], 0.25f);

    group->compressor.executionOrder = 0;
    ASSERT_TRUE(group->BuildInsertEffects(&changed));
    EXPECT_FALSE(group->insertSlots[0].IsAllocated());
}

// A failure at the third record (the inverter) leaves the first two updated, the third empty
// and the later ones as they were.
TEST_F(BuildInsertEffectsTest, FailureStopsAtTheFailingRecord)
{
    group->inverter.executionOrder = 0;
    group->stereo.executionOrder = 0;
    ASSERT_TRUE(group->BuildInsertEffects());
    group->inverter.executionOrder = 3;
    group->stereo.executionOrder = 4;
    group->lofi.bits = 6.0f;
    group->shaper.shape = 0.25f;
    heap.failRequests = true;
    EXPECT_FALSE(group->BuildInsertEffects());
    heap.failRequests = false;
    EXPECT_EQ(group->insertSlots[2].Get<LoFiEffect>()->bits, 6.0f);
    EXPECT_TRUE(group->insertSlots[0].IsAllocated());
    EXPECT_FALSE(group->insertSlots[1].IsAllocated());
    EXPECT_EQ(group->insertSlots[1].typeCode, 0);
    EXPECT_FALSE(group->insertSlots[4].IsAllocated());
    EXPECT_EQ(group->insertSlots[3].Get<ShaperEffect>()->shape, 0.0f);
}

} // namespace
} // namespace notara::test
