#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/ParamCatalogue.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// Slot 0 sounds one looping note through a stereo pair; slot 1 holds an instrument too.
class ParamSetParameter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        ASSERT_NE(bench.Build(1, {kLoopingDc}), nullptr);
        bench.engine->Init();
        ASSERT_GE(bench.Play(60), 0);
        bench.Render();
        voice = VoiceOfSlot(0);
        ASSERT_NE(voice, nullptr);
        instrument->changed = 0;
        left = voice->gainLeft;
        right = voice->gainRight;
        tune = voice->tuneFactor;
        ASSERT_GT(left, 0.0f);
        ASSERT_GT(right, 0.0f);
    }

    Voice* VoiceOfSlot(int32_t slot)
    {
        for (int32_t i = 0; i < bench.Active(); ++i) {
            if (bench.ActiveVoice(i).slot.load() == slot)
                return &bench.ActiveVoice(i);
        }
        return nullptr;
    }

    int32_t Set(int32_t id, ParamValue value, int32_t group = -1, int32_t slot = 0)
    {
        return bench.engine->SetParameter(slot, id, value, -1, group, 0);
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Voice* voice = nullptr;
    float left = 0.0f;
    float right = 0.0f;
    float tune = 0.0f;
};

TEST_F(ParamSetParameter, LevelWritesRefreshTheSoundingVoices)
{
    struct Case
    {
        int32_t id;
        float value;
        float leftFactor, rightFactor, tuneFactor;
    } const cases[] = {
        {ParamId::kVolume, 1.0f, 2.0f, 2.0f, 1.0f}, // masterVolume 0.5 -> 1.0
        {ParamId::kPan, 0.0f, 1.0f, 0.0f, 1.0f},
        {ParamId::kPan, 0.25f, 1.0f, 0.5f, 1.0f},
        {ParamId::kPan, 0.5f, 1.0f, 1.0f, 1.0f},
        {ParamId::kTune, 2.0f, 1.0f, 1.0f, 2.0f}, // one octave up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SCOPED_TRACE(c.value);
        instrument->masterVolume = 0.5f;
        instrument->masterPan = 0.5f;
        instrument->masterTune = 1.0f;
        instrument->changed = 0;
        EXPECT_EQ(Set(c.id, ParamValue::Float(c.value)), 0);
        EXPECT_EQ(instrument->changed, 1);
        bench.Render();
        ASSERT_EQ(VoiceOfSlot(0), voice) << "the note goes on sounding";
        EXPECT_EQ(voice->releaseState, 0);
        EXPECT_TRUE(NearLevel(voice->gainLeft, c.leftFactor * left));
        EXPECT_TRUE(NearLevel(voice->gainRight, c.rightFactor * right));
        EXPECT_TRUE(NearLevel(voice->tuneFactor, c.tuneFactor * tune));
    }
    // The float is stored bit for bit, unchecked.
    EXPECT_EQ(Set(ParamId::kVolume, ParamValue::Float(-3.0f)), 0);
    EXPECT_EQ(instrument->masterVolume, -3.0f);
}

TEST_F(ParamSetParameter, ReverbWritesStoreAndReleaseTheSlotsNotes)
{
    ParamValue one;
    one.asInt = 0x7A3B2C01; // the upper bytes are not read
    EXPECT_EQ(Set(ParamId::kRvBypass, one), 0);
    EXPECT_EQ(instrument->reverb.bypass, 1); // stored although the reverb is absent
    EXPECT_EQ(instrument->changed, 1);
    EXPECT_EQ(Set(ParamId::kRvBypass, ParamValue::Float(1.0f)), 0);
    EXPECT_EQ(instrument->reverb.bypass, 0); // the low byte of 1.0f is 0
    bench.Render();
    // Released with a 10 ms fade: already gone, or on its way out.
    Voice* released = VoiceOfSlot(0);
    EXPECT_TRUE(released == nullptr || released->releaseState != 0);
    ASSERT_NE(VoiceOfSlot(1), nullptr) << "other slots keep playing";
    EXPECT_EQ(VoiceOfSlot(1)->releaseState, 0);

    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    bench.Render();
    EXPECT_EQ(Set(ParamId::kRvReturn, ParamValue::Float(0.0f)), 0);
    EXPECT_EQ(instrument->reverb.returnLevel, 0.0f);
    bench.Render();
    Voice* fresh = VoiceOfSlot(0);
    ASSERT_TRUE(fresh == nullptr || fresh->releaseState != 0);
}

