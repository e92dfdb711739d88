#include "afw/PeriodicHandler.h"

#include "afw/EventLoop.h"

namespace VT::AFW {

void PeriodicHandler::Run(int32_t elapsed)
{
    ++running;
    countdown -= elapsed;
    if (countdown <= 0) {
        const int32_t overshoot = -countdown;
        countdown = interval;
        if (2 * overshoot <= elapsed && target) {
            TickInfo info{this, interval};
            target->SendEvent(kEventPeriodic, &info);
        }
    }
    --running;
}

PeriodicHandler* RegisterPeriodicHandler(EventTarget* target, int32_t interval, int32_t priority)
{
    EventLoop* loop = EventLoop::Current();
    return loop ? loop->AddPeriodicHandler(target, interval, priority) : nullptr;
}

void UnregisterPeriodicHandler(EventTarget* target, PeriodicHandler* handler)
{
    EventLoop* loop = EventLoop::Current();
    // A registration is touched only while it is listed in the current loop: one made on a loop
    // that has since been deleted is never dereferenced.
    if (!handler || !loop || !loop->HasPeriodicHandler(handler) || handler->target != target)
        return;
    loop->RemovePeriodicHandler(handler);
}

} // namespace VT::AFW
