// A SoundFont preset imports, and an import is cancelled, into a live slot while the audio thread
// dispatches notes and renders another slot.

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/thread/ImportRounds.h"

namespace notara::test {
namespace {

TEST(Sf2ImportThread, ImportsAndCancelsWhileAnotherSlotRenders)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    // The pool gets its bank reader when the importers are registered before the engine is made.
    RegisterImporters();
    {
        ImportTestEngine made;
        SamplerEngine& engine = made.engine;
        Sf2TestBank bank = SimpleBank({});
        for (int i = 0; i < 6; ++i) {
            Sf2TestSample sample;
            sample.name = "S" + std::to_string(i);
            sample.frames = SineFrames(4000, 220.0 * (i + 1), 44100.0);
            bank.samples.push_back(sample);
            Sf2TestZone zone;
            zone.generators = {{54, 1}, {43, int16_t((20 * i) | ((20 * i + 19) << 8))}, {34, int16_t(-1200 * i)}};
            zone.sample = i;
            bank.instruments[0].zones.push_back(zone);
        }
        ASSERT_TRUE(WriteSf2(bank, dir.File("bank.sf2")));
        ContentPath location;
        location.MakeSoundFontLocation(dir.ContentPathOf("bank.sf2"), HeapString(), HeapString(), HeapString("Preset"));

        // Slot 0, rendered throughout, holds the same preset.
        ASSERT_EQ(engine.LoadPatch(0, location, false, false, true, true), 0);

        ImportRoundsWhileRendering(engine, location, 6, false);
        engine.ReleaseStreamingClient();
    }
    UnregisterImporters();
}

} // namespace
} // namespace notara::test
