#pragma once

#include <cstddef>
#include <cstdint>

// The library's private heap. The C heap serialises its own callers, so blocks may be allocated
// and freed on any thread; the maximum is kept for callers that ask (0: growable).
class THeap
{
public:
    explicit THeap(size_t maximumSize = 0) : m_maximumSize(maximumSize) {}
    THeap(const THeap&) = delete;
    THeap& operator=(const THeap&) = delete;
    virtual ~THeap() = default;

    // Not zeroed. Failure: assertion box, then "THeap: Out of Memory".
    void* Alloc(size_t bytes);
    void Free(void* pointer);
    size_t MaximumSize() const { return m_maximumSize; }

private:
    size_t m_maximumSize;
};
