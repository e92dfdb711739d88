// Fitting a zone to its sample while an audio thread plays slice voices of its instrument: the
// edit lock keeps the voices away from the loops and slices being fitted.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"

namespace notara::test {
namespace {

TEST(PrepareZoneSlices, WhileAnAudioThreadPlaysTheInstrument)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {ZoneSpec{InMemorySamples::kDc, 0, 127, 1, 127, true}});
    ASSERT_NE(instrument, nullptr);
    bench.engine->Init();
    instrument->voiceGroups[0].maxNumVoices = 64;
    Group& group = *instrument->groups[0];
    group.grain.type = PlaybackMode::kSliceGrain;
    ASSERT_TRUE(group.RebuildPlaybackEngine());
    Zone& zone = *instrument->zones[0];
    const int32_t frames = zone.sample->frames;

    // Each block starts a note, as the MIDI of a host block.
    FakeAudioThread audio(*bench.engine,
                          [](SamplerEngine& engine, int32_t block) {
                              engine.NoteOn(1, uint8_t(40 + block % 41), 100, 0, 0, -1, 0);
                          },
                          std::chrono::milliseconds(1));
    for (int round = 0; round < 10; ++round) {
        const int32_t blocks = audio.blocks.load();
        while (audio.blocks.load() < blocks + 2)
            std::this_thread::yield();
        {
            // The damaged loop is written as an editor would: with the audio side kept out.
            EditGateHold hold(bench.engine->renderGate);
            zone.loops[0].start = frames + 100 * round;
        }
        EXPECT_EQ(bench.engine->PrepareZoneSlices(0, 0, 0.0f), 1);
        EXPECT_LE(zone.loops[0].start, frames - 4);
    }
    audio.Stop();
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
}

} // namespace
} // namespace notara::test
