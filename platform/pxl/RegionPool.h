#pragma once

namespace VT::PXL {

struct RectNode;

// The process-wide pool of rectangle nodes shared by every RectRegion. It exists between the
// first AcquireRegionPool and the last ReleaseRegionPool (the widget library holds one reference
// for its lifetime); every region must be destroyed before the last release.
//
// Acquire and release run on the thread that starts and stops the widget library. Node
// allocation and release take the pool's lock, so regions may live on several threads.

// Takes one reference; the first one sets the pool up. Always true.
bool AcquireRegionPool();
// Drops one reference (nothing when none is held); the last one shuts the pool down.
void ReleaseRegionPool();
// A zeroed node from the pool; throws std::bad_alloc when the pool cannot grow.
RectNode* AllocRegionNode();
// Returns one node to the pool; null is ignored.
void FreeRegionNode(RectNode* node);

} // namespace VT::PXL
