#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// A private heap in the manner of the Windows heap API, over malloc. Each heap keeps a live map
// of pointer -> size, so that Destroy can release whatever is still allocated (memory goes with
// its heap) and a free of a pointer the heap does not own is ignored. Access is serialized: one
// heap may be used from several threads.
class Heap
{
public:
    // Null when creation fails (only by injection: see HeapFaults).
    static Heap* Create(std::size_t initialSize);
    // Releases every allocation still live, then the heap itself.
    static void Destroy(Heap* heap);

    // A 0-byte request gives a valid, unique pointer. Null on failure.
    void* Alloc(std::size_t bytes, bool zero);
    // Null on failure, leaving the old allocation as it was. With zero, bytes added by growing
    // are cleared; the old contents are kept up to the smaller size. A pointer that is not live
    // gives null.
    void* ReAlloc(void* pointer, std::size_t bytes, bool zero);
    // False when the pointer is not live (nothing happens then).
    bool Free(void* pointer);

    // Size of a live allocation; 0 when the pointer is not live.
    std::size_t SizeOf(const void* pointer) const;
    std::size_t GetLiveCount() const;
    // Bytes asked for by the live allocations, and the most they have been since the heap was made
    // or the peak was last reset (to the bytes live then).
    std::size_t GetLiveBytes() const;
    std::size_t GetPeakLiveBytes() const;
    void ResetPeakLiveBytes();
    // Unique for the life of the process (never 0), unlike the heap's address: a user that kept
    // a pointer past Destroy can tell that a new heap at the same address is not its own.
    std::uint64_t GetSerial() const { return m_serial; }

    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

private:
    struct State;
    Heap(State* state, std::uint64_t serial) : m_state(state), m_serial(serial) {}
    ~Heap();

    State* m_state;
    std::uint64_t m_serial;
};

// Test seams for out-of-memory (which overcommit hides) and for the placement of allocations.
// Install before the heap is used; null members leave the real behaviour.
struct HeapFaults {
    void* context = nullptr;
    // Heap::Create fails when this answers true.
    bool (*failCreate)(void* context) = nullptr;
    // Alloc and ReAlloc fail when this answers true for the requested size.
    bool (*failRequest)(void* context, std::size_t bytes) = nullptr;
    // When set, each new allocation is placed so that its address modulo 64 equals the answer
    // (0 .. 63). ReAlloc then always moves the block, as a real heap may.
    unsigned (*misalignment)(void* context) = nullptr;
};

void SetHeapFaults(const HeapFaults& faults);
// Back to the real behaviour.
void ClearHeapFaults();

}  // namespace os
