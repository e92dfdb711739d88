#pragma once

#include <cstdint>

namespace VT::PXL {

// A rectangle covering left <= x < right and top <= y < bottom; empty unless left < right and
// top < bottom.
struct RegionRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsEmpty() const { return !(left < right && top < bottom); }
};

// One rectangle of a region, in a doubly linked list. Nodes come from the region pool
// (RegionPool.h), never from the general heap.
struct RectNode
{
    RectNode* previous = nullptr;
    RectNode* next = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A bare scratch list of nodes; the widget library builds these by hand.
struct RectNodeList
{
    RectNode* first = nullptr;
    RectNode* last = nullptr;

    // Returns every node to the region pool and leaves the list empty.
    void FreeAll();
};

// A set of pixels as a list of non-overlapping rectangles, used for invalidation and clipping.
//
// Representation (kept by every operation):
//  - empty: no nodes, extents all zero;
//  - one rectangle ("simple"): either the extents alone with no node, or one node equal to the
//    extents. A caller makes a one-rectangle region by setting the extents of an empty region;
//  - several rectangles: nodes in y-x banded order. Rectangles with the same top form a band and
//    share its bottom; bands do not overlap, and two touching bands never have the same list of
//    left/right pairs (they are coalesced into one);
//  - the extents are the bounding box of the rectangles.
//
// The fields are public because the window and widget code walk the list and read the extents.
// A region belongs to one thread at a time; the pool it draws from is locked.
class RectRegion
{
public:
    // RectIn answers
    enum { kInside = 0, kOutside = 1, kPartlyInside = 2 };

    RectRegion() = default;
    ~RectRegion();
    RectRegion(const RectRegion&) = delete;
    RectRegion& operator=(const RectRegion&) = delete;

    bool IsEmpty() const { return count == 0 && extents.IsEmpty(); }
    // At most one node and non-empty extents: the single rectangle of the extents.
    bool IsSimple() const { return count <= 1 && !extents.IsEmpty(); }

    // Copies into destination, reusing its nodes in order (the painting code copies regions often).
    void CopyTo(RectRegion& destination) const;
    // Frees this region's nodes and takes over the source's contents; the source is left empty.
    void MoveFrom(RectRegion& source);

    // The region receives a op b; it may be a or b itself.
    void Union(const RectRegion& a, const RectRegion& b);
    void Intersect(const RectRegion& a, const RectRegion& b);
    void Subtract(const RectRegion& a, const RectRegion& b);

    void Offset(int32_t dx, int32_t dy);
    // kInside when r lies wholly inside the region, kOutside when wholly outside, else kPartlyInside.
    int RectIn(const RegionRect& r) const;
    // Frees the nodes; count 0, extents zero.
    void Clear();

    RectNode* first = nullptr;
    RectNode* last = nullptr;
    int32_t count = 0;
    RegionRect extents;

private:
    void FreeNodes();
    void AppendNode(RectNode* node);
    void RemoveLast();
};

} // namespace VT::PXL
