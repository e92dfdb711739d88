#include "os/TimeGetTime.h"

#include "os/Futex.h"

#include <atomic>

namespace os {
namespace {

uint64_t MonotonicMilliseconds()
{
    return static_cast<uint64_t>(MonotonicNanoseconds() / 1000000);
}

constinit std::atomic<TimeSource> installedSource{nullptr};

} // namespace

uint64_t TimeGetTime()
{
    const TimeSource source = installedSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : MonotonicMilliseconds();
}

TimeSource SetTimeGetTimeSource(TimeSource source)
{
    return installedSource.exchange(source, std::memory_order_acq_rel);
}

} // namespace os
