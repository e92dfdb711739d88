#pragma once

#include "afw/Application.h"
#include "afw/EventLoop.h"
#include "os/GuiObjects.h"
#include "os/MessagePump.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An application whose hooks record their calls, and a GUI thread on a hand-stepped timer clock.
class RecordingApplication : public VT::AFW::Application
{
public:
    bool Init() override
    {
        ++initCalls;
        if (onInit)
            onInit();
        return initResult;
    }
    void Exit(bool result) override { exitArguments.push_back(result); }

    bool initResult = true;
    int initCalls = 0;
    std::vector<bool> exitArguments;
    std::function<void()> onInit;
};

class GuiThreadScope
{
public:
    GuiThreadScope()
    {
        s_now = 1000;
        os::SetGuiThread();
        m_previous = os::SetTimerClock([] { return s_now; });
    }
    ~GuiThreadScope()
    {
        os::ClearGuiThread();
        os::SetTimerClock(m_previous);
    }
    GuiThreadScope(const GuiThreadScope&) = delete;
    GuiThreadScope& operator=(const GuiThreadScope&) = delete;

    // Moves the clock on and pumps without waiting; the number of messages dispatched.
    int32_t Advance(uint64_t milliseconds)
    {
        s_now += milliseconds;
        return OsPumpMessages(0);
    }

    static inline uint64_t s_now = 0;

private:
    os::TimerClock m_previous = nullptr;
};
