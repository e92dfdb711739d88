#pragma once
// Rendered engine output as WAV files measured by sox: shared by the tests of shaped notes.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/Group.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {

inline constexpr int kRenderedRate = 44100;

// Channel 0 of `blocks` rendered blocks, appended.
inline void RenderInto(EngineTestBench& bench, int blocks, std::vector<float>& out)
{
    for (int b = 0; b < blocks; ++b) {
        bench.Render();
        out.insert(out.end(), bench.channels[0].begin(), bench.channels[0].end());
    }
}

// The slot's one target: volume at full amount; then the group is routed and built.
inline void OnVolumeAndBuilt(Group& group, ModSlot& slot)
{
    slot.targetCount = 1;
    slot.targets[0].target = ModTarget::kVolume;
    slot.targets[0].intensity = 1.0f;
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

// The level of the unshaped note of `zone` (key 60) at frame 256 of its first block.
inline float PlainLevel(const ZoneSpec& zone)
{
    EngineTestBench bench;
    bench.Build(0, {zone});
    bench.engine->Init();
    if (bench.Play(60) < 0)
        return 0.0f;
    bench.Render();
    return std::fabs(bench.channels[0][256]);
}

// Appends `heldBlocks` blocks, then the note-off of key 60 at frame 0 of the next block and
// `heldBlocks` blocks more; noteOff is its time in seconds. Answers how many blocks after the
// note-off rendered until no voice was left (−1: one still plays).
inline int RenderHeldAndReleased(EngineTestBench& bench, int heldBlocks, std::vector<float>& out, double& noteOff)
{
    RenderInto(bench, heldBlocks, out);
    noteOff = double(out.size()) / kRenderedRate;
    bench.engine->NoteOff(1, 60, 64, 0, -1, -1, -1);
    int blocksToFree = -1;
    for (int b = 0; b < heldBlocks; ++b) {
        RenderInto(bench, 1, out);
        if (blocksToFree < 0 && bench.Active() == 0)
            blocksToFree = b + 1;
    }
    return blocksToFree;
}

// sox's figure for the labelled line of `stat` over [start, start + length) seconds.
inline double SoxStat(const std::string& file, double start, double length, const char* label)
{
    char range[64];
    std::snprintf(range, sizeof range, " trim %.6f %.6f stat 2>&1", start, length);
    const std::string report = RunShell("sox '" + file + "' -n" + range);
    const size_t at = report.find(label);
    if (at == std::string::npos)
        return -1.0;
    return std::strtod(report.c_str() + report.find(':', at) + 1, nullptr);
}

// The rendered channel as a 32-bit float mono WAV file through the sample writer.
inline bool WriteRendered(const MappedTempDir& dir, const char* name, const std::vector<float>& frames)
{
    SampleData data;
    if (data.AllocateBuffers(1, 32, float(kRenderedRate), int32_t(frames.size())) != 0)
        return false;
    data.outputRate = kRenderedRate;
    std::memcpy(data.buffersFloat[0].DataStart(), frames.data(), frames.size() * sizeof(float));
    return data.WriteWav(dir.ContentPathOf(name), 32, false) == 0;
}

} // namespace notara::test
