#pragma once
// A recursive lock whose lock block lives in the platform library's pool, so
// creating one costs a pool operation, never a heap allocation of its own.
// Enter and Leave require a created section.

#include "os/RecursiveMutex.h"

namespace VT::PXL {

// One block of the pool.
struct CriticalSectionBlock {
    os::RecursiveMutex mutex;
    bool initialised = false;
};

class CriticalSection {
public:
    constexpr CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Takes a block from the pool under the pool's lock and initialises it.
    // 1 ready (also when already created), 0 when the section could not be
    // initialised. Throws std::bad_alloc when the pool cannot grow.
    int Create();

    // Deletes the section and returns its block; nothing when not created.
    void Destroy();

    void Enter() { block_->mutex.Enter(); }
    void Leave() { block_->mutex.Leave(); }

    bool IsCreated() const { return block_ != nullptr; }

private:
    CriticalSectionBlock* block_ = nullptr;
};

}  // namespace VT::PXL
