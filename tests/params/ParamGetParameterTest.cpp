#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "params/ParamCatalogue.h"
#include "params/ParamReads.h"
#include "engine/core/ParamText.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ParamMode kModes[] = {ParamMode::Raw, ParamMode::Normalized, ParamMode::Text, ParamMode(0),
                                ParamMode(4)};

// Slot 0 holds an instrument with one group; the other slots are empty.
class ParamGetParameter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument = bench.Build(0, {ZoneSpec{}});
        ASSERT_NE(instrument, nullptr);
        group = instrument->groups[0];
        ASSERT_NE(group, nullptr);
    }

    ParamValue Get(int32_t id, int32_t groupIndex = -1, int32_t sub = 0, ParamMode mode = ParamMode::Raw,
                   int32_t slot = 0)
    {
        return bench.engine->GetParameter(slot, id, mode, -1, groupIndex, sub);
    }

    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Group* group = nullptr;
};

TEST_F(ParamGetParameter, AddressingFailuresGiveTheZeroCell)
{
    instrument->output = 3;
    for (ParamMode mode : kModes) {
        for (int32_t slot : {1, 31, -1, 32, 1000}) {
            const ParamValue cell = Get(167, -1, 0, mode, slot);
            EXPECT_TRUE(cell.IsZero()) << slot;
            EXPECT_EQ(cell.text, nullptr);
        }
        // Ids without a read, whatever the mode.
        for (int32_t id : {0, 1, 4, 241, 279, 280, 396, -5})
            EXPECT_TRUE(Get(id, -1, 0, mode).IsZero()) << id;
    }
}

TEST_F(ParamGetParameter, AGroupIndexNamingNoGroupReadsTheInstrument)
{
    instrument->output = 5;
    group->output = -2;
    EXPECT_EQ(Get(167, 0).asInt, -2);
    for (int32_t index : {-1, 1, 4095, 4096, 100000})
        EXPECT_EQ(Get(167, index).asInt, 5) << index;
    // An id of one level only reads zero at the other.
    group->voiceGroup = 9;
    EXPECT_EQ(Get(171, 0).asInt, 9);
    EXPECT_TRUE(Get(171, -1).IsZero());
    instrument->chorus.present = 1;
    instrument->chorus.bypass = 1;
    EXPECT_EQ(Get(232, -1).bytes[0], 1);
    EXPECT_TRUE(Get(232, 0).IsZero());
}

TEST_F(ParamGetParameter, RawFormsIgnoreTheMode)
{
    instrument->transpose = -12;
    instrument->lowKey = 200;
    group->grain.type = PlaybackMode::kTempoGrain;
    for (ParamMode mode : kModes) {
        EXPECT_EQ(Get(168, -1, 0, mode).asInt, -12); // sign-extended
        EXPECT_EQ(Get(169, -1, 0, mode).asInt, 200); // zero-extended
        EXPECT_EQ(Get(190, 0, 0, mode).asInt, 2);
    }
}

TEST_F(ParamGetParameter, FlagsNeedTheirRecordPresent)
{
    // Shaper out of the chain: the bypass reads the zero cell, the chain place its value.
    group->shaper.executionOrder = 0;
    group->shaper.bypass = 1;
    EXPECT_TRUE(Get(213, 0).IsZero());
    EXPECT_TRUE(Get(214, 0).IsZero());
    group->shaper.executionOrder = -3;
    EXPECT_EQ(Get(214, 0).asInt, -3);
    group->shaper.executionOrder = 2;
    const ParamValue flag = Get(213, 0);
    EXPECT_EQ(flag.bytes[0], 1);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(flag.bytes[i], 0) << i;
    // The instrument level reads the instrument's own records.
    EXPECT_TRUE(Get(213, -1).IsZero());

    // The reverb: off gives the zero cell even when bypassed; on and bypassed gives 1.
    instrument->reverb.bypass = 1;
    EXPECT_TRUE(Get(ParamId::kRvBypass).IsZero());
    instrument->reverb.present = 1;
    EXPECT_EQ(Get(ParamId::kRvBypass).bytes[0], 1);
    instrument->reverb.bypass = 0;
    EXPECT_TRUE(Get(ParamId::kRvBypass).IsZero());

    // The instrument's filter insert.
    instrument->fxFilter.executionOrder = 0;
    EXPECT_TRUE(Get(185).IsZero());
    instrument->fxFilter.executionOrder = 1;
    EXPECT_EQ(Get(185).asInt, FilterType::kEq3Band);
}

