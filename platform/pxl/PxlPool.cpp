#include "platform/pxl/PxlPool.h"

#include "platform/pxl/CriticalSection.h"

namespace VT::PXL {

constinit LockedMemoryPool pxlPool;

namespace {

constexpr int32_t kFirstChunkBlocks = 40;
constexpr int32_t kLargestChunkBlocks = 640;

}  // namespace

bool InitPxlPool() {
    constexpr auto blockSize = static_cast<int32_t>(sizeof(CriticalSectionBlock));
    constexpr int32_t rawSlotSize = blockSize + static_cast<int32_t>(sizeof(void*));
    return pxlPool.Init(blockSize, kFirstChunkBlocks, kLargestChunkBlocks * rawSlotSize, 0);
}

void ShutdownPxlPool() {
    pxlPool.Shutdown();
}

}  // namespace VT::PXL
