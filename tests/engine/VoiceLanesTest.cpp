// Voices whose filter recursions run side by side sound exactly as voices rendered whole, one
// after the other: every output channel the same bits over blocks of several lengths, with
// voices that start inside a block, end, are released, share free-running modulators, and
// alternate with voices that cannot wait (another filter kind) in the active list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/common/AllocationAudit.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/EnvelopeTargets.h"

namespace notara::test {
namespace {

void SetFilter(Group& group, int32_t type, float cutoff, float resonance)
{
    group.filter.type = type;
    group.filter.cutoff = cutoff;
    group.filter.resonance = resonance;
    SetFilterType(group.filter, group.filterSlot, group.sampleRate, nullptr);
}

// A free-running triangle LFO on pitch in modulator slot 1, as a General MIDI vibrato is: its
// values are rendered once per block by the first voice of the group that needs them.
void AddSharedLfo(Group& group, int place, int16_t destination, float depth)
{
    ModSlot& slot = group.modulators[place];
    slot.kind = ModKind::kLfo;
    slot.retrigger = 0;
    slot.LFO.type = 2;
    slot.frequency = 5.5f;
    slot.targetCount = 1;
    slot.targets[0].target = destination;
    slot.targets[0].intensity = depth;
    group.BuildAllModulators();
}

void AddSharedVibrato(Group& group, float depth)
{
    AddSharedLfo(group, 1, 3, depth);
}

// Renders the scene with the lanes on or off and answers every channel of every block;
// allocations counts what the renders allocated.
// With nanBlock, every waiting-kind voice's filter holds a value that is not a number when that
// block starts, as a sample or a modulation that was not finite would leave it.
std::vector<float> RenderScene(bool lanes, std::int64_t& allocations, int nanBlock = -1)
{
    allocations = 0;
    EngineTestBench bench;
    const ZoneSpec low{InMemorySamples::kSine, 0, 40, 1, 127, true};
    const ZoneSpec middle{InMemorySamples::kSine, 41, 70, 1, 127, true};
    const ZoneSpec high{InMemorySamples::kSine, 71, 90, 1, 127, true};
    const ZoneSpec top{InMemorySamples::kDc, 91, 127, 1, 127, false};
    Instrument* slots[4] = {bench.Build(0, {low}), bench.Build(1, {middle}), bench.Build(2, {high}),
                            bench.Build(3, {top})};
    for (Instrument* instrument : slots) {
        if (instrument == nullptr)
            return {};
    }
    bench.engine->Init();
    bench.engine->voiceLanes.enabled = lanes;
    // A modulated low-pass with a shared vibrato, a glided high-pass, a four-pole low-pass (its
    // voices are rendered whole) and a resonant low-pass on a sample that ends.
    Group& g0 = *slots[0]->groups[0];
    AddEnvelope(g0, {{int16_t(4), 0.4f}, {int16_t(5), 0.3f}});
    AddSharedVibrato(g0, 0.05f);
    SetFilter(g0, 3, 0.3f, 0.4f);
    Group& g1 = *slots[1]->groups[0];
    // An envelope of its own on pitch and volume: rendered before the voice waits, its values
    // are read again after.
    AddEnvelope(g1, {{int16_t(3), 0.02f}, {int16_t(1), 0.5f}});
    AddSharedVibrato(g1, 0.0f);
    SetFilter(g1, 4, 0.2f, 0.1f);
    SetFilter(*slots[2]->groups[0], 6, 0.5f, 0.2f);
    // A shared tremolo: its voices are rendered whole.
    AddSharedLfo(*slots[3]->groups[0], 2, 1, 0.5f);
    SetFilter(*slots[3]->groups[0], 3, 0.6f, 0.8f);

    std::vector<float> out;
    const int32_t lengths[] = {512, 100, 37, 1, 256, 512, 333};
    uint8_t next = 30;
    for (int block = 0; block < 70; ++block) {
        const int32_t frames = lengths[block % 7];
        // Notes across the four ranges, so that waiting voices alternate with whole ones.
        for (int n = 0; n < 3 && block < 40; ++n) {
            bench.Play(next, uint8_t(60 + 3 * n), (block * 17 + n * 29) % (frames + 1));
            next = uint8_t(next >= 120 ? 30 : next + 7);
        }
        if (block == 20)
            slots[1]->groups[0]->filter.cutoff = 0.7f; // the copies glide toward it
        if (block == 20)
            SetFilterType(slots[1]->groups[0]->filter, slots[1]->groups[0]->filterSlot, 44100.0f, nullptr);
        if (block % 9 == 5)
            bench.engine->NoteOff(1, uint8_t(30 + block % 90), 0, frames / 2, -1, -1, -1);
        if (block == nanBlock) {
            for (int32_t i = 0; i < bench.Active(); ++i) {
                if (TwoPoleFilter* filter = bench.ActiveVoice(i).LaneFilter()) {
                    filter->history1[1] = std::nanf("");
                    filter->history2[3] = std::nanf("");
                }
            }
        }
        AllocationAudit::Arm();
        bench.Render(frames);
        allocations += AllocationAudit::Disarm();
        for (const auto& channel : bench.channels)
            out.insert(out.end(), channel.begin(), channel.begin() + frames);
    }
    EXPECT_GT(bench.Active(), 0);
    return out;
}

TEST(VoiceLanesTest, WaitingVoicesSoundAsVoicesRenderedWhole)
{
    std::int64_t allocations = 0;
    const std::vector<float> whole = RenderScene(false, allocations);
    const std::vector<float> laned = RenderScene(true, allocations);
    EXPECT_EQ(allocations, 0); // the audio thread allocates nothing
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size(), laned.size());
    size_t differing = 0;
    size_t first = whole.size();
    double energy = 0.0;
    for (size_t i = 0; i < whole.size(); ++i) {
        energy += double(whole[i]) * whole[i];
        if (std::memcmp(&whole[i], &laned[i], sizeof(float)) != 0) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_GT(energy, 1.0); // the scene sounds
    EXPECT_EQ(differing, 0u) << "first at sample " << first;
}

// A filter that a value not a number reached: both roads give the block it fills the same
// samples (not numbers alike), and the lanes clear the filter as the whole voice's filter does,
// so that the voices sound again from the next block on.
TEST(VoiceLanesTest, AFilterFedANanComesOutAsOnTheWholeVoicesRoad)
{
    std::int64_t allocations = 0;
    constexpr int kNanBlock = 30;
    const std::vector<float> whole = RenderScene(false, allocations, kNanBlock);
    const std::vector<float> laned = RenderScene(true, allocations, kNanBlock);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(whole.size(), laned.size());
    size_t differing = 0;
    size_t first = whole.size();
    size_t nans = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        nans += std::isnan(whole[i]) ? 1 : 0;
        const bool same = std::memcmp(&whole[i], &laned[i], sizeof(float)) == 0 ||
                          (std::isnan(whole[i]) && std::isnan(laned[i]));
        if (!same) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_GT(nans, 0u); // the value reached the output
    EXPECT_EQ(differing, 0u) << "first at sample " << first << " of " << whole.size();
    EXPECT_TRUE(std::isfinite(whole.back()));
}

} // namespace
} // namespace notara::test
