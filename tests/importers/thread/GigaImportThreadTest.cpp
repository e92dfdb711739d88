// A Giga instrument imports, and an import is cancelled, into an occupied slot while the audio
// thread dispatches notes and renders another slot.


#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/GigaFixture.h"
#include "tests/importers/thread/ImportRounds.h"

namespace notara::test {
namespace {

TEST(GigaImportThread, ImportsIntoAnOccupiedSlotWhileAnotherSlotRenders)
{
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
    const bool savedPatchMode = activateQBSOnLoad_Giga;
    activateQBSOnLoad_Giga = false;
    // The pool gets its Giga reader when the importers are registered before the engine is made.
    RegisterImporters();
    {
        ImportTestEngine made;
        SamplerEngine& engine = made.engine;
        dir.Put("piano.gig", GigaFixture().File());
        ContentPath location;
        ASSERT_TRUE(location.MakeGigaLocation(dir.ContentPathOf("piano.gig"), HeapString(), HeapString("Piano"), 0, 0));

        // Slot 0, rendered throughout, and slot 1, replaced by every import, hold the instrument.
        ASSERT_EQ(engine.LoadPatch(0, location, false, false, true, true), 0);
        ASSERT_EQ(engine.LoadPatch(1, location, false, false, true, true), 0);
        const Instrument* other = engine.multi.GetInstrument(0);
        ASSERT_NE(other, nullptr);
        const int32_t zones = other->zoneCount;
        ASSERT_GT(zones, 0);

        ImportRoundsWhileRendering(engine, location, zones, true);
        EXPECT_EQ(other->zoneCount, zones);
        engine.ReleaseStreamingClient();
    }
    UnregisterImporters();
    activateQBSOnLoad_Giga = savedPatchMode;
}

} // namespace
} // namespace notara::test
