#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/ModAssignment.h"
#include "model/RoutingEntry.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

// Patch tempos adopted on the GUI thread while the audio thread renders: the rebuild runs only in
// Render, and an instrument erased in between is never walked.
TEST(TempoResyncThread, AdoptedTempoIsRebuiltByTheRenderingThread)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* kept = bench.Build(0, {{InMemorySamples::kDc, 0, 127, 1, 127, true}});
    bench.Build(1, {{InMemorySamples::kDc, 0, 127, 1, 127, true}});
    for (int slot = 0; slot < 2; ++slot) {
        RoutingEntry& entry = bench.engine->multi.GetInstrument(slot)->groups[0]->routings[0];
        entry.active = 1;
        entry.source = RoutingSource::kPitchBend;
        entry.targets[0].target = ModTarget::kPitch;
    }
    bench.engine->UpdateTimeInfoFlag();
    ASSERT_GE(bench.Play(60), 0);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            bench.Render();
    });
    for (int round = 0; round < 200; ++round) {
        kept->songTempo = 60.0f + float(round);
        bench.engine->AdoptInstrumentTempo();
        if (round == 100) {
            EXPECT_EQ(bench.engine->EraseSlot(1), 0);
        }
        std::this_thread::yield();
    }
    // Wait for the last request to be taken.
    while (bench.engine->tempoResyncPending.load() != 0)
        std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_EQ(bench.engine->tempo.load(), 259.0f);
    EXPECT_EQ(kept->groups[0]->tempo, 259.0f);
    EXPECT_FALSE(bench.engine->IsSlotOccupied(1));
}

} // namespace
} // namespace notara::test
