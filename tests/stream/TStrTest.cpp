#include "stream/Basement.h"
#include "stream/TStr.h"
#include "tests/common/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(TStrTest, LongTextKeepsItsLengthAndCapsTheLengthByte)
{
    const std::string text(300, 'x');
    TStr s(text.c_str());
    EXPECT_EQ(s.Length(), 300);
    EXPECT_EQ(s.LengthByte(), 255);
    EXPECT_EQ(std::string(s.Text()), text);
    TStr copy;
    copy = s;
    copy.Append(TStr("yz"));
    EXPECT_EQ(copy.Length(), 302);
    EXPECT_EQ(s.Length(), 300);
}

TEST(TStrTest, MidClampsTheCount)
{
    const TStr s("abcdef");
    EXPECT_STREQ(s.Mid(2, 100).Text(), "cdef");
    EXPECT_STREQ(s.Mid(7, 3).Text(), "");
    EXPECT_STREQ(s.Mid(1, 0).Text(), "");
    EXPECT_STREQ(s.Mid(1, -2).Text(), "");
    EXPECT_EQ(s.Find("de"), 3);
    EXPECT_EQ(s.Find("x"), -1);
}

TEST(TStrTest, FormatMeasuresLongResults)
{
    const std::string long5000(5000, 'q');
    TStr s;
    s.Format("<%s>", long5000.c_str());
    EXPECT_EQ(s.Length(), 5002);
    EXPECT_EQ(std::string(s.Text()), "<" + long5000 + ">");
}

TEST(TMessageTextTest, SubstitutionTable)
{
    struct Case
    {
        const char* pattern;
        const char* args[3];
        const char* expected;
    };
    const Case cases[] = {
        {"$1 is no WAV or AIFF file!", {"C:\\a.txt", "", ""}, "C:\\a.txt is no WAV or AIFF file!"},
        {"$1 and $1", {"x", "", ""}, "x and x"},
        {"$4 stays, $2 goes", {"", "two", ""}, "$4 stays, two goes"},
        {"no placeholder", {"a", "b", "c"}, "no placeholder"},
        {"[$1]", {"", "", ""}, "[]"},
        // An argument holding its own placeholder is inserted once, not rescanned without end.
        {"$1-$1", {"$1", "", ""}, "$1-$1"},
        {"$1 $2 $3", {"$2", "$3", "z"}, "z z z"},
    };
    for (const Case& c : cases) {
        TMessageText message{TStr(c.pattern)};
        for (int i = 0; i < 3; ++i)
            message.SetArg(i + 1, TStr(c.args[i]));
        message.SetArg(4, TStr("ignored"));
        EXPECT_STREQ(message.Substitute().Text(), c.expected) << c.pattern;
    }
}

TEST(BasementTest, AssertionReportText)
{
    notara::test::ScriptedPresenter presenter;
    ReportAssertion(TStr(), TStr("m"), TStr("f"), 7);
    ReportAssertion(TStr("x > 0"), TStr(), TStr("g.cpp"), 12);
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0].text, "m\nin File 'f' in Line 7");
    EXPECT_EQ(presenter.shown[0].caption, "Assertion");
    EXPECT_EQ(presenter.shown[1].text, "Expression 'x > 0' in File 'g.cpp' in Line 12 is FALSE!");
}

TEST(BasementTest, ShowMessageTextAnswers)
{
    struct Case
    {
        int buttonSet;
        os::MessageAnswer answer;
        int expected;
    };
    const Case cases[] = {
        {2, os::MessageAnswer::No, 3}, {2, os::MessageAnswer::Yes, 2}, {1, os::MessageAnswer::Cancel, 1},
        {0, os::MessageAnswer::Ok, 0}, {4, os::MessageAnswer::Retry, 0},
    };
    for (const Case& c : cases) {
        notara::test::ScriptedPresenter presenter;
        presenter.Answer(c.answer);
        EXPECT_EQ(ShowMessageText(TStr("t"), TStr("c"), c.buttonSet), c.expected) << c.buttonSet;
    }
    // An unknown button set reports the missing code, then shows OK.
    notara::test::ScriptedPresenter presenter;
    EXPECT_EQ(ShowMessageText(TStr("t"), TStr("c"), 9), 0);
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0].text, "Code missing");
    EXPECT_EQ(presenter.shown[1].buttons, os::MessageButtons::Ok);
}

TEST(BasementTest, StringIdsWithoutATableAreEmptyAndStillRaise)
{
    TStr s("x");
    s.LoadResource(20000);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_THROW(RaiseResourceError(kChunkSizeErrorId), std::logic_error);
    try {
        RaiseError(TStr("boom"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
}

} // namespace
