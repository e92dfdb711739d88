#include "modulation/core/ModulatorFactory.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ModulatorPlace.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

class ModulatorFactoryTest : public testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
    Group group;
    ModuleSlot& slot = group.moduleSlots[0];

    AhdsrEnvelope* Held() const { return static_cast<AhdsrEnvelope*>(slot.GetObject()); }
};

TEST_F(ModulatorFactoryTest, BuildsTheEnvelopeAtTheOwnersRate)
{
    group.sampleRate = 48000.0f;
    bool changed = false;
    ASSERT_TRUE(CreateModulator(group, slot, 7, &changed));
    EXPECT_TRUE(changed);
    AhdsrEnvelope* envelope = Held();
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(slot.typeCode, 7);
    EXPECT_EQ(envelope->factoryType, 7);
    EXPECT_EQ(envelope->kind, Modulator::kKindEnvelope);
    EXPECT_EQ(envelope->Category(), 1);
    EXPECT_EQ(envelope->tracksRelease, 1);
    EXPECT_EQ(envelope->smoothing, 0.2f);
    EXPECT_EQ(envelope->sampleRate, 48000.0f);
    EXPECT_EQ(envelope->envelopeStep, 1);
    EXPECT_EQ(envelope->stepMultiplier[AhdsrEnvelope::kHold], 1.0);
    EXPECT_EQ(envelope->stageScale[AhdsrEnvelope::kDone], 1.0f);
    EXPECT_EQ(envelope->shared, envelope);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(envelope) % 64, 0u);
    EXPECT_LE(sizeof(AhdsrEnvelope), kModulatorPlaceSize);

    // Asked again: kept with its state.
    envelope->stage = 3;
    ASSERT_TRUE(CreateModulator(group, slot, 7, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Held(), envelope);
    EXPECT_EQ(envelope->stage, 3);

    // Emptied.
    ASSERT_TRUE(CreateModulator(group, slot, 0, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(Held(), nullptr);
    EXPECT_EQ(slot.typeCode, 0);

    // Type 0 on an empty slot.
    ASSERT_TRUE(CreateModulator(group, slot, 0, &changed));
    EXPECT_FALSE(changed);
}

// Whatever ends without an object answers false and leaves typeCode 0, so that the next request
// builds again rather than finding "unchanged" on an empty slot.
TEST_F(ModulatorFactoryTest, NoObjectLeavesTypeCodeZero)
{
    struct Case
    {
        const char* name;
        int32_t type;
    };
    const Case cases[] = {
        {"above 13", 14},
        {"negative", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool changed = false;
        ASSERT_TRUE(CreateModulator(group, slot, 7, &changed));
        EXPECT_FALSE(CreateModulator(group, slot, c.type, &changed));
        EXPECT_TRUE(changed) << "the envelope was removed";
        EXPECT_EQ(Held(), nullptr);
        EXPECT_EQ(slot.typeCode, 0);
        // Again on the empty slot: nothing to remove, still no object.
        EXPECT_FALSE(CreateModulator(group, slot, c.type, &changed));
        EXPECT_FALSE(changed);
        EXPECT_EQ(slot.typeCode, 0);
    }
}

TEST_F(ModulatorFactoryTest, FailedAllocationIsRetried)
{
    bool changed = true;
    heap.failRequests = true;
    EXPECT_FALSE(CreateModulator(group, slot, 7, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(Held(), nullptr);
    EXPECT_EQ(slot.typeCode, 0);

    heap.failRequests = false;
    EXPECT_TRUE(CreateModulator(group, slot, 7, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(Held(), nullptr);
    EXPECT_EQ(Held()->factoryType, 7);

    // The prototype's buffer fails on its own: the object stays, and it must not be shared.
    heap.failRequests = true;
    EXPECT_NE(Held()->AllocateBuffer(), 0);
    EXPECT_FALSE(Held()->CanShare());
    heap.failRequests = false;
    EXPECT_EQ(Held()->AllocateBuffer(), 0);
    EXPECT_TRUE(Held()->CanShare());
}

} // namespace
