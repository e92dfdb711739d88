#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/AutObj.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/ParamDisplay.h"
#include "params/ParamFields.h"
#include "params/ParamReads.h"
#include "settings/Preferences.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ParamMode kReadModes[] = {ParamMode::Raw, ParamMode::Normalized, ParamMode::Text};

// Slot 0 holds an instrument with one group.
class ParamAutomatableRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        group = instrument->groups[0];
        ASSERT_NE(group, nullptr);
    }

    ParamValue Get(int32_t id, int32_t groupIndex, ParamMode mode = ParamMode::Raw, int32_t module = -1,
                   int32_t sub = 0)
    {
        return bench.engine->GetParameter(0, id, mode, module, groupIndex, sub);
    }
    std::string Text(int32_t id, int32_t groupIndex, int32_t module = -1, int32_t sub = 0)
    {
        const char* text = Get(id, groupIndex, ParamMode::Text, module, sub).text;
        return text != nullptr ? text : "(null)";
    }
    std::string Range(int32_t id, float value)
    {
        return RangeText(bench.engine->paramRanges, id, value);
    }

    // Every float field of the automatable ids at both levels gets a value of its own: id + 0.5
    // at the group level, id + 0.25 at the instrument level.
    void FillDistinctValues()
    {
        for (int32_t id = 2; id <= 158; ++id) {
            if (float* f = param_fields::FilterField(group->filter, id)) *f = float(id) + 0.5f;
            if (float* f = param_fields::FilterField(instrument->fxFilter.filter, id)) *f = float(id) + 0.25f;
            if (float* f = param_fields::InsertField(*group, id)) *f = float(id) + 0.5f;
            if (float* f = param_fields::InsertField(*instrument, id)) *f = float(id) + 0.25f;
            if (float* f = param_fields::SendField(*instrument, id)) *f = float(id) + 0.25f;
        }
        for (auto* head : {static_cast<InsertSettingsHead*>(&group->distortion), static_cast<InsertSettingsHead*>(&group->lofi),
                           static_cast<InsertSettingsHead*>(&group->stereo), static_cast<InsertSettingsHead*>(&group->inverter),
                           static_cast<InsertSettingsHead*>(&group->shaper), static_cast<InsertSettingsHead*>(&group->compressor),
                           static_cast<InsertSettingsHead*>(&instrument->distortion), static_cast<InsertSettingsHead*>(&instrument->lofi),
                           static_cast<InsertSettingsHead*>(&instrument->stereo), static_cast<InsertSettingsHead*>(&instrument->inverter),
                           static_cast<InsertSettingsHead*>(&instrument->shaper), static_cast<InsertSettingsHead*>(&instrument->compressor)})
            head->executionOrder = 1;
        instrument->chorus.present = instrument->flanger.present = instrument->phaser.present = 1;
        instrument->reverb.present = instrument->delay.present = 1;
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Group* group = nullptr;
};

