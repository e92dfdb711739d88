// The voices of a group run copies of the group's filter: levels against the filter's own
// transfer function, bypass, glides after edits, kind changes, control-rate modulation from an
// envelope, the rate change and the render's allocation freedom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <string>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/VoiceMonitor.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/engine/EnvelopeTargets.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

// The group's filter set to type, cutoff and resonance, as a patch or an edit leaves it.
FilterProcessor* SetGroupFilter(Group& group, int32_t type, float cutoff, float resonance)
{
    group.filter.type = type;
    group.filter.cutoff = cutoff;
    group.filter.resonance = resonance;
    SetFilterType(group.filter, group.filterSlot, group.sampleRate, nullptr);
    return group.filterSlot.Get<FilterProcessor>();
}

// Renders blocks and answers the RMS of channel 0 over the last `measured` of them.
double RenderRms(EngineTestBench& bench, int blocks, int measured)
{
    double sum = 0.0;
    int count = 0;
    for (int b = 0; b < blocks; ++b) {
        bench.Render();
        if (b < blocks - measured)
            continue;
        for (float v : bench.channels[0]) {
            sum += double(v) * v;
            ++count;
        }
    }
    return std::sqrt(sum / count);
}

double Magnitude(const BiquadCoefficients& c, double hz)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 44100.0);
    return std::abs((double(c.A0) + double(c.A1) * z1 + double(c.A2) * z1 * z1) /
                    (1.0 - double(c.B1) * z1 - double(c.B2) * z1 * z1));
}

// One bench at a time (each owns the private heap): renders key through the sine zone with the
// group filter set by `setUp`, and answers the RMS of channel 0 over the last 20 of 40 blocks.
// With raw, the two channels of those blocks are written there as interleaved 32-bit floats.
template <class SetUp>
double FilteredRms(uint8_t key, SetUp&& setUp, const std::string& raw = {})
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    setUp(*instrument->groups[0]);
    bench.Play(key);
    for (int b = 0; b < 20; ++b) // the filter settles
        bench.Render();
    if (raw.empty())
        return RenderRms(bench, 20, 20);
    std::ofstream out(raw, std::ios::binary);
    double sum = 0.0;
    for (int b = 0; b < 20; ++b) {
        bench.Render();
        for (int i = 0; i < EngineTestBench::kFrames; ++i) {
            const float pair[2] = {bench.channels[0][size_t(i)], bench.channels[1][size_t(i)]};
            out.write(reinterpret_cast<const char*>(pair), sizeof(pair));
            sum += double(pair[0]) * pair[0];
        }
    }
    return std::sqrt(sum / (20.0 * EngineTestBench::kFrames));
}

