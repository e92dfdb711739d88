#include "platform/pxl/RegionPool.h"

#include "platform/pxl/MemoryPool.h"
#include "platform/pxl/RectRegion.h"

#include <new>

namespace VT::PXL {

namespace {

// 8192 nodes in the first chunk: the many short-lived regions of window painting then never
// touch the general heap.
constexpr int32_t kFirstChunkNodes = 8192;

constinit LockedMemoryPool regionPool;
// Changed only by the thread that starts and stops the widget library.
constinit int32_t regionPoolReferences = 0;

} // namespace

bool AcquireRegionPool()
{
    if (regionPoolReferences++ == 0)
        regionPool.Init(static_cast<int32_t>(sizeof(RectNode)), kFirstChunkNodes, 0, 0);
    return true;
}

void ReleaseRegionPool()
{
    if (regionPoolReferences == 0)
        return;
    if (--regionPoolReferences == 0)
        regionPool.Shutdown();
}

RectNode* AllocRegionNode()
{
    regionPool.Lock();
    void* block = nullptr;
    try
    {
        block = regionPool.Alloc(); // no chunk can be added, or no pool: std::bad_alloc
    }
    catch (...)
    {
        regionPool.Unlock();
        throw;
    }
    regionPool.Unlock();
    return new (block) RectNode{};
}

void FreeRegionNode(RectNode* node)
{
    if (node == nullptr)
        return;
    regionPool.Lock();
    regionPool.Free(node);
    regionPool.Unlock();
}

} // namespace VT::PXL
