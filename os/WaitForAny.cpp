#include "os/WaitForAny.h"

#include "os/Futex.h"
#include "os/Time.h"

#include <climits>
#include <sched.h>

namespace os {

// A futex word that WaitForAny sleeps on. Groups live in a fixed pool for the whole process, so
// a Set that still holds a pointer to a group after its waiter left touches valid memory.
struct WaitGroup
{
    std::atomic<uint32_t> word{0};
    std::atomic<bool> inUse{false};
};

namespace {

constexpr std::size_t kGroupCount = 64;
constinit WaitGroup groupPool[kGroupCount];

WaitGroup* AcquireGroup()
{
    for (WaitGroup& group : groupPool) {
        bool expected = false;
        if (!group.inUse.load(std::memory_order_relaxed) &&
            group.inUse.compare_exchange_strong(expected, true, std::memory_order_acquire))
            return &group;
    }
    return nullptr;
}

// True when the event counts as signalled for this waiter: its bit is set (an auto-reset event
// is consumed here), or, for a manual-reset event, a Set happened since `generation` was read.
// `busy` becomes true when a Set is publishing: the caller must look again instead of sleeping,
// since that Set has already bumped the group word it would sleep on.
bool TakeSignal(Event& event, std::atomic<uint32_t>& state, uint32_t generation, bool& busy)
{
    uint32_t seen = state.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & Event::kSignalled) == 0) {
            if ((seen & Event::kSetInProgress) != 0)
                busy = true;
            return event.IsManualReset() && (seen >> Event::kGenerationShift) != generation;
        }
        if (event.IsManualReset())
            return true;
        if (state.compare_exchange_weak(seen, seen & ~Event::kSignalled, std::memory_order_acquire,
                                        std::memory_order_acquire))
            return true;
    }
}

} // namespace

int Event::BumpGroups(WaitGroup** out)
{
    int count = 0;
    for (auto& slot : groups_) {
        WaitGroup* group = slot.load(std::memory_order_seq_cst);
        if (group != nullptr) {
            group->word.fetch_add(1, std::memory_order_seq_cst);
            out[count++] = group;
        }
    }
    return count;
}

void Event::WakeGroups(WaitGroup* const* groups, int count)
{
    for (int i = 0; i < count; ++i)
        FutexWake(groups[i]->word, INT_MAX);
}

int WaitForAny(Event* const* events, std::size_t count, uint32_t milliseconds)
{
    if (events == nullptr || count == 0 || count > kWaitAnyMaxEvents)
        return kWaitAnyFailed;
    for (std::size_t i = 0; i < count; ++i)
        if (events[i] == nullptr)
            return kWaitAnyFailed;

    const int64_t deadline = DeadlineAfter(milliseconds);
    uint32_t generations[kWaitAnyMaxEvents];
    for (std::size_t i = 0; i < count; ++i)
        generations[i] = events[i]->state_.load(std::memory_order_acquire) >> Event::kGenerationShift;

    // Join every event's group slots. An event whose slots are all taken is polled instead.
    WaitGroup* group = AcquireGroup();
    bool joined[kWaitAnyMaxEvents] = {};
    bool polling = group == nullptr;
    if (group != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            for (auto& slot : events[i]->groups_) {
                WaitGroup* empty = nullptr;
                if (slot.compare_exchange_strong(empty, group, std::memory_order_seq_cst)) {
                    joined[i] = true;
                    break;
                }
            }
            polling = polling || !joined[i];
        }
    }

    int result = kWaitAnyTimedOut;
    for (;;) {
        // Read the group word before looking at the events: a Set after the look bumps it, so
        // the futex wait below returns at once.
        const uint32_t seen = group != nullptr ? group->word.load(std::memory_order_seq_cst) : 0;
        bool busy = false;
        for (std::size_t i = 0; i < count && result == kWaitAnyTimedOut; ++i)
            if (TakeSignal(*events[i], events[i]->state_, generations[i], busy))
                result = int(i);
        if (result != kWaitAnyTimedOut)
            break;
        if (busy) {
            sched_yield();
            continue;
        }
        int64_t until = deadline;
        if (polling) {
            const int64_t poll = MonotonicNanoseconds() + 1000000;
            if (until == kNoDeadline || poll < until)
                until = poll;
        }
        if (group != nullptr) {
            if (!FutexWait(group->word, seen, until) && until == deadline)
                break;
        } else {
            Sleep(1);
        }
        if (deadline != kNoDeadline && MonotonicNanoseconds() >= deadline) {
            bool busy = false;
            for (std::size_t i = 0; i < count && result == kWaitAnyTimedOut; ++i)
                if (TakeSignal(*events[i], events[i]->state_, generations[i], busy))
                    result = int(i);
            break;
        }
    }

    if (group != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!joined[i])
                continue;
            for (auto& slot : events[i]->groups_) {
                WaitGroup* mine = group;
                if (slot.compare_exchange_strong(mine, nullptr, std::memory_order_seq_cst))
                    break;
            }
        }
        group->inUse.store(false, std::memory_order_release);
    }
    return result;
}

} // namespace os
