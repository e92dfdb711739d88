// The client table of the disk-streaming extension: claiming and freeing clients, their buffers,
// and the aligned segment reads. Called from NotaraLib's stream thread and sample-loading code.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "extension/QbsClientTable.h"
#include "extension/QbsMemory.h"
#include "extension/VT_QBS.h"

namespace {

void* MapPages(std::size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void UnmapPages(void* memory, std::size_t bytes)
{
    munmap(memory, bytes);
}

bool LockPages(void* memory, std::size_t bytes)
{
    return mlock(memory, bytes) == 0;
}

void UnlockPages(void* memory, std::size_t bytes)
{
    munlock(memory, bytes);
}

constexpr QbsMemoryOps kSystemOps{MapPages, UnmapPages, LockPages, UnlockPages};

std::atomic<const QbsMemoryOps*> memoryOps{&kSystemOps};

// The slack behind each buffer: a read widened to the alignment fits whenever the alignment is at
// most half of it.
constexpr int64_t kSlackBytes = 4096;

struct QbsClientSlot
{
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    const uint8_t* segment = nullptr;
    // Read by GetNumClients and Initialize under the lock while the client's own thread sets it.
    std::atomic<uint8_t> inUse{0};
    bool locked = false;
};

constinit QbsClientSlot clients[kQbsClientCount];
// Serialises Initialize, Terminate and GetNumClients; exists before the first call.
constinit std::mutex tableLock;

bool ValidClient(int32_t client)
{
    return client >= 0 && client < kQbsClientCount;
}

void ReleaseBuffer(QbsClientSlot& slot)
{
    if (slot.buffer != nullptr) {
        const QbsMemoryOps* ops = memoryOps.load(std::memory_order_acquire);
        const std::size_t bytes = static_cast<std::size_t>(slot.size) + kSlackBytes;
        if (slot.locked)
            ops->unlock(slot.buffer, bytes);
        ops->unmap(slot.buffer, bytes);
    }
    slot.locked = false;
    slot.buffer = nullptr;
    slot.segment = nullptr;
}

int64_t RoundUp(int64_t value, int64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Reads up to count bytes, across interrupted and partial reads, until end of file. A descriptor
// opened for unbuffered reading whose request the kernel refuses for its alignment drops O_DIRECT
// and reads again. Returns the bytes read, or -1 on an error.
int64_t ReadFully(int fd, uint8_t* target, int64_t count)
{
    int64_t total = 0;
    bool directDropped = false;
    while (total < count) {
        const ssize_t got = read(fd, target + total, static_cast<std::size_t>(count - total));
        if (got > 0) {
            total += got;
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL && !directDropped) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_DIRECT) != 0 && fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0) {
                directDropped = true;
                continue;
            }
        }
        return -1;
    }
    return total;
}

} // namespace

const QbsMemoryOps& SystemQbsMemoryOps()
{
    return kSystemOps;
}

void SetQbsMemoryOps(const QbsMemoryOps* ops)
{
    memoryOps.store(ops != nullptr ? ops : &kSystemOps, std::memory_order_release);
}

bool IsQbsClientLocked(int32_t client)
{
    return ValidClient(client) && clients[client].locked;
}

void ReleaseAllQbsClients()
{
    for (QbsClientSlot& slot : clients) {
        slot.inUse.store(0, std::memory_order_relaxed);
        ReleaseBuffer(slot);
        slot.size = 0;
    }
}

extern "C" {

int32_t Initialize(void)
{
    std::lock_guard<std::mutex> hold(tableLock);
    for (int32_t i = 0; i < kQbsClientCount; ++i) {
        if (clients[i].inUse.load(std::memory_order_relaxed) == 0)
            return i;
    }
    return -1;
}

void SetBufferSize(int32_t client, int32_t size, int32_t lock)
{
    if (!ValidClient(client))
        return;
    QbsClientSlot& slot = clients[client];
    slot.inUse.store(1, std::memory_order_relaxed);
    ReleaseBuffer(slot);
    slot.size = size;
    if (size <= 0)
        return;
    const QbsMemoryOps* ops = memoryOps.load(std::memory_order_acquire);
    const std::size_t bytes = static_cast<std::size_t>(size) + kSlackBytes;
    slot.buffer = static_cast<uint8_t*>(ops->map(bytes));
    if (slot.buffer != nullptr && lock != 0)
        slot.locked = ops->lock(slot.buffer, bytes);
}

const uint8_t* LoadSegment(int32_t client, int fileDescriptor, int64_t offset, int32_t length,
                           int32_t alignment)
{
    if (!ValidClient(client))
        return nullptr;
    QbsClientSlot& slot = clients[client];
    if (slot.buffer == nullptr || length > slot.size || length < 0 || alignment <= 0 || offset < 0)
        return nullptr;

    struct stat info {};
    const int64_t fileSize = fstat(fileDescriptor, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    if (offset >= fileSize)
        return nullptr;

    const int64_t lead = offset % alignment;
    const int64_t start = offset - lead;
    int64_t count = RoundUp(length + lead, alignment);
    // Alignments above 2048 bytes can widen a read beyond the slack.
    if (count > static_cast<int64_t>(slot.size) + kSlackBytes)
        return nullptr;
    if (lseek(fileDescriptor, start, SEEK_SET) < 0)
        return nullptr;
    if (start + count > fileSize)
        count = RoundUp(fileSize - start, alignment);

    const int64_t got = ReadFully(fileDescriptor, slot.buffer, count);
    // A read that failed, or reached none of the requested bytes, must not hand an earlier
    // segment's bytes back as this one.
    if (got <= lead) {
        lseek(fileDescriptor, offset, SEEK_SET);
        return nullptr;
    }
    if (got < lead + length)
        std::memset(slot.buffer + got, 0, static_cast<std::size_t>(lead + length - got));
    lseek(fileDescriptor, offset + length, SEEK_SET);
    slot.segment = slot.buffer + lead;
    return slot.segment;
}

void Terminate(int32_t client)
{
    std::lock_guard<std::mutex> hold(tableLock);
    if (!ValidClient(client))
        return;
    QbsClientSlot& slot = clients[client];
    slot.inUse.store(0, std::memory_order_relaxed);
    ReleaseBuffer(slot);
    slot.size = 0;
}

int32_t GetNumClients(void)
{
    std::lock_guard<std::mutex> hold(tableLock);
    int32_t count = 0;
    for (const QbsClientSlot& slot : clients)
        count += slot.inUse.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    return count;
}

} // extern "C"

const uint8_t* QbsCurrentSegment(int32_t client)
{
    return ValidClient(client) ? clients[client].segment : nullptr;
}

namespace {

// Unloading the library (dlclose or process exit) gives back every buffer left.
__attribute__((destructor)) void ReleaseClientsAtUnload()
{
    ReleaseAllQbsClients();
}

} // namespace