TEST_F(ParamGetParameter, StartCriteriaBySubIndex)
{
    group->startCriteria[1].mode = StartCriteria::kOnKey;
    group->startCriteria[1].cycleClass = 4;
    group->startCriteria[2].mode = StartCriteria::kCycleRoundRobin;
    group->startCriteria[2].cycleClass = 4;
    group->startCriteria[3].key_max = 77;
    EXPECT_TRUE(Get(ParamId::kStartCycleClass, 0, 1, ParamMode::Raw).IsZero());
    EXPECT_TRUE(Get(ParamId::kStartCycleClass, 0, 1, ParamMode::Text).IsZero());
    EXPECT_EQ(Get(ParamId::kStartCycleClass, 0, 2, ParamMode::Raw).asInt, 4);
    EXPECT_EQ(Get(ParamId::kStartCycleClass, 0, 2, ParamMode::Text).asInt, 4);
    EXPECT_EQ(Get(202, 0, 3).asInt, 77);
    // A group has four criteria; other sub-indices read nothing.
    for (int32_t sub : {-1, 4, 16})
        EXPECT_TRUE(Get(202, 0, sub).IsZero()) << sub;
}

TEST_F(ParamGetParameter, NoteValueIndicesOfTheSends)
{
    instrument->delay.noteValue_time.enabled = 1;
    instrument->delay.noteValue_time.noteValue = 0.5f;
    EXPECT_TRUE(Get(240).IsZero()); // the delay is off
    instrument->delay.present = 1;
    EXPECT_EQ(Get(240).asInt, 7);
    group->grain.noteValue_speed.enabled = 1;
    group->grain.noteValue_speed.noteValue = 0.3f;
    EXPECT_EQ(Get(194, 0).asInt, 5);
}

// Reads that lean on printf formats compare with the C library's own output.
std::string Printf(const char* format, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(ParamReadHelpers, NumberTexts)
{
    char buffer[SamplerEngine::kParamTextSize];
    EXPECT_EQ(std::string(NumberText(buffer, sizeof buffer, 1500.0f)), Printf("%5.1fk", 1.5));
    EXPECT_EQ(std::string(NumberText(buffer, sizeof buffer, 999.96f)), "1000.0");
    EXPECT_EQ(std::string(NumberText(buffer, sizeof buffer, 0.999f)), " 1.00");
    EXPECT_EQ(std::string(NumberText(buffer, sizeof buffer, -3.0f)), "-3.00");
    // The longest number text of any float fits the engine's buffer.
    for (float value : {-FLT_MAX, FLT_MAX, 999.0f, -0.0f})
        EXPECT_EQ(std::string(NumberText(buffer, sizeof buffer, value)),
                  value >= 1000.0f ? Printf("%5.1fk", double(value) * 0.001)
                  : value >= 1.0f  ? Printf("%5.1f", value)
                                   : Printf("%5.2f", value));
}

TEST(ParamReadHelpers, RangeConversionsAndModes)
{
    ParamRangeTable ranges;
    ranges.Build();
    EXPECT_NEAR(NormalizeParameter(ranges, ParamId::kVolume, 0.5f), 0.5f, 1e-6);
    EXPECT_EQ(NormalizeParameter(ranges, 200, 7.0f), 7.0f);
    EXPECT_STREQ(RangeText(ranges, ParamId::kPan, 0.5f), "[c]");
    EXPECT_STREQ(RangeText(ranges, 4, 0.5f), "-");

    // N-sync: one beat at 120 bpm is 500 ms for a time, 2 Hz for a rate.
    NoteValueSync sync;
    sync.enabled = 1;
    const float attack500 = NormalizeParameter(ranges, ParamId::kAttack, 500.0f);
    EXPECT_EQ(NormalizeSyncedParameter(ranges, ParamId::kAttack, 1.0f, sync, SyncConversion::TimeClamped, 120.0f),
              attack500);
    const float rate2 = NormalizeParameter(ranges, 153, 2.0f);
    EXPECT_EQ(NormalizeSyncedParameter(ranges, 153, 1.0f, sync, SyncConversion::RateClamped, 120.0f), rate2);
    sync.enabled = 0;
    EXPECT_EQ(NormalizeSyncedParameter(ranges, ParamId::kAttack, 500.0f, sync, SyncConversion::TimeClamped, 120.0f),
              attack500);

    EXPECT_EQ(ReadFloatParameter(ranges, ParamMode::Raw, ParamId::kVolume, 0.5f).asFloat, 0.5f);
    EXPECT_NEAR(ReadFloatParameter(ranges, ParamMode::Normalized, ParamId::kVolume, 0.5f).asFloat, 0.5f, 1e-6);
    EXPECT_EQ(std::string(ReadFloatParameter(ranges, ParamMode::Text, ParamId::kVolume, 0.5f).text),
              Printf("%3.1f", -6.0));
    EXPECT_TRUE(ReadFloatParameter(ranges, ParamMode(0), ParamId::kVolume, 0.5f).IsZero());
    EXPECT_TRUE(ReadFloatParameter(ranges, ParamMode(4), ParamId::kVolume, 0.5f).IsZero());
}

} // namespace
} // namespace notara::test
