#include "os/MessagePump.h"

#include "os/Event.h"
#include "os/LockFreeRing.h"
#include "os/Time.h"
#include "os/gui/Gui.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/RenderClock.h"
#include "os/gui/X11Backend.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace os {
namespace {

struct TimerEntry
{
    uint32_t id;
    uint32_t period;
    uint64_t due;
    ThreadTimerProc callback;
};

struct PostedMessage
{
    GuiMessageProc proc = nullptr;
    void* argument = nullptr;
};

constexpr std::size_t kPostedCapacity = 1024;

// Each thread draws a number once; numbers are never reused, so a thread that starts after the
// GUI thread ended is never taken for it.
constinit std::atomic<uint64_t> g_lastThreadNumber{0};
thread_local uint64_t t_threadNumber = 0;
constinit std::atomic<uint64_t> g_guiThread{0};

uint64_t ThisThread()
{
    if (t_threadNumber == 0)
        t_threadNumber = g_lastThreadNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    return t_threadNumber;
}
constinit std::atomic<TimerClock> g_clock{nullptr};
// The wake-up of a waiting pump; auto reset.
constinit Event g_wake{false, false};
// The same wake-up for a pump that waits on the X connection too (made once, never closed).
constinit std::atomic<int> g_wakeFd{-1};

// GUI thread only.
constinit std::vector<TimerEntry>* g_timers = nullptr;
constinit uint32_t g_lastTimerId = 0;
// Made by SetGuiThread and freed by ClearGuiThread. Posters of other threads count themselves in
// g_posters while they hold the ring, so that ClearGuiThread frees it only once none does.
constinit std::atomic<LockFreeRing<PostedMessage>*> g_posted{nullptr};
constinit std::atomic<int32_t> g_posters{0};
// Set by OsRequestStop, possibly in a signal handler: a lock-free flag.
constinit std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

uint64_t MonotonicMs()
{
    return uint64_t(QueryPerformanceCounter() / (kPerformanceFrequency / 1000));
}

void DropPosted()
{
    LockFreeRing<PostedMessage>* ring = g_posted.load(std::memory_order_acquire);
    PostedMessage message;
    while (ring && ring->TryPop(message)) {
    }
}

} // namespace

bool SetGuiThread()
{
    uint64_t expected = 0;
    if (!g_guiThread.compare_exchange_strong(expected, ThisThread(), std::memory_order_acq_rel))
        return expected == ThisThread();
    if (!g_timers)
        g_timers = new std::vector<TimerEntry>();
    if (!g_posted.load(std::memory_order_acquire))
        g_posted.store(new LockFreeRing<PostedMessage>(kPostedCapacity), std::memory_order_release);
    if (g_wakeFd.load(std::memory_order_acquire) < 0)
        g_wakeFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), std::memory_order_release);
    DropPosted();
    return true;
}

