// The GUI thread makes and edits effects of a playing instrument while the audio thread renders:
// processors appear only once published, record values reach running processors through the
// render's refresh or under the edit lock, and the output stays finite.
#include <chrono>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/Params.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

TEST(EffectThreads, EffectsMadeAndEditedWhileTheInstrumentPlays)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    Group& group = *instrument->groups[0];
    // Records without processors: the sends and the lo-fi insert are made while it plays.
    instrument->reverb.present = 1;
    instrument->delay.present = 1;
    instrument->delay.time = 20.0f;
    instrument->delay.feedback = 0.5f;
    instrument->lofi.executionOrder = 1;
    instrument->lofi.bits = 6.0f;
    group.shaper.executionOrder = 1;
    ASSERT_TRUE(group.BuildInsertEffects());

    // MIDI comes with the blocks: parameter 98 releases the instrument's voices.
    FakeAudioThread audio(*bench.engine, [](SamplerEngine& engine, int32_t block) {
        if (block % 4 == 0)
            engine.NoteOn(1, uint8_t(48 + block / 4 % 24), 100, 0, 0, -1, 0);
    }, std::chrono::microseconds(50));
    audio.WaitBlocks(4);

    ASSERT_EQ(bench.engine->SetParameter(0, ParamId::kRvReturn, ParamValue::Float(0.5f), -1, -1, 0), 0);
    EXPECT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
    bench.engine->UpdateInstrumentInserts(0);
    for (int round = 0; round < 300; ++round) {
        bench.engine->SetParameter(0, ParamId::kRvReturn, ParamValue::Float(0.1f + 0.002f * float(round)), -1, -1, 0);
        {
            // Structural edits and record writes of a playing instrument go under the edit lock.
            EditGateHold hold(bench.engine->renderGate);
            instrument->lofi.bits = float(2 + round % 12);
            instrument->compressor.executionOrder = round % 3 == 0 ? 2 : 0;
            instrument->delay.feedback = 0.3f + 0.001f * float(round % 100);
            group.shaper.shape = -0.5f + float(round % 10) * 0.1f;
            group.distortion.executionOrder = round % 2 == 0 ? 2 : 0;
            ASSERT_TRUE(group.BuildInsertEffects());
        }
        // Outside the lock: a missing processor is made and published, the values are refreshed
        // by the render.
        bench.engine->UpdateInstrumentInserts(0);
        EXPECT_EQ(bench.engine->UpdateInstrumentSends(0, false), 0);
        if (round % 25 == 0)
            audio.WaitBlocks(1);
    }
    audio.WaitBlocks(3);
    audio.Stop();
    EXPECT_EQ(audio.nonFiniteBlocks.load(), 0);
    EXPECT_GT(audio.blocks.load(), 10);
    EXPECT_NE(instrument->sendSlots[0].Published<DelayEffect>(), nullptr);
    EXPECT_NE(instrument->sendSlots[4].Published<ReverbEffect>(), nullptr);
    EXPECT_NE(instrument->insertSlots[0].Published<CompressorEffect>(), nullptr);
    // The last refresh applied the last records.
    EXPECT_EQ(instrument->insertSlots[2].Published<LoFiEffect>()->bits, float(2 + 299 % 12));
    EXPECT_FLOAT_EQ(instrument->sendSlots[4].Published<ReverbEffect>()->returnLevel, 3.0f * (0.1f + 0.002f * 299.0f));
}

} // namespace
} // namespace notara::test
