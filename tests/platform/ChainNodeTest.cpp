#include "platform/memory/ChainNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_deleted;

struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    ~Named() { g_deleted.push_back(name); }
    std::string name;
};

class ChainNodeTest : public ::testing::Test
{
protected:
    void SetUp() override { g_deleted.clear(); }
};

TEST_F(ChainNodeTest, DeletingTheHeadDeletesItemsFrontToBack)
{
    auto* head = new ChainNode<Named>;
    head->Append(new Named("a"));
    head->Append(new Named("b"));
    head->Append(new Named("c"));
    // A filled chain ends in one empty node.
    ASSERT_NE(head->next->next->next, nullptr);
    EXPECT_EQ(head->next->next->next->item, nullptr);
    EXPECT_EQ(head->next->next->next->next, nullptr);

    delete head;
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ChainNodeTest, NodeWithoutItemDeletesTheRest)
{
    ChainNode<Named> head;  // embedded head, as the chain owners hold it
    auto* second = new ChainNode<Named>;
    second->item = new Named("x");
    head.next = second;
    head.Destroy();
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"x"}));
    EXPECT_EQ(head.item, nullptr);
    EXPECT_EQ(head.next, nullptr);

    // The emptied head is a usable empty chain again.
    head.Append(new Named("y"));
    EXPECT_EQ(head.item->name, "y");
}

// A recursive teardown would need a stack frame per node.
TEST_F(ChainNodeTest, LongChainEndsWithoutRecursion)
{
    auto* head = new HeapStringChainNode;
    HeapStringChainNode* tail = head;
    for (int i = 0; i < 1'000'000; ++i) {
        tail->item = new HeapString("n");
        tail->next = new HeapStringChainNode;
        tail = tail->next;
    }
    delete head;
    SUCCEED();
}

TEST_F(ChainNodeTest, ItemKinds)
{
    {
        HeapStringChainNode strings;
        strings.Append(new HeapString("one"));
        strings.Append(new HeapString("two"));
        EXPECT_STREQ(strings.next->item->GetText(), "two");
    }
    {
        StringPairChainNode pairs;
        auto* pair = new StringPairItem;
        pair->name = HeapString("key");
        pair->value = 3;
        pair->text = std::string(100, 'v');  // long enough to live on the heap
        pairs.Append(pair);
    }
    {
        RawBlockChainNode blocks;
        blocks.Append(::operator new(64));
        blocks.Append(::operator new(1));
    }
    // The sanitizer build's leak check proves that every item and node was released.
    SUCCEED();
}

}  // namespace
