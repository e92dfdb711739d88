#pragma once
// The GUI thread's message queue, headless: thread timers and messages posted from other threads,
// dispatched by the host's pump (OsPumpMessages) on the GUI thread, as a Windows host's message
// loop dispatches WM_TIMER and posted messages.
//
// The GUI thread is the thread that called SetGuiThread (the library's start-up). Timers belong
// to it: they are set, killed and fired on it only, so the timer list takes no lock. Other
// threads reach it only through PostGuiMessage, a lock-free ring that the pump drains.
//
// A timer fires at most once per pump, however late the pump comes: like WM_TIMER, ticks that
// fell due while nobody pumped are coalesced into one, and the next one falls due a full period
// after that dispatch.

#include <cstdint>

namespace os {

// The timer callback: the timer's id and the timer clock's time of the dispatch.
using ThreadTimerProc = void (*)(uint32_t timerId, uint64_t timeMs);
// A posted message: the function runs on the GUI thread with its argument.
using GuiMessageProc = void (*)(void* argument);
// Milliseconds of a monotonic clock.
using TimerClock = uint64_t (*)();

// Makes the calling thread the GUI thread. False (and nothing changes) when another thread is it.
bool SetGuiThread();
// On the GUI thread: kills every timer, drops the posted messages still queued and ends the GUI
// thread's role; OsPumpMessages answers -1 from now on. Nothing on any other thread.
void ClearGuiThread();
// True on the thread set by SetGuiThread.
bool IsGuiThread();

// On the GUI thread: a timer that first falls due periodMs after now (a period below 1 counts as
// 1). Answers a fresh non-zero id, or 0 off the GUI thread or without a callback.
uint32_t SetThreadTimer(uint32_t periodMs, ThreadTimerProc callback);
// On the GUI thread: stops the timer; false when no timer has that id. Killing a timer from inside
// a timer callback (its own included) is allowed.
bool KillThreadTimer(uint32_t timerId);
// The number of running timers (GUI thread).
int32_t ThreadTimerCount();

// Any thread: queues the message for the GUI thread and wakes its pump. False when no GUI thread
// is set or the queue is full.
bool PostGuiMessage(GuiMessageProc proc, void* argument);

// The host's request to stop (a signal, a time limit): every modal loop on the GUI thread looks at
// it and ends as its Cancel would (a dialog closes as cancelled, a message box answers its Cancel
// or No, a file dialog chooses nothing, a load counts as cancelled), so that whatever is open
// gives the host back its thread. It stays set until the GUI thread's role ends (ClearGuiThread).
bool StopRequested();
// Forgets the stop request (tests).
void ClearStopRequest();

// A modal loop's pump (a dialog or a file dialog waiting for its answer), on the GUI thread: as
// OsPumpMessages, though on the render clock too it waits up to timeoutMs in real time for what
// comes, and the clock does not move. No song plays while a dialog waits: the run waits idle, as
// in real time, and what is rendered does not depend on how long the answer took (timers measured
// on the render clock fall due again once the host pumps). -1 where OsPumpMessages answers it.
int32_t PumpDialogMessages(int32_t timeoutMs);

// Replaces the clock the timers are measured with (tests step time by hand); null restores the
// monotonic clock. Returns the previous source (null for the monotonic clock).
TimerClock SetTimerClock(TimerClock clock);
// The timer clock's current time.
uint64_t TimerClockNow();

} // namespace os

extern "C" {
// The host's pump. On the GUI thread: when nothing is due, waits up to timeoutMs (0 or below: no
// wait) for the next due timer or posted message; then dispatches every posted message and every
// due timer (one tick each) and answers how many it dispatched. Before start-up, or on another
// thread, -1.
__attribute__((visibility("default"))) int32_t OsPumpMessages(int32_t timeoutMs);
// The host's stop request (see os::StopRequested). Any thread, and safe in a signal handler: it
// sets a flag and wakes a waiting pump, nothing more.
__attribute__((visibility("default"))) void OsRequestStop(void);
}
