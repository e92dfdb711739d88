#include "modulation/core/ModulatorRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "modulation/core/Envelope.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

// A modulator whose raw value is a ramp: m = position, then position += slope, per sample. Its
// rules for v are the envelopes' (m·a + b, m·a).
class RampModulator : public RenderedModulator<RampModulator, Envelope>
{
public:
    explicit RampModulator(float slopePerSample = 1.0f) : slope(slopePerSample) {}
    RampModulator(const RampModulator&) = default;

    void Trigger() override { position = 0.0f; }
    void Release(uint32_t) override {}
    void SetPosition(const ModulatorPosition& p) override { position = float(p.position); }
    void GetPosition(ModulatorPosition& p) override { p.position = position; }
    void CopyStateFrom(const Modulator& other) override
    {
        position = static_cast<const RampModulator&>(other).position;
    }
    float CurrentValue() const override { return position; }

    void ComputeRaw(float* raw, int count, int)
    {
        for (int i = 0; i < count; ++i) {
            raw[i] = position;
            position += slope;
        }
        ++computations;
    }

    float slope;
    float position = 0.0f;
    int computations = 0;
};

constexpr float kUntouched = -12345.0f;

std::vector<float> Control(int size = 512)
{
    return std::vector<float>(size_t(size), kUntouched);
}

TEST(ModulatorContractTest, ControlOutputsOnePerStepPosition)
{
    struct Case
    {
        int count;
        int step;
        std::vector<float> outputs;  // raw values at positions k × step
    };
    const Case cases[] = {
        {40, 32, {0.0f, 32.0f}},
        {32, 32, {0.0f}},
        {33, 32, {0.0f, 32.0f}},
        {0, 32, {}},
        {5, 1, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " step " << c.step);
        RampModulator ramp;
        ramp.SetIntensity(1.0f, false);
        std::vector<float> control = Control();
        ramp.AddToControl(control.data(), c.count, c.step, true);
        for (size_t k = 0; k < c.outputs.size(); ++k)
            EXPECT_EQ(control[k], c.outputs[k]) << "output " << k;
        EXPECT_EQ(control[c.outputs.size()], kUntouched);
        EXPECT_EQ(ramp.position, float(c.count)) << "the state advances count samples";
    }
}

TEST(ModulatorContractTest, FirstFlagStoresThenCombines)
{
    RampModulator ramp(0.0f);
    ramp.position = 0.5f;
    ramp.SetIntensity(1.0f, false);
    std::vector<float> control = Control();
    ramp.CombineUnipolar(control.data(), 1, 1, true);
    EXPECT_EQ(control[0], 0.5f);
    ramp.CombineUnipolar(control.data(), 1, 1, false);
    EXPECT_EQ(control[0], 0.75f);  // 1 − (1 − 0.5)(1 − 0.5)
    ramp.AddToControl(control.data(), 1, 1, false);
    EXPECT_EQ(control[0], 1.25f);

    float audio[2] = {2.0f, 2.0f};
    ramp.ModulateMono(audio, 2);
    EXPECT_EQ(audio[0], 1.0f);
    float left[1] = {4.0f}, right[1] = {-4.0f};
    StereoBuffers pair{left, right};
    ramp.ModulateStereo(&pair, 1);
    EXPECT_EQ(left[0], 2.0f);
    EXPECT_EQ(right[0], -2.0f);
}

TEST(ModulatorContractTest, ExponentSeries)
{
    RampModulator ramp(0.0f);
    float control[1];
    // m·a·ln2 = 0.000005: inside the cut-off, exactly 1.
    ramp.position = 0.000005f / ramp.ln2;
    ramp.SetIntensity(1.0f, false);
    ramp.MultiplyControl(control, 1, true);
    EXPECT_EQ(control[0], 1.0f);
    // m·a = 1: the six-term series at ln 2, not exactly 2.
    ramp.position = 1.0f;
    ramp.MultiplyControl(control, 1, true);
    EXPECT_FLOAT_EQ(control[0], 1.9999833f);
    EXPECT_NE(control[0], 2.0f);
    ramp.MultiplyControl(control, 1, false);
    EXPECT_FLOAT_EQ(control[0], 1.9999833f * 1.9999833f);
    // Negative exponents: m·a = −1 gives the series at −ln 2.
    ramp.SetIntensity(-1.0f, false);
    ramp.MultiplyControl(control, 1, true);
    EXPECT_NEAR(control[0], 0.5f, 2e-4f);
}

