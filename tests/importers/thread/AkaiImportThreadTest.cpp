// An AKAI program imports, and an import is cancelled, into an occupied slot while the audio
// thread dispatches notes and renders another slot.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "player_ui/ProgressDialog.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/engine/FakeAudioThread.h"
#include "tests/importers/AkaiProgramFixture.h"
#include "tests/importers/thread/ImportRounds.h"

namespace notara::test {
namespace {

void CancelAtSecond(ProgressDialog& dialog, void* context)
{
    if (++*static_cast<int*>(context) == 2)
        dialog.cancelled = true;
}

TEST(AkaiImportThread, ImportsAndCancelsIntoAnOccupiedSlotWhileAnotherRenders)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    TempDir dir;
    RegisterImporters();
    {
        std::vector<std::string> files;
        std::vector<AkaiKeygroupSpec> keygroups;
        for (int k = 0; k < 4; ++k) {
            const std::string name = "S" + std::to_string(k);
            files.push_back(R"({"type": "s", "name": ")" + name + R"(", "frames": 6000, "seed": )" +
                            std::to_string(k + 1) + "}");
            keygroups.push_back(AkaiKeygroupSpec(k * 30, k * 30 + 29, {AkaiZoneSpec(name)}, {{4, 20 * k}}));
        }
        files.push_back(AkaiProgramJson("PROG", keygroups));
        AkaiDisc disc(dir, AkaiDiscJson(files));

        ImportTestEngine made;
        SamplerEngine& engine = made.engine;
        const ContentPath location = AkaiProgramLocation("PROG");
        // Slot 0, rendered throughout, and slot 1, the one imported into, hold the program.
        ASSERT_EQ(engine.LoadPatch(0, location, false, false, true, true), 0);
        ASSERT_EQ(engine.LoadPatch(1, location, false, false, true, true), 0);
        const Instrument* other = engine.multi.GetInstrument(0);
        ASSERT_NE(other, nullptr);

        FakeAudioThread audio(engine, &MidiBlock, std::chrono::microseconds(300));
        uint8_t previous = 0;
        for (int round = 0; round < 9; ++round) {
            NextKey(engine, audio, previous, static_cast<uint8_t>(30 + 8 * round));
            const bool cancel = round % 3 == 2;
            int updates = 0;
            ProgressDialog::SetUpdateHook(cancel ? &CancelAtSecond : nullptr, &updates);
            EXPECT_EQ(engine.LoadPatch(1, location, false, false, true, true), cancel ? 1 : 0);
            ProgressDialog::SetUpdateHook(nullptr, nullptr);
            const Instrument* imported = engine.multi.GetInstrument(1);
            if (cancel) {
                EXPECT_EQ(imported, nullptr);
                // The next round imports into an occupied slot again.
                ASSERT_EQ(engine.LoadPatch(1, location, false, false, true, true), 0);
                continue;
            }
            ASSERT_NE(imported, nullptr);
            EXPECT_EQ(imported->zoneCount, 4);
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