void ClearGuiThread()
{
    if (!IsGuiThread())
        return;
    delete g_timers;
    g_timers = nullptr;
    ClearStopRequest();
    g_guiThread.store(0, std::memory_order_seq_cst);
    // A poster that took the ring before the exchange counted itself before it did (both seq_cst),
    // so the wait below sees it; one that comes later finds no ring. The queued messages go with
    // the ring.
    LockFreeRing<PostedMessage>* ring = g_posted.exchange(nullptr, std::memory_order_seq_cst);
    while (g_posters.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    delete ring;
}

bool IsGuiThread()
{
    return g_guiThread.load(std::memory_order_acquire) == ThisThread();
}

uint32_t SetThreadTimer(uint32_t periodMs, ThreadTimerProc callback)
{
    if (!IsGuiThread() || !callback || !g_timers)
        return 0;
    const uint32_t period = std::max<uint32_t>(periodMs, 1);
    uint32_t id = g_lastTimerId;
    // A fresh id: never 0 and never one that is still running (after a wrap).
    do {
        ++id;
    } while (id == 0 || std::any_of(g_timers->begin(), g_timers->end(),
                                     [id](const TimerEntry& t) { return t.id == id; }));
    g_lastTimerId = id;
    g_timers->push_back({id, period, TimerClockNow() + period, callback});
    return id;
}

bool KillThreadTimer(uint32_t timerId)
{
    if (!IsGuiThread() || !g_timers || timerId == 0)
        return false;
    auto it = std::find_if(g_timers->begin(), g_timers->end(),
                           [timerId](const TimerEntry& t) { return t.id == timerId; });
    if (it == g_timers->end())
        return false;
    g_timers->erase(it);
    return true;
}

int32_t ThreadTimerCount()
{
    return IsGuiThread() && g_timers ? int32_t(g_timers->size()) : 0;
}

bool PostGuiMessage(GuiMessageProc proc, void* argument)
{
    // Checked before counting in: once ClearGuiThread has ended the GUI thread, new posters stay
    // out of the count, so its wait ends however busy they are.
    if (!proc || g_guiThread.load(std::memory_order_seq_cst) == 0)
        return false;
    g_posters.fetch_add(1, std::memory_order_seq_cst);
    LockFreeRing<PostedMessage>* ring = g_posted.load(std::memory_order_seq_cst);
    const bool posted = ring && ring->TryPush({proc, argument});
    g_posters.fetch_sub(1, std::memory_order_release);
    if (posted) {
        g_wake.Set();
        if (const int fd = g_wakeFd.load(std::memory_order_acquire); fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
        }
    }
    return posted;
}

bool StopRequested()
{
    return g_stopRequested.load(std::memory_order_acquire);
}

void ClearStopRequest()
{
    g_stopRequested.store(false, std::memory_order_release);
}

TimerClock SetTimerClock(TimerClock clock)
{
    return g_clock.exchange(clock, std::memory_order_acq_rel);
}

uint64_t TimerClockNow()
{
    const TimerClock clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock() : MonotonicMs();
}

namespace {

// Milliseconds until the earliest timer falls due (0 when one is due), or UINT64_MAX for none.
uint64_t TimeToNextTimer(uint64_t now)
{
    uint64_t wait = UINT64_MAX;
    for (const TimerEntry& t : *g_timers)
        wait = std::min(wait, t.due > now ? t.due - now : 0);
    return wait;
}

int32_t DispatchDue()
{
    int32_t count = 0;
    LockFreeRing<PostedMessage>* ring = g_posted.load(std::memory_order_acquire);
    PostedMessage message;
    while (ring && ring->TryPop(message)) {
        message.proc(message.argument);
        ++count;
        if (!g_timers) // a message ended the GUI thread
            return count;
    }

    // Fire each timer due now once; callbacks may set or kill timers (their own included), so
    // the due ids are taken first and each is looked up again before it fires.
    const uint64_t now = TimerClockNow();
    std::vector<uint32_t> due;
    for (const TimerEntry& t : *g_timers)
        if (t.due <= now)
            due.push_back(t.id);
    for (uint32_t id : due) {
        if (!g_timers)
            break;
        auto it = std::find_if(g_timers->begin(), g_timers->end(),
                               [id](const TimerEntry& t) { return t.id == id; });
        if (it == g_timers->end())
            continue;
        // Ticks missed while nobody pumped are not delivered: the next one is a period from now.
        it->due = now + it->period;
        const ThreadTimerProc callback = it->callback;
        callback(id, now);
        ++count;
    }
    if (g_timers)
        count += PumpWindowMessages();
    return count;
}

// Waits up to timeoutMs (in real time) for the next due timer, posted message, window event or
// stop request, then dispatches what is due.
int32_t WaitAndDispatch(int32_t timeoutMs)
{
    LockFreeRing<PostedMessage>* ring = g_posted.load(std::memory_order_acquire);
    const uint64_t start = TimerClockNow();
    uint64_t wait = TimeToNextTimer(start);
    Message pending;
    if (wait > 0 && !(ring && ring->HasRecord()) && timeoutMs > 0 && !PeekMessage(&pending, 0, 0, 0, false)) {
        wait = std::min<uint64_t>(wait, uint64_t(timeoutMs));
        if (ActiveGuiBackend() == GuiBackend::kX11) {
            const int fd = g_wakeFd.load(std::memory_order_acquire);
            x11::WaitForEvents(int32_t(wait), fd);
        } else {
            g_wake.Wait(uint32_t(wait));
        }
    }
    if (const int fd = g_wakeFd.load(std::memory_order_acquire); fd >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
    }
    return DispatchDue();
}

} // namespace

int32_t PumpDialogMessages(int32_t timeoutMs)
{
    if (!IsGuiThread() || !g_timers)
        return -1;
    return WaitAndDispatch(timeoutMs);
}

} // namespace os

extern "C" int32_t OsPumpMessages(int32_t timeoutMs)
{
    using namespace os;
    if (!IsGuiThread() || !g_timers)
        return -1;
    if (audio::IsRenderClock()) {
        // Time moves only as the output renders: wait for it, then dispatch what fell due.
        audio::AdvanceRenderClock(timeoutMs);
        return DispatchDue();
    }
    return WaitAndDispatch(timeoutMs);
}

extern "C" void OsRequestStop(void)
{
    using namespace os;
    g_stopRequested.store(true, std::memory_order_release);
    // write() is async-signal-safe; the event's Set is not called here, as the signal may have
    // come in the middle of one on this very thread. A pump without an X connection waits for
    // the event at most its slice.
    if (const int fd = g_wakeFd.load(std::memory_order_acquire); fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
}