// A pitch route of amount 0 gives what the series gives there: every factor exactly 1, also for
// values that are not finite (into control, or leaving it as it is), and the state moves as at
// any other amount.
TEST(ModulatorContractTest, AmountZeroPitchFactorsAreOne)
{
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float start : {0.0f, -3.0f, 1e30f, infinity}) {
        SCOPED_TRACE(testing::Message() << "start " << start);
        RampModulator ramp(1.5f);
        ramp.position = start;
        ramp.SetIntensity(0.0f, false);
        float control[9];
        ramp.MultiplyControl(control, 9, true);
        for (const float factor : control)
            EXPECT_EQ(factor, 1.0f);
        EXPECT_EQ(ramp.position, start + 9 * 1.5f);
        const float kept[5] = {2.5f, -0.0f, 0.0f, -7.0f, 1e-40f};
        float combined[5];
        std::memcpy(combined, kept, sizeof kept);
        ramp.MultiplyControl(combined, 5, false);
        EXPECT_EQ(std::memcmp(combined, kept, sizeof kept), 0);
        EXPECT_EQ(ramp.computations, 2);
    }
}

// Mode 1: three targets in one voice block; the state advances once, and each replay applies
// its own intensity and offset.
TEST(ModulatorContractTest, ModeOneReplaysForFurtherTargets)
{
    std::vector<float> cache(512);
    RampModulator ramp;
    ramp.mode = 1;
    ramp.cache = cache.data();
    ramp.BeginVoiceBlock(0);

    std::vector<float> a = Control(), b = Control(), c = Control();
    ramp.SetIntensity(1.0f, false);
    ramp.AddToControl(a.data(), 64, 32, true);
    ramp.SetIntensity(0.5f, false);
    ramp.CombineUnipolar(b.data(), 64, 32, true);
    ramp.SetIntensity(-1.0f, false);
    ramp.CombineUnipolar(c.data(), 64, 32, true);

    EXPECT_EQ(ramp.computations, 1);
    EXPECT_EQ(ramp.position, 64.0f);
    EXPECT_EQ(a[1], 32.0f);
    EXPECT_EQ(b[1], 16.0f);
    EXPECT_EQ(c[1], -32.0f + 1.0f);  // m·a + b with b = −a for a negative amount
    EXPECT_EQ(b[2], kUntouched);

    // The next voice block computes again.
    ramp.BeginVoiceBlock(0);
    ramp.SetIntensity(1.0f, false);
    ramp.AddToControl(a.data(), 64, 32, true);
    EXPECT_EQ(ramp.computations, 2);
    EXPECT_EQ(a[0], 64.0f);
}

// Every mode-1 modulator keeps its own cache: a second modulator rendering between the first's
// targets (another renderer pass) does not change what the first replays.
TEST(ModulatorContractTest, EachModeOneModulatorKeepsItsOwnCache)
{
    std::vector<float> caches(2 * 512);
    RampModulator first(1.0f), second(-1.0f);
    second.position = 1000.0f;
    first.mode = second.mode = 1;
    first.cache = caches.data();
    second.cache = caches.data() + 512;
    first.BeginVoiceBlock(0);
    second.BeginVoiceBlock(0);

    std::vector<float> pitchPass = Control(), volumePass = Control(), otherPass = Control();
    first.AddToControl(pitchPass.data(), 64, 32, true);
    second.AddToControl(otherPass.data(), 64, 32, true);
    float audio[64];
    for (float& s : audio)
        s = 1.0f;
    first.ModulateMono(audio, 64);
    EXPECT_EQ(first.computations, 1);
    EXPECT_EQ(audio[40], 40.0f) << "the first modulator's own values";
    EXPECT_EQ(otherPass[1], 968.0f);
}

// Caches hold one value per sample position: a replay at a coarser step reads positions
// 0, step, 2·step…, and a later target at a finer step still finds every position.
TEST(ModulatorContractTest, ReplayReadsBySamplePosition)
{
    std::vector<float> cache(512);
    RampModulator ramp;
    ramp.mode = 1;
    ramp.cache = cache.data();
    ramp.BeginVoiceBlock(0);
    float pitch[100];
    ramp.MultiplyControl(pitch, 100, true);  // per sample
    std::vector<float> loop = Control();
    ramp.AddToControl(loop.data(), 100, 32, true);
    EXPECT_EQ(loop[0], 0.0f);
    EXPECT_EQ(loop[1], 32.0f);
    EXPECT_EQ(loop[3], 96.0f);
    EXPECT_EQ(loop[4], kUntouched);
    EXPECT_EQ(ramp.computations, 1);
}

// A modulator whose own intensity another modulator drives: a constant raw value 1 and v = m·a.
class ModulatedConstant : public RenderedModulator<ModulatedConstant, ModulatableModulator>
{
public:
    void SetIntensity(float amount, bool) override
    {
        intensity = amount;
        baseIntensity = amount;
    }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    float CurrentValue() const override { return intensity; }

    void ComputeRaw(float* raw, int count, int)
    {
        for (int i = 0; i < count; ++i)
            raw[i] = 1.0f;
    }
    float AmplitudeValue(float m) const { return m * intensity; }
    float UnipolarValue(float m) const { return m * intensity; }
    float AdditiveValue(float m) const { return m * intensity; }
    float ExponentArgument(float m) const { return m * intensity * ln2; }
};

