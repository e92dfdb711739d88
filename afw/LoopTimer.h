#pragma once

#include <cstdint>

namespace VT::AFW {

class EventLoop;

// The event loop's tick source: one thread timer of the GUI thread (os/MessagePump.h) with the
// loop's tick length as period. Its callback ticks the current event loop when the id matches
// that loop's running timer, so ticks arrive only through the host's pump on the GUI thread.
class LoopTimer
{
public:
    explicit LoopTimer(EventLoop* owner) : m_owner(owner) {}
    // Kills a timer still running, so no orphan keeps firing.
    ~LoopTimer() { Stop(); }
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;

    // Starts the timer when none runs. Off the GUI thread no timer can start and the id stays 0.
    void Start();
    // Clears the kept id first, then kills the timer.
    void Stop();
    bool IsRunning() const { return m_timerId != 0; }
    uint32_t GetTimerId() const { return m_timerId; }

    static void TimerProc(uint32_t timerId, uint64_t timeMs);

private:
    EventLoop* m_owner;
    uint32_t m_timerId = 0;
};

} // namespace VT::AFW
