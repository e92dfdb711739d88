#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/ParamCurve.h"
#include "engine/core/ParamDescriptorTable.h"
#include "engine/core/ParamRangeTable.h"

namespace {

// What the C library's printf gives for the format (the tests run in the C locale).
template <class... Args>
std::string Printf(const char* format, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string TextOf(const ParamCurve& curve)
{
    char text[256] = "untouched";
    curve.FormatValue(text, sizeof text);
    return text;
}

struct CurveCase
{
    const char* name;
    int32_t type;
    float min, max, curveParam;
    float value;
    bool displayUnits;
    float normalized; // expected
    int clipped;      // 1 reported, 0 not, -1 not checked (float rounding of the stored offset)
};

// Real (or display) value to normalized, with the clipping report.
const CurveCase kCurveCases[] = {
    {"no mapping gives 0 unclipped", 10, 0, 1, 0, 5.0f, false, 0.0f, 0},
    {"volume -6 dB", 1, 0, 12, 0, -6.0f, true, 0.5f, 0},
    {"output 24 dB is 1 unclipped", 1, 0, 24, 0, 16.0f, false, 1.0f, 0},
    {"pan centre in display units", 6, -100, 100, 0, 0.0f, true, 0.5f, 0},
    {"pan raw value kept", 6, -100, 100, 0, 0.3f, false, 0.3f, 0},
    {"tune 7 semitones", 5, -12, 12, 0, 7.0f, true, 0.791667f, 0},
    {"speed 0", 13, 0, 0, 100, 0.0f, false, 0.0f, 0},
    {"speed 1", 13, 0, 0, 100, 1.0f, false, 0.5f, 0},
    {"speed 2", 13, 0, 0, 100, 2.0f, false, 0.841325f, 0},
    {"speed 8", 13, 0, 0, 100, 8.0f, false, 1.0f, 0},
    {"frequency 632.456 Hz", 12, 20, 20000, 0, 632.456f, false, 0.5f, 0},
    {"frequency 2000 Hz", 12, 20, 20000, 0, 2000.0f, false, 0.666667f, 0},
    {"frequency below the range", 12, 20, 20000, 0, 0.5f, false, 0.0f, 1},
    {"envelope 0 ms", 12, 0, 15000, 2, 0.0f, false, 0.0f, -1},
    {"envelope 100 ms", 12, 0, 15000, 2, 100.0f, false, 0.440650f, 0},
    {"ratio 1 (downward range)", 12, 1, 0.04f, 0, 1.0f, false, 0.0f, 0},
    {"ratio 0.04", 12, 1, 0.04f, 0, 0.04f, false, 1.0f, 0},
    {"ratio 0.25", 12, 1, 0.04f, 0, 0.25f, false, 0.430677f, 0},
    {"ratio 0: log of zero clips to 1", 12, 1, 0.04f, 0, 0.0f, false, 1.0f, 1},
    {"intensity 0", 11, -1, 1, 100, 0.0f, false, 0.5f, 0},
    {"intensity 0.125", 11, -1, 1, 100, 0.125f, false, 0.75f, 0},
    {"log of a negative value is NaN, clamped to 0", 12, 20, 20000, 0, -5.0f, false, 0.0f, 1},
    {"linear above the range", 9, 0, 1, 0, 1.5f, false, 1.0f, 1},
};

TEST(ParamCurve, SetValueMapsAndClampsByType)
{
    for (const CurveCase& c : kCurveCases) {
        SCOPED_TRACE(c.name);
        ParamCurve curve;
        curve.SetCurve(c.type, c.min, c.max, c.curveParam, 0.0f);
        const bool clipped = curve.SetValue(c.value, c.displayUnits);
        if (c.clipped >= 0) {
            EXPECT_EQ(clipped, c.clipped != 0);
        }
        EXPECT_NEAR(curve.normalized, c.normalized, 1e-6);
    }
}

TEST(ParamCurve, RealValuesAndTexts)
{
    ParamCurve none;
    EXPECT_EQ(none.curveType, ParamCurve::kNone);
    EXPECT_EQ(none.GetValue(), 0.0f);
    EXPECT_EQ(TextOf(none), "untouched");

    ParamCurve volume;
    volume.SetCurve(1, 0, 12, 0, -6);
    EXPECT_NEAR(volume.range, 1.5874011f, 1e-6);
    volume.SetValue(-6.0f, true);
    EXPECT_NEAR(volume.GetValue(), 0.5f, 1e-6);
    EXPECT_EQ(TextOf(volume), Printf("%3.1f", -6.0));
    volume.normalized = 0.0f;
    EXPECT_EQ(TextOf(volume), "-oo");

    ParamCurve pan;
    pan.SetCurve(6, -100, 100, 0, 0);
    pan.SetValue(0.0f, true);
    EXPECT_EQ(TextOf(pan), "[c]");
    pan.normalized = 0.25f;
    EXPECT_EQ(TextOf(pan), Printf("%d l", 50));
    pan.normalized = 1.0f;
    EXPECT_EQ(TextOf(pan), Printf("%d r", 100));

    ParamCurve tune;
    tune.SetCurve(5, -12, 12, 0, 0);
    tune.SetValue(7.0f, true);
    EXPECT_NEAR(tune.GetValue(), 1.498307f, 1e-6);
    EXPECT_EQ(TextOf(tune), Printf("%4.2f", 7.0));

    ParamCurve speed;
    speed.SetCurve(13, 0, 0, 100, 1);
    for (float real : {0.0f, 1.0f, 8.0f}) {
        speed.SetValue(real, false);
        EXPECT_NEAR(speed.GetValue(), real, 1e-5) << real;
    }
    speed.normalized = 0.5f;
    EXPECT_EQ(TextOf(speed), Printf("%5.2f", 100.0));

    ParamCurve frequency;
    frequency.SetCurve(12, 20, 20000, 0, 0);
    frequency.SetValue(632.456f, false);
    EXPECT_EQ(TextOf(frequency), Printf("%5.1f", 632.456));
    frequency.SetValue(2000.0f, false);
    EXPECT_EQ(TextOf(frequency), Printf("%5.1fk", 2.0));
    frequency.SetValue(0.5f, false);
    EXPECT_EQ(TextOf(frequency), Printf("%5.1f", 20.0));

    ParamCurve ratio;
    ratio.SetCurve(12, 1, 0.04f, 0, 0.25f);
    EXPECT_LT(ratio.range, 0.0f);

    ParamCurve intensity;
    intensity.SetCurve(11, -1, 1, 100, 0);
    intensity.normalized = 0.75f;
    EXPECT_NEAR(intensity.GetValue(), 0.125f, 1e-6);
    EXPECT_EQ(TextOf(intensity), Printf("%3.1f", 12.5));

    ParamCurve plain;
    plain.SetCurve(9, 0, 1, 0, 0);
    plain.SetValue(0.4f, false);
    EXPECT_EQ(TextOf(plain), Printf("%5.1f", 0.4));
    ParamCurve percent;
    percent.SetCurve(9, 0, 1, 100, 0);
    percent.SetValue(0.4f, false);
    EXPECT_EQ(TextOf(percent), Printf("%5.1f", 40.0));
    ParamCurve rate;
    rate.SetCurve(9, 50, 16000, 0, 0);
    rate.SetValue(1500.0f, false);
    EXPECT_EQ(TextOf(rate), Printf("%5.1fk", 1.5));
}

TEST(ParamCurve, SetCurveDisplayScaleAndUntouchedFields)
{
    ParamCurve tiny;
    tiny.SetCurve(9, 0, 1, 5e-7f, 0);
    EXPECT_EQ(tiny.displayScale, 1.0f);
    ParamCurve zero;
    zero.SetCurve(11, -1, 1, 0, 0);
    EXPECT_EQ(zero.displayScale, 0.0f);

    // A type outside 0..13 is stored, maps nothing and leaves offset and range alone.
    ParamCurve odd;
    odd.SetCurve(9, 2, 6, 0, 0);
    odd.SetCurve(42, 0, 1, 0, 7.0f);
    EXPECT_EQ(odd.curveType, 42);
    EXPECT_EQ(odd.defaultValue, 7.0f);
    EXPECT_EQ(odd.offset, 2.0f);
    EXPECT_EQ(odd.range, 4.0f);
    EXPECT_FALSE(odd.SetValue(3.0f, false));
    EXPECT_EQ(odd.normalized, 0.0f);

    ParamCurve fromRow;
    fromRow.InitFromDescriptor(117);
    EXPECT_EQ(fromRow.paramId, 117);
    EXPECT_STREQ(fromRow.displayName, "Pan");
    EXPECT_EQ(fromRow.curveType, 6);
}

TEST(ParamCurve, TextsAreBoundedByTheBuffer)
{
    ParamCurve frequency;
    frequency.SetCurve(12, 20, 20000, 0, 0);
    frequency.SetValue(2000.0f, false);
    char text[5];
    std::memset(text, 'x', sizeof text);
    frequency.FormatValue(text, 4);
    EXPECT_STREQ(text, "  2");
    EXPECT_EQ(text[4], 'x');
}

TEST(ParamDescriptorTable, HoldsTheDescribedIds)
{
    EXPECT_EQ(ParamDescriptorCount(), 164);
    int described = 0;
    for (int32_t id = 0; id < ParamDescriptorCount(); ++id) {
        if (ParamDescriptorAt(id)->name != nullptr)
            ++described;
    }
    EXPECT_EQ(described, 106);
    EXPECT_EQ(ParamDescriptorAt(164), nullptr);
    EXPECT_EQ(ParamDescriptorAt(-1), nullptr);
    for (int32_t id : {0, 1, 4, 16, 17, 37, 55, 159, 163})
        EXPECT_EQ(ParamDescriptorAt(id)->name, nullptr) << id;
    EXPECT_FLOAT_EQ(ParamDescriptorAt(45)->max, 15.1f);
    EXPECT_STREQ(ParamDescriptorAt(162)->name, "L.Tune");
    EXPECT_STREQ(ParamDescriptorAt(56)->name, "Output");
}

class ParamRangeTableTest : public ::testing::Test
{
protected:
    void SetUp() override { table.Build(); }
    void TearDown() override { table.Destroy(); }
    ParamRangeTable table;
};

TEST_F(ParamRangeTableTest, ConversionsById)
{
    for (int32_t id : {0, 4, 200})
        EXPECT_STREQ(table.FormatValue(id, 0.5f), "-") << id;
    EXPECT_EQ(table.ToNormalized(200, 0.7f, false), 0.7f);
    EXPECT_EQ(table.FromNormalized(164, 0.3f), 0.3f);
    EXPECT_EQ(table.FromNormalized(-3, 0.3f), 0.3f);

    EXPECT_NEAR(table.FromNormalized(116, 0.5f), 0.5f, 1e-6);
    EXPECT_EQ(std::string(table.FormatValue(116, 0.5f)), Printf("%3.1f", -6.0));
    EXPECT_STREQ(table.FormatValue(117, 0.5f), "[c]");
    EXPECT_EQ(table.ToNormalized(117, 0.0f, true), 0.5f);
    EXPECT_NEAR(table.FromNormalized(2, 1.5f), 1.5f, 1e-6); // not clamped
    EXPECT_EQ(table.ToNormalized(2, 1.5f, false), 1.0f);
    EXPECT_EQ(std::string(table.FormatValue(123, 0.0f)), Printf("%5.2f", 0.0));
    EXPECT_EQ(std::string(table.FormatValue(123, 20000.0f)), Printf("%5.1fk", 15.0));
    EXPECT_NEAR(table.ToNormalized(66, 0.25f, false), 0.430677f, 1e-6);
    EXPECT_EQ(table.ToNormalized(66, 1.0f, false), 0.0f);
    EXPECT_NEAR(table.ToNormalized(32, 2.0f, false), 0.841325f, 1e-6);
    EXPECT_LT(table.CurveOf(66)->range, 0.0f);

    // FromNormalized moves the curve's target too and stops its smoothing.
    ParamCurve* curve = table.CurveOf(116);
    curve->moving = true;
    table.FromNormalized(116, 0.25f);
    EXPECT_EQ(curve->target, 0.25f);
    EXPECT_FALSE(curve->moving);
}

TEST_F(ParamRangeTableTest, TwoTextsShareOneBuffer)
{
    const char* first = table.FormatValue(117, 0.5f);
    const char* second = table.FormatValue(116, 0.5f);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(first), Printf("%3.1f", -6.0));
}

TEST_F(ParamRangeTableTest, DestroyLeavesNoCurve)
{
    table.Destroy();
    EXPECT_EQ(table.CurveOf(116), nullptr);
    EXPECT_STREQ(table.FormatValue(116, 0.5f), "-");
    table.Build();
    EXPECT_NE(table.CurveOf(116), nullptr);
}

} // namespace
