#include "afw/EventLoop.h"

#include "afw/Application.h"
#include "platform/pxl/FatalError.h"

#include <new>

namespace VT::AFW {

EventLoop::EventLoop() : m_timer(std::make_unique<LoopTimer>(this)) {}

EventLoop::~EventLoop()
{
    m_timer.reset();
    PeriodicHandler* handler = m_head;
    while (handler) {
        PeriodicHandler* next = handler->next;
        delete handler;
        handler = next;
    }
    m_head = m_tail = nullptr;
}

EventLoop* EventLoop::Current()
{
    Application* application = Application::Instance();
    return application ? application->EventLoopOf() : nullptr;
}

bool EventLoop::SendEvent(int32_t code, void* data)
{
    try {
        void* window = nullptr;
        return Dispatch(code, data, &window);
    } catch (const std::bad_alloc&) {
        VT::PXL::ReportOutOfMemory("Cannot process GUI event!");
        return false;
    }
}

bool EventLoop::HandleEvent(int32_t code, void* data)
{
    if (code != kEventCommand || !data || *static_cast<const int32_t*>(data) != kCommandQuit)
        return false;
    uint8_t allowed = 1;
    HandleEvent(kEventQuitQuery, &allowed);
    if (allowed == 1)
        m_quit = 1;
    return true;
}

bool EventLoop::Init(void*)
{
    return true;
}

void EventLoop::Exit(bool)
{
    if (m_head)
        m_timer->Stop();
}

void EventLoop::OnOpenUrl(const char*, bool) {}

bool EventLoop::Dispatch(int32_t code, void* data, void*)
{
    return HandleEvent(code, data);
}

PeriodicHandler* EventLoop::AddPeriodicHandler(EventTarget* target, int32_t interval, int32_t priority)
{
    const bool wasEmpty = m_head == nullptr;
    auto* handler = new PeriodicHandler();
    handler->interval = interval == 0 ? m_tick : interval;
    handler->countdown = handler->interval;
    handler->priority = priority;
    handler->target = target;

    // Falling priority; a new handler goes after every handler of equal or higher priority.
    PeriodicHandler* before = m_head;
    while (before && before->priority >= priority)
        before = before->next;
    if (before) {
        handler->next = before;
        handler->previous = before->previous;
        if (before->previous)
            before->previous->next = handler;
        else
            m_head = handler;
        before->previous = handler;
    } else {
        handler->previous = m_tail;
        if (m_tail)
            m_tail->next = handler;
        else
            m_head = handler;
        m_tail = handler;
    }
    if (wasEmpty)
        m_timer->Start();
    return handler;
}

void EventLoop::Unlink(PeriodicHandler* handler)
{
    if (handler->previous)
        handler->previous->next = handler->next;
    else
        m_head = handler->next;
    if (handler->next)
        handler->next->previous = handler->previous;
    else
        m_tail = handler->previous;
}

void EventLoop::RemovePeriodicHandler(PeriodicHandler* handler)
{
    if (!handler)
        return;
    if (handler->running > 0) {
        handler->remove = 1;
        return;
    }
    Unlink(handler);
    delete handler;
    if (!m_head)
        m_timer->Stop();
}

bool EventLoop::HasPeriodicHandler(const PeriodicHandler* handler) const
{
    for (const PeriodicHandler* h = m_head; h; h = h->next)
        if (h == handler)
            return true;
    return false;
}

void EventLoop::Tick()
{
    PeriodicHandler* handler = m_head;
    while (handler) {
        handler->Run(m_tick);
        // Read after the run: the target may have removed any handler, its own included (a
        // handler being run is only marked, so this one is still linked).
        PeriodicHandler* next = handler->next;
        if (handler->remove)
            RemovePeriodicHandler(handler);
        handler = next;
    }
}

} // namespace VT::AFW
