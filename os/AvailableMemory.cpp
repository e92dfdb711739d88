#include "os/AvailableMemory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace os {
namespace {

constinit std::atomic<std::uint64_t (*)()> g_override{nullptr};

} // namespace

std::uint64_t AvailablePhysicalMemory()
{
    if (auto answer = g_override.load(std::memory_order_acquire))
        return answer();
    FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr)
        return UINT64_MAX;
    std::uint64_t result = UINT64_MAX;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        // "MemAvailable:   12345678 kB"
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            result = std::uint64_t(kib) * 1024u;
            break;
        }
    }
    std::fclose(file);
    return result;
}

void SetAvailablePhysicalMemoryOverride(std::uint64_t (*answer)())
{
    g_override.store(answer, std::memory_order_release);
}

} // namespace os
