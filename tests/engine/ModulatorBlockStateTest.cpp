#include "modulation/core/Modulator.h"

#include <gtest/gtest.h>

#include <new>

#include "tests/common/PrivateHeapScope.h"

namespace {

// A modulator whose state is one counter, enough to see the shared-mode hand-off.
class CountingModulator : public Modulator
{
public:
    void SetIntensity(float amount, bool) override { intensity = amount; }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator& other) override
    {
        state = static_cast<const CountingModulator&>(other).state;
    }
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return 0.0f; }
    Modulator* CloneInto(void* place) const override { return new (place) CountingModulator(*this); }

    int state = 0;
};

TEST(ModulatorBlockStateTest, ConstructionValues)
{
    CountingModulator m;
    EXPECT_EQ(m.shared, &m);
    EXPECT_EQ(m.sampleRate, 44100.0f);
    EXPECT_EQ(m.intensity, 1.0f);
    EXPECT_EQ(m.smoothing, 0.05f);
    EXPECT_EQ(m.expTerms[0], 0.5f);
    EXPECT_EQ(m.expTerms[6], 1.0f / 40320.0f);
    EXPECT_EQ(m.twoLn2, 2.0f * m.ln2);
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(m.userCount, 0);
    EXPECT_EQ(m.freeRunning, 0);
    EXPECT_FALSE(m.IsFinished());
    EXPECT_EQ(m.Category(), 0);
}

TEST(ModulatorBlockStateTest, ResetBlockStateByModeAndKind)
{
    struct Case
    {
        int32_t mode;
        uint8_t kind;
        int32_t sharedState;
        uint8_t sharedRendered;
    };
    // Prototype starts at sharedState 2, sharedRendered 1.
    const Case cases[] = {
        {0, Modulator::kKindLfo, 0, 1},
        {1, Modulator::kKindLfo, 2, 1},
        {2, Modulator::kKindLfo, 1, 0},
        {2, Modulator::kKindRoutingSource, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << int(c.kind));
        CountingModulator prototype;
        prototype.kind = c.kind;
        prototype.mode = c.mode;
        prototype.sharedState = 2;
        prototype.sharedRendered = 1;
        alignas(CountingModulator) unsigned char place[sizeof(CountingModulator)];
        Modulator* copy = prototype.CloneInto(place);
        copy->ResetBlockState();
        EXPECT_EQ(prototype.sharedState, c.sharedState);
        EXPECT_EQ(prototype.sharedRendered, c.sharedRendered);
        copy->~Modulator();
    }
}

// Two voices of a free-running modulator in one block: the first computes into the prototype's
// buffer and hands its state over, the second (starting later) reads from its own start frame
// and takes the state; a freed voice marks the prototype to be rendered again.
TEST(ModulatorBlockStateTest, SharedModeHandsTheBlockOnFromVoiceToVoice)
{
    notara::test::PrivateHeapScope heap;
    CountingModulator prototype;
    prototype.kind = Modulator::kKindLfo;
    prototype.mode = 2;
    ASSERT_EQ(prototype.AllocateBuffer(), 0);
    ASSERT_EQ(prototype.AllocateBuffer(), 0) << "a second call keeps the buffer";

    alignas(CountingModulator) unsigned char placeA[sizeof(CountingModulator)];
    alignas(CountingModulator) unsigned char placeB[sizeof(CountingModulator)];
    auto* a = static_cast<CountingModulator*>(prototype.CloneInto(placeA));
    auto* b = static_cast<CountingModulator*>(prototype.CloneInto(placeB));
    EXPECT_FALSE(a->buffer.IsAllocated());
    EXPECT_EQ(a->BufferData(), prototype.BufferData());

    a->ResetBlockState();
    b->ResetBlockState();
    a->BeginVoiceBlock(0);
    a->BindBlockBuffers();
    EXPECT_EQ(a->writeBuffer, prototype.BufferData());
    EXPECT_EQ(a->readBuffer, nullptr);
    a->state = 7;
    a->PrepareBlock();
    EXPECT_EQ(prototype.state, 7);
    EXPECT_EQ(prototype.sharedRendered, 1);

    b->BeginVoiceBlock(100);
    EXPECT_EQ(b->state, 7) << "takes the state at the end of the block";
    b->BindBlockBuffers();
    EXPECT_EQ(b->writeBuffer, nullptr);
    EXPECT_EQ(b->readBuffer, prototype.BufferData() + 100);

    b->ReleaseVoice();
    EXPECT_EQ(prototype.sharedState, 1);
    a->~CountingModulator();
    b->~CountingModulator();
}

} // namespace
