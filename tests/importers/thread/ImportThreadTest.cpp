// Imports build and abort an instrument in its live slot while the audio thread dispatches notes
// and renders the other slots: the slot being imported is kept out of playback until it is
// complete, and an aborted one is removed under the edit lock.

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportSession.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/FakeAudioThread.h"
#include "tests/importers/thread/ImportRounds.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};
constexpr int kZones = 12;

// Zones loaded before the stand-in importer aborts; -1 imports them all.
std::atomic<int> g_abortAfter{-1};

int32_t DcImporter(SamplerEngine& engine, int32_t slot, const ContentPath&, const ImportArgs&)
{
    ImportSession session(engine, slot, "DC imported #%d", "DC imported <empty>", 5);
    if (session.ObtainInstrument(true) == nullptr)
        return 10;
    session.OpenProgress();
    for (int i = 0; i < kZones; ++i) {
        if (i == g_abortAfter.load())
            return session.Abort();
        Group* candidate = session.NewCandidateGroup(false);
        if (candidate == nullptr)
            return 10;
        // Three distinct groups: later zones merge into them.
        candidate->tune = 1.0f + 0.25f * static_cast<float>(i % 3);
        Zone* zone = session.AddZone(session.UseOrComplete(candidate));
        if (zone == nullptr)
            return 10;
        zone->lowKey = static_cast<uint8_t>(30 + 4 * i);
        zone->highKey = static_cast<uint8_t>(33 + 4 * i);
        zone->rootKey = 60;
        if (session.LoadSample(zone, InMemorySamples::Location(InMemorySamples::kDc), ContentPath(), true, 0,
                               0, false, "loading sample <", float(i) / kZones, -1.0f) ==
            ImportSession::SampleResult::Stop)
            return session.Abort();
    }
    return session.Finish(HeapString("dc"));
}

TEST(ImportThread, ImportsAndAbortsWhileOtherSlotsRender)
{
    ScriptedPresenter boxes;
    MappedTempDir dir;
    EngineTestBench bench;
    SamplerEngine& engine = *bench.engine;
    engine.samplePool = &engine.voicePool;
    Instrument* other = bench.Build(0, {kLoopingDc});
    ASSERT_NE(other, nullptr);
    engine.Init();
    SetImporter(ImporterKind::Exs, &DcImporter);
    dir.Put("dc.exs", "not looked at");
    const ContentPath source = dir.ContentPathOf("dc.exs");

    FakeAudioThread audio(engine, &MidiBlock, std::chrono::microseconds(300));
    uint8_t previous = 0;
    for (int round = 0; round < 16; ++round) {
        // Channel 1 plays slot 0, channel 2 the imported slot.
        NextKey(engine, audio, previous, static_cast<uint8_t>(40 + round));
        const bool abort = round % 4 == 3;
        g_abortAfter.store(abort ? 5 : -1);
        EXPECT_EQ(engine.LoadPatch(1, source, false, false, true, true), abort ? 1 : 0);
        const Instrument* imported = engine.multi.GetInstrument(1);
        if (abort) {
            EXPECT_EQ(imported, nullptr);
            continue;
        }
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->groupCount, 3);
        EXPECT_EQ(imported->zoneCount, kZones);
        EXPECT_EQ(imported->playable.load(), 1);
        EXPECT_EQ(imported->midiChannel, 2);
    }
    ReleaseKey(engine, previous);
    EXPECT_EQ(engine.multi.GetInstrument(0), other);

    int32_t waited = 0;
    while (engine.CountVoices(-1) > 0 && waited < 1000) {
        audio.WaitBlocks(1);
        ++waited;
    }
    EXPECT_EQ(engine.CountVoices(-1), 0);
    audio.Stop();
    ResetImporters();
}

} // namespace
} // namespace notara::test
