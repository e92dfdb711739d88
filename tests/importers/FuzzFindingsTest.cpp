// The damaged files that the fuzz targets found playing at 10^4 to 10^20 of full scale (kept in
// fuzz/regressions): imported, their zone, group and instrument gains stay within +12 dB, the
// depths of their volume modulation within -1..1 and the levels of their envelopes at most full
// scale.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/exs/ExsImporter.h"
#include "importers/halion/HalionImporter.h"
#include "importers/samplecell/SampleCellImporter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModAssignment.h"
#include "model/Zone.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/model/FakeSampleProvider.h"

namespace notara::test {
namespace {

void ExpectVolumeDepthsInRange(const ModAssignmentList& list)
{
    for (int32_t t = 0; t < list.targetCount && t < ModAssignmentList::kMaxTargets; ++t) {
        if (list.targets[t].target != ModTarget::kVolume)
            continue;
        EXPECT_GE(list.targets[t].intensity, -1.0f);
        EXPECT_LE(list.targets[t].intensity, 1.0f);
    }
}

TEST(FuzzFindings, ImportedLevelsStayWithinTheirRanges)
{
    const struct
    {
        const char* input;
        const char* name;
        InstrumentImporterFn importer;
    } cases[] = {
        {"fuzz_exs/zone-and-group-volume-loud", "Inst.exs", &ExsImporter},
        {"fuzz_halion/amplitude-envelope-depth-huge", "Prog.fxp", &HalionImporter},
        {"fuzz_samplecell/layer-volume-beyond-scale", "Inst.ins", &SampleCellImporter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        PrivateHeapScope heap;
        MappedTempDir dir;
        ScriptedPresenter boxes;
        FakeSampleProvider pool;
        pool.fromDisk = false;
        SamplerEngine engine;
        engine.samplePool = &pool;
        const std::string bytes = ReadFileBytes(std::string(NOTARA_SOURCE_DIR) + "/fuzz/regressions/" + c.input);
        ASSERT_FALSE(bytes.empty());
        dir.Put(c.name, bytes);
        ASSERT_EQ(c.importer(engine, 0, HostPath(dir.File(c.name)), ImportArgs()), 0);
        const Instrument* instrument = engine.multi.GetInstrument(0);
        ASSERT_NE(instrument, nullptr);
        ASSERT_GT(instrument->zoneCount, 0);
        EXPECT_LE(instrument->masterVolume, 4.0f);
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            EXPECT_GE(instrument->zones[z]->zoneVolume, 0.0f);
            EXPECT_LE(instrument->zones[z]->zoneVolume, 4.0f);
        }
        for (int32_t g = 0; g < instrument->groupCount; ++g) {
            const Group& group = *instrument->groups[g];
            EXPECT_LE(group.volume, 4.0f);
            for (const ModSlot& slot : group.modulators) {
                ExpectVolumeDepthsInRange(slot);
                if (slot.kind != ModKind::kEnvelope)
                    continue;
                for (float level : slot.Envelope.level) {
                    EXPECT_LE(level, 1.0f);
                }
            }
            for (const RoutingEntry& entry : group.routings)
                if (entry.active == 1)
                    ExpectVolumeDepthsInRange(entry);
        }
        engine.multi.Clear();
    }
}

} // namespace
} // namespace notara::test
