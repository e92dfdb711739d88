// The modulation wiring of the engine as a whole: hostile slot and routing records built, routed,
// updated and played; caches per modulator; the shared mode only for a prototype with a buffer;
// a patch carrying modulator, routing and automation elements loaded and played; and no
// allocation on the audio thread in any render mode or note-time update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/ModulatorPlace.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

template <class T, size_t N>
T Pick(const T (&values)[N], int i)
{
    return values[size_t(i) % N];
}

void Rebuild(Group& group)
{
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

// Every kind, shape and type, hostile counts, indices, rates, times and tables; `round` rotates
// the combinations so that each slot sees several of them over the rounds.
void FillHostile(Group& group, int round)
{
    static const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, -1, 7, 255};
    static const int32_t lfoTypes[] = {0, 1, 2, 3, 4, 5, -1, 6, 99};
    static const int32_t envelopeTypes[] = {0, 1, 2, -1, 3};
    static const float rates[] = {0.0f, -1.0f, kNaN, 1e9f, 1.0f, 1e-9f};
    static const float times[] = {kNaN, -1.0f, 0.0f, 1e30f, kInf, 5.0f, 5e9f};
    static const float levels[] = {kNaN, -1.0f, 2.0f, kInf, 0.5f, kMax, -kMax};
    static const float widths[] = {-3.0f, 7.0f, kNaN, 0.5f};
    static const int32_t counts[] = {-5, 17, 1000, 1, 2, 16, 0};
    static const int16_t destinations[] = {1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 27, 29, 39, 40, 42, 43,
                                           44, 45, 46, 47, 48, 49, 50, 57, 58, 65, 66, 97, 0, -3, 200};
    static const int16_t modIndices[] = {-1, 255, 0, 1, 15, 16, 3};
    static const float amounts[] = {1.0f, -1.0f, 0.5f, kNaN, 1e9f, 0.0f, kMax, -kMax};
    static const int32_t steps[] = {0, 33, -1, 1000, 16};
    static const uint8_t ccNumbers[] = {1, 129, 130, 131, 200};

    for (int i = 0; i < GroupSettings::kModulators; ++i) {
        ModSlot& slot = group.modulators[i];
        const int k = i + 3 * round;
        slot.kind = Pick(kinds, k);
        slot.LFO.type = Pick(lfoTypes, k + 1);
        slot.LFO.delay = Pick(times, k + 2);
        slot.Envelope.type = Pick(envelopeTypes, k / 2);
        slot.Envelope.attack = Pick(times, k);
        slot.Envelope.hold = Pick(times, k + 1);
        slot.Envelope.decay = Pick(times, k + 3);
        slot.Envelope.release = Pick(times, k + 4);
        slot.Envelope.sustain = Pick(levels, k);
        slot.Envelope.atkCurving = Pick(levels, k + 1) * 3.0f;
        slot.Envelope.releaseEnd = k % 2 ? 1000 : -5;
        slot.Envelope.loopStart = 40;
        slot.Envelope.loopEnd = -7;
        slot.Envelope.breakLevel = Pick(levels, k + 2);
        slot.Envelope.decay1 = Pick(times, k + 5);
        for (int p = 0; p < EnvelopeSettings::kPoints; ++p) {
            slot.Envelope.time[p] = Pick(times, k + p);
            slot.Envelope.level[p] = Pick(levels, k + p);
            slot.Envelope.slope[p] = Pick(levels, k + p + 1);
        }
        slot.Arpegg.numSteps = Pick(steps, k);
        slot.Arpegg.type = k % 3 == 2 ? 5 : 0;
        slot.EnvFollow.type = k % 2;
        slot.EnvFollow.adaptionSpeed = Pick(levels, k) * 3.0f;
        slot.EnvFollow.attack = Pick(times, k + 1);
        slot.EnvFollow.decay = Pick(rates, k);
        slot.Glide.type = k % 3 == 2 ? 7 : k % 2;
        slot.Glide.coef = Pick(times, k + 2);
        slot.frequency = Pick(rates, k);
        slot.pulseWidth = Pick(widths, k + 3);
        slot.LFO.levelSine = Pick(levels, k + 5);
        slot.LFO.levelRectangle = Pick(levels, k + 6);
        slot.LFO.levelTriangle = Pick(levels, k);
        slot.LFO.levelSawtooth = Pick(levels, k + 1);
        slot.LFO.levelRandom = Pick(levels, k + 2);
        slot.noteValue_frequency.enabled = uint8_t(k % 3 == 0);
        slot.noteValue_frequency.noteValue = Pick(rates, k + 1);
        slot.retrigger = uint8_t(k % 2);
        slot.bypass = uint8_t(i % 7 == 6);
        slot.modIdx = Pick(modIndices, k);
        slot.targetCount = Pick(counts, k);
        for (int t = 0; t < ModAssignmentList::kMaxTargets; ++t) {
            slot.targets[t].target = Pick(destinations, k + 5 * t);
            slot.targets[t].targetModIdx = Pick(modIndices, k + t);
            slot.targets[t].intensity = Pick(amounts, k + t);
        }
    }
    for (int r = 0; r < GroupSettings::kRoutings; ++r) {
        RoutingEntry& entry = group.routings[r];
        const int k = r + 5 * round;
        entry.active = uint8_t(k % 4);
        entry.source = uint8_t(k % 10);
        entry.ccNumber = Pick(ccNumbers, k);
        entry.delay = Pick(times, k);
        entry.hasTable = uint8_t(k % 2);
        entry.tableBuilt = uint8_t(k % 3 == 0);
        for (int p = 0; p < RoutingEntry::kTableSize; ++p)
            entry.table[p] = Pick(levels, p + k);
        entry.targetCount = Pick(counts, k + 1);
        for (int t = 0; t < ModAssignmentList::kMaxTargets; ++t) {
            entry.targets[t].target = Pick(destinations, k + 3 * t);
            entry.targets[t].targetModIdx = Pick(modIndices, k + 2 * t);
            entry.targets[t].intensity = Pick(amounts, k + t + 1);
        }
    }
}

