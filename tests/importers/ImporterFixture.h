#pragma once

// An engine whose samples come from a fake pool, with one importer installed for the test, the
// message boxes scripted and the progress dialog's hook removed afterwards.

#include <gtest/gtest.h>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "model/MissingSampleUi.h"
#include "player_ui/ProgressDialog.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/model/FakeSampleProvider.h"

namespace notara::test {

template <ImporterKind Kind, InstrumentImporterFn Importer>
class ImporterTest : public ::testing::Test, public Sf2Files
{
protected:
    void SetUp() override
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
        SetImporter(Kind, Importer);
    }

    void TearDown() override
    {
        ResetImporters();
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        MissingSampleUi::Install(nullptr);
        engine.multi.Clear();
    }

    // The user cancels in the progress dialog at its second update.
    void CancelAtSecondUpdate()
    {
        updates = 0;
        ProgressDialog::SetUpdateHook(
            [](ProgressDialog& dialog, void* context) {
                if (++*static_cast<int*>(context) == 2)
                    dialog.cancelled = true;
            },
            &updates);
    }

    ScriptedPresenter boxes;
    FakeSampleProvider pool;
    SamplerEngine engine;
    int updates = 0;
};

} // namespace notara::test
