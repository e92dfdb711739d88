#include "os/Clipboard.h"
#include "wdg/Clipboard.h"

#include <gtest/gtest.h>

using namespace VT::WDG;

namespace {

class ClipboardTest : public testing::Test
{
protected:
    ClipboardTest() { os::Clipboard::ClearForTest(); }
    ~ClipboardTest() override { os::Clipboard::ClearForTest(); }
    static std::string Stored()
    {
        std::string bytes;
        EXPECT_TRUE(os::Clipboard::GetText(bytes));
        return bytes;
    }
};

} // namespace

TEST_F(ClipboardTest, TextIsStoredWithItsZeroByteAndReadBackWithoutCarriageReturns)
{
    ASSERT_TRUE(PutClipboardText("abc"));
    EXPECT_EQ(Stored(), std::string("abc\0", 4));
    EXPECT_TRUE(ClipboardHasText());

    struct Case
    {
        std::string seeded;
        std::string read;
    };
    const Case cases[] = {
        {"one\r\ntwo", "one\ntwo"},
        {std::string("cut\0here", 8), "cut"},
        {"\r\r", ""},
    };
    for (const Case& c : cases) {
        os::Clipboard::SeedForTest(c.seeded);
        std::string text = "old";
        EXPECT_TRUE(GetClipboardText(text));
        EXPECT_EQ(text, c.read);
    }
}

TEST_F(ClipboardTest, NoTextLeavesTheTargetAloneAndOtherFormatsAreRefused)
{
    std::string text = "kept";
    EXPECT_FALSE(ClipboardHasText());
    EXPECT_FALSE(GetClipboardText(text));
    EXPECT_EQ(text, "kept");
    os::Clipboard::SeedForTest("");
    EXPECT_FALSE(GetClipboardText(text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(PutClipboardData(2, "x", 2));
}

TEST_F(ClipboardTest, AFailedPutReportsFailureAndLeavesNothingStored)
{
    ASSERT_TRUE(PutClipboardText("earlier"));
    os::Clipboard::FailPutsForTest(true);
    EXPECT_FALSE(PutClipboardText("secret"));
    EXPECT_FALSE(ClipboardHasText());
    std::string text = "kept";
    EXPECT_FALSE(GetClipboardText(text));
    EXPECT_EQ(text, "kept");
}
