#include "model/NumberReader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

TEST(NumberReader, IntegersFollowTheAtoiPrefixAndSaturate)
{
    struct Case { const char* text; int32_t expected; };
    const Case cases[] = {
        {"42", 42}, {"  -17xyz", -17}, {"+8", 8}, {"\t\n9", 9}, {"", 0}, {"abc", 0},
        {"0x1F", 0}, {"3.9", 3}, {"- 5", 0}, {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX}, {"-99999999999999999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberReader::ReadInt32(c.text), c.expected) << c.text;
        // Within the int32 range the rule is exactly atoi's.
        if (c.expected != INT32_MAX && c.expected != INT32_MIN) {
            EXPECT_EQ(NumberReader::ReadInt32(c.text), std::atoi(c.text)) << c.text;
        }
    }
    EXPECT_EQ(NumberReader::ReadInt32(nullptr), 0);
}

TEST(NumberReader, IntegersAreKeptToTheFieldWidth)
{
    EXPECT_EQ(NumberReader::ReadInteger<int8_t>("-1"), -1);
    EXPECT_EQ(NumberReader::ReadInteger<int8_t>("300"), int8_t(44));
    EXPECT_EQ(NumberReader::ReadInteger<int16_t>("-2"), -2);
    EXPECT_EQ(NumberReader::ReadInteger<uint16_t>("65537"), 1);
}

// glibc atof gives non-finite values for these; none may reach the model.
TEST(NumberReader, KeysNanInfAndHugeRealsStayFinite)
{
    struct Case { const char* text; float expected; };
    const Case cases[] = {
        {"nan", 0.0f}, {"NaN", 0.0f}, {"-nan", 0.0f}, {"inf", 0.0f}, {"-infinity", 0.0f},
        {"0x1p3", 0.0f}, {"1e999", FLT_MAX}, {"-1e999", -FLT_MAX}, {"1e39", FLT_MAX},
        {"3.5e38", FLT_MAX}, {"1e-999", 0.0f}, {"0.5", 0.5f}, {"  -0.25abc", -0.25f},
        {"+1.5", 1.5f}, {".5", 0.5f}, {"5.", 5.0f}, {"1e", 1.0f}, {"1e+", 1.0f}, {"2E2", 200.0f},
        {".", 0.0f}, {"", 0.0f}, {"0.4000000059604644775390625", 0.4f},
        {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000001e80", 1.0f},
        {"12345678901234567890123456789012345678901234567890e-40", 1234567890.1234567f},
    };
    for (const Case& c : cases) {
        const float value = NumberReader::ReadFloat(c.text);
        EXPECT_TRUE(std::isfinite(value)) << c.text;
        EXPECT_FLOAT_EQ(value, c.expected) << c.text;
    }
    EXPECT_EQ(NumberReader::ReadFloat(nullptr), 0.0f);
}

TEST(NumberReader, FlagIsOnlyYes)
{
    EXPECT_TRUE(NumberReader::ReadFlag("yes"));
    for (const char* text : {"no", "Yes", "1", "true", "yes ", ""})
        EXPECT_FALSE(NumberReader::ReadFlag(text)) << text;
    EXPECT_FALSE(NumberReader::ReadFlag(nullptr));
}

} // namespace