TEST_F(ParamSetParameter, OutputIsStoredWithoutTouchingAVoice)
{
    EXPECT_EQ(Set(ParamId::kOutput, ParamValue::Int(66)), 0);
    EXPECT_EQ(instrument->output, 66);
    bench.Render();
    ASSERT_EQ(VoiceOfSlot(0), voice);
    EXPECT_EQ(voice->releaseState, 0);
    EXPECT_EQ(voice->gainLeft, left);
    EXPECT_EQ(voice->gainRight, right);
    EXPECT_EQ(voice->tuneFactor, tune);

    // Automation feedback stores nothing but marks the instrument changed.
    instrument->changed = 0;
    EXPECT_EQ(Set(ParamId::kAutomationFeedback, ParamValue::Float(0.5f)), 0);
    EXPECT_EQ(instrument->changed, 1);
}

// Writes nobody makes are rejected: nothing changes, the instrument stays unmarked.
TEST_F(ParamSetParameter, RejectedWritesChangeNothing)
{
    struct Case
    {
        const char* name;
        int32_t slot;
        int32_t id;
        int32_t group;
    } const cases[] = {
        {"slot -1", -1, ParamId::kVolume, -1},
        {"slot 32", 32, ParamId::kVolume, -1},
        {"empty slot", 5, ParamId::kVolume, -1},
        {"id 119", 0, 119, -1},
        {"id 2", 0, ParamId::kCutoff, -1},
        {"id 185", 0, 185, -1},
        {"normalized id 396", 0, ParamId::kNormalizedBase + ParamId::kVolume, -1},
        {"an existing group", 0, ParamId::kVolume, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bench.engine->SetParameter(c.slot, c.id, ParamValue::Float(0.9f), -1, c.group, 0), 0);
        EXPECT_EQ(instrument->changed, 0);
        EXPECT_EQ(instrument->masterVolume, 0.5f);
        EXPECT_EQ(instrument->groups[0]->volume, 0.5f);
        EXPECT_EQ(instrument->groups[0]->filter.cutoff, FilterSettings{}.cutoff);
    }
    bench.Render();
    EXPECT_EQ(voice->gainLeft, left);
    // A group index that names no group writes the instrument, as reads fall back to it.
    EXPECT_EQ(Set(ParamId::kVolume, ParamValue::Float(0.9f), 7), 0);
    EXPECT_EQ(instrument->masterVolume, 0.9f);
}

// The player writes the reverb bypass on the audio thread.
TEST_F(ParamSetParameter, BypassWriteOnTheAudioThreadAllocatesNothing)
{
    AudioScope scope(bench.engine->renderGate);
    ASSERT_TRUE(scope.Entered());
    AllocationAuditScope audit;
    bench.engine->SetParameter(0, ParamId::kRvBypass, ParamValue::Int(1), -1, -1, 0);
    bench.engine->SetParameter(0, ParamId::kRvBypass, ParamValue::Int(0), -1, -1, 0);
    const ParamValue read = bench.engine->GetParameter(0, ParamId::kRvBypass, ParamMode::Raw, -1, -1, 0);
    const ParamValue criterion = bench.engine->GetParameter(0, 206, ParamMode::Raw, -1, 0, 1);
    EXPECT_EQ(audit.Stop(), 0);
    EXPECT_TRUE(read.IsZero());
    EXPECT_TRUE(criterion.IsZero());
    EXPECT_NE(voice->releaseState, 0) << "released at once inside the audio processing";
}

} // namespace
} // namespace notara::test
