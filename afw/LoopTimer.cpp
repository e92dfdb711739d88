#include "afw/LoopTimer.h"

#include "afw/EventLoop.h"
#include "os/MessagePump.h"

namespace VT::AFW {

void LoopTimer::Start()
{
    if (m_timerId == 0)
        m_timerId = os::SetThreadTimer(uint32_t(m_owner->GetTick()), &LoopTimer::TimerProc);
}

void LoopTimer::Stop()
{
    if (m_timerId == 0)
        return;
    const uint32_t id = m_timerId;
    m_timerId = 0;
    os::KillThreadTimer(id);
}

void LoopTimer::TimerProc(uint32_t timerId, uint64_t)
{
    EventLoop* loop = EventLoop::Current();
    if (loop && loop->GetLoopTimer().GetTimerId() != 0 && loop->GetLoopTimer().GetTimerId() == timerId)
        loop->Tick();
}

} // namespace VT::AFW
