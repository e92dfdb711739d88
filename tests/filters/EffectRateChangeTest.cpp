#include <gtest/gtest.h>

#include <memory>

#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {
namespace {

// After a change of output rate the sends restart at the new rate and every record is applied
// again: the echo keeps its time in ms and the compressor its time constants.
TEST(EffectRateChange, SendsAndInsertsFollowTheNewRate)
{
    PrivateHeapScope heap;
    auto instrument = std::make_unique<Instrument>();
    instrument->delay.present = 1;
    instrument->delay.time = 500.0f;
    instrument->compressor.executionOrder = 1;
    instrument->compressor.attack = 10.0f;
    ASSERT_EQ(instrument->UpdateSendEffects(44100.0f, 120.0f, false), 0);
    instrument->ApplyInsertSettings(44100.0f, true);
    const auto* delay = instrument->sendSlots[0].Get<DelayEffect>();
    EXPECT_EQ((delay->writeIndex - delay->readIndex) & DelayEffect::kMask, 22050);

    instrument->SetSampleRate(96000.0f);
    EXPECT_EQ(delay->sampleRate, 96000.0f);
    EXPECT_EQ((delay->writeIndex - delay->readIndex) & DelayEffect::kMask, 48000);
    EXPECT_TRUE(delay->IsEnabled());

    CompressorEffect fresh;
    fresh.SetSampleRate(96000.0f);
    ApplyTo(instrument->compressor, fresh);
    const auto* compressor = instrument->insertSlots[0].Get<CompressorEffect>();
    EXPECT_EQ(compressor->attackCoefficient, fresh.attackCoefficient);
    EXPECT_EQ(compressor->releaseCoefficient, fresh.releaseCoefficient);
}

TEST(EffectRateChange, GroupTemplatesTakeTheirRecordsAgain)
{
    PrivateHeapScope heap;
    auto instrument = std::make_unique<Instrument>();
    Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
    ASSERT_NE(group, nullptr);
    group->lofi.executionOrder = 1;
    group->lofi.downSample = 11025.0f;
    ASSERT_TRUE(group->BuildInsertEffects());
    EXPECT_EQ(group->insertSlots[2].Get<LoFiEffect>()->holdLength, 4);
    instrument->SetSampleRate(88200.0f);
    EXPECT_EQ(group->insertSlots[2].Get<LoFiEffect>()->holdLength, 8);
}

} // namespace
} // namespace notara::test