// The "RMS     amplitude" line of sox's stat effect over a raw stereo float file.
double SoxRms(const std::string& raw)
{
    const std::string text = RunShell("sox -t f32 -r 44100 -c 2 '" + raw + "' -n stat 2>&1");
    const size_t at = text.find("RMS     amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + 18));
}

TEST(VoiceFilterTest, SinesComeOutAtTheFiltersLevels)
{
    // Key 69 plays the sample's 440 Hz, key 111 3.5 octaves higher (4978 Hz).
    for (uint8_t key : {uint8_t(69), uint8_t(111)}) {
        SCOPED_TRACE(int(key));
        const double hz = 440.0 * std::exp2((key - 69) / 12.0);
        const double dry = FilteredRms(key, [](Group&) {});
        double expected = 0.0;
        const double wet = FilteredRms(key, [&](Group& group) {
            const FilterProcessor* tmpl = SetGroupFilter(group, 3, 0.55f, 0.5f);
            ASSERT_NE(tmpl, nullptr);
            expected = Magnitude(static_cast<const Lp2PoleFilter*>(tmpl)->working, hz);
        });
        EXPECT_NEAR(wet / dry, expected, expected * 1e-3);
    }
}

// A phaser group whose first notch sits on the played sine: the level there is the one the
// phaser's transfer function gives, 0.5 + 0.5 A^4 / (1 - g z^-1 A^4) with A its all-pass stage.
TEST(VoiceFilterTest, APhaserNotchHasTheTransferFunctionsLevel)
{
    const double w = 2.0 * std::numbers::pi * 440.0 / 44100.0;
    auto level = [w](const PhaserFilter& f) {
        const double a = f.working.allpassCoefficient;
        const double g = f.working.feedback;
        const std::complex<double> z1 = std::polar(1.0, -w);
        const std::complex<double> stage = (a - z1) / (1.0 - a * z1);
        const std::complex<double> a4 = stage * stage * stage * stage;
        return std::abs(0.5 + 0.5 * a4 / (1.0 - g * z1 * a4));
    };
    // The cutoff whose notch lies nearest 440 Hz.
    PhaserFilter probe;
    float best = 0.0f;
    double deepest = 2.0;
    for (int i = 0; i <= 1000; ++i) {
        probe.SetParameters(0.001f * float(i), 0.5f);
        const double m = level(probe);
        if (m < deepest) {
            deepest = m;
            best = 0.001f * float(i);
        }
    }
    ASSERT_LT(deepest, 0.3);
    const double dry = FilteredRms(69, [](Group&) {});
    double expected = 0.0;
    const double wet = FilteredRms(69, [&](Group& group) {
        const FilterProcessor* tmpl = SetGroupFilter(group, 11, best, 0.5f);
        ASSERT_NE(tmpl, nullptr);
        expected = level(*static_cast<const PhaserFilter*>(tmpl));
    });
    EXPECT_NEAR(wet / dry, expected, 1e-3);
}

// The same level as sox measures it from the raw output.
TEST(VoiceFilterTest, SoxMeasuresTheFilteredLevel)
{
    if (!HaveTool("sox"))
        GTEST_SKIP() << "sox is not installed";
    TempDir temp;
    const uint8_t key = 111;
    const double hz = 440.0 * std::exp2((key - 69) / 12.0);
    FilteredRms(key, [](Group&) {}, temp.File("dry.raw"));
    double expected = 0.0;
    FilteredRms(
        key,
        [&](Group& group) {
            const FilterProcessor* tmpl = SetGroupFilter(group, 3, 0.55f, 0.5f);
            ASSERT_NE(tmpl, nullptr);
            expected = Magnitude(static_cast<const Lp2PoleFilter*>(tmpl)->working, hz);
        },
        temp.File("wet.raw"));
    const double dry = SoxRms(temp.File("dry.raw"));
    const double wet = SoxRms(temp.File("wet.raw"));
    ASSERT_GT(dry, 0.0);
    EXPECT_NEAR(wet / dry, expected, expected * 1e-3);
}

// Two blocks of channels 0 and 1 of a note with the group filter set by setUp; *copy tells
// whether the voice held a filter copy.
template <class SetUp>
std::vector<float> TwoBlocks(SetUp&& setUp, bool* copy)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    setUp(*instrument->groups[0]);
    bench.Play(60);
    bench.Render();
    std::vector<float> out(bench.channels[0]);
    out.insert(out.end(), bench.channels[1].begin(), bench.channels[1].end());
    *copy = bench.Active() == 1 && bench.ActiveVoice(0).moduleCopies[0] != nullptr;
    bench.Render();
    out.insert(out.end(), bench.channels[0].begin(), bench.channels[0].end());
    return out;
}