bool AllFinite(const EngineTestBench& bench)
{
    for (const auto& channel : bench.channels) {
        for (float v : channel) {
            if (!std::isfinite(v))
                return false;
        }
    }
    return true;
}

// Notes, controllers and note-offs around a few blocks; the number of voices the first notes
// started.
int PlayAround(EngineTestBench& bench)
{
    SamplerEngine& engine = *bench.engine;
    engine.NoteOn(1, 60, 100, 0, 0, -1, 0);
    engine.NoteOn(1, 0, 1, 17, 0, -1, 0);
    engine.NoteOn(1, 127, 127, 300, 0, -1, 0);
    const int started = bench.Active();
    bench.Render();
    engine.HandleMidiEvent(0xE0, 0, 127, 10, 1);
    engine.HandleMidiEvent(0xB0, 1, 90, 20, 1);
    engine.HandleMidiEvent(0xD0, 64, 0, 30, 1);
    engine.HandleMidiEvent(0xA0, 60, 100, 40, 1);
    engine.HandleMidiEvent(0, 0, 0, 0, 1);
    bench.Render();
    engine.NoteOff(1, 60, 0, 5, -1, -1, -1);
    engine.NoteOff(1, 127, 127, 511, -1, -1, -1);
    bench.Render(100);
    engine.NoteOn(1, 64, 64, 0, 0, -1, 0);
    for (int b = 0; b < 4; ++b)
        bench.Render();
    engine.NoteOff(1, 0, 64, 0, -1, -1, -1);
    engine.NoteOff(1, 64, 64, 0, -1, -1, -1);
    for (int b = 0; b < 4; ++b)
        bench.Render();
    return started;
}

