#include "os/DebugOutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {

struct InstalledSink {
    DebugOutputSink sink;
    void* context;
};

constinit std::atomic<const InstalledSink*> installedSink{nullptr};
constinit InstalledSink sinkSlots[2]{};
constinit int nextSlot = 0;
// -1 not yet read, 0 discard, 1 stderr.
constinit std::atomic<int> stderrWanted{-1};

bool StderrWanted()
{
    int wanted = stderrWanted.load(std::memory_order_relaxed);
    if (wanted < 0) {
        const char* value = std::getenv("NOTARA_DEBUG_OUTPUT");
        wanted = value != nullptr && std::strcmp(value, "1") == 0 ? 1 : 0;
        stderrWanted.store(wanted, std::memory_order_relaxed);
    }
    return wanted == 1;
}

} // namespace

void WriteDebugOutput(const char* text)
{
    if (text == nullptr)
        return;
    if (const InstalledSink* installed = installedSink.load(std::memory_order_acquire)) {
        installed->sink(text, installed->context);
        return;
    }
    if (StderrWanted())
        std::fputs(text, stderr);
}

void SetDebugOutputSink(DebugOutputSink sink, void* context)
{
    if (sink == nullptr) {
        installedSink.store(nullptr, std::memory_order_release);
        return;
    }
    // Two slots, alternated, so that a writer still reading the previous pair never sees it torn.
    InstalledSink& slot = sinkSlots[nextSlot];
    nextSlot ^= 1;
    slot = {sink, context};
    installedSink.store(&slot, std::memory_order_release);
}

} // namespace os
