#include "os/Heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace os {
namespace {

constinit HeapFaults g_faults{};
constinit std::atomic<std::uint64_t> g_lastSerial{0};
constinit std::mutex g_faultsMutex;

HeapFaults CurrentFaults()
{
    std::lock_guard<std::mutex> lock(g_faultsMutex);
    return g_faults;
}

}  // namespace

struct Heap::State {
    struct Allocation {
        std::size_t size;
        // What malloc returned; differs from the user pointer only for injected misalignment.
        void* base;
    };
    mutable std::mutex mutex;
    std::unordered_map<const void*, Allocation> live;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;

    // Under the mutex.
    void Added(std::size_t bytes)
    {
        liveBytes += bytes;
        if (liveBytes > peakBytes)
            peakBytes = liveBytes;
    }
};

void SetHeapFaults(const HeapFaults& faults)
{
    std::lock_guard<std::mutex> lock(g_faultsMutex);
    g_faults = faults;
}

void ClearHeapFaults()
{
    SetHeapFaults(HeapFaults{});
}

Heap* Heap::Create(std::size_t /*initialSize*/)
{
    // malloc grows on demand, so nothing is reserved up front.
    const HeapFaults faults = CurrentFaults();
    if (faults.failCreate != nullptr && faults.failCreate(faults.context))
        return nullptr;
    State* state = new (std::nothrow) State;
    if (state == nullptr)
        return nullptr;
    Heap* heap = new (std::nothrow) Heap(state, g_lastSerial.fetch_add(1) + 1);
    if (heap == nullptr)
        delete state;
    return heap;
}

void Heap::Destroy(Heap* heap)
{
    delete heap;
}

Heap::~Heap()
{
    for (auto& entry : m_state->live)
        std::free(entry.second.base);
    delete m_state;
}

namespace {

// Places a new block of bytes; base receives what must later go to free().
void* PlaceBlock(const HeapFaults& faults, std::size_t bytes, void*& base)
{
    // malloc(0) may answer null; a 0-byte request must still give a distinct live pointer.
    const std::size_t request = bytes == 0 ? 1 : bytes;
    if (faults.misalignment == nullptr) {
        base = std::malloc(request);
        return base;
    }
    const unsigned wanted = faults.misalignment(faults.context) % 64;
    base = std::malloc(request + 64);
    if (base == nullptr)
        return nullptr;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t offset = (wanted + 64 - address % 64) % 64;
    return static_cast<char*>(base) + offset;
}

}  // namespace

void* Heap::Alloc(std::size_t bytes, bool zero)
{
    const HeapFaults faults = CurrentFaults();
    if (faults.failRequest != nullptr && faults.failRequest(faults.context, bytes))
        return nullptr;
    void* base = nullptr;
    void* pointer = PlaceBlock(faults, bytes, base);
    if (pointer == nullptr)
        return nullptr;
    if (zero)
        std::memset(pointer, 0, bytes);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    try {
        m_state->live[pointer] = State::Allocation{bytes, base};
        m_state->Added(bytes);
    } catch (const std::bad_alloc&) {
        // No room to note the block: it is given back, and the request fails like any other.
        std::free(base);
        return nullptr;
    }
    return pointer;
}

void* Heap::ReAlloc(void* pointer, std::size_t bytes, bool zero)
{
    const HeapFaults faults = CurrentFaults();
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto found = m_state->live.find(pointer);
    if (found == m_state->live.end())
        return nullptr;
    if (faults.failRequest != nullptr && faults.failRequest(faults.context, bytes))
        return nullptr;
    const State::Allocation old = found->second;

    void* result = nullptr;
    void* base = nullptr;
    if (faults.misalignment == nullptr) {
        base = std::realloc(old.base, bytes == 0 ? 1 : bytes);
        result = base;
        if (result == nullptr)
            return nullptr;
    } else {
        result = PlaceBlock(faults, bytes, base);
        if (result == nullptr)
            return nullptr;
        std::memcpy(result, pointer, old.size < bytes ? old.size : bytes);
        std::free(old.base);
    }
    if (zero && bytes > old.size)
        std::memset(static_cast<char*>(result) + old.size, 0, bytes - old.size);
    m_state->live.erase(found);
    m_state->liveBytes -= old.size;
    m_state->live[result] = State::Allocation{bytes, base};
    m_state->Added(bytes);
    return result;
}

bool Heap::Free(void* pointer)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto found = m_state->live.find(pointer);
    if (found == m_state->live.end())
        return false;
    std::free(found->second.base);
    m_state->liveBytes -= found->second.size;
    m_state->live.erase(found);
    return true;
}

std::size_t Heap::SizeOf(const void* pointer) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto found = m_state->live.find(pointer);
    return found == m_state->live.end() ? 0 : found->second.size;
}

std::size_t Heap::GetLiveCount() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->live.size();
}

std::size_t Heap::GetLiveBytes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->liveBytes;
}

std::size_t Heap::GetPeakLiveBytes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->peakBytes;
}

void Heap::ResetPeakLiveBytes()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->peakBytes = m_state->liveBytes;
}

}  // namespace os