TEST(ModulationIntegrationTest, HostileRecordsBuildRouteUpdateAndPlay)
{
    int started = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        Group& group = *instrument->groups[0];
        FillHostile(group, round);
        Rebuild(group);
        // The counts read back clamped: nothing past the 16 assignments is ever indexed.
        for (const ModSlot& slot : group.modulators) {
            EXPECT_GE(slot.targetCount, 0);
            EXPECT_LE(slot.targetCount, ModAssignmentList::kMaxTargets);
        }
        // A second pass over records the first pass settled changes nothing more.
        Rebuild(group);
        bench.engine->Init();
        started += PlayAround(bench);
        EXPECT_TRUE(AllFinite(bench));
        // Every prototype's count of voices holding it is back at 0 once the notes have gone.
        bench.engine->NoteOff(1, 127, 64, 0, -1, -1, -1);
        bench.engine->ReleaseVoices(0, -1);
        for (int b = 0; b < 2000 && bench.Active() > 0; ++b)
            bench.Render();
        EXPECT_EQ(bench.Active(), 0);
        for (const ModuleSlot& holder : group.moduleSlots) {
            const Modulator* prototype = static_cast<const Modulator*>(holder.GetObject());
            EXPECT_TRUE(prototype == nullptr || prototype->userCount == 0);
        }
    }
    EXPECT_GT(started, 8); // the notes played: the records did not just silence every voice
}

// Slot 0 an AHDSR (attack 0, decay `decay` ms to sustain 0.2) on the listed destinations.
void AddEnvelope(Group& group, int slotIndex, float decay, std::initializer_list<int16_t> targets,
                 uint8_t retrigger = 1)
{
    ModSlot& slot = group.modulators[slotIndex];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = retrigger;
    slot.Envelope.type = 0;
    slot.Envelope.attack = 0.0f;
    slot.Envelope.hold = 0.0f;
    slot.Envelope.decay = decay;
    slot.Envelope.sustain = 0.2f;
    slot.Envelope.release = 50.0f;
    slot.targetCount = int32_t(targets.size());
    int t = 0;
    for (int16_t target : targets) {
        slot.targets[t].target = target;
        slot.targets[t].intensity = 1.0f;
        ++t;
    }
}

std::vector<float> PlayShaped(void (*shape)(Group&), int blocks)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    EXPECT_NE(instrument, nullptr);
    std::vector<float> out;
    if (instrument == nullptr)
        return out;
    shape(*instrument->groups[0]);
    Rebuild(*instrument->groups[0]);
    bench.engine->Init();
    EXPECT_GE(bench.Play(60), 0);
    for (int b = 0; b < blocks; ++b) {
        bench.Render();
        out.insert(out.end(), bench.channels[0].begin(), bench.channels[0].end());
    }
    return out;
}

// Two envelopes, each on pitch and volume (mode 1: computed once per voice block, replayed for
// the second target). The renderer's pitch pass runs both before the volume pass, so each must
// replay its own values: on a constant sample pitch changes nothing, and the level is the
// product of the two envelopes as each alone gives it.
TEST(ModulationIntegrationTest, EachModulatorReplaysItsOwnCache)
{
    constexpr int kBlocks = 12;
    const std::vector<float> plain = PlayShaped([](Group&) {}, 1);
    const std::vector<float> first = PlayShaped(
        [](Group& g) { AddEnvelope(g, 0, 40.0f, {ModTarget::kPitch, ModTarget::kVolume}); }, kBlocks);
    const std::vector<float> second = PlayShaped(
        [](Group& g) { AddEnvelope(g, 1, 90.0f, {ModTarget::kPitch, ModTarget::kVolume}); }, kBlocks);
    const std::vector<float> both = PlayShaped(
        [](Group& g) {
            AddEnvelope(g, 0, 40.0f, {ModTarget::kPitch, ModTarget::kVolume});
            AddEnvelope(g, 1, 90.0f, {ModTarget::kPitch, ModTarget::kVolume});
        },
        kBlocks);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(both.size(), first.size());
    ASSERT_EQ(both.size(), second.size());
    const float level = plain[100];
    ASSERT_GT(std::fabs(level), 0.01f);
    for (size_t i = 0; i < both.size(); ++i) {
        const float expected = first[i] * second[i] / level;
        ASSERT_NEAR(both[i], expected, 1e-5f) << "frame " << i;
    }
}