TEST(VoiceFilterTest, NoCopyWithoutAnActiveTemplate)
{
    bool copy = true;
    const std::vector<float> plain = TwoBlocks([](Group&) {}, &copy);
    EXPECT_FALSE(copy);
    const std::vector<float> bypassed = TwoBlocks(
        [](Group& group) {
            group.filter.bypass = 1;
            ASSERT_NE(SetGroupFilter(group, 6, 0.2f, 0.0f), nullptr);
        },
        &copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(std::memcmp(bypassed.data(), plain.data(), plain.size() * sizeof(float)), 0);
    const std::vector<float> none = TwoBlocks(
        [](Group& group) { ASSERT_EQ(SetGroupFilter(group, 0, 0.2f, 0.0f), nullptr); }, &copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(std::memcmp(none.data(), plain.data(), plain.size() * sizeof(float)), 0);
    // And an active filter does change the sound.
    const std::vector<float> filtered =
        TwoBlocks([](Group& group) { SetGroupFilter(group, 6, 0.2f, 0.0f); }, &copy);
    EXPECT_TRUE(copy);
    EXPECT_NE(std::memcmp(filtered.data(), plain.data(), plain.size() * sizeof(float)), 0);
}

TEST(VoiceFilterTest, EditsGlideTheCopyAndNewTypesReachNewNotes)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    Group& group = *instrument->groups[0];
    FilterProcessor* tmpl = SetGroupFilter(group, 3, 0.3f, 0.0f);
    ASSERT_NE(tmpl, nullptr);
    bench.Play(60);
    bench.Render();
    ASSERT_EQ(bench.Active(), 1);
    const FilterProcessor* copy = static_cast<const FilterProcessor*>(bench.ActiveVoice(0).moduleCopies[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, FilterKind::kLp2Pole);
    EXPECT_NE(copy, tmpl);
    EXPECT_EQ(copy->currentCutoff, 0.3f);

    // A cutoff edit: the template takes it, the voice glides toward it.
    group.filter.cutoff = 0.8f;
    ApplyFilterParams(group.filter, *tmpl);
    bench.engine->RequestModulationRefresh(0, 0);
    // The engine brings marked voices in step at the end of their block: the glide starts in
    // the block after, by 0.9 % of the distance per 32 frames.
    bench.Render(32);
    EXPECT_EQ(copy->targetCutoff, 0.8f);
    EXPECT_EQ(copy->currentCutoff, 0.3f);
    bench.Render(32);
    EXPECT_FLOAT_EQ(copy->currentCutoff, 0.3f + 0.5f * 0.009f);
    bench.Render(32);
    const float second = 0.3f + 0.5f * 0.009f;
    EXPECT_FLOAT_EQ(copy->currentCutoff, second + (0.8f - second) * 0.009f);

    // A new type: the next note gets a copy of the new kind.
    group.filter.type = 8;
    bench.engine->SetGroupModule(0, 0);
    bench.Play(64);
    bench.Render();
    bool found = false;
    for (int32_t i = 0; i < bench.Active(); ++i) {
        const auto* c = static_cast<const FilterProcessor*>(bench.ActiveVoice(i).moduleCopies[0]);
        if (bench.ActiveVoice(i).key == 64) {
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->kind, FilterKind::kBp4Pole);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    // The display cutoff is in Hz: the filter's angle (in units of pi/2) times half the rate.
    EXPECT_FLOAT_EQ(bench.engine->GetFilterDisplayCutoff(0, 0),
                    group.filterSlot.Get<FilterProcessor>()->displayFrequency * float(2.0 / std::numbers::pi) *
                        (FilterSampleRate() * 0.5f));
}

TEST(VoiceFilterTest, AnEnvelopeModulatesCutoffAndResonance)
{
    for (int16_t destination : {int16_t(4), int16_t(5)}) {
        SCOPED_TRACE(destination);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        bench.engine->Init();
        Group& group = *instrument->groups[0];
        AddEnvelope(group, {{destination, 0.5f}});
        SetGroupFilter(group, 6, 0.2f, 0.1f);
        instrument->monitor.groupFilter = -1;
        bench.Play(60);
        bench.Render();
        ASSERT_EQ(bench.Active(), 1);
        const auto* copy = static_cast<const FilterProcessor*>(bench.ActiveVoice(0).moduleCopies[0]);
        ASSERT_NE(copy, nullptr);
        const float* work2 = bench.engine->renderScratch.WorkBuffer(2);
        std::vector<float> seen;
        for (int b = 0; b < 10; ++b) {
            bench.Render();
            if (destination == 4) {
                EXPECT_EQ(copy->cutoffMod, work2);
                EXPECT_EQ(copy->resonanceMod, nullptr);
                seen.push_back(copy->modulatedCutoff);
                EXPECT_FLOAT_EQ(copy->modulatedCutoff, 0.2f + work2[15]);
            } else {
                EXPECT_EQ(copy->resonanceMod, work2 + 32);
                EXPECT_EQ(copy->cutoffMod, nullptr);
                seen.push_back(copy->modulatedResonance);
                EXPECT_FLOAT_EQ(copy->modulatedResonance, 0.1f + work2[32 + 15]);
            }
        }
        EXPECT_EQ(copy->currentCutoff, 0.2f);
        // The envelope moves the value: it is not constant over the attack and decay.
        EXPECT_NE(seen.front(), seen.back());
        const int tracker = destination == 4 ? VoiceMonitor::kFilterCutoffValue
                                             : VoiceMonitor::kFilterResonanceValue;
        EXPECT_EQ(instrument->monitor.trackers[tracker].value, seen.back());
    }
    // Nothing routed: both pointers stay null.
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    SetGroupFilter(*instrument->groups[0], 6, 0.2f, 0.1f);
    bench.Play(60);
    bench.Render();
    const auto* copy = static_cast<const FilterProcessor*>(bench.ActiveVoice(0).moduleCopies[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->cutoffMod, nullptr);
    EXPECT_EQ(copy->resonanceMod, nullptr);
}

TEST(VoiceFilterTest, ARateChangeRetunesTheTemplate)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    Group& group = *instrument->groups[0];
    group.SetSampleRate(44100.0f);
    const FilterProcessor* tmpl = SetGroupFilter(group, 6, 0.5f, 0.3f);
    const double hzAt44 = double(tmpl->displayFrequency) * 44100.0;
    group.SetSampleRate(96000.0f);
    EXPECT_NEAR(double(tmpl->displayFrequency) * 96000.0, hzAt44, hzAt44 * 1e-6);
    group.SetSampleRate(44100.0f);
    EXPECT_NEAR(double(tmpl->displayFrequency) * 44100.0, hzAt44, hzAt44 * 1e-6);
}

// The versatile filter's shift, type and amount and an EQ's nine band inputs take their buffers in
// work buffer 2 (versatile at floats 64, 96, 128; band b's input i at 160 + 32 (3b + i)) and
// move the filter; with nothing routed every pointer is null.
TEST(VoiceFilterTest, VersatileAndBandInputsTakeTheirBuffers)
{
    for (bool routed : {true, false}) {
        SCOPED_TRACE(routed);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        bench.engine->Init();
        Group& group = *instrument->groups[0];
        if (routed)
            AddEnvelope(group, {{int16_t(24), 0.3f}, {int16_t(25), 0.5f}, {int16_t(26), 0.5f}});
        group.filter.bypA = 0.5f;
        SetGroupFilter(group, 15, 0.3f, 0.4f);
        bench.Play(60);
        bench.Render();
        ASSERT_EQ(bench.Active(), 1);
        const auto* copy = static_cast<const VersatileFilter*>(bench.ActiveVoice(0).moduleCopies[0]);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->kind, FilterKind::kVersatile);
        const float* work2 = bench.engine->renderScratch.WorkBuffer(2);
        EXPECT_EQ(copy->cutoffMod, nullptr);
        EXPECT_EQ(copy->resonanceMod, nullptr);
        EXPECT_EQ(copy->shiftMod, routed ? work2 + 64 : nullptr);
        EXPECT_EQ(copy->typeMod, routed ? work2 + 96 : nullptr);
        EXPECT_EQ(copy->amountMod, routed ? work2 + 128 : nullptr);
        const float shifted = copy->frequency[1];
        for (int b = 0; b < 6; ++b)
            bench.Render();
        if (routed) {
            EXPECT_NE(copy->frequency[1], shifted);
            EXPECT_FLOAT_EQ(copy->amount[0], std::clamp(0.5f + work2[128 + 15], 0.0f, 1.0f));
        } else {
            EXPECT_EQ(copy->frequency[1], shifted);
        }
    }
    for (bool routed : {true, false}) {
        SCOPED_TRACE(routed);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        bench.engine->Init();
        Group& group = *instrument->groups[0];
        if (routed) {
            ModSlot& slot = group.modulators[0];
            AddEnvelope(group, {{int16_t(15), 0.1f}});
            for (int16_t d = 16; d <= 23; ++d) {
                slot.targets[slot.targetCount].target = d;
                slot.targets[slot.targetCount].intensity = 0.05f * float(d - 14);
                ++slot.targetCount;
            }
            group.BuildAllModulators();
        }
        SetGroupFilter(group, 18, 0.0f, 0.0f);
        bench.Play(60);
        bench.Render();
        ASSERT_EQ(bench.Active(), 1);
        const auto* copy = static_cast<const EqFilter*>(bench.ActiveVoice(0).moduleCopies[0]);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->kind, FilterKind::kEq3Band);
        const float* work2 = bench.engine->renderScratch.WorkBuffer(2);
        for (int b = 0; b < 3; ++b) {
            const EqBand& band = copy->bands[b];
            EXPECT_EQ(band.frequencyMod, routed ? work2 + 160 + 32 * (3 * b) : nullptr) << b;
            EXPECT_EQ(band.bandWidthMod, routed ? work2 + 160 + 32 * (3 * b + 1) : nullptr) << b;
            EXPECT_EQ(band.gainMod, routed ? work2 + 160 + 32 * (3 * b + 2) : nullptr) << b;
        }
        const float gain = copy->bands[2].shownGain;
        for (int b = 0; b < 6; ++b)
            bench.Render();
        if (routed) {
            EXPECT_NE(copy->bands[2].shownGain, gain);
        } else {
            EXPECT_EQ(copy->bands[2].shownGain, gain);
            EXPECT_EQ(copy->tickCounter, 0u); // steady
        }
    }
}

// An envelope's attack on eqGain1 across one block: the eight updates, at frames 0, 64, ..., 448,
// follow the envelope at their own frames (entries 0, 2, ..., 14 of the 32-frame buffer).
TEST(VoiceFilterTest, BandUpdatesFollowTheEnvelopeAtTheirFrames)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    bench.engine->Init();
    Group& group = *instrument->groups[0];
    AddEnvelope(group, {{int16_t(17), 1.0f}});
    group.modulators[0].Envelope.attack = 2000.0f; // longer than the block
    group.BuildAllModulators();
    SetGroupFilter(group, 16, 0.0f, 0.0f);
    bench.Play(60);
    bench.Render();
    ASSERT_EQ(bench.Active(), 1);
    const auto* copy = static_cast<const EqFilter*>(bench.ActiveVoice(0).moduleCopies[0]);
    ASSERT_NE(copy, nullptr);
    const float* entries = bench.engine->renderScratch.WorkBuffer(2) + 160 + 64;
    ASSERT_EQ(copy->bands[0].gainMod, entries);
    // The last update of the block read entry 14, which differs from the last entry.
    const double e = Exp6(double(ExpSeriesTable[8]) * double(entries[14]));
    const double expected = 0.25 + 3.75 * Clamp01((1.0 * e - 0.25) * 0.26666668);
    EXPECT_FLOAT_EQ(copy->bands[0].shownGain, float(expected));
    EXPECT_NE(entries[14], entries[15]);
    EXPECT_NE(entries[0], entries[14]);
}

