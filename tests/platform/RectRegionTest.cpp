#include "platform/pxl/RectRegion.h"
#include "platform/pxl/RegionPool.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <string>
#include <vector>

using VT::PXL::RectNode;
using VT::PXL::RectRegion;
using VT::PXL::RegionRect;

namespace {

constexpr int kGrid = 64;
using Pixels = std::bitset<kGrid * kGrid>;

class RectRegionTest : public testing::Test
{
protected:
    void SetUp() override { VT::PXL::AcquireRegionPool(); }
    void TearDown() override { VT::PXL::ReleaseRegionPool(); }
};

void SetRect(RectRegion& region, RegionRect r)
{
    region.Clear();
    if (!r.IsEmpty())
        region.extents = r;
}

std::vector<RegionRect> Rects(const RectRegion& region)
{
    std::vector<RegionRect> rects;
    if (region.IsSimple())
        rects.push_back(region.extents);
    else
        for (const RectNode* n = region.first; n != nullptr; n = n->next)
            rects.push_back({n->left, n->top, n->right, n->bottom});
    return rects;
}

std::string Describe(const std::vector<RegionRect>& rects)
{
    std::string text;
    for (const RegionRect& r : rects)
        text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
                std::to_string(r.right) + "," + std::to_string(r.bottom) + ") ";
    return text;
}

Pixels ToPixels(const RectRegion& region)
{
    Pixels pixels;
    for (const RegionRect& r : Rects(region))
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                pixels.set(static_cast<size_t>(y * kGrid + x));
    return pixels;
}

Pixels ToPixels(RegionRect r)
{
    Pixels pixels;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            pixels.set(static_cast<size_t>(y * kGrid + x));
    return pixels;
}

bool SameLeftRights(const std::vector<RegionRect>& a, const std::vector<RegionRect>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].right != b[i].right)
            return false;
    return true;
}

// The representation rules every operation must leave behind.
void ExpectWellFormed(const RectRegion& region)
{
    if (region.count == 0)
    {
        EXPECT_EQ(region.first, nullptr);
        EXPECT_EQ(region.last, nullptr);
        if (region.extents.IsEmpty())
        {
            const RegionRect& e = region.extents;
            EXPECT_TRUE(e.left == 0 && e.top == 0 && e.right == 0 && e.bottom == 0) << "empty region, extents not zero";
        }
        return;
    }
    // Links and count
    int count = 0;
    const RectNode* previous = nullptr;
    for (const RectNode* n = region.first; n != nullptr; n = n->next)
    {
        EXPECT_EQ(n->previous, previous);
        previous = n;
        ++count;
    }
    EXPECT_EQ(previous, region.last);
    ASSERT_EQ(count, region.count);

    // Bands
    std::vector<std::vector<RegionRect>> bands;
    for (const RegionRect& r : Rects(region))
    {
        ASSERT_FALSE(r.IsEmpty()) << Describe(Rects(region));
        if (bands.empty() || bands.back().front().top != r.top)
        {
            if (!bands.empty())
            {
                ASSERT_GE(r.top, bands.back().front().bottom) << "bands overlap: " << Describe(Rects(region));
            }
            bands.emplace_back();
        }
        auto& band = bands.back();
        if (!band.empty())
        {
            ASSERT_EQ(r.bottom, band.back().bottom) << Describe(Rects(region));
            ASSERT_LE(band.back().right, r.left) << "not x-sorted or overlapping: " << Describe(Rects(region));
        }
        band.push_back(r);
    }
    for (size_t i = 1; i < bands.size(); ++i)
    {
        if (bands[i - 1].front().bottom == bands[i].front().top)
        {
            EXPECT_FALSE(SameLeftRights(bands[i - 1], bands[i])) << "not coalesced: " << Describe(Rects(region));
        }
    }

    RegionRect box = region.first != nullptr ? RegionRect{region.first->left, region.first->top,
                                                          region.first->right, region.last->bottom}
                                             : RegionRect{};
    for (const RegionRect& r : Rects(region))
    {
        box.left = std::min(box.left, r.left);
        box.right = std::max(box.right, r.right);
    }
    EXPECT_EQ(region.extents.left, box.left);
    EXPECT_EQ(region.extents.top, box.top);
    EXPECT_EQ(region.extents.right, box.right);
    EXPECT_EQ(region.extents.bottom, box.bottom);
}

void ExpectRects(const RectRegion& region, const std::vector<RegionRect>& expected)
{
    ExpectWellFormed(region);
    EXPECT_EQ(Describe(Rects(region)), Describe(expected));
}

TEST_F(RectRegionTest, TouchingRectanglesMergeAcrossAndDown)
{
    RectRegion a, b, result;
    SetRect(a, {0, 0, 10, 10});
    SetRect(b, {10, 0, 20, 10});
    result.Union(a, b);
    ExpectRects(result, {{0, 0, 20, 10}});

    SetRect(b, {0, 10, 10, 20});
    result.Union(a, b);
    ExpectRects(result, {{0, 0, 10, 20}});
}

TEST_F(RectRegionTest, SubtractingAHoleGivesFourRectanglesInThreeBands)
{
    RectRegion a, b, ring;
    SetRect(a, {0, 0, 10, 10});
    SetRect(b, {2, 2, 8, 8});
    ring.Subtract(a, b);
    ExpectRects(ring, {{0, 0, 10, 2}, {0, 2, 2, 8}, {8, 2, 10, 8}, {0, 8, 10, 10}});

    EXPECT_EQ(ring.RectIn({0, 0, 10, 10}), RectRegion::kPartlyInside);
    EXPECT_EQ(ring.RectIn({0, 0, 10, 2}), RectRegion::kInside);
    EXPECT_EQ(ring.RectIn({3, 3, 7, 7}), RectRegion::kOutside);
}

