// The settings operations of the LFO shapes: positions, rates, copies and the shared-mode
// hand-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/Group.h"
#include "modulation/core/Modulation.h"
#include "os/TimeGetTime.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

uint64_t Clock1000()
{
    return 1000;
}

struct FixedClock
{
    FixedClock() { previous = os::SetTimeGetTimeSource(&Clock1000); }
    ~FixedClock() { os::SetTimeGetTimeSource(previous); }
    os::TimeSource previous;
};

template <class T>
T Built(float hz = 2.0f)
{
    T o;
    o.SetSampleRate(44100.0f);
    o.SetFrequency(hz);
    o.SetDelay(0.0f);
    o.SetIntensity(1.0f, false);
    return o;
}

double PositionOf(Modulator& o)
{
    ModulatorPosition p;
    o.GetPosition(p);
    return p.position;
}

} // namespace

TEST(LfoSettingsTest, SawtoothPositions)
{
    SawtoothLfo o = Built<SawtoothLfo>();
    ModulatorPosition p;
    p.position = 0.0;
    o.SetPosition(p);
    EXPECT_EQ(o.phase, 1u << 30);
    EXPECT_EQ(o.value, 0.0f);
    EXPECT_EQ(o.output, 0.0f);
    EXPECT_EQ(PositionOf(o), 0.0);
    p.position = 0.5;
    o.SetPosition(p);
    EXPECT_EQ(o.phase, 0u);
    EXPECT_EQ(o.value, 1.0f);
    // SetFrequency at phase 0 places the value at +1.
    o.phase = 0;
    o.SetFrequency(3.0f);
    EXPECT_NEAR(o.value, 1.0f, 1e-5f);
}

TEST(LfoSettingsTest, RectangleAndTrianglePositionsRoundTrip)
{
    RectangleLfo r = Built<RectangleLfo>();
    ModulatorPosition p;
    p.position = 0.25;
    r.SetPosition(p);
    EXPECT_EQ(r.value, -1.0f);
    EXPECT_DOUBLE_EQ(PositionOf(r), 0.25);
    p.position = 0.75;
    r.SetPosition(p);
    EXPECT_EQ(r.value, 1.0f);
    EXPECT_DOUBLE_EQ(PositionOf(r), 0.75);

    TriangleLfo t = Built<TriangleLfo>();
    p.position = 0.5;
    t.SetPosition(p);
    EXPECT_EQ(t.value, 1.0f);
    EXPECT_LT(t.slope, 0.0f);
    EXPECT_DOUBLE_EQ(PositionOf(t), 0.5);
    p.position = 0.75;
    t.SetPosition(p);
    EXPECT_EQ(t.value, 0.0f);
    EXPECT_LT(t.slope, 0.0f);
    EXPECT_DOUBLE_EQ(PositionOf(t), 0.75);
}

// A rectangle synchronised to the engine's time runs at its own rate: one second at 2 Hz is two
// whole cycles.
TEST(LfoSettingsTest, SyncToTimeKeepsEveryShapesRate)
{
    FixedClock clock;
    SawtoothLfo saw = Built<SawtoothLfo>();
    RectangleLfo rect = Built<RectangleLfo>();
    TriangleLfo tri = Built<TriangleLfo>();
    RandomLfo rnd = Built<RandomLfo>();
    MultiLfo multi = Built<MultiLfo>();
    for (Lfo* o : std::initializer_list<Lfo*>{&saw, &rect, &tri, &rnd, &multi}) {
        ModulatorPosition p;
        p.position = 0.1;
        o->SetPosition(p);
        o->SyncToTime(44100 / 8);  // a quarter of a 2 Hz cycle
        EXPECT_NEAR(PositionOf(*o), 0.35, 1e-3) << o->factoryType;
    }
}

TEST(LfoSettingsTest, CopySettingsIntoARateModulatedObjectKeepsItsRate)
{
    TriangleLfo source = Built<TriangleLfo>(5.0f);
    source.SetIntensity(0.4f, false);
    TriangleLfo target = Built<TriangleLfo>(1.0f);
    const float rate[1] = {0.0f};
    target.rateInput = rate;
    const uint32_t increment = target.increment;
    const float slope = target.slope;
    const float value = target.value;
    target.CopySettingsFrom(source);
    EXPECT_EQ(target.increment, increment);
    EXPECT_EQ(target.slope, slope);
    EXPECT_EQ(target.value, value);
    EXPECT_EQ(target.intensity, 0.2f);
}

TEST(LfoSettingsTest, MultiSampleRateResetsThePulseThreshold)
{
    FixedClock clock;
    MultiLfo o = Built<MultiLfo>();
    o.SetPulseWidth(0.8f);
    o.SetSampleRate(48000.0f);
    EXPECT_EQ(o.pulseThreshold, 1u << 30);
    EXPECT_EQ(o.pulseWidth, 0.8f);
    EXPECT_EQ(o.output, 0.0f);
}