// Every 32 samples of the control counter the next input entry refreshes the intensity; the
// sample at which the refresh falls still uses the settings before it.
TEST(ModulatorContractTest, IntensityInputRefreshesEvery32Samples)
{
    const float input[4] = {0.5f, 0.25f, 0.125f, 0.0f};
    ModulatedConstant m;
    m.SetIntensity(1.0f, false);
    m.intensityInput = input;
    m.intensityInputMultiplies = 1;  // "intensity_upper": scales the set amount
    float audio[64];
    for (float& s : audio)
        s = 1.0f;
    m.ModulateMono(audio, 64);
    EXPECT_EQ(audio[0], 1.0f);
    EXPECT_EQ(audio[1], 0.5f);
    EXPECT_EQ(audio[32], 0.5f);
    EXPECT_EQ(audio[33], 0.25f);
    EXPECT_EQ(m.baseIntensity, 1.0f) << "the set amount stays";
    EXPECT_EQ(m.controlCounter, 64u);

    // "intensity": w = 2(1 − (1 − |set|)(1 − u)), half of it with the set amount's sign.
    ModulatedConstant n;
    n.SetIntensity(-0.5f, false);
    n.RefreshIntensity(0.5f);
    EXPECT_EQ(n.intensity, -0.75f);
    n.RefreshIntensity(3.0f);
    EXPECT_EQ(n.intensity, -1.0f) << "w limited to 2";
    EXPECT_EQ(n.baseIntensity, -0.5f);
}

class ModulatorContractSharedTest : public testing::Test
{
protected:
    ModulatorContractSharedTest()
    {
        prototype.mode = 2;
        prototype.freeRunning = 1;
        EXPECT_EQ(prototype.AllocateBuffer(), 0);
        first = static_cast<RampModulator*>(prototype.CloneInto(firstPlace));
        second = static_cast<RampModulator*>(prototype.CloneInto(secondPlace));
    }

    notara::test::PrivateHeapScope heap;
    RampModulator prototype;
    alignas(RampModulator) unsigned char firstPlace[sizeof(RampModulator)];
    alignas(RampModulator) unsigned char secondPlace[sizeof(RampModulator)];
    RampModulator* first;
    RampModulator* second;
};

// A voice that starts at frame 100 of a block whose shared rendering began at frame 0 reads the
// cached values from index 100 on, at any step.
TEST_F(ModulatorContractSharedTest, LaterVoiceReadsFromItsStartFrame)
{
    first->ResetBlockState();
    first->BeginVoiceBlock(0);
    float audio[512];
    for (float& s : audio)
        s = 1.0f;
    first->ModulateMono(audio, 512);
    EXPECT_EQ(prototype.position, 512.0f) << "the state was handed to the prototype";
    EXPECT_EQ(prototype.sharedRendered, 1);

    second->BeginVoiceBlock(100);
    EXPECT_EQ(second->position, 512.0f) << "the copy holds the state at the block's end";
    std::vector<float> control = Control();
    second->AddToControl(control.data(), 412, 32, true);
    EXPECT_EQ(control[0], 100.0f);
    EXPECT_EQ(control[1], 132.0f);
    EXPECT_EQ(control[12], 484.0f);
    EXPECT_EQ(control[13], kUntouched);
    EXPECT_EQ(second->computations, 0);

    // Next block: the first voice continues from the prototype's state.
    first->ResetBlockState();
    first->BeginVoiceBlock(0);
    audio[0] = 1.0f;
    first->ModulateMono(audio, 1);
    EXPECT_EQ(audio[0], 512.0f);
}

// A copy that started before the frame the shared rendering began at has nothing to read (the
// cache does not reach back): it renders directly on its own state and takes no later state.
TEST_F(ModulatorContractSharedTest, VoiceStartingBeforeTheSharedRenderingRendersDirectly)
{
    second->position = 7.0f;
    first->ResetBlockState();
    first->BeginVoiceBlock(100);
    std::vector<float> control = Control();
    first->AddToControl(control.data(), 412, 32, true);
    EXPECT_EQ(prototype.renderOffset, 100);

    second->BeginVoiceBlock(0);
    EXPECT_EQ(second->bufferState, 0);
    EXPECT_EQ(second->position, 7.0f) << "no state from the later rendering";
    control = Control();
    second->AddToControl(control.data(), 512, 32, true);
    EXPECT_EQ(second->computations, 1);
    EXPECT_EQ(control[0], 7.0f);
    EXPECT_EQ(control[15], 7.0f + 480.0f);
    EXPECT_EQ(prototype.position, 412.0f) << "the direct render hands nothing on";
}

} // namespace
