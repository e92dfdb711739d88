// The group settings of a Giga dimension region: filter types, envelope and LFO slots, the layer
// crossfade table and the routing entries after it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "importers/dls/DlsCollection.h"
#include "importers/dls/DlsReader.h"
#include "importers/dls/GigaGroupSettings.h"
#include "model/Group.h"
#include "model/ModAssignment.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"

namespace {

bool Marked(const RoutingEntry& entry, int point)
{
    return (entry.tableMask[point / 32] >> (point % 32) & 1u) != 0;
}

TEST(GigaGroupSettings, FilterTypesAndTheCutoffEnvelope)
{
    struct Row {
        int32_t enabled, type, fourPole, expected;
    };
    const Row rows[] = {{1, 0, 0, 3}, {1, 0, 1, 6}, {1, 1, 1, 5}, {1, 2, 0, 4}, {1, 3, 0, 9}, {0, 0, 0, 0}};
    for (const Row& row : rows) {
        auto group = std::make_unique<Group>();
        const FilterSettings defaults = group->filter;
        GigaArticulation articulation;
        articulation.filter.enabled = row.enabled;
        articulation.filter.type = row.type;
        articulation.filter.fourPoleLowPass = row.fourPole;
        articulation.filter.cutoff = 100;
        articulation.filter.resonance = 22;
        articulation.filter.velocityScale = 100;
        articulation.envelopes[1].attack = -1200 * 65536 * 8; // 3.9 ms: below 7.5 becomes 0
        ApplyGigaArticulation(*group, articulation, DlsWaveSample(), 0, false, true);
        EXPECT_EQ(group->filter.type, row.expected) << row.type;
        const ModSlot& cutoff = group->modulators[1];
        EXPECT_EQ(cutoff.targets[0].target, ModTarget::kFilterCutoff);
        EXPECT_EQ(cutoff.targetCount, 1);
        EXPECT_EQ(group->filter.cutoff, 0.0f);
        if (row.enabled == 0) {
            // A disabled filter keeps the defaults; the envelope slot stays unused.
            EXPECT_EQ(group->filter.bypass, defaults.bypass);
            EXPECT_EQ(group->filter.resonance, defaults.resonance);
            EXPECT_EQ(cutoff.kind, ModKind::kNone);
            EXPECT_EQ(cutoff.targets[0].intensity, defaults.cutoff);
            continue;
        }
        EXPECT_FLOAT_EQ(cutoff.targets[0].intensity, float(GigaCutoffCurve(100)));
        EXPECT_FLOAT_EQ(group->filter.resonance, 0.1f);
        EXPECT_EQ(group->filter.bypass, 1);
        EXPECT_EQ(cutoff.kind, ModKind::kEnvelope);
        EXPECT_EQ(cutoff.Envelope.attack, 0.0f);
    }
}

TEST(GigaGroupSettings, EnvelopesLfosAndRouting)
{
    auto group = std::make_unique<Group>();
    GigaArticulation a;
    a.envelopes[0].attack = 0;                 // 1 s
    a.envelopes[0].decay1 = -1200 * 65536;     // 0.5 s
    a.envelopes[0].release = 1200 * 65536;     // 2 s
    a.envelopes[0].sustain = 50;
    a.envelopes[2].depth = -1800;
    a.envelopes[2].attack = -1200 * 65536 * 2; // 250 ms
    a.lfos[0] = {1200 * 65536, 600, 0, 0, 0, 0};
    a.lfos[1] = {0, 0, 0, 0, 0, 0};            // no depth: slot 4 stays unused
    a.lfos[2] = {-1200 * 65536, 1200, 0, 0, 0, 0};
    a.velocity.depth = 3;
    a.filter.velocityScale = 40;
    DlsWaveSample sample;
    sample.pitchTrackingOff = 1;
    ApplyGigaArticulation(*group, a, sample, 2, true, false);

    EXPECT_EQ(group->keyTracking, 0);
    const EnvelopeSettings& amplitude = group->modulators[0].Envelope;
    EXPECT_EQ(group->modulators[0].kind, ModKind::kEnvelope);
    EXPECT_EQ(group->modulators[0].targets[0].target, ModTarget::kVolume);
    EXPECT_FLOAT_EQ(amplitude.attack, 1000.0f);
    EXPECT_FLOAT_EQ(amplitude.decay, 500.0f);
    EXPECT_FLOAT_EQ(amplitude.release, 2000.0f);
    EXPECT_FLOAT_EQ(amplitude.sustain, 0.5f);
    const ModSlot& pitch = group->modulators[2];
    EXPECT_EQ(pitch.Envelope.type, 2);
    EXPECT_EQ(pitch.targets[0].target, ModTarget::kPitch);
    EXPECT_FLOAT_EQ(pitch.targets[0].intensity, -0.5f);
    EXPECT_FLOAT_EQ(pitch.Envelope.decay1, 250.0f);
    EXPECT_EQ(pitch.Envelope.breakLevel, 0.0f);

    EXPECT_EQ(group->modulators[3].kind, ModKind::kLfo);
    EXPECT_EQ(group->modulators[3].targets[0].target, ModTarget::kVolume);
    EXPECT_FLOAT_EQ(group->modulators[3].targets[0].intensity, 0.5f);
    EXPECT_FLOAT_EQ(group->modulators[3].frequency, 2.0f);
    EXPECT_EQ(group->modulators[4].kind, ModKind::kNone);
    EXPECT_EQ(group->modulators[5].kind, ModKind::kLfo);
    EXPECT_EQ(group->modulators[5].targets[0].target, ModTarget::kPitch);
    EXPECT_FLOAT_EQ(group->modulators[5].frequency, 0.5f);

    // Entries 0 and 1 belong to the layers; then velocity, cutoff, pitch bend and the release
    // counter right after it.
    EXPECT_EQ(group->routings[0].active, 0);
    EXPECT_EQ(group->routings[2].source, RoutingSource::kVelocity);
    EXPECT_FLOAT_EQ(group->routings[2].targets[0].intensity, 0.5f);
    EXPECT_EQ(group->routings[3].targets[0].target, ModTarget::kFilterCutoff);
    EXPECT_FLOAT_EQ(group->routings[3].targets[0].intensity, 0.36f);
    EXPECT_EQ(group->routings[4].source, RoutingSource::kPitchBend);
    EXPECT_EQ(group->routings[4].targets[0].intensity, 1.0f);
    EXPECT_EQ(group->routings[5].source, RoutingSource::kRlsTrigCounter);
    EXPECT_EQ(group->routings[5].targets[0].target, ModTarget::kVolume);
    EXPECT_EQ(group->routings[5].targets[0].intensity, 1.0f);
    EXPECT_EQ(group->routings[6].active, 0);
}

// The amplitude envelope's sustain is a level of 0..1 whatever per cent a damaged record gives.
TEST(GigaGroupSettings, SustainStopsAtFullLevel)
{
    const std::pair<int32_t, float> cases[] = {{0, 0.0f}, {50, 0.5f}, {100, 1.0f}, {101, 1.0f}, {6553, 1.0f}, {-1, 1.0f}};
    for (const auto& [percent, level] : cases) {
        auto group = std::make_unique<Group>();
        GigaArticulation a;
        a.envelopes[0].sustain = percent;
        DlsWaveSample sample;
        ApplyGigaArticulation(*group, a, sample, 2, true, false);
        EXPECT_EQ(group->modulators[0].Envelope.sustain, level) << percent;
    }
}

// LFO and pitch-envelope depths of a damaged record stay within the intensity range.
TEST(GigaGroupSettings, DepthsStayWithinTheIntensityRange)
{
    const std::pair<int32_t, float> cases[] = {{600, 0.5f}, {1200, 1.0f}, {26464, 1.0f}, {-30000, -1.0f}};
    for (const auto& [depth, intensity] : cases) {
        auto group = std::make_unique<Group>();
        GigaArticulation a;
        for (GigaLfo& lfo : a.lfos)
            lfo.depth = depth;
        a.envelopes[2].depth = depth * 3;
        DlsWaveSample sample;
        ApplyGigaArticulation(*group, a, sample, 2, true, false);
        for (int slot = 2; slot <= 5; ++slot)
            EXPECT_EQ(group->modulators[slot].targets[0].intensity, intensity) << depth << " slot " << slot;
    }
}

TEST(GigaGroupSettings, CrossfadeTables)
{
    struct Row {
        const char* what;
        std::array<int32_t, 4> points;
        int32_t controller;
        bool table;
        std::array<int32_t, 4> marks;
    };
    const Row rows[] = {
        {"all zero: no table", {0, 0, 0, 0}, 0x80, false, {}},
        {"a full table", {10, 20, 60, 100}, 0x80, true, {10, 20, 60, 100}},
        {"points outside the table are clamped", {-5, 20, 60, 200}, 1, true, {0, 20, 60, 127}},
    };
    for (const Row& row : rows) {
        RoutingEntry entry;
        DlsWaveSample sample;
        sample.controllerFlag = 1;
        sample.controller = row.controller;
        sample.crossfade = row.points;
        ASSERT_TRUE(SetGigaCrossfade(entry, sample)) << row.what;
        EXPECT_EQ(entry.active, 1) << row.what;
        EXPECT_EQ(entry.targets[0].target, ModTarget::kVolume) << row.what;
        EXPECT_EQ(entry.source, row.controller == 0x80 ? RoutingSource::kVelocity : RoutingSource::kMidiCC);
        EXPECT_EQ(entry.hasTable, row.table ? 1 : 0) << row.what;
        if (!row.table)
            continue;
        const auto [a, b, c, d] = row.marks;
        for (int i = 0; i < RoutingEntry::kTableSize; ++i) {
            float expected = 0.0f;
            if (i >= a && i <= b)
                expected = float(i - a) / float(b - a);
            if (i >= b && i <= c)
                expected = 1.0f;
            if (i >= c && i <= d)
                expected = 1.0f - float(i - c) / float(d - c);
            EXPECT_NEAR(entry.table[i], expected, 1e-6) << row.what << " " << i;
        }
        for (int point : row.marks)
            EXPECT_TRUE(Marked(entry, point)) << row.what << " " << point;
    }
    RoutingEntry none;
    EXPECT_FALSE(SetGigaCrossfade(none, DlsWaveSample()));
    EXPECT_EQ(none.active, 0);
}

} // namespace
