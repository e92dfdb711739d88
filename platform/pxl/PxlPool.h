#pragma once
// The platform library's own fixed-block pool: it holds the lock blocks of every
// CriticalSection. Init_PXL sets it up and DeInit_PXL shuts it down.

#include "platform/pxl/MemoryPool.h"

namespace VT::PXL {

extern constinit LockedMemoryPool pxlPool;

// First chunk 40 blocks, grown chunks doubling up to 640 blocks (the byte limit
// is 640 raw slots), no flags. False only when the pool could not be set up.
bool InitPxlPool();

// Returns every chunk and deletes the pool's lock; harmless when never set up.
void ShutdownPxlPool();

}  // namespace VT::PXL