TEST(VoiceFilterTest, FilteredModulatedVoicesAllocateNothing)
{
    // The six-pole low-pass, the phaser, the sample-and-hold, the versatile filter and the EQs,
    // each with its own recursion, every input routed.
    for (int32_t type : {10, 11, 14, 15, 16, 17, 18}) {
        SCOPED_TRACE(type);
        EngineTestBench bench;
        Instrument* instrument = bench.Build(0, {kLoopingSine});
        bench.engine->Init();
        Group& group = *instrument->groups[0];
        AddEnvelope(group, {{int16_t(4), 0.4f}, {int16_t(5), 0.2f}, {int16_t(24), 0.1f}, {int16_t(25), 0.3f},
                            {int16_t(26), 0.3f}, {int16_t(15), 0.2f}, {int16_t(16), 0.2f}, {int16_t(17), 0.2f},
                            {int16_t(18), 0.2f}, {int16_t(19), 0.2f}, {int16_t(20), 0.2f}, {int16_t(21), 0.2f},
                            {int16_t(22), 0.2f}, {int16_t(23), 0.2f}});
        SetGroupFilter(group, type, 0.4f, 0.5f);
        for (uint8_t key = 50; key < 58; ++key)
            bench.Play(key);
        bench.Render();
        std::int64_t count = 0;
        {
            AllocationAuditScope audit;
            for (int block = 0; block < 20; ++block)
                bench.engine->Render(bench.outputs, nullptr, block % 2 ? 512 : 100, true);
            count = audit.Stop();
        }
        EXPECT_EQ(count, 0);
        for (float v : bench.channels[0])
            EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace
} // namespace notara::test