// A slot that does not retrigger while its prototype has no buffer (the buffer was never
// allocated: the record changed after the build) renders per voice instead of sharing.
TEST(ModulationIntegrationTest, PrototypeWithoutBufferIsNeverShared)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    Group& group = *instrument->groups[0];
    AddEnvelope(group, 0, 60.0f, {ModTarget::kVolume}, 1);
    Rebuild(group);
    const Modulator* prototype = static_cast<const Modulator*>(group.moduleSlots[0].GetObject());
    ASSERT_NE(prototype, nullptr);
    ASSERT_FALSE(prototype->CanShare());
    group.modulators[0].retrigger = 0;

    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    bench.Render();
    ASSERT_GE(bench.Play(62, 100, 200), 0);
    for (int b = 0; b < 6; ++b) {
        bench.Render();
        EXPECT_TRUE(AllFinite(bench));
    }
    ASSERT_EQ(bench.Active(), 2);
    for (int v = 0; v < 2; ++v) {
        const Modulator* copy = bench.ActiveVoice(v).modulators[0];
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mode, 0);
        EXPECT_EQ(copy->freeRunning, 0);
    }
}

// A new output rate reaches every held modulator as a stored rate only: the voices holding the
// prototype stay counted and the built stage tables stay as they were until the next build.
TEST(ModulationIntegrationTest, SampleRateChangeStoresTheRateOnly)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    Group& group = *instrument->groups[0];
    AddEnvelope(group, 0, 60.0f, {ModTarget::kVolume});
    AddEnvelope(group, 3, 90.0f, {ModTarget::kPitch});
    Rebuild(group);
    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    const Modulator* prototypes[] = {static_cast<const Modulator*>(group.moduleSlots[0].GetObject()),
                                     static_cast<const Modulator*>(group.moduleSlots[3].GetObject())};
    std::vector<float> before;
    for (const Modulator* prototype : prototypes) {
        ASSERT_NE(prototype, nullptr);
        ASSERT_EQ(prototype->userCount, 1);
        before.push_back(prototype->CurrentValue());
    }
    const Modulator* copy = bench.ActiveVoice(0).modulators[0];
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(prototypes[0]->factoryType, AhdsrEnvelope::kFactoryType);
    const std::vector<unsigned char> tables(reinterpret_cast<const unsigned char*>(prototypes[0]) + sizeof(Modulator),
                                            reinterpret_cast<const unsigned char*>(prototypes[0]) + sizeof(AhdsrEnvelope));

    instrument->SetSampleRate(96000.0f);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(prototypes[i]->sampleRate, 96000.0f);
        EXPECT_EQ(prototypes[i]->userCount, 1);
        EXPECT_EQ(prototypes[i]->CurrentValue(), before[i]);
    }
    EXPECT_EQ(group.sampleRate, 96000.0f);
    EXPECT_EQ(std::memcmp(tables.data(), reinterpret_cast<const unsigned char*>(prototypes[0]) + sizeof(Modulator),
                          tables.size()),
              0);
    EXPECT_EQ(copy->sampleRate, 44100.0f); // a voice's copy keeps the rate it started with
}

