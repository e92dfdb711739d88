#include "aio/drivers/LostTimeMeter.h"

#include <cmath>

namespace {
// A rise of less than half a frame is the rounding of the clock's arithmetic, not a loss.
constexpr double kRounding = 0.5;
} // namespace

bool LostTimeMeter::Start()
{
    // A reset may start and stop the device more than once before its first switch (a driver
    // that takes a round at its opening, a rate set again): each of those starts keeps it.
    const bool asked = keepOpen_.load(std::memory_order_acquire) || gapOpen_.load(std::memory_order_acquire);
    if (asked && !fresh_.load(std::memory_order_acquire)) {
        // Open before the request is taken back, so that no read meanwhile misses the gap.
        gapOpen_.store(true, std::memory_order_release);
        keepOpen_.store(false, std::memory_order_release);
        return true;
    }
    keepOpen_.store(false, std::memory_order_release);
    gapOpen_.store(false, std::memory_order_release);
    fresh_.store(true, std::memory_order_release);
    return false;
}

void LostTimeMeter::KeepOpen()
{
    keepOpen_.store(true, std::memory_order_release);
}

double LostTimeMeter::Lag(int64_t nowNs) const
{
    const double elapsed = double(nowNs - startNs_.load(std::memory_order_relaxed)) * 1e-9;
    return elapsed * double(rate_.load(std::memory_order_relaxed)) - double(delivered_.load(std::memory_order_relaxed));
}

LostTimeMeter::Lost LostTimeMeter::Rise(int64_t nowNs) const
{
    Lost rise;
    const double lag = Lag(nowNs);
    const double counted = counted_.load(std::memory_order_relaxed);
    if (lag <= counted + kRounding)
        return rise;
    rise.frames = uint64_t(std::llround(lag) - std::llround(counted));
    // A new spell, unless the lag only goes on rising or a late switch's jitter lifts it a little
    // above what was counted before; the first loss is always one.
    if (!raising_.load(std::memory_order_relaxed) &&
        (restarts_.load(std::memory_order_relaxed) == 0 || lag - counted >= period_.load(std::memory_order_relaxed) / 4.0))
        rise.restarts = 1;
    return rise;
}

void LostTimeMeter::Note(int64_t nowNs, int32_t frames, int32_t rate)
{
    if (frames <= 0 || rate <= 0)
        return;
    // Readers on other threads take the fields between two equal, even sequence numbers.
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);

    const bool fresh = fresh_.exchange(false, std::memory_order_acq_rel);
    if (!fresh) {
        // What the clock ran ahead of the frames delivered, before this switch's own.
        const double lag = Lag(nowNs);
        if (lag > counted_.load(std::memory_order_relaxed) + kRounding) {
            const Lost rise = Rise(nowNs);
            frames_.fetch_add(rise.frames, std::memory_order_relaxed);
            restarts_.fetch_add(rise.restarts, std::memory_order_relaxed);
            raising_.store(true, std::memory_order_relaxed);
            counted_.store(lag, std::memory_order_relaxed);
        } else {
            raising_.store(false, std::memory_order_relaxed);
        }
    }
    if (fresh || rate != rate_.load(std::memory_order_relaxed)) {
        // A new timeline; its first period of lag is jitter, never counted.
        startNs_.store(nowNs, std::memory_order_relaxed);
        rate_.store(rate, std::memory_order_relaxed);
        delivered_.store(uint64_t(frames), std::memory_order_relaxed);
        counted_.store(double(frames), std::memory_order_relaxed);
        raising_.store(false, std::memory_order_relaxed);
    } else {
        delivered_.fetch_add(uint64_t(frames), std::memory_order_relaxed);
    }
    period_.store(frames, std::memory_order_relaxed);
    gapOpen_.store(false, std::memory_order_relaxed);

    sequence_.store(sequence + 2, std::memory_order_release);
}

LostTimeMeter::Lost LostTimeMeter::Read(int64_t nowNs) const
{
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        Lost lost;
        lost.restarts = restarts_.load(std::memory_order_relaxed);
        lost.frames = frames_.load(std::memory_order_relaxed);
        const bool open = keepOpen_.load(std::memory_order_relaxed) || gapOpen_.load(std::memory_order_relaxed);
        // What the next switch will count at least: the gap so far.
        if (open && !fresh_.load(std::memory_order_relaxed) && rate_.load(std::memory_order_relaxed) > 0) {
            const Lost rise = Rise(nowNs);
            lost.restarts += rise.restarts;
            lost.frames += rise.frames;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before)
            return lost;
    }
}
