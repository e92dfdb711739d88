#include "platform/pxl/RectRegion.h"

#include "platform/pxl/RegionPool.h"

#include <algorithm>

namespace VT::PXL {

namespace {

bool Contains(const RegionRect& outer, const RegionRect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

bool Overlap(const RegionRect& a, const RegionRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Returns a chain of nodes, from node to the end of its next links, to the region pool.
void FreeNodeChain(RectNode* node)
{
    while (node != nullptr)
    {
        RectNode* next = node->next;
        FreeRegionNode(node);
        node = next;
    }
}

// The first rectangle of an operand. A simple operand takes part as one rectangle equal to its
// extents, held in the caller's scratch node so both kinds are walked the same way.
const RectNode* FirstRect(const RectRegion& region, RectNode& scratch)
{
    if (region.IsEmpty())
        return nullptr;
    if (region.IsSimple())
    {
        scratch = RectNode{nullptr, nullptr, region.extents.left, region.extents.top,
                           region.extents.right, region.extents.bottom};
        return &scratch;
    }
    return region.first;
}

// One past the last rectangle of the band that starts at r.
const RectNode* BandEnd(const RectNode* r)
{
    const RectNode* end = r;
    while (end != nullptr && end->top == r->top)
        end = end->next;
    return end;
}

// Builds the result of a banded operation: appends rectangles and coalesces each new band with
// the one before it.
class BandBuilder
{
public:
    explicit BandBuilder(RectRegion& out) : m_out(out) {}

    // Marks the start of a band about to be appended.
    void BeginBand() { m_bandStartLast = m_out.last; }

    void Append(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        RectNode* node = AllocRegionNode();
        node->left = left;
        node->top = top;
        node->right = right;
        node->bottom = bottom;
        node->previous = m_out.last;
        node->next = nullptr;
        if (m_out.last != nullptr)
            m_out.last->next = node;
        else
            m_out.first = node;
        m_out.last = node;
        ++m_out.count;
    }

    // Appends the rectangles [from, end) with a new top and bottom as one band.
    void AppendBand(const RectNode* from, const RectNode* end, int32_t top, int32_t bottom)
    {
        BeginBand();
        for (const RectNode* r = from; r != end; r = r->next)
            Append(r->left, top, r->right, bottom);
        EndBand();
    }

    // Merges the band appended since BeginBand into the previous band when the two touch and
    // have the same left/right pairs.
    void EndBand()
    {
        RectNode* current = m_bandStartLast != nullptr ? m_bandStartLast->next : m_out.first;
        if (current == nullptr)
            return; // nothing appended
        if (m_previousBand == nullptr)
        {
            m_previousBand = current;
            return;
        }
        int previousCount = 0;
        for (RectNode* r = m_previousBand; r != current; r = r->next)
            ++previousCount;
        int currentCount = 0;
        for (RectNode* r = current; r != nullptr; r = r->next)
            ++currentCount;

        bool same = previousCount == currentCount && m_previousBand->bottom == current->top;
        for (RectNode *p = m_previousBand, *c = current; same && c != nullptr; p = p->next, c = c->next)
            same = p->left == c->left && p->right == c->right;
        if (!same)
        {
            m_previousBand = current;
            return;
        }
        for (RectNode* p = m_previousBand; p != current; p = p->next)
            p->bottom = current->bottom;
        // Drop the merged band's nodes from the end of the list.
        RectNode* newLast = current->previous;
        newLast->next = nullptr;
        m_out.last = newLast;
        m_out.count -= currentCount;
        FreeNodeChain(current);
    }

private:
    RectRegion& m_out;
    RectNode* m_bandStartLast = nullptr;
    RectNode* m_previousBand = nullptr;
};

enum class Operation { Union, Intersect, Subtract };

void UnionBands(BandBuilder& out, const RectNode* a, const RectNode* aEnd, const RectNode* b,
                const RectNode* bEnd, int32_t top, int32_t bottom)
{
    bool open = false;
    int32_t spanLeft = 0;
    int32_t spanRight = 0;
    auto take = [&](const RectNode* r) {
        if (!open)
        {
            spanLeft = r->left;
            spanRight = r->right;
            open = true;
        }
        else if (r->left > spanRight)
        {
            out.Append(spanLeft, top, spanRight, bottom);
            spanLeft = r->left;
            spanRight = r->right;
        }
        else if (r->right > spanRight)
        {
            spanRight = r->right;
        }
    };
    // In order of left; on equal lefts b's rectangle first.
    while (a != aEnd || b != bEnd)
    {
        if (b != bEnd && (a == aEnd || b->left <= a->left))
        {
            take(b);
            b = b->next;
        }
        else
        {
            take(a);
            a = a->next;
        }
    }
    if (open)
        out.Append(spanLeft, top, spanRight, bottom);
}

void IntersectBands(BandBuilder& out, const RectNode* a, const RectNode* aEnd, const RectNode* b,
                    const RectNode* bEnd, int32_t top, int32_t bottom)
{
    while (a != aEnd && b != bEnd)
    {
        const int32_t left = std::max(a->left, b->left);
        const int32_t right = std::min(a->right, b->right);
        if (left < right)
            out.Append(left, top, right, bottom);
        const bool passA = a->right == right;
        const bool passB = b->right == right;
        if (passA)
            a = a->next;
        if (passB)
            b = b->next;
    }
}

void SubtractBands(BandBuilder& out, const RectNode* a, const RectNode* aEnd, const RectNode* b,
                   const RectNode* bEnd, int32_t top, int32_t bottom)
{
    int32_t edge = a->left; // the part of the current a-rectangle left of edge is done
    auto nextA = [&]() {
        a = a->next;
        if (a != aEnd)
            edge = a->left;
    };
    while (a != aEnd && b != bEnd)
    {
        if (b->right <= edge)
        {
            b = b->next; // wholly left of what is left of a
        }
        else if (b->left <= edge)
        {
            edge = b->right; // covers the edge
            if (edge >= a->right)
                nextA();
            else
                b = b->next;
        }
        else if (b->left < a->right)
        {
            out.Append(edge, top, b->left, bottom); // starts inside a
            edge = b->right;
            if (edge >= a->right)
                nextA();
            else
                b = b->next;
        }
        else
        {
            if (a->right > edge)
                out.Append(edge, top, a->right, bottom);
            nextA();
        }
    }
    while (a != aEnd)
    {
        if (edge < a->right)
            out.Append(edge, top, a->right, bottom);
        nextA();
    }
}

// The banded sweep shared by the three operations, building into the empty region out.
void BandedOperation(RectRegion& out, const RectRegion& regionA, const RectRegion& regionB,
                     Operation operation)
{
    const bool keepA = operation != Operation::Intersect;
    const bool keepB = operation == Operation::Union;
    RectNode scratchA;
    RectNode scratchB;
    const RectNode* a = FirstRect(regionA, scratchA);
    const RectNode* b = FirstRect(regionB, scratchB);
    BandBuilder builder(out);

    int32_t ybot = std::min(a->top, b->top);
    while (a != nullptr && b != nullptr)
    {
        const RectNode* aEnd = BandEnd(a);
        const RectNode* bEnd = BandEnd(b);
        int32_t ytop;
        if (a->top < b->top)
        {
            const int32_t top = std::max(a->top, ybot);
            const int32_t bottom = std::min(a->bottom, b->top);
            if (keepA && top < bottom)
                builder.AppendBand(a, aEnd, top, bottom);
            ytop = b->top;
        }
        else if (b->top < a->top)
        {
            const int32_t top = std::max(b->top, ybot);
            const int32_t bottom = std::min(b->bottom, a->top);
            if (keepB && top < bottom)
                builder.AppendBand(b, bEnd, top, bottom);
            ytop = a->top;
        }
        else
        {
            ytop = a->top;
        }

        ybot = std::min(a->bottom, b->bottom);
        if (ytop < ybot)
        {
            builder.BeginBand();
            switch (operation)
            {
            case Operation::Union: UnionBands(builder, a, aEnd, b, bEnd, ytop, ybot); break;
            case Operation::Intersect: IntersectBands(builder, a, aEnd, b, bEnd, ytop, ybot); break;
            case Operation::Subtract: SubtractBands(builder, a, aEnd, b, bEnd, ytop, ybot); break;
            }
            builder.EndBand();
        }
        if (a->bottom == ybot)
            a = aEnd;
        if (b->bottom == ybot)
            b = bEnd;
    }

    // The rest of the operand that is left; its later bands are already banded and coalesced.
    auto appendRest = [&](const RectNode* r) {
        const RectNode* end = BandEnd(r);
        builder.AppendBand(r, end, std::max(r->top, ybot), r->bottom);
        builder.BeginBand();
        for (r = end; r != nullptr; r = r->next)
            builder.Append(r->left, r->top, r->right, r->bottom);
    };
    if (a != nullptr && keepA)
        appendRest(a);
    else if (b != nullptr && keepB)
        appendRest(b);

    if (out.first == nullptr)
    {
        if (out.extents.IsEmpty())
            out.extents = RegionRect{};
        return;
    }
    RegionRect box{out.first->left, out.first->top, out.first->right, out.last->bottom};
    for (const RectNode* r = out.first; r != nullptr; r = r->next)
    {
        box.left = std::min(box.left, r->left);
        box.right = std::max(box.right, r->right);
    }
    out.extents = box;
}

// Replaces target with the banded result of a and b. The result is built apart first because
// target may be a or b.
void ReplaceWithBandedOperation(RectRegion& target, const RectRegion& a, const RectRegion& b, Operation operation)
{
    RectRegion result;
    BandedOperation(result, a, b, operation);
    target.MoveFrom(result);
}

} // namespace

RectRegion::~RectRegion()
{
    FreeNodes();
}

void RectRegion::FreeNodes()
{
    FreeNodeChain(first);
    first = nullptr;
    last = nullptr;
    count = 0;
}

void RectRegion::Clear()
{
    FreeNodes();
    extents = RegionRect{};
}

void RectRegion::AppendNode(RectNode* node)
{
    node->previous = last;
    node->next = nullptr;
    if (last != nullptr)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

void RectRegion::RemoveLast()
{
    RectNode* node = last;
    last = node->previous;
    if (last != nullptr)
        last->next = nullptr;
    else
        first = nullptr;
    --count;
    FreeRegionNode(node);
}

void RectRegion::CopyTo(RectRegion& destination) const
{
    if (&destination == this)
        return;
    if (IsSimple() || IsEmpty())
    {
        destination.FreeNodes();
        destination.extents = IsEmpty() ? RegionRect{} : extents;
        return;
    }
    RectNode* target = destination.first;
    for (const RectNode* source = first; source != nullptr; source = source->next)
    {
        if (target == nullptr)
        {
            target = AllocRegionNode();
            destination.AppendNode(target);
        }
        target->left = source->left;
        target->top = source->top;
        target->right = source->right;
        target->bottom = source->bottom;
        target = target->next;
    }
    while (destination.count > count)
        destination.RemoveLast();
    destination.extents = extents;
}

void RectRegion::MoveFrom(RectRegion& source)
{
    if (&source == this)
        return;
    FreeNodes();
    if (source.IsSimple() || source.IsEmpty())
    {
        extents = source.IsEmpty() ? RegionRect{} : source.extents;
        source.Clear();
        return;
    }
    first = source.first;
    last = source.last;
    count = source.count;
    extents = source.extents;
    source.first = nullptr;
    source.last = nullptr;
    source.count = 0;
    source.extents = RegionRect{};
}

void RectRegion::Union(const RectRegion& a, const RectRegion& b)
{
    if (&a == &b || b.IsEmpty())
        return a.CopyTo(*this);
    if (a.IsEmpty())
        return b.CopyTo(*this);
    if (a.IsSimple() && Contains(a.extents, b.extents))
        return a.CopyTo(*this);
    if (b.IsSimple() && Contains(b.extents, a.extents))
        return b.CopyTo(*this);
    ReplaceWithBandedOperation(*this, a, b, Operation::Union);
}

void RectRegion::Intersect(const RectRegion& a, const RectRegion& b)
{
    if (a.IsEmpty() || b.IsEmpty() || !Overlap(a.extents, b.extents))
        return Clear();
    if (&a == &b)
        return a.CopyTo(*this);
    if (a.IsSimple() && b.IsSimple())
    {
        // Overlap above guarantees a non-empty intersection.
        const RegionRect r{std::max(a.extents.left, b.extents.left), std::max(a.extents.top, b.extents.top),
                           std::min(a.extents.right, b.extents.right),
                           std::min(a.extents.bottom, b.extents.bottom)};
        Clear();
        extents = r;
        return;
    }
    if (a.IsSimple() && Contains(a.extents, b.extents))
        return b.CopyTo(*this);
    if (b.IsSimple() && Contains(b.extents, a.extents))
        return a.CopyTo(*this);
    ReplaceWithBandedOperation(*this, a, b, Operation::Intersect);
}

void RectRegion::Subtract(const RectRegion& a, const RectRegion& b)
{
    if (a.IsEmpty() || b.IsEmpty() || !Overlap(a.extents, b.extents))
        return a.CopyTo(*this);
    ReplaceWithBandedOperation(*this, a, b, Operation::Subtract);
}

void RectRegion::Offset(int32_t dx, int32_t dy)
{
    if (IsEmpty())
        return;
    for (RectNode* r = first; r != nullptr; r = r->next)
    {
        r->left += dx;
        r->right += dx;
        r->top += dy;
        r->bottom += dy;
    }
    extents.left += dx;
    extents.right += dx;
    extents.top += dy;
    extents.bottom += dy;
}

int RectRegion::RectIn(const RegionRect& r) const
{
    if (IsEmpty() || r.IsEmpty() || !Overlap(r, extents))
        return kOutside;
    if (IsSimple())
        return Contains(extents, r) ? kInside : kPartlyInside;

    // Walk the bands from r's top, tracking the row y up to which r has been found covered.
    bool partIn = false;
    bool partOut = false;
    int32_t y = r.top;
    for (const RectNode* q = first; q != nullptr; q = q->next)
    {
        if (q->bottom <= y)
            continue;
        if (q->top > y)
        {
            partOut = true; // a gap above this band
            if (partIn || q->top >= r.bottom)
                break;
            y = q->top;
        }
        if (q->right <= r.left)
            continue;
        if (q->left > r.left)
        {
            partOut = true; // a gap left of this rectangle
            if (partIn)
                break;
        }
        if (q->left < r.right)
        {
            partIn = true;
            if (partOut)
                break;
        }
        if (q->right >= r.right)
        {
            y = q->bottom; // this band covers r's width
            if (y >= r.bottom)
                break;
        }
        else
        {
            // Rectangles of a band are maximal, so r's width is not covered in this band.
            break;
        }
    }
    if (!partIn)
        return kOutside;
    return y >= r.bottom ? kInside : kPartlyInside;
}

void RectNodeList::FreeAll()
{
    FreeNodeChain(first);
    first = nullptr;
    last = nullptr;
}

} // namespace VT::PXL
