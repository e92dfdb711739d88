#include "platform/memory/ModuleSlot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/ElementArray.h"
#include "platform/memory/MemoryBlock.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

using notara::test::PrivateHeapScope;

std::vector<std::string> g_log;

// Two module classes without a common base; each owns a block, as the real modules do.
struct Lowpass {
    Lowpass() : buffer(true) { g_log.push_back("+lowpass"); }
    ~Lowpass() { g_log.push_back("-lowpass"); }
    MemoryBlock buffer;
    float state = 0.0f;
};

struct Delay {
    Delay() { g_log.push_back("+delay"); }
    ~Delay() { g_log.push_back("-delay"); }
    int taps = 4;
};

constexpr std::int32_t kLowpass = 14;
constexpr std::int32_t kDelay = 20;

int CreateModule(ModuleSlot& slot, std::int32_t type)
{
    if (type == kLowpass) {
        const int code = slot.block.Create<Lowpass>();
        if (code == kMemoryOk)
            slot.Get<Lowpass>()->buffer.Alloc(2048, true);  // the module's own initialisation
        return code;
    }
    if (type == kDelay)
        return slot.block.Create<Delay>();
    return ModuleSlot::kNoModuleForType;
}

ModuleSwitchResult Switch(ModuleSlot& slot, std::int32_t type)
{
    return slot.Switch(type, [type](ModuleSlot& s) { return CreateModule(s, type); });
}

class ModuleSlotTest : public ::testing::Test
{
protected:
    void SetUp() override { g_log.clear(); }
    PrivateHeapScope scope;
};

TEST_F(ModuleSlotTest, SwitchProtocol)
{
    ModuleSlot slot;
    EXPECT_EQ(slot.typeCode, 0);
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(slot.GetObject(), nullptr);

    ModuleSwitchResult result = Switch(slot, kLowpass);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(slot.typeCode, kLowpass);
    ASSERT_NE(slot.Get<Lowpass>(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slot.GetObject()) % 64, 0u);
    slot.Get<Lowpass>()->state = 0.25f;

    // The same type keeps the object and its state.
    void* held = slot.GetObject();
    result = Switch(slot, kLowpass);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(slot.GetObject(), held);
    EXPECT_EQ(slot.Get<Lowpass>()->state, 0.25f);

    // Another type destroys the old object before the new one is made.
    result = Switch(slot, kDelay);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(g_log, (std::vector<std::string>{"+lowpass", "-lowpass", "+delay"}));
    EXPECT_EQ(slot.Get<Delay>()->taps, 4);

    // Type 0 empties the slot.
    result = Switch(slot, 0);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(slot.typeCode, 0);
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(g_log.back(), "-delay");
    result = Switch(slot, 0);
    EXPECT_FALSE(result.changed);
}

// A failed allocation must not leave the new type recorded over an empty slot: the next request
// for that type would answer "unchanged" and its caller would use a missing object.
TEST_F(ModuleSlotTest, FailedAllocationForgetsTheType)
{
    ModuleSlot slot;
    ASSERT_TRUE(Switch(slot, kDelay).ok);
    scope.failRequests = true;
    ModuleSwitchResult result = Switch(slot, kLowpass);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.changed);  // the delay went
    EXPECT_EQ(slot.typeCode, 0);
    EXPECT_FALSE(slot.IsAllocated());

    scope.failRequests = false;
    result = Switch(slot, kLowpass);
    EXPECT_TRUE(result.ok);
    ASSERT_NE(slot.Get<Lowpass>(), nullptr);
    EXPECT_TRUE(slot.Get<Lowpass>()->buffer.IsAllocated());
}

TEST_F(ModuleSlotTest, TypeWithoutClassStaysRecorded)
{
    ModuleSlot slot;
    ModuleSwitchResult result = Switch(slot, 5);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(slot.typeCode, 5);
    EXPECT_FALSE(slot.IsAllocated());
    result = Switch(slot, 5);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.changed);
}

TEST_F(ModuleSlotTest, ReleaseAndClear)
{
    ModuleSlot slot;
    ASSERT_TRUE(Switch(slot, kLowpass).ok);
    slot.Release();
    EXPECT_EQ(slot.typeCode, kLowpass);
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(g_log.back(), "-lowpass");

    ASSERT_TRUE(Switch(slot, kDelay).ok);
    slot.Clear();
    EXPECT_EQ(slot.typeCode, 0);
    EXPECT_FALSE(slot.IsAllocated());
    EXPECT_EQ(g_log.back(), "-delay");
}

// A group's 48 slots live in raw storage, built with the element helpers. Destroying them
// destroys each held module (and the module's own block) in reverse order.
TEST_F(ModuleSlotTest, SlotArrayTearsDownItsModules)
{
    alignas(ModuleSlot) unsigned char storage[3 * sizeof(ModuleSlot)];
    auto* slots = reinterpret_cast<ModuleSlot*>(storage);
    ConstructElements(slots, 3);
    ASSERT_TRUE(Switch(slots[0], kDelay).ok);
    ASSERT_TRUE(Switch(slots[2], kLowpass).ok);
    DestroyElements(slots, 3);
    EXPECT_EQ(g_log, (std::vector<std::string>{"+delay", "+lowpass", "-lowpass", "-delay"}));
    EXPECT_EQ(PrivateHeap::GetHeap()->GetLiveCount(), 0u);
}

}  // namespace
