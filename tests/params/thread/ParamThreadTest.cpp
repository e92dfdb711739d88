#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "params/ParamCatalogue.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// The audio side: every block starts a note now and then, writes the reverb bypass as the
// player's per-block processing does, reads it back raw, and renders.
void ParamBlock(SamplerEngine& engine, int32_t block)
{
    if (block % 4 == 0)
        engine.NoteOn(1, uint8_t(50 + block % 20), 100, 0, 0, -1, 0);
    if (block % 16 == 0)
        engine.SetParameter(0, ParamId::kRvBypass, ParamValue::Int(1), -1, -1, 0);
    (void)engine.GetParameter(0, ParamId::kRvBypass, ParamMode::Raw, -1, -1, 0);
}

// The GUI writes volume, pan, tune and the reverb bypass while the audio thread renders the
// slot's voices and refreshes their levels from those fields.
TEST(ParamThread, SlotWritesWhileRendering)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    instrument->reverb.present = 1;
    bench.engine->Init();

    FakeAudioThread audio(*bench.engine, &ParamBlock, std::chrono::microseconds(200));
    float volume = 0.0f;
    float pan = 0.0f;
    float tune = 0.0f;
    for (int round = 0; round < 400; ++round) {
        volume = 0.25f + 0.001f * float(round);
        pan = float(round % 11) / 10.0f;
        tune = 1.0f + float(round % 5) * 0.25f;
        EXPECT_EQ(bench.engine->SetParameter(0, ParamId::kVolume, ParamValue::Float(volume), -1, -1, 0), 0);
        EXPECT_EQ(bench.engine->SetParameter(0, ParamId::kPan, ParamValue::Float(pan), -1, -1, 0), 0);
        EXPECT_EQ(bench.engine->SetParameter(0, ParamId::kTune, ParamValue::Float(tune), -1, -1, 0), 0);
        if (round % 7 == 0)
            bench.engine->SetParameter(0, ParamId::kRvBypass, ParamValue::Int(round % 2), -1, -1, 0);
        if (round % 8 == 0)
            audio.WaitBlocks(1);
    }
    audio.WaitBlocks(2);
    audio.Stop();

    EXPECT_EQ(instrument->masterVolume, volume);
    EXPECT_EQ(instrument->masterPan, pan);
    EXPECT_EQ(instrument->masterTune, tune);
    // The GUI's last bypass write (round 399) and the audio thread's writes both leave 1.
    EXPECT_EQ(bench.engine->GetParameter(0, ParamId::kRvBypass, ParamMode::Raw, -1, -1, 0).bytes[0], 1);
}

} // namespace
} // namespace notara::test
