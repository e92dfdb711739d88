// A SoundFont preset imports, and an import is cancelled, into a live slot while the audio thread
// dispatches notes and renders another slot.

#include <atomic>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "player_ui/ProgressDialog.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/engine/FakeAudioThread.h"
#include "tests/importers/thread/ImportRounds.h"

namespace notara::test {
namespace {

void CancelAtOnce(ProgressDialog& dialog, void*)
{
    dialog.cancelled = true;
}

TEST(Sf2ImportThread, ImportsAndCancelsWhileAnotherSlotRenders)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    // The pool gets its bank reader when the importers are registered before the engine is made.
    RegisterImporters();
    {
        FakeAudioHost host;
        auto made = std::make_unique<SamplerEngine>();
        SamplerEngine& engine = *made;
        engine.SetHost(&host);
        engine.samplePool = &engine.voicePool;
        engine.Init();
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
        const Instrument* other = engine.multi.GetInstrument(0);
        ASSERT_NE(other, nullptr);

        FakeAudioThread audio(engine, &MidiBlock, std::chrono::microseconds(300));
        uint8_t previous = 0;
        for (int round = 0; round < 12; ++round) {
            NextKey(engine, audio, previous, static_cast<uint8_t>(40 + round));
            const bool cancel = round % 3 == 2;
            ProgressDialog::SetUpdateHook(cancel ? &CancelAtOnce : nullptr, nullptr);
            EXPECT_EQ(engine.LoadPatch(1, location, false, false, true, true), cancel ? 1 : 0);
            ProgressDialog::SetUpdateHook(nullptr, nullptr);
            const Instrument* imported = engine.multi.GetInstrument(1);
            if (cancel) {
                EXPECT_EQ(imported, nullptr);
                continue;
            }
            ASSERT_NE(imported, nullptr);
            EXPECT_EQ(imported->zoneCount, 6);
            EXPECT_EQ(imported->playable.load(), 1);
        }
        ReleaseKey(engine, previous);
        EXPECT_EQ(engine.multi.GetInstrument(0), other);
        audio.Stop();
        engine.ReleaseStreamingClient();
    }
    UnregisterImporters();
}

} // namespace
} // namespace notara::test