// Mode 0 (one target), mode 1 (two targets) and mode 2 (no retrigger), with routing entries on
// the envelope's times (note-time updates at note-on and, through release velocity, note-off):
// nothing the audio thread runs allocates.
TEST(ModulationIntegrationTest, RenderingAndNoteTimeUpdatesAllocateNothing)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int16_t> targets;
        uint8_t retrigger;
        int32_t mode;
    };
    const Case cases[] = {
        {"direct", {ModTarget::kVolume}, 1, 0},
        {"cached", {ModTarget::kVolume, ModTarget::kPitch}, 1, 1},
        {"shared", {ModTarget::kVolume}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingDc});
        ASSERT_NE(instrument, nullptr);
        Group& group = *instrument->groups[0];
        AddEnvelope(group, 0, 80.0f, c.targets, c.retrigger);
        const uint8_t sources[] = {RoutingSource::kVelocity, RoutingSource::kKeyPos,
                                   RoutingSource::kReleaseVelocity};
        const int16_t codes[] = {42, 45, 46}; // ahdsr_attack, ahdsr_sustain, ahdsr_release
        for (int r = 0; r < 3; ++r) {
            RoutingEntry& entry = group.routings[r];
            entry.active = 1;
            entry.source = sources[r];
            entry.targetCount = 1;
            entry.targets[0].target = codes[r];
            entry.targets[0].targetModIdx = 0;
            entry.targets[0].intensity = 0.5f;
        }
        Rebuild(group);
        bench.engine->Init();
        // A first note outside the audit: the first render may set up what is then kept.
        ASSERT_GE(bench.Play(50), 0);
        bench.Render();

        int64_t count = 0;
        {
            AllocationAuditScope audit;
            bench.engine->NoteOn(1, 60, 90, 30, 0, -1, 0);
            bench.engine->NoteOn(1, 67, 20, 400, 0, -1, 0);
            for (int b = 0; b < 4; ++b)
                bench.Render();
            bench.engine->NoteOff(1, 60, 100, 10, -1, -1, -1);
            bench.engine->NoteOff(1, 50, 3, 10, -1, -1, -1);
            for (int b = 0; b < 4; ++b)
                bench.Render();
            count = audit.Stop();
        }
        EXPECT_EQ(count, 0) << "last size " << AllocationAudit::LastSize();
        ASSERT_GE(bench.Active(), 1);
        const Modulator* copy = bench.ActiveVoice(bench.Active() - 1).modulators[0];
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mode, c.mode);
        EXPECT_TRUE(AllFinite(bench));
    }
}

// A retriggered envelope whose one target is the depth of an LFO with two targets is routed
// before each of the LFO's renders: it caches its block and advances once per voice block.
TEST(ModulationIntegrationTest, ASourceOfAModulatorWithTwoTargetsAdvancesOncePerBlock)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    ASSERT_NE(instrument, nullptr);
    Group& group = *instrument->groups[0];
    ModSlot& envelope = group.modulators[0];
    envelope.kind = ModKind::kEnvelope;
    envelope.retrigger = 1;
    envelope.Envelope.type = 0;
    envelope.Envelope.attack = 100.0f;
    envelope.Envelope.hold = 0.0f;
    envelope.Envelope.decay = 100.0f;
    envelope.Envelope.sustain = 1.0f;
    envelope.Envelope.release = 50.0f;
    envelope.targetCount = 1;
    envelope.targets[0].target = ModTarget::kIntensity;
    envelope.targets[0].targetModIdx = 1;
    envelope.targets[0].intensity = 1.0f;
    ModSlot& lfo = group.modulators[1];
    lfo.kind = ModKind::kLfo;
    lfo.retrigger = 1;
    lfo.LFO.type = 0;
    lfo.frequency = 3.0f;
    lfo.targetCount = 2;
    lfo.targets[0].target = ModTarget::kVolume;
    lfo.targets[0].intensity = 0.5f;
    lfo.targets[1].target = 2; // pan
    lfo.targets[1].intensity = 0.5f;
    Rebuild(group);
    const auto* prototype = static_cast<const Modulator*>(group.moduleSlots[0].GetObject());
    ASSERT_NE(prototype, nullptr);
    alignas(kModulatorPlaceAlign) unsigned char place[kModulatorPlaceSize];
    Modulator* alone = prototype->CloneInto(place);
    alone->Trigger();

    bench.engine->Init();
    ASSERT_GE(bench.Play(60), 0);
    ASSERT_EQ(bench.Active(), 1);
    EXPECT_EQ(bench.ActiveVoice(0).modulators[0]->mode, 1);
    float control[EngineTestBench::kFrames / 32];
    for (int b = 0; b * EngineTestBench::kFrames < 44100 / 5; ++b) {
        bench.Render();
        alone->CombineUnipolar(control, EngineTestBench::kFrames, 32, true);
        ASSERT_EQ(bench.ActiveVoice(0).modulators[0]->CurrentValue(), alone->CurrentValue()) << "block " << b;
    }
    alone->~Modulator();
}

} // namespace
} // namespace notara::test
