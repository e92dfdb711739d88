#include "os/MultimediaTimer.h"

#include "os/DebugOutput.h"
#include "os/Futex.h"
#include "os/Thread.h"
#include "os/audio/AudioDevices.h"

#include <atomic>
#include <map>
#include <mutex>

namespace os {
namespace {

class MonotonicClock final : public audio::AudioClock
{
public:
    int64_t NowNanoseconds() override { return MonotonicNanoseconds(); }
    void SleepUntil(int64_t deadline, std::atomic<uint32_t>& wake, uint32_t expected) override
    {
        FutexWait(wake, expected, deadline);
    }
};

constinit MonotonicClock monotonicClock;

struct Timer
{
    uint32_t id = 0;
    int64_t periodNanoseconds = 0;
    TimerCallback callback = nullptr;
    void* user = nullptr;
    audio::AudioClock* clock = nullptr;
    ThreadHandle thread = nullptr;
    std::atomic<uint32_t> threadId{0};
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> wake{0};
};

constinit std::mutex timersMutex;
std::map<uint32_t, Timer*>* timers = nullptr; // made at the first TimeSetEvent
constinit uint32_t nextId = 1;

uint32_t TimerMain(void* parameter)
{
    auto* timer = static_cast<Timer*>(parameter);
    timer->threadId.store(GetCurrentThreadId(), std::memory_order_release);
    audio::AudioClock* clock = timer->clock;
    const int64_t period = timer->periodNanoseconds;
    int64_t anchor = clock->NowNanoseconds();
    int64_t count = 1;
    while (!timer->stopping.load(std::memory_order_acquire)) {
        const uint32_t expected = timer->wake.load(std::memory_order_seq_cst);
        if (timer->stopping.load(std::memory_order_seq_cst))
            break;
        const int64_t due = anchor + count * period;
        const int64_t now = clock->NowNanoseconds();
        if (now < due) {
            clock->SleepUntil(due, timer->wake, expected);
            continue;
        }
        if (now - due > 2 * period) {
            anchor = now;
            count = 0;
        }
        timer->callback(timer->id, timer->user);
        ++count;
    }
    return 0;
}

} // namespace

uint32_t TimeSetEvent(uint32_t periodMs, TimerCallback callback, void* user,
                      audio::AudioClock* clock)
{
    if (callback == nullptr)
        return 0;
    auto* timer = new Timer;
    timer->periodNanoseconds = int64_t(periodMs < 1 ? 1 : periodMs) * 1000000;
    timer->callback = callback;
    timer->user = user;
    timer->clock = clock != nullptr ? clock : &monotonicClock;
    {
        std::lock_guard<std::mutex> lock(timersMutex);
        if (timers == nullptr)
            timers = new std::map<uint32_t, Timer*>;
        timer->id = nextId++;
        if (nextId == 0)
            nextId = 1;
        (*timers)[timer->id] = timer;
    }
    timer->thread = CreateThread(&TimerMain, timer, 0, true, nullptr);
    if (timer->thread == nullptr) {
        std::lock_guard<std::mutex> lock(timersMutex);
        timers->erase(timer->id);
        delete timer;
        return 0;
    }
    SetThreadPriority(timer->thread, 15);
    ResumeThread(timer->thread);
    return timer->id;
}

bool TimeKillEvent(uint32_t id)
{
    Timer* timer = nullptr;
    {
        std::lock_guard<std::mutex> lock(timersMutex);
        if (timers == nullptr)
            return false;
        const auto found = timers->find(id);
        if (found == timers->end())
            return false;
        timer = found->second;
        if (timer->threadId.load(std::memory_order_acquire) == GetCurrentThreadId()) {
            WriteDebugOutput("TimeKillEvent: a timer cannot be killed from its own callback\n");
            return false;
        }
        timers->erase(found);
    }
    timer->stopping.store(true, std::memory_order_seq_cst);
    timer->wake.fetch_add(1, std::memory_order_seq_cst);
    FutexWake(timer->wake, 1);
    WaitForThread(timer->thread, kInfinite);
    CloseThreadHandle(timer->thread);
    delete timer;
    return true;
}

} // namespace os
