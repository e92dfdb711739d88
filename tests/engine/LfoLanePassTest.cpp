// The block's triangle LFO steps made for many voices at once: the engine renders the same bits
// with the pass on and off, through fades, wraps, start offsets and wheel moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "importers/framework/ImportNotices.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "modulation/core/TriangleLfo.h"
#include "os/MemoryServices.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

struct Vibrato
{
    const char* name;
    uint8_t retrigger; // 0: one shared LFO for the group's voices; 1: one per voice
    float hz;
    float delayMs;     // the fade-in
    bool wheel;        // the wheel scales the depth (else the depth is 0 throughout)
};

// A General MIDI vibrato: a triangle on pitch whose depth the wheel scales.
void ShapeVibrato(Group& group, const Vibrato& v)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kLfo;
    slot.retrigger = v.retrigger;
    slot.LFO.type = 2;
    slot.LFO.delay = v.delayMs;
    slot.frequency = v.hz;
    SetSingleTarget(slot, ModTarget::kPitch, v.wheel ? 0.25f : 0.0f);
    if (v.wheel) {
        RoutingEntry& entry = group.routings[0];
        entry.Clear();
        SetSingleRouting(entry, RoutingSource::kMidiCC, ModTarget::kIntensityUpper, 1.0f);
        entry.targets[0].targetModIdx = 0;
        entry.ccNumber = 1;
        entry.delay = 10.0f;
    }
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

// How many of the voices' triangle LFOs the pass prepares for a block of frames.
int PreparedNow(EngineTestBench& bench, int32_t frames)
{
    bench.engine->lfoLanes.Prepare(bench.engine->voicePool, frames);
    int prepared = 0;
    for (int32_t i = 0; i < bench.Active(); ++i) {
        const Voice& voice = bench.ActiveVoice(i);
        for (int k = 0; k < voice.modulatorCount; ++k) {
            const Modulator* m = voice.modulators[k];
            if (m != nullptr && m->factoryType == TriangleLfo::kFactoryType)
                prepared += static_cast<const TriangleLfo*>(m)->prepared.steps > 0;
        }
    }
    return prepared;
}

// 40 blocks of both channels from three instruments that each play every note: twenty notes
// start in the first eight blocks at offsets all over the block, three of them end, and the wheel
// goes up, down, up and down again (the LFO's state after the blocks at depth 0 is then heard in
// the pitch). Also the most LFOs the pass prepared for a block.
std::vector<float> Render(const Vibrato& v, bool lanes, int& mostPrepared)
{
    EngineTestBench bench;
    for (int32_t slot = 0; slot < 3; ++slot) {
        Instrument* instrument = bench.Build(slot, {kLoopingSine});
        EXPECT_NE(instrument, nullptr);
        if (instrument == nullptr)
            return {};
        ShapeVibrato(*instrument->groups[0], v);
    }
    bench.engine->Init();
    bench.engine->lfoLanes.enabled = lanes;
    const int32_t offsets[] = {0, 1, 17, 255, 300, 510, 511, 64, 0, 129};
    const uint8_t wheel[40] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  90, 90, 90, 0,  0,  0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0,  0,  0,  40, 40, 0, 0, 0};
    std::vector<float> out;
    mostPrepared = 0;
    for (int b = 0; b < 40; ++b) {
        if (b < 8) {
            for (int n = 0; n < 3 && 3 * b + n < 20; ++n) {
                const int note = 3 * b + n;
                EXPECT_GE(bench.Play(uint8_t(50 + note), 100, offsets[note % 10]), 0);
            }
        }
        if (b == 20 || b == 24 || b == 28)
            bench.engine->NoteOff(1, uint8_t(50 + b / 4), 64, 100, -1, -1, -1);
        if (b > 0 && wheel[b] != wheel[b - 1]) {
            bench.engine->HandleMidiEvent(0xB0, 1, wheel[b], 0, 1);
            bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
        }
        if (lanes && b > 8)
            mostPrepared = std::max(mostPrepared, PreparedNow(bench, EngineTestBench::kFrames));
        bench.Render();
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), bench.channels[c].begin(), bench.channels[c].end());
    }
    EXPECT_GT(bench.Active(), 30);
    return out;
}

class LfoLanePassTest : public ::testing::TestWithParam<Vibrato>
{
};