TEST_F(RectRegionTest, EdgeTouchingIntersectionIsEmptyAndEmptyOffsetStaysEmpty)
{
    RectRegion a, b, result;
    SetRect(a, {0, 0, 10, 10});
    SetRect(b, {10, 0, 20, 10});
    SetRect(result, {1, 1, 2, 2});
    result.Intersect(a, b);
    EXPECT_TRUE(result.IsEmpty());
    ExpectWellFormed(result);

    RectRegion empty;
    empty.Offset(5, 7);
    EXPECT_TRUE(empty.IsEmpty());
    ExpectWellFormed(empty);

    SetRect(a, {0, 0, 10, 10});
    SetRect(b, {2, 2, 8, 8});
    result.Subtract(a, b);
    result.Offset(3, -1);
    ExpectRects(result, {{3, -1, 13, 1}, {3, 1, 5, 7}, {11, 1, 13, 7}, {3, 7, 13, 9}});
}

// A region used as operand and result gives what a separate result region gets.
TEST_F(RectRegionTest, OperandMayBeTheResult)
{
    RectRegion ring, bar, hole;
    SetRect(ring, {0, 0, 10, 10});
    SetRect(hole, {2, 2, 8, 8});
    ring.Subtract(ring, hole);
    SetRect(bar, {5, 0, 20, 4});

    RectRegion separate;
    separate.Union(ring, bar);
    ring.Union(ring, bar);
    EXPECT_EQ(Describe(Rects(ring)), Describe(Rects(separate)));
    ExpectWellFormed(ring);

    separate.Intersect(ring, bar);
    bar.Intersect(ring, bar);
    EXPECT_EQ(Describe(Rects(bar)), Describe(Rects(separate)));

    separate.Union(ring, ring);
    EXPECT_EQ(ToPixels(separate), ToPixels(ring));
}

TEST_F(RectRegionTest, CopyToReusesAndTrimsNodesAndMoveFromEmptiesTheSource)
{
    RectRegion ring, big, copy;
    SetRect(ring, {0, 0, 10, 10});
    SetRect(big, {2, 2, 8, 8});
    ring.Subtract(ring, big);
    // A destination with more nodes than needed: three stripes, six rectangles
    for (int i = 0; i < 6; ++i)
    {
        RectRegion stripe;
        SetRect(stripe, {i * 4, i, i * 4 + 2, i + 1});
        copy.Union(copy, stripe);
    }
    ASSERT_EQ(copy.count, 6);
    RectNode* firstNode = copy.first;
    ring.CopyTo(copy);
    EXPECT_EQ(copy.first, firstNode);
    ExpectRects(copy, Rects(ring));

    RectRegion moved;
    SetRect(moved, {50, 50, 60, 60});
    moved.MoveFrom(copy);
    ExpectRects(moved, Rects(ring));
    EXPECT_TRUE(copy.IsEmpty());
    ExpectWellFormed(copy);

    SetRect(big, {1, 2, 3, 4});
    moved.MoveFrom(big);
    ExpectRects(moved, {{1, 2, 3, 4}});
    EXPECT_TRUE(big.IsEmpty());

    moved.Clear();
    EXPECT_TRUE(moved.IsEmpty());
    ExpectWellFormed(moved);
}

RegionRect RandomRect(std::mt19937& random)
{
    std::uniform_int_distribution<int> coordinate(0, kGrid);
    int x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Random shapes made of unions and holes.
void MakeRandomRegion(std::mt19937& random, RectRegion& region)
{
    region.Clear();
    const int steps = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < steps; ++i)
    {
        RectRegion piece;
        SetRect(piece, RandomRect(random));
        if (random() % 3 == 0)
            region.Subtract(region, piece);
        else
            region.Union(region, piece);
    }
}

TEST_F(RectRegionTest, RandomRegionsAgreeWithAPixelSet)
{
    std::mt19937 random(20240611u);
    for (int round = 0; round < 600; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        RectRegion a, b;
        MakeRandomRegion(random, a);
        MakeRandomRegion(random, b);
        ExpectWellFormed(a);
        ExpectWellFormed(b);
        const Pixels pa = ToPixels(a);
        const Pixels pb = ToPixels(b);

        RectRegion result;
        result.Union(a, b);
        ExpectWellFormed(result);
        EXPECT_EQ(ToPixels(result), pa | pb);
        result.Intersect(a, b);
        ExpectWellFormed(result);
        EXPECT_EQ(ToPixels(result), pa & pb);
        result.Subtract(a, b);
        ExpectWellFormed(result);
        EXPECT_EQ(ToPixels(result), pa & ~pb);

        for (int i = 0; i < 8; ++i)
        {
            const RegionRect r = RandomRect(random);
            const Pixels pr = ToPixels(r);
            const int expected = r.IsEmpty() || (pr & pa).none() ? RectRegion::kOutside
                                 : (pr & ~pa).none()              ? RectRegion::kInside
                                                                  : RectRegion::kPartlyInside;
            EXPECT_EQ(a.RectIn(r), expected) << Describe({r}) << "in " << Describe(Rects(a));
        }

        if (HasFailure())
            break;
    }
}

} // namespace
