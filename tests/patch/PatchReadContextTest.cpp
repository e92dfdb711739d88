#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

#include "model/NumberReader.h"
#include "patch/NameValueList.h"
#include "patch/PatchReadContext.h"

namespace {

NameValuePair* Pair(const char* name, const char* value)
{
    auto* pair = new NameValuePair;
    pair->name = name;
    pair->value = value;
    return pair;
}

std::string Describe(const NameValueList* list)
{
    std::string text;
    for (const NameValuePair& pair : Pairs(list))
        text += std::string(pair.name.IsNull() ? "" : pair.name.GetText()) + "=" + pair.value.GetText() + ";";
    return text;
}

TEST(PatchReadContextTest, StringStackIsLastInFirstOut)
{
    PatchReadContext context;
    for (const char* text : {"A", "B", "C"})
        context.PushString(text);
    std::string order;
    for (int i = 0; i < 3; ++i) {
        HeapString out;
        context.PopString(out);
        order += out.GetText();
    }
    EXPECT_EQ(order, "CBA");
    EXPECT_EQ(context.StringStackDepth(), 0);

    // An empty stack takes nothing: the output keeps its text, the numbers read 0.
    HeapString kept("kept");
    context.PopString(kept);
    EXPECT_STREQ(kept.GetText(), "kept");
    EXPECT_EQ(context.PopVersion(), 0);
    EXPECT_EQ(context.PopInteger(), 0);

    // One string makes a pair with an empty name.
    context.PushString("only");
    NameValueListOwner list(NewNameValueList(context.PopNameValuePair()));
    EXPECT_EQ(Describe(list.get()), "=only;");
}

TEST(PatchReadContextTest, AbortedContextPushesAndPopsNothing)
{
    PatchReadContext context;
    context.PushString("name");
    context.PushString("value");
    context.aborted = true;
    context.PushString("dropped");
    NameValueListOwner list(NewNameValueList(context.PopNameValuePair()));
    EXPECT_EQ(Describe(list.get()), "<aborted>=<aborted>;");
    EXPECT_EQ(context.PopVersion(), 0);
    EXPECT_EQ(context.PopInteger(), 0);
    HeapString out("unchanged");
    context.PopString(out);
    EXPECT_STREQ(out.GetText(), "unchanged");
    EXPECT_EQ(context.StringStackDepth(), 2);
    EXPECT_STREQ(context.StringAt(1), "value");
}

TEST(PatchReadContextTest, NumbersOfPoppedStrings)
{
    const struct
    {
        const char* text;
        uint16_t version;
    } versions[] = {
        {"0.70", 0x70}, {"1.0", 0x100}, {"5", 0},       {"x.y", 0},         {"0.50", 0x50}, {"0.80", 0x80},
        {"0.0", 0},     {"1.2", 0x102}, {"a.ff", 0xAFF}, {" 0.60", 0x60}, {"", 0},        {"1.", 0},
    };
    for (const auto& c : versions) {
        PatchReadContext context;
        context.PushString(c.text);
        EXPECT_EQ(context.PopVersion(), c.version) << c.text;
    }

    const struct
    {
        const char* text;
        int32_t value;
    } integers[] = {{" -12a", -12}, {"abc", 0}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}, {"7", 7}};
    for (const auto& c : integers) {
        PatchReadContext context;
        context.PushString(c.text);
        EXPECT_EQ(context.PopInteger(), c.value) << c.text;
    }

    // Values of V lines are read by the model's number reader.
    const struct
    {
        const char* text;
        float value;
    } reals[] = {{"1e3", 1000.0f}, {" -2.5x", -2.5f}, {"nan", 0.0f}, {"0x10", 0.0f}, {"1e999", FLT_MAX}};
    for (const auto& c : reals)
        EXPECT_EQ(NumberReader::ReadFloat(c.text), c.value) << c.text;
}

TEST(PatchReadContextTest, ListsAppendJoinAndDrop)
{
    NameValueList* first = NewNameValueList(Pair("p1", "1"));
    EXPECT_EQ(AppendNameValuePair(first, Pair("p2", "2")), first);
    EXPECT_EQ(AppendNameValuePair(first, nullptr), first);
    NameValueList* second = NewNameValueList(Pair("p3", "3"));
    NameValueListOwner joined(ConcatNameValueLists(first, second));
    EXPECT_EQ(joined.get(), first);
    EXPECT_EQ(Describe(joined.get()), "p1=1;p2=2;p3=3;");
    EXPECT_EQ(CountNameValuePairs(joined.get()), 3);
    EXPECT_EQ(AppendNameValuePair(joined.get(), Pair("p4", "4")), first);
    EXPECT_EQ(Describe(joined.get()), "p1=1;p2=2;p3=3;p4=4;");

    // Joining with an empty list keeps the end node; joining onto a null list gives the other.
    NameValueListOwner withEmpty(ConcatNameValueLists(NewNameValueList(Pair("a", "1")), NewNameValueList(nullptr)));
    EXPECT_EQ(Describe(withEmpty.get()), "a=1;");
    withEmpty.reset(AppendNameValuePair(withEmpty.release(), Pair("b", "2")));
    EXPECT_EQ(Describe(withEmpty.get()), "a=1;b=2;");
    NameValueList* alone = NewNameValueList(Pair("c", "3"));
    NameValueListOwner taken(ConcatNameValueLists(nullptr, alone));
    EXPECT_EQ(taken.get(), alone);
    EXPECT_EQ(ConcatNameValueLists(nullptr, nullptr), nullptr);

    // A pair handed to a null list is freed, not leaked (AddressSanitizer sees it).
    EXPECT_EQ(AppendNameValuePair(nullptr, Pair("lost", "1")), nullptr);
    EXPECT_EQ(CountNameValuePairs(nullptr), 0);
}

} // namespace