TEST_P(LfoLanePassTest, RendersTheSameBitsWithAndWithoutThePass)
{
    int prepared = 0;
    int unused = 0;
    const std::vector<float> with = Render(GetParam(), true, prepared);
    const std::vector<float> without = Render(GetParam(), false, unused);
    ASSERT_EQ(with.size(), without.size());
    ASSERT_FALSE(with.empty());
    size_t first = 0;
    while (first < with.size() && std::memcmp(&with[first], &without[first], sizeof(float)) == 0)
        ++first;
    EXPECT_EQ(first, with.size()) << "first differing sample " << first << " (block " << first / 1024 << ")";
    // The pass had LFOs to prepare: with a shared LFO one voice per instrument stores for all.
    EXPECT_GE(prepared, GetParam().retrigger != 0 ? 10 : 3);
    // The wheel is heard: the render is not that of a vibrato at depth 0 throughout.
    if (GetParam().wheel) {
        int flat = 0;
        const std::vector<float> still = Render({"", GetParam().retrigger, GetParam().hz, GetParam().delayMs, false}, false, flat);
        EXPECT_NE(std::memcmp(still.data(), with.data(), with.size() * sizeof(float)), 0);
    }
}

// No record outlives its block: a pass that prepares nothing for an LFO (the pass switched off,
// or a block in which the voice renders nothing) drops the record an earlier pass made for it,
// even one that no render took; a render would otherwise take steps made for another block.
TEST(LfoLanePassRecords, EachPassDropsTheRecordsOfTheBlockBefore)
{
    EngineTestBench bench;
    for (int32_t slot = 0; slot < 3; ++slot) {
        Instrument* instrument = bench.Build(slot, {kLoopingSine});
        ASSERT_NE(instrument, nullptr);
        ShapeVibrato(*instrument->groups[0], Vibrato{"PerVoice", 1, 8.176f, 0.0f, false});
    }
    bench.engine->Init();
    for (uint8_t key = 60; key < 66; ++key)
        ASSERT_GE(bench.Play(key), 0);
    bench.Render();
    ASSERT_GT(PreparedNow(bench, EngineTestBench::kFrames), 0);
    bench.engine->lfoLanes.enabled = false;
    EXPECT_EQ(PreparedNow(bench, EngineTestBench::kFrames), 0) << "records of the pass before kept";
    bench.engine->lfoLanes.enabled = true;
    ASSERT_GT(PreparedNow(bench, EngineTestBench::kFrames), 0);
    EXPECT_EQ(PreparedNow(bench, 0), 0) << "records of the pass before kept";
}

// The pairs' room is made zeroed and page-locked with the engine's other audio-thread memory,
// so that the first block that uses it faults no page in.
TEST(LfoLanePassRecords, ThePairsRoomIsZeroedAndLockedAtInit)
{
    EngineTestBench bench;
    ASSERT_NE(bench.Build(0, {kLoopingSine}), nullptr);
    bench.engine->Init();
    const AlignedBlock& room = bench.engine->lfoLanes.PairRoom();
    ASSERT_TRUE(room.IsAllocated());
    EXPECT_TRUE(room.IsLocked());
    const auto* bytes = static_cast<const unsigned char*>(room.GetView());
    const size_t size = room.GetViewSize();
    EXPECT_GE(size, sizeof(float) * size_t(LfoLanePass::kPairLanes) * size_t(Modulator::kBufferFloats));
    for (size_t at = 0; at < size; at += 4096)
        EXPECT_GE(os::GetPageLockCount(bytes + at), 1u) << "page at " << at;
    EXPECT_GE(os::GetPageLockCount(bytes + size - 1), 1u);
    EXPECT_EQ(std::count(bytes, bytes + size, 0), std::ptrdiff_t(size));
}

INSTANTIATE_TEST_SUITE_P(Vibratos, LfoLanePassTest,
                         ::testing::Values(Vibrato{"SharedGmVibrato", 0, 8.176f, 0.0f, true},
                                           Vibrato{"SharedFadingFast", 0, 61.0f, 150.0f, true},
                                           Vibrato{"PerVoiceFadingFast", 1, 61.0f, 150.0f, true},
                                           Vibrato{"PerVoiceGmVibrato", 1, 8.176f, 0.0f, true},
                                           Vibrato{"PerVoiceDepthZero", 1, 97.0f, 60.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace notara::test
