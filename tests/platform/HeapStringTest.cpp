#include "platform/text/HeapString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Null and empty are different states that report the same length.
TEST(HeapStringTest, ConstructionStates)
{
    struct Case {
        const char* label;
        HeapString value;
        bool null;
        int length;
        const char* text;
    };
    const Case cases[] = {
        {"default", HeapString(), true, 0, nullptr},
        {"null pointer", HeapString(static_cast<const char*>(nullptr)), true, 0, nullptr},
        {"empty text", HeapString(""), false, 0, ""},
        {"one character", HeapString('x'), false, 1, "x"},
        {"character 0", HeapString('\0'), false, 0, ""},
        {"text", HeapString("abc"), false, 3, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.IsNull(), c.null);
        EXPECT_EQ(c.value.GetLength(), c.length);
        if (c.text == nullptr)
            EXPECT_EQ(c.value.GetText(), nullptr);
        else
            EXPECT_STREQ(c.value.GetText(), c.text);
    }
}

TEST(HeapStringTest, CopiesAreDeep)
{
    HeapString a("name");
    HeapString b(a);
    HeapString c;
    c = a;
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_NE(a.GetText(), c.GetText());
    EXPECT_STREQ(b.GetText(), "name");
    EXPECT_STREQ(c.GetText(), "name");

    const char* before = a.GetText();
    a = a;
    EXPECT_EQ(a.GetText(), before);
    EXPECT_STREQ(a.GetText(), "name");

    c = HeapString();
    EXPECT_TRUE(c.IsNull());

    c.AssignChar('q');
    EXPECT_STREQ(c.GetText(), "q");
    c.AssignChar('\0');
    EXPECT_FALSE(c.IsNull());
    EXPECT_EQ(c.GetLength(), 0);
}

TEST(HeapStringTest, AttachAndDetachHandOverTheBuffer)
{
    HeapString s("old");
    char* buffer = new char[4];
    std::memcpy(buffer, "new", 4);
    s.Attach(buffer);
    EXPECT_EQ(s.GetText(), buffer);

    // Attaching the buffer the string already owns must not release it.
    s.Attach(buffer);
    EXPECT_STREQ(s.GetText(), "new");

    char* out = s.Detach();
    EXPECT_EQ(out, buffer);
    EXPECT_TRUE(s.IsNull());
    delete[] out;

    EXPECT_EQ(s.Detach(), nullptr);
}

TEST(HeapStringTest, Append)
{
    HeapString s;
    s.Append(HeapString());
    EXPECT_TRUE(s.IsNull());
    s.AppendText(nullptr);
    EXPECT_TRUE(s.IsNull());

    HeapString other("ab");
    s.Append(other);
    EXPECT_STREQ(s.GetText(), "ab");
    EXPECT_NE(s.GetText(), other.GetText());

    s.AppendText("cd").Append(HeapString("e"));
    EXPECT_STREQ(s.GetText(), "abcde");

    s.Append(s);
    EXPECT_STREQ(s.GetText(), "abcdeabcde");
    s.AppendText(s.GetText() + 8);
    EXPECT_STREQ(s.GetText(), "abcdeabcdede");

    HeapString empty("");
    empty.AppendText("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(HeapStringTest, CharAt)
{
    const HeapString text("abc");
    EXPECT_EQ(text.CharAt(0), 'a');
    EXPECT_EQ(text.CharAt(2), 'c');
    EXPECT_EQ(text.CharAt(3), '\0');
    EXPECT_EQ(text.CharAt(-1), 'c');
    EXPECT_EQ(HeapString("").CharAt(-1), '\0');
    EXPECT_EQ(HeapString().CharAt(-1), '\0');
    EXPECT_EQ(HeapString().CharAt(0), '\0');
}

TEST(HeapStringTest, Find)
{
    struct Case {
        const char* text;
        const char* sub;
        int position;
        int expected;
    };
    const Case cases[] = {
        {"abcabc", "b", 0, 1},
        {"abcabc", "b", 1, 4},  // the search starts after the given position
        {"abcabc", "b", 4, -1},
        {"abcabc", "z", 0, -1},
        {"abcabc", "abc", 0, 0},
        {"abcabc", "abc", 2, 3},
        {"abcabc", "c", 5, -1},  // start at the terminator
        {"abcabc", "c", 6, -1},  // start past the end must not read outside the buffer
        {"abcabc", "c", 1000, -1},
        {"", "a", 0, -1},
        {nullptr, "a", 0, -1},
        {"abc", nullptr, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.sub ? c.sub : "(null)") +
                     " @" + std::to_string(c.position));
        EXPECT_EQ(HeapString(c.text).Find(c.sub, c.position), c.expected);
    }
}

TEST(HeapStringTest, LeftAndTruncate)
{
    const HeapString abc("abc");
    EXPECT_STREQ(abc.Left(2).GetText(), "ab");
    EXPECT_STREQ(abc.Left(0).GetText(), "");
    EXPECT_STREQ(abc.Left(10).GetText(), "abc");
    EXPECT_STREQ(abc.Left(-3).GetText(), "");
    EXPECT_TRUE(HeapString().Left(2).IsNull());

    struct Case {
        const char* text;
        int n;
        const char* expected;
        bool sameBuffer;
    };
    const Case cases[] = {
        {"abc", 2, "ab", false},
        {"abc", 0, "", false},
        {"abc", 3, "abc", true},
        {"abc", 7, "abc", true},
        {nullptr, 1, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        HeapString s(c.text);
        const char* before = s.GetText();
        s.Truncate(c.n);
        if (c.expected == nullptr)
            EXPECT_TRUE(s.IsNull());
        else
            EXPECT_STREQ(s.GetText(), c.expected);
        EXPECT_EQ(s.GetText() == before, c.sameBuffer);
    }
}

TEST(HeapStringTest, MakeUpperChangesOnlyAsciiLetters)
{
    HeapString s("abz AZ 09_\xe9\xff");
    s.MakeUpper();
    EXPECT_STREQ(s.GetText(), "ABZ AZ 09_\xe9\xff");
    HeapString null;
    null.MakeUpper();
    EXPECT_TRUE(null.IsNull());
}

TEST(HeapStringTest, MakeFileNameSafe)
{
    HeapString a("a.b:c");
    a.MakeFileNameSafe(true);
    EXPECT_STREQ(a.GetText(), "a_b_c");

    HeapString b("a.b:c");
    b.MakeFileNameSafe(false);
    EXPECT_STREQ(b.GetText(), "a.b_c");

    HeapString all("\\/:*?\"<>|x.");
    all.MakeFileNameSafe(false);
    EXPECT_STREQ(all.GetText(), "_________x.");

    HeapString null;
    null.MakeFileNameSafe(true);
    EXPECT_TRUE(null.IsNull());
}

}  // namespace
