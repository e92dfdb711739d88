#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "filters/Filters.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/filters/FilterTestSupport.h"

namespace {

// Filter objects live in module blocks, which come from the private heap.
class FilterFactoryTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
};

TEST_F(FilterFactoryTest, TypesMapOntoKinds)
{
    const int32_t kinds[19] = {0, 14, 15, 17, 16, 18, 21, 22, 19, 20, 28, 23, 24, 25, 26, 27, 29, 30, 31};
    for (int32_t type = 0; type <= 18; ++type)
        EXPECT_EQ(FilterKindOfType(type), kinds[type]) << type;
    EXPECT_EQ(FilterKindOfType(-1), -1);
    EXPECT_EQ(FilterKindOfType(19), -1);
    for (int32_t type = 1; type <= 18; ++type) {
        MadeFilter made(type, 44100.0f, 0.5f, 0.0f);
        ASSERT_TRUE(made.ok) << type;
        EXPECT_EQ(made->kind, kinds[type]);
        EXPECT_EQ(made.slot.typeCode, kinds[type]);
    }
}

TEST_F(FilterFactoryTest, TheSameTypeKeepsTheObjectAndReappliesTheSettings)
{
    MadeFilter made(6, 44100.0f, 0.3f, 0.1f);
    FilterProcessor* first = &*made;
    std::vector<float> block(100, 0.5f);
    first->targetCutoff = 0.31f;
    first->Process(block.data(), 100);
    const uint32_t counter = first->tickCounter;
    auto& four = static_cast<Lp4PoleFilter&>(*first);
    const float history = four.history1[0];
    made.settings.cutoff = 0.7f;
    made.settings.executionOrder = 4;
    bool changed = true;
    EXPECT_TRUE(SetFilterType(made.settings, made.slot, 44100.0f, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(&*made, first);
    EXPECT_EQ(first->tickCounter, counter);
    EXPECT_EQ(four.history1[0], history);
    EXPECT_EQ(first->currentCutoff, 0.7f);
    EXPECT_EQ(first->executionOrder, 4);
}

TEST_F(FilterFactoryTest, ReleasesRefusalsAndFailures)
{
    MadeFilter made(3, 44100.0f, 0.3f, 0.1f);
    // Types outside 0..18 leave the slot.
    for (int32_t type : {-1, 19}) {
        made.settings.type = type;
        EXPECT_FALSE(SetFilterType(made.settings, made.slot, 44100.0f, nullptr));
        EXPECT_TRUE(made.slot.IsAllocated());
        EXPECT_EQ(made.slot.typeCode, FilterKind::kLp2Pole);
    }
    // Type 0 releases.
    made.settings.type = 0;
    bool changed = false;
    EXPECT_TRUE(SetFilterType(made.settings, made.slot, 44100.0f, &changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(made.slot.IsAllocated());
    // Kinds without a class release the old object and leave no type behind.
    for (int32_t kind : {5, 40}) {
        ASSERT_TRUE(CreateFilter(made.slot, FilterKind::kLp1Pole, 44100.0f, nullptr));
        bool replaced = false;
        EXPECT_FALSE(CreateFilter(made.slot, kind, 44100.0f, &replaced)) << kind;
        EXPECT_TRUE(replaced);
        EXPECT_FALSE(made.slot.IsAllocated());
        EXPECT_EQ(made.slot.typeCode, 0);
    }
}

TEST_F(FilterFactoryTest, AFailedAllocationIsRetried)
{
    notara::test::PrivateHeapScope& scope = heap;
    FilterSettings settings;
    settings.type = 10;
    ModuleSlot slot;
    scope.failRequests = true;
    EXPECT_FALSE(SetFilterType(settings, slot, 44100.0f, nullptr));
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(slot.typeCode, 0);
    scope.failRequests = false;
    EXPECT_TRUE(SetFilterType(settings, slot, 44100.0f, nullptr));
    ASSERT_TRUE(slot.IsAllocated());
    EXPECT_EQ(slot.Get<FilterProcessor>()->kind, FilterKind::kLp6Pole);
}

TEST_F(FilterFactoryTest, FilterSlotKeepsThePreviousObjectUntilTheNextChange)
{
    FilterSlot holder;
    holder.SetKind(FilterKind::kLp2Pole);
    FilterProcessor* first = holder.Current();
    ASSERT_NE(first, nullptr);
    first->SetParameters(0.4f, 0.2f);
    first->tickCounter = 96;
    holder.SetKind(FilterKind::kLp2Pole); // unchanged: the same object and state
    EXPECT_EQ(holder.Current(), first);
    EXPECT_EQ(first->tickCounter, 96u);

    holder.SetKind(FilterKind::kBp4Pole);
    ASSERT_NE(holder.Current(), nullptr);
    EXPECT_EQ(holder.Current()->kind, FilterKind::kBp4Pole);
    // The previous object is still alive in the spare block.
    ASSERT_EQ(holder.spare.Get<FilterProcessor>(), first);
    EXPECT_EQ(first->kind, FilterKind::kLp2Pole);
    EXPECT_EQ(first->tickCounter, 96u);

    holder.SetKind(0);
    EXPECT_EQ(holder.Current(), nullptr);
    ASSERT_NE(holder.spare.Get<FilterProcessor>(), nullptr);
    EXPECT_EQ(holder.spare.Get<FilterProcessor>()->kind, FilterKind::kBp4Pole);
}

TEST_F(FilterFactoryTest, RateChangesLeaveTheWorkingCoefficients)
{
    for (int32_t type : kBuiltFilterTypes) {
        MadeFilter made(type, 44100.0f, 0.6f, 0.4f);
        FilterState before;
        made->GetState(before);
        made->SetGlobalSampleRate(96000.0f);
        made->SetSampleRate(22050.0f);
        FilterState after;
        made->GetState(after);
        EXPECT_EQ(std::memcmp(before.coefficients, after.coefficients, sizeof(after.coefficients)), 0)
            << type;
        EXPECT_EQ(FilterSampleRate(), 22050.0f);
    }
    // A rate that is no rate counts as 44100.
    SetFilterSampleRate(0.0f);
    EXPECT_EQ(FilterSampleRate(), 44100.0f);
    SetFilterSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(FilterSampleRate(), 44100.0f);
    EXPECT_FLOAT_EQ(FilterRateScale(), 0.998003991921352f);
}

} // namespace
