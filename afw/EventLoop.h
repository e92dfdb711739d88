#pragma once

#include "afw/EventTarget.h"
#include "afw/LoopTimer.h"
#include "afw/PeriodicHandler.h"

#include <cstdint>
#include <memory>
#include <string>

namespace VT::AFW {

class Application;

constexpr int32_t kEventCommand = 1200;    // data: int32 command id
constexpr int32_t kCommandQuit = 30002;
constexpr int32_t kEventQuitQuery = 10002; // data: a byte preset to 1; clear it to veto

// The application's GUI loop object. It pumps nothing (the host's loop does); it owns time: the
// periodic handlers, ordered by falling priority and driven by one 40 ms thread timer of the GUI
// thread, which runs exactly while handlers are registered. It also receives the events windows
// leave unhandled and answers the quit command.
class EventLoop : public EventTarget
{
public:
    EventLoop();
    // Deletes every handler still listed; a running timer is not killed (Exit stopped it).
    ~EventLoop() override;

    // The loop attached to the process-wide application, or null.
    static EventLoop* Current();

    bool SendEvent(int32_t code, void* data) override;
    bool HandleEvent(int32_t code, void* data) override;
    // Called by Application::AttachEventLoop; the base answers true.
    virtual bool Init(void* argument);
    // Called when the loop is detached or its Init failed; the base stops the timer.
    virtual void Exit(bool initResult);
    // Called by Application::OpenUrl before the shell opens the text; nothing in the base.
    virtual void OnOpenUrl(const char* text, bool flag);
    // Called by SendEvent; context points to a window pointer the framework leaves null.
    virtual bool Dispatch(int32_t code, void* data, void* context);

    // Interval 0 means the tick length.
    PeriodicHandler* AddPeriodicHandler(EventTarget* target, int32_t interval, int32_t priority);
    // A handler whose tick is running is only marked; the tick removes it when the call ends.
    void RemovePeriodicHandler(PeriodicHandler* handler);
    // True when the handler is in this loop's list (compares pointers only).
    bool HasPeriodicHandler(const PeriodicHandler* handler) const;
    // One tick of tick-length milliseconds, whatever time really passed.
    void Tick();

    void RequestQuit() { m_quit = 1; }
    bool IsQuitRequested() const { return m_quit != 0; }
    int32_t GetTick() const { return m_tick; }
    // Null stores the empty text.
    void SetName(const char* name) { m_name = name ? name : ""; }
    const char* GetName() const { return m_name.c_str(); }
    void SetKeyboardFlag(bool on) { m_keyboard = on ? 1 : 0; }
    bool GetKeyboardFlag() const { return m_keyboard != 0; }

    Application* GetApplication() const { return m_application; }
    void SetApplication(Application* application) { m_application = application; }
    LoopTimer& GetLoopTimer() { return *m_timer; }
    PeriodicHandler* FirstPeriodicHandler() const { return m_head; }

private:
    void Unlink(PeriodicHandler* handler);

    std::unique_ptr<LoopTimer> m_timer;
    Application* m_application = nullptr;
    std::string m_name;
    int32_t m_tick = 40;
    uint8_t m_quit = 0;
    uint8_t m_keyboard = 0;
    PeriodicHandler* m_head = nullptr;
    PeriodicHandler* m_tail = nullptr;
};

} // namespace VT::AFW