// Each id reads its own field at each level; a level without the id, or a failed guard, reads
// the zero cell in every mode.
TEST_F(ParamAutomatableRead, EachIdReadsItsOwnFieldAndGuardsGiveZero)
{
    FillDistinctValues();
    struct Row { int32_t first, last; bool group, instrument; };
    const Row rows[] = {{2, 3, true, true},   {40, 67, true, true}, {72, 105, false, true}};
    for (int32_t filterType : {3, 17}) { // lp2pole, then an EQ
        group->filter.type = instrument->fxFilter.filter.type = filterType;
        for (int32_t id = 2; id <= 26; ++id) {
            const bool read = param_fields::FilterField(group->filter, id) != nullptr &&
                              (filterType == 3 ? id <= 3 : id >= 18);
            EXPECT_EQ(Get(id, 0).asFloat, read ? float(id) + 0.5f : 0.0f) << id << " type " << filterType;
            EXPECT_EQ(Get(id, -1).asFloat, read ? float(id) + 0.25f : 0.0f) << id << " type " << filterType;
        }
    }
    for (const Row& row : rows) {
        for (int32_t id = row.first; id <= row.last; ++id) {
            if (param_fields::InsertField(*group, id) == nullptr && param_fields::SendField(*instrument, id) == nullptr)
                continue;
            EXPECT_EQ(Get(id, 0).asFloat, row.group ? float(id) + 0.5f : 0.0f) << id;
            EXPECT_EQ(Get(id, -1).asFloat, row.instrument ? float(id) + 0.25f : 0.0f) << id;
        }
    }
    // Guards: the filter of another type, inserts not in use, send effects absent.
    group->filter.type = instrument->fxFilter.filter.type = 0;
    group->lofi.executionOrder = instrument->compressor.executionOrder = 0;
    instrument->reverb.present = 0;
    const std::pair<int32_t, int32_t> failed[] = {{2, 0}, {3, -1}, {5, 0}, {15, -1}, {18, 0},
                                                  {47, 0}, {65, -1}, {94, -1}, {98, -1}};
    for (ParamMode mode : kReadModes) {
        for (auto [id, level] : failed) {
            const ParamValue cell = Get(id, level, mode);
            EXPECT_TRUE(cell.IsZero()) << id << " level " << level;
        }
        EXPECT_TRUE(Get(2, 0, ParamMode(4)).IsZero());
    }
    // The levels and sends.
    group->volume = 0.1f;
    instrument->masterVolume = 0.2f;
    group->sendLevels.chorus = 0.3f;
    EXPECT_EQ(Get(116, 0).asFloat, 0.1f);
    EXPECT_EQ(Get(116, -1).asFloat, 0.2f);
    EXPECT_EQ(Get(109, 0).asFloat, 0.3f);
    for (ParamMode mode : kReadModes) {
        EXPECT_TRUE(Get(109, -1, mode).IsZero()); // ch_send has no instrument case
        EXPECT_TRUE(Get(72, 0, mode).IsZero());   // ch_depth has no group case
    }
}

TEST_F(ParamAutomatableRead, SpecialValuesAndTexts)
{
    group->lofi.executionOrder = 1;
    group->stereo.executionOrder = 1;
    group->compressor.executionOrder = 1;
    group->lofi.bits = 0.0f;
    group->lofi.downSample = 0.0f;
    EXPECT_FLOAT_EQ(Get(45, 0).asFloat, 15.1f);
    EXPECT_EQ(Text(45, 0), "off");
    EXPECT_EQ(Get(46, 0).asFloat, 16000.0f);
    EXPECT_EQ(Text(46, 0), "off");
    group->lofi.downSample = 15999.0f;
    EXPECT_EQ(Text(46, 0), Range(46, 15999.0f));
    group->stereo.spread = -1.0f;
    EXPECT_EQ(Text(52, 0), "mono");
    group->stereo.spread = -0.999f;
    EXPECT_EQ(Text(52, 0), Range(52, -0.999f));
    group->compressor.ratio = 0.25f;
    EXPECT_EQ(Text(66, 0), "  4.0");
    EXPECT_EQ(Get(66, 0).asFloat, 0.25f);
    group->filter.type = 12; // vowelA
    group->filter.cutoff = 0.5f;
    EXPECT_EQ(Text(2, 0), " 50.0");
    // Other filters show the cutoff in Hz: lp2pole at 0.5 and 44.1 kHz is about 1195.6 Hz.
    SetFilterSampleRate(44100.0f);
    group->filter.type = 3;
    group->filter.resonance = 0.0f;
    ASSERT_TRUE(SetFilterType(group->filter, group->filterSlot, 44100.0f, nullptr));
    EXPECT_NEAR(bench.engine->GetFilterDisplayCutoff(0, 0), 1195.6f, 0.1f);
    EXPECT_EQ(Text(2, 0), "  1.2k");

    // Grain speed: hundreds while free, the stored value while synced; synced, Normalized moves.
    group->grain.type = 1;
    group->grain.speed = 1.0f;
    EXPECT_EQ(Text(32, 0), "100.0");
    const float freeNorm = Get(32, 0, ParamMode::Normalized).asFloat;
    EXPECT_EQ(freeNorm, NormalizeParameter(bench.engine->paramRanges, 32, 1.0f));
    group->grain.noteValue_speed.enabled = 1;
    EXPECT_EQ(Text(32, 0), "  1.0");
    group->grain.type = 0;
    EXPECT_TRUE(Get(32, 0).IsZero());
    group->grain.type = 5;
    group->grain.transientSize = 1500;
    EXPECT_EQ(Get(36, 0).asFloat, 1500.0f);
    EXPECT_EQ(Text(36, 0), Range(36, 1500.0f));
    EXPECT_TRUE(Get(36, -1).IsZero());

    // Modulation intensity: semitones for pitch, percent for volume; sub-indices outside 0..15 read 0.
    ModSlot& slot = group->modulators[2];
    slot.kind = ModKind::kLfo;
    slot.targets[0] = {3, -1, 0.5f, -1};
    slot.targets[1] = {1, -1, 0.5f, -1};
    EXPECT_EQ(Text(152, 0, 2, 0), "  6.0");
    EXPECT_EQ(Text(152, 0, 2, 1), " 50.0");
    EXPECT_EQ(Text(152, 0, 2, 16), "  6.0");
    EXPECT_TRUE(Get(152, -1, ParamMode::Raw, 2).IsZero());
    EXPECT_TRUE(Get(123, 0, ParamMode::Raw, 2).IsZero()); // an envelope id on an LFO
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = 0;
    slot.Envelope.attack = 12.0f;
    EXPECT_EQ(Get(123, 0, ParamMode::Raw, 2).asFloat, 12.0f);
    EXPECT_EQ(Text(123, 0, 2), " 12.0");
    slot.Envelope.type = 2;
    EXPECT_TRUE(Get(123, 0, ParamMode::Raw, 2).IsZero()); // an ahdsr id on a dbd envelope
    EXPECT_TRUE(Get(123, 0, ParamMode::Raw, 20).IsZero()); // no modulator slot 20
}

