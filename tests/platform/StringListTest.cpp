#include "platform/text/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const StringList& list)
{
    std::vector<std::string> texts;
    for (const HeapString& text : list)
        texts.emplace_back(text.GetText());
    return texts;
}

TEST(StringListTest, ClearFreesTheHeadAndAppendMakesANewOne)
{
    StringList list;
    const StringList::Node* head = list.GetHead();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, head);
    EXPECT_EQ(head->previous, head);
    EXPECT_TRUE(Texts(list).empty());

    list.Append(HeapString("C:\\a.wav"));
    list.Append(HeapString("C:\\b.wav"));
    list.Append(HeapString("C:\\c.wav"));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"C:\\a.wav", "C:\\b.wav", "C:\\c.wav"}));
    EXPECT_STREQ(list.GetHead()->previous->text.GetText(), "C:\\c.wav");
    EXPECT_EQ(list.GetHead()->previous->next, list.GetHead());

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_TRUE(Texts(list).empty());
    list.Clear();

    list.Append(HeapString("C:\\d.wav"));
    ASSERT_NE(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"C:\\d.wav"}));
}

} // namespace
