#include "aio/drivers/LostTimeMeter.h"

#include <algorithm>
#include <cmath>

namespace {
// A rise of less than half a frame is the rounding of the clock's arithmetic, not a loss.
constexpr double kRounding = 0.5;
} // namespace

bool LostTimeMeter::Start()
{
    // A reset may start and stop the device more than once before its first switch (a driver
    // that takes a round at its opening, a rate set again): each of those starts keeps it.
    const bool asked = keepOpen_.load() || gapOpen_.load();
    running_.store(true);
    if (asked && !fresh_.load()) {
        // Open before the request is taken back, so that no read meanwhile misses the gap.
        gapOpen_.store(true);
        keepOpen_.store(false);
        return true;
    }
    keepOpen_.store(false);
    gapOpen_.store(false);
    fresh_.store(true);
    // A stall that a stop cut short was read but never noted by a switch: what the reads counted
    // of it stays counted beneath the losses of the new timeline.
    const uint64_t restarts = restarts_.load() + carriedRestarts_.load();
    const uint64_t frames = frames_.load() + carriedFrames_.load();
    if (const uint64_t read = readRestarts_.load(); read > restarts)
        carriedRestarts_.fetch_add(read - restarts);
    if (const uint64_t read = readFrames_.load(); read > frames)
        carriedFrames_.fetch_add(read - frames);
    return false;
}

void LostTimeMeter::Stop()
{
    running_.store(false);
}

void LostTimeMeter::KeepOpen()
{
    // A device stopped by choice loses no time, whatever a reset then does.
    if (running_.load()) {
        goneNoted_.store(false);
        keepOpen_.store(true);
    }
}

void LostTimeMeter::NoteGone()
{
    if ((keepOpen_.load() || gapOpen_.load()) && !goneNoted_.exchange(true))
        gone_.fetch_add(1);
}

double LostTimeMeter::Lag(int64_t nowNs) const
{
    const double elapsed = double(nowNs - startNs_.load()) * 1e-9;
    return elapsed * double(rate_.load()) - double(delivered_.load());
}

LostTimeMeter::Lost LostTimeMeter::Rise(int64_t nowNs) const
{
    Lost rise;
    const double lag = Lag(nowNs);
    const double counted = counted_.load();
    if (lag <= counted + kRounding)
        return rise;
    rise.frames = uint64_t(std::llround(lag) - std::llround(counted));
    // A new spell, unless the lag only goes on rising or a late switch's jitter lifts it a little
    // above what was counted before; the first loss is always one. A reset's gap (the device
    // closed for it, or started again and waiting for its first switch) is a spell of its own,
    // also right after a late switch.
    const bool resetGap = gapOpen_.load() || (keepOpen_.load() && !running_.load());
    if ((!raising_.load() || resetGap) &&
        (restarts_.load() + carriedRestarts_.load() == 0 || lag - counted >= period_.load() / 4.0))
        rise.restarts = 1;
    return rise;
}

void LostTimeMeter::Note(int64_t nowNs, int32_t frames, int32_t rate)
{
    if (frames <= 0 || rate <= 0)
        return;
    // Readers on other threads take the fields between two equal, even sequence numbers. Every
    // field is stored after the odd number and loaded before the second number (the default,
    // sequentially consistent order): a reader that sees a field of this switch sees the odd one.
    const uint32_t sequence = sequence_.load();
    sequence_.store(sequence + 1);

    const bool fresh = fresh_.exchange(false);
    if (!fresh) {
        // What the clock ran ahead of the frames delivered, before this switch's own.
        const double lag = Lag(nowNs);
        if (lag > counted_.load() + kRounding) {
            const Lost rise = Rise(nowNs);
            frames_.fetch_add(rise.frames);
            restarts_.fetch_add(rise.restarts);
            raising_.store(true);
            counted_.store(lag);
        } else {
            raising_.store(false);
        }
    }
    if (fresh || rate != rate_.load()) {
        // A new timeline; its first period of lag is jitter, never counted.
        startNs_.store(nowNs);
        rate_.store(rate);
        delivered_.store(uint64_t(frames));
        counted_.store(double(frames));
        raising_.store(false);
    } else {
        delivered_.fetch_add(uint64_t(frames));
    }
    period_.store(frames);
    gapOpen_.store(false);

    sequence_.store(sequence + 2);
}

LostTimeMeter::Lost LostTimeMeter::Read(int64_t nowNs) const
{
    for (;;) {
        const uint32_t before = sequence_.load();
        Lost lost;
        lost.restarts = restarts_.load() + carriedRestarts_.load();
        lost.frames = frames_.load() + carriedFrames_.load();
        const bool open = running_.load() || keepOpen_.load() || gapOpen_.load();
        // What the next switch will count at least: the gap so far.
        if (open && !fresh_.load() && rate_.load() > 0) {
            const Lost rise = Rise(nowNs);
            lost.restarts += rise.restarts;
            lost.frames += rise.frames;
        }
        if ((before & 1) == 0 && sequence_.load() == before) {
            lost = AtLeastAsRead(lost);
            lost.gone = gone_.load();
            return lost;
        }
    }
}

LostTimeMeter::Lost LostTimeMeter::AtLeastAsRead(Lost lost) const
{
    uint64_t restarts = readRestarts_.load();
    while (restarts < lost.restarts && !readRestarts_.compare_exchange_weak(restarts, lost.restarts)) {
    }
    uint64_t frames = readFrames_.load();
    while (frames < lost.frames && !readFrames_.compare_exchange_weak(frames, lost.frames)) {
    }
    lost.restarts = std::max(lost.restarts, restarts);
    lost.frames = std::max(lost.frames, frames);
    return lost;
}