// Grain and modulator ids read their own fields, only at the group level and only in the
// playback mode or modulator kind that has them.
TEST_F(ParamAutomatableRead, GrainAndModulatorIdsReadTheirOwnFields)
{
    GrainSettings& grain = group->grain;
    struct GrainRow { int32_t id; float* field; int32_t mode, otherMode; };
    const GrainRow grainRows[] = {
        {30, &grain.smooth, PlaybackMode::kPitchGrain, PlaybackMode::kSliceGrain},
        {31, &grain.formantShift, PlaybackMode::kTempoGrain, PlaybackMode::kSliceGrain},
        {32, &grain.speed, PlaybackMode::kSliceGrain, PlaybackMode::kSampler},
        {32, &grain.speed, PlaybackMode::kTempoGrain2, PlaybackMode::kSampler},
        {33, &grain.grainLength, PlaybackMode::kPitchGrain, PlaybackMode::kTempoGrain2},
        {34, &grain.sliceAttack, PlaybackMode::kSliceGrain, PlaybackMode::kPitchGrain},
        {35, &grain.sliceRelease, PlaybackMode::kSliceGrain, PlaybackMode::kTempoGrain2},
    };
    for (const GrainRow& row : grainRows)
        *row.field = float(row.id) + 0.5f;
    for (const GrainRow& row : grainRows) {
        grain.type = row.mode;
        EXPECT_EQ(Get(row.id, 0).asFloat, float(row.id) + 0.5f) << row.id;
        EXPECT_TRUE(Get(row.id, -1).IsZero()) << row.id;
        grain.type = row.otherMode;
        EXPECT_TRUE(Get(row.id, 0).IsZero()) << row.id;
    }

    ModSlot& m = group->modulators[1];
    EnvelopeSettings& e = m.Envelope;
    struct ModRow { int32_t id; float* field; int32_t kind, type, otherKind, otherType; };
    const ModRow modRows[] = {
        {122, &e.atkCurving, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {123, &e.attack, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {124, &e.hold, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {125, &e.decay, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {126, &e.sustain, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {127, &e.release, ModKind::kEnvelope, 0, ModKind::kEnvelope, 2},
        {130, &e.decay1, ModKind::kEnvelope, 2, ModKind::kEnvelope, 0},
        {131, &e.breakLevel, ModKind::kEnvelope, 2, ModKind::kEnvelope, 0},
        {132, &e.decay2, ModKind::kEnvelope, 2, ModKind::kEnvelope, 0},
        {135, &m.Glide.coef, ModKind::kGlide, 0, ModKind::kLfo, 0},
        {138, &m.LFO.delay, ModKind::kLfo, 0, ModKind::kGlide, 0},
        {139, &m.LFO.levelSine, ModKind::kLfo, 5, ModKind::kLfo, 0},
        {140, &m.LFO.levelRectangle, ModKind::kLfo, 5, ModKind::kLfo, 1},
        {141, &m.LFO.levelTriangle, ModKind::kLfo, 5, ModKind::kLfo, 2},
        {142, &m.LFO.levelSawtooth, ModKind::kLfo, 5, ModKind::kLfo, 3},
        {143, &m.LFO.levelRandom, ModKind::kLfo, 5, ModKind::kLfo, 4},
        {146, &m.EnvFollow.attack, ModKind::kEnvFollow, 0, ModKind::kLfo, 0},
        {147, &m.EnvFollow.decay, ModKind::kEnvFollow, 0, ModKind::kLfo, 0},
        {148, &m.EnvFollow.gain, ModKind::kEnvFollow, 0, ModKind::kLfo, 0},
        {149, &m.EnvFollow.adaptionSpeed, ModKind::kEnvFollow, 0, ModKind::kLfo, 0},
    };
    for (const ModRow& row : modRows)
        *row.field = float(row.id) + 0.5f;
    m.frequency = 153.5f;
    m.pulseWidth = 0.154f;
    const auto setKind = [&](int32_t kind, int32_t type) {
        m.kind = kind;
        e.type = m.LFO.type = type;
    };
    for (const ModRow& row : modRows) {
        setKind(row.kind, row.type);
        EXPECT_EQ(Get(row.id, 0, ParamMode::Raw, 1).asFloat, float(row.id) + 0.5f) << row.id;
        EXPECT_TRUE(Get(row.id, -1, ParamMode::Raw, 1).IsZero()) << row.id;
        EXPECT_TRUE(Get(row.id, 0, ParamMode::Raw, 2).IsZero()) << row.id; // an empty slot
        setKind(row.otherKind, row.otherType);
        EXPECT_TRUE(Get(row.id, 0, ParamMode::Raw, 1).IsZero()) << row.id;
    }
    EXPECT_EQ(Get(153, 0, ParamMode::Raw, 1).asFloat, 153.5f);
    EXPECT_EQ(Get(154, 0, ParamMode::Raw, 1).asFloat, 0.154f);
}

// The versatile filter's gain reads the stored value raw, and its text is the decibels of the
// filter object's output level; without an object the text is that of 0.
TEST_F(ParamAutomatableRead, VersatileGainTextFollowsTheFilterObject)
{
    group->filter.type = FilterType::kVersatile;
    group->filter.gain = 0.75f;
    EXPECT_EQ(Text(15, 0), " 0.00"); // no filter object yet
    ASSERT_TRUE(SetFilterType(group->filter, group->filterSlot, group->sampleRate, nullptr));
    auto* versatile = group->filterSlot.Get<VersatileFilter>();
    ASSERT_NE(versatile, nullptr);
    struct Row { float level; const char* text; };
    for (const Row& row : {Row{1.0f, " 0.00"}, Row{10.0f, " 20.0"}}) {
        versatile->level = row.level;
        EXPECT_EQ(Text(15, 0), row.text) << row.level;
        EXPECT_EQ(Get(15, 0).asFloat, 0.75f);
    }
    group->filter.type = 3; // another type: no gain
    EXPECT_TRUE(Get(15, 0, ParamMode::Text).IsZero());
}

TEST_F(ParamAutomatableRead, ParameterDisplayIsBoundedAndSaysNotAvailable)
{
    numAutomatableParameters = 8;
    char text[32];
    GetParameterDisplay(*bench.engine, 3, text, sizeof text);
    EXPECT_STREQ(text, "n/a"); // no assignment
    AutObj* volume = group->automation.Add(bench.engine.get(), 116, AutObj::kTypeHostAutomation, 0, 0, 0);
    ASSERT_NE(volume, nullptr);
    volume->midiCC = 3;
    group->volume = 0.5f;
    const std::string expected = Range(116, 0.5f) + " dB";
    GetParameterDisplay(*bench.engine, 3, text, sizeof text);
    EXPECT_EQ(text, expected);
    char small[6];
    std::memset(small, 'x', sizeof small);
    GetParameterDisplay(*bench.engine, 3, small, sizeof small);
    EXPECT_EQ(std::string(small), expected.substr(0, 5));
    // A read whose guard fails gives "n/a".
    AutObj* lofi = group->automation.Add(bench.engine.get(), 47, AutObj::kTypeHostAutomation, 0, 0, 0);
    ASSERT_NE(lofi, nullptr);
    lofi->midiCC = 4;
    GetParameterDisplay(*bench.engine, 4, text, sizeof text);
    EXPECT_STREQ(text, "n/a");
    numAutomatableParameters = 0;
}

} // namespace
} // namespace notara::test
