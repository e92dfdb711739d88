#include "os/audio/RenderClock.h"

#include "os/Futex.h"
#include "os/MessagePump.h"
#include "os/TimeGetTime.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"

#include <climits>

namespace os::audio {
namespace {

constexpr int64_t kNsPerMs = 1000000;

constinit std::atomic<bool> g_on{false};
// R and P in nanoseconds, so that periods of a fractional millisecond add up without drift.
constinit std::atomic<int64_t> g_nowNs{0};
constinit std::atomic<int64_t> g_targetNs{0};
// The highest target for which the running output reported itself settled with R >= target.
constinit std::atomic<int64_t> g_settledFor{0};
constinit std::atomic<int> g_outputs{0};
// Futex words, one per side, each advanced by every change its side may wait for: the device
// threads wait on g_word (a new target, a refill, a stop, the gate), the pump on g_pumpWord (an
// output settled at the target, an output gone). A notification makes the system call only
// while someone waits, so that the periods a device pulls in a row cost no call.
constinit std::atomic<uint32_t> g_word{0};
constinit std::atomic<int> g_deviceWaiters{0};
constinit std::atomic<uint32_t> g_pumpWord{0};
constinit std::atomic<int> g_pumpWaiters{0};
constinit std::atomic<bool (*)(void*)> g_gate{nullptr};
constinit std::atomic<void*> g_gateContext{nullptr};
// Device threads waiting at a shut gate, and the looks that found it open untold.
constinit std::atomic<int> g_heldByGate{0};
constinit std::atomic<uint64_t> g_untoldOpenings{0};
constinit std::atomic<TimeSource> g_previousTime{nullptr};
constinit std::atomic<TimerClock> g_previousTimer{nullptr};

uint64_t RenderClockMilliseconds()
{
    return uint64_t(g_nowNs.load(std::memory_order_acquire) / kNsPerMs);
}

bool GateOpen()
{
    bool (*gate)(void*) = g_gate.load(std::memory_order_acquire);
    return gate == nullptr || gate(g_gateContext.load(std::memory_order_acquire));
}

void RaiseTo(std::atomic<int64_t>& value, int64_t to)
{
    int64_t current = value.load(std::memory_order_acquire);
    while (current < to && !value.compare_exchange_weak(current, to, std::memory_order_acq_rel)) {
    }
}

// The word moves before the waiters are counted: a waiter counted later finds the word moved
// and does not sleep (both sides sequentially consistent).
void Notify(std::atomic<uint32_t>& word, std::atomic<int>& waiters)
{
    word.fetch_add(1, std::memory_order_seq_cst);
    if (waiters.load(std::memory_order_seq_cst) > 0)
        FutexWake(word, INT_MAX);
}

void Wait(std::atomic<uint32_t>& word, std::atomic<int>& waiters, uint32_t expected, int64_t deadline)
{
    waiters.fetch_add(1, std::memory_order_seq_cst);
    FutexWait(word, expected, deadline);
    waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void NotifyPump()
{
    Notify(g_pumpWord, g_pumpWaiters);
}

} // namespace

void SetRenderClock(bool on)
{
    if (on == g_on.load(std::memory_order_acquire))
        return;
    if (on) {
        const int64_t now = MonotonicNanoseconds() / kNsPerMs * kNsPerMs;
        g_nowNs.store(now, std::memory_order_release);
        g_targetNs.store(now, std::memory_order_release);
        g_settledFor.store(now, std::memory_order_release);
        g_untoldOpenings.store(0, std::memory_order_relaxed);
        g_previousTime.store(SetTimeGetTimeSource(&RenderClockMilliseconds));
        g_previousTimer.store(SetTimerClock(&RenderClockMilliseconds));
        g_on.store(true, std::memory_order_release);
    } else {
        g_on.store(false, std::memory_order_release);
        SetTimeGetTimeSource(g_previousTime.exchange(nullptr));
        SetTimerClock(g_previousTimer.exchange(nullptr));
    }
    NotifyRenderClock();
}

bool IsRenderClock()
{
    return g_on.load(std::memory_order_acquire);
}

void SetRenderClockGate(bool (*gate)(void*), void* context)
{
    g_gate.store(nullptr, std::memory_order_release);
    g_gateContext.store(context, std::memory_order_release);
    g_gate.store(gate, std::memory_order_release);
    NotifyRenderClock();
}

uint64_t RenderClockUntoldOpenings()
{
    return g_untoldOpenings.load(std::memory_order_relaxed);
}

bool IsRenderClockHeldByGate()
{
    return g_heldByGate.load(std::memory_order_acquire) > 0;
}

void NotifyRenderClock()
{
    NotifyRenderClockDevices();
    NotifyPump();
}

void NotifyRenderClockDevices()
{
    Notify(g_word, g_deviceWaiters);
}

void AdvanceRenderClock(int32_t timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    const int64_t target = g_targetNs.load(std::memory_order_acquire) + int64_t(timeoutMs) * kNsPerMs;
    g_targetNs.store(target, std::memory_order_release);
    NotifyRenderClockDevices();
    for (;;) {
        const uint32_t expected = g_pumpWord.load(std::memory_order_seq_cst);
        if (g_outputs.load(std::memory_order_seq_cst) == 0) {
            RaiseTo(g_nowNs, target);
            return;
        }
        if (g_nowNs.load(std::memory_order_acquire) >= target &&
            g_settledFor.load(std::memory_order_acquire) >= target)
            return;
        Wait(g_pumpWord, g_pumpWaiters, expected, kNoDeadline);
    }
}

RenderClockOutput::RenderClockOutput(uint32_t rate, uint32_t periodFrames)
    : rate_(rate), periodFrames_(periodFrames), startNs_(g_nowNs.load(std::memory_order_acquire))
{
    g_outputs.fetch_add(1, std::memory_order_seq_cst);
}

RenderClockOutput::~RenderClockOutput()
{
    g_outputs.fetch_sub(1, std::memory_order_seq_cst);
    NotifyRenderClock();
}

bool RenderClockOutput::WaitForTurn(StreamClient& client, const std::atomic<bool>& stopping)
{
    const uint32_t expected = g_word.load(std::memory_order_seq_cst);
    if (stopping.load(std::memory_order_seq_cst))
        return false;
    const int64_t target = g_targetNs.load(std::memory_order_acquire);
    const bool settled = client.Settled();
    if (g_nowNs.load(std::memory_order_acquire) < target) {
        if (!settled) {
            Wait(g_word, g_deviceWaiters, expected, kNoDeadline);
            return false;
        }
        if (GateOpen())
            return true;
        // The gate's owner tells the clock when it opens; a look now and then stands in for a
        // telling that never comes, and one that finds the gate open untold is counted.
        g_heldByGate.fetch_add(1, std::memory_order_acq_rel);
        Wait(g_word, g_deviceWaiters, expected, DeadlineAfter(kRenderClockGateLookMs));
        g_heldByGate.fetch_sub(1, std::memory_order_acq_rel);
        if (g_word.load(std::memory_order_seq_cst) == expected && GateOpen())
            g_untoldOpenings.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (settled && g_settledFor.load(std::memory_order_acquire) < target) {
        RaiseTo(g_settledFor, target);
        NotifyRenderClock();
        return false;
    }
    Wait(g_word, g_deviceWaiters, expected, kNoDeadline);
    return false;
}

void RenderClockOutput::PeriodPulled()
{
    frames_ += periodFrames_;
    // R0 + frames * 1e9 / rate, split so the product cannot overflow.
    const int64_t elapsed = int64_t(frames_ / rate_) * 1000000000 +
                            int64_t((frames_ % rate_) * 1000000000 / rate_);
    g_nowNs.store(startNs_ + elapsed, std::memory_order_release);
    // The pump waits for the output to settle at the target, which this thread reports itself
    // (WaitForTurn); only another output's device thread may wait for the time to move.
    if (g_outputs.load(std::memory_order_acquire) > 1)
        NotifyRenderClock();
}

} // namespace os::audio