TEST(LfoSettingsTest, FactoryBuildsEveryShape)
{
    struct Case
    {
        int32_t type;
        float smoothing;
    };
    notara::test::PrivateHeapScope heap;
    const Case cases[] = {{1, 0.05f}, {2, 0.015f}, {3, 0.05f}, {4, 0.015f}, {5, 0.075f}, {6, 0.025f}};
    for (const Case& c : cases) {
        Group group;
        group.sampleRate = 44100.0f;
        ModuleSlot& slot = group.moduleSlots[0];
        ASSERT_TRUE(CreateModulator(group, slot, c.type, nullptr)) << c.type;
        auto* lfo = static_cast<Lfo*>(slot.GetObject());
        ASSERT_NE(lfo, nullptr);
        EXPECT_EQ(lfo->factoryType, c.type);
        EXPECT_EQ(lfo->kind, Modulator::kKindLfo);
        EXPECT_EQ(lfo->smoothing, c.smoothing) << c.type;
        EXPECT_EQ(lfo->hasPulseWidth, c.type == 3 ? 1 : 0) << c.type;
        ASSERT_TRUE(CreateModulator(group, slot, 0, nullptr));
    }
}

// Shared mode: when the first voice ends mid-cycle, the second takes over the rendering from the
// shared state and goes on exactly as the first would have, direction included.
TEST(LfoSettingsTest, SharedHandOffKeepsTheWholeWaveState)
{
    notara::test::PrivateHeapScope heap;
    FixedClock clock;
    for (int32_t type : {6, 2}) {
        alignas(kModulatorPlaceAlign) unsigned char protoPlace[kModulatorPlaceSize];
        alignas(kModulatorPlaceAlign) unsigned char firstPlace[kModulatorPlaceSize];
        alignas(kModulatorPlaceAlign) unsigned char secondPlace[kModulatorPlaceSize];
        alignas(kModulatorPlaceAlign) unsigned char refPlace[kModulatorPlaceSize];
        Lfo* proto = type == 6 ? static_cast<Lfo*>(new (protoPlace) TriangleLfo(Built<TriangleLfo>(30.0f)))
                               : static_cast<Lfo*>(new (protoPlace) MultiLfo(Built<MultiLfo>(30.0f)));
        if (type == 2)
            static_cast<MultiLfo*>(proto)->SetLevels(0.0f, 0.0f, 1.0f, 0.5f, 0.5f);
        ASSERT_EQ(proto->AllocateBuffer(), 0);
        proto->mode = 2;
        Lfo* ref = static_cast<Lfo*>(proto->CloneInto(refPlace));
        ref->mode = 0;
        ref->shared = ref;
        Lfo* first = static_cast<Lfo*>(proto->CloneInto(firstPlace));
        Lfo* second = static_cast<Lfo*>(proto->CloneInto(secondPlace));
        float a[512];
        float b[512];
        float r[512];
        // Blocks while the first voice renders: five blocks at 30 Hz end in a falling half.
        for (int block = 0; block < 5; ++block) {
            first->ResetBlockState();
            first->BeginVoiceBlock(0);
            first->AddToControl(a, 512, 1, true);
            second->BeginVoiceBlock(0);
            second->AddToControl(b, 512, 1, true);
            ref->BeginVoiceBlock(0);
            ref->AddToControl(r, 512, 1, true);
            ASSERT_EQ(std::memcmp(b, r, sizeof r), 0) << type << " " << block;
        }
        // The first voice ends: the second renders for the shared object from the state it
        // took over.
        first->ReleaseVoice();
        for (int block = 0; block < 8; ++block) {
            second->ResetBlockState();
            second->BeginVoiceBlock(0);
            second->AddToControl(b, 512, 1, true);
            ref->BeginVoiceBlock(0);
            ref->AddToControl(r, 512, 1, true);
            ASSERT_EQ(std::memcmp(b, r, sizeof r), 0) << type << " after hand-off " << block;
            for (float v : b)
                ASSERT_LE(std::fabs(v), 2.0f) << type;
        }
        if (type == 6) {
            const auto* t = static_cast<TriangleLfo*>(second);
            EXPECT_LE(std::fabs(t->value), 1.0f + 1e-5f);
            EXPECT_EQ(std::signbit(t->slope), std::signbit(static_cast<TriangleLfo*>(ref)->slope));
        } else {
            const auto* m = static_cast<MultiLfo*>(second);
            EXPECT_EQ(m->triPosition, static_cast<MultiLfo*>(ref)->triPosition);
            EXPECT_LE(std::fabs(m->triValue), 1.0f + 1e-5f);
        }
        for (Lfo* o : {ref, first, second, proto})
            o->~Lfo();
    }
}
