#include "platform/pxl/CriticalSection.h"

#include "platform/pxl/PxlPool.h"

#include <new>

namespace VT::PXL {

namespace {

// Holds the pool's lock for one Alloc or Free, and releases it when the pool
// throws.
class PoolLockGuard {
public:
    PoolLockGuard() { pxlPool.Lock(); }
    ~PoolLockGuard() { pxlPool.Unlock(); }
    PoolLockGuard(const PoolLockGuard&) = delete;
    PoolLockGuard& operator=(const PoolLockGuard&) = delete;
};

}  // namespace

int CriticalSection::Create() {
    if (block_ != nullptr) {
        return 1;
    }
    void* memory = nullptr;
    {
        PoolLockGuard guard;
        memory = pxlPool.Alloc();
    }
    block_ = new (memory) CriticalSectionBlock;
    if (!block_->mutex.Initialize()) {
        // Without a working lock the block is of no use: give it back.
        PoolLockGuard guard;
        pxlPool.Free(block_);
        block_ = nullptr;
        return 0;
    }
    block_->initialised = true;
    return 1;
}

void CriticalSection::Destroy() {
    if (block_ == nullptr) {
        return;
    }
    if (block_->initialised) {
        block_->mutex.Delete();
        block_->initialised = false;
    }
    {
        PoolLockGuard guard;
        pxlPool.Free(block_);
    }
    block_ = nullptr;
}

}  // namespace VT::PXL
