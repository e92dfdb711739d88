#pragma once
// Questions to a family of devices that may never return: a sound server that hangs, a lock that
// a process which ended left held. A question runs on a thread of its own, with every signal
// blocked (the host's handlers run on the host's threads); the asker waits for it up to a
// deadline. A question that is late is left behind and never touched again by the asker: should
// it ever return, its own thread undoes what it opened, and the library stays loaded meanwhile,
// since that thread returns into its code. While a family's question is left behind, the next
// question of that family waits for it rather than starting another that would hang on the same
// thing.
//
// One family's questions are begun and finished on one thread (the control thread).

#include "os/DeviceFamilies.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace os {

// How long a start waits for a family of devices to answer.
inline constexpr std::chrono::seconds kDeviceAnswerLimit{2};
using DeviceDeadline = std::chrono::steady_clock::time_point;

// The deadline of a question put now: the limit from now, or, while a start is in progress,
// the limit from the start's beginning (every question of a start shares it), though a question
// put late in the start keeps up to a quarter of the limit from now, never past a quarter of the
// limit after the start's deadline.
DeviceDeadline DeviceAnswerDeadline();

// A start of the library (its device lists built, the stored device opened), while it lives: its
// device questions share one deadline, so that the start waits about the limit in all whichever
// question hangs. One at a time, on the control thread.
class DeviceStart
{
public:
    DeviceStart();
    ~DeviceStart();
    DeviceStart(const DeviceStart&) = delete;
    DeviceStart& operator=(const DeviceStart&) = delete;
};

// Ends the start in progress, if any, before its DeviceStart does: the questions put from here on
// (a person's choice in a dialog the start opened) have the whole limit again. Gives the deadline
// of the start it ended, the clock's epoch without one.
DeviceDeadline EndDeviceStart();
// Takes up again the start that EndDeviceStart ended, with its deadline (none for the epoch):
// a dialog that no one answered ended it for nothing.
void ResumeDeviceStart(DeviceDeadline deadline);
// Whether a start is in progress.
bool InDeviceStart();

class DeviceQuestion
{
public:
    virtual ~DeviceQuestion() = default;
    // On the question's thread: asks, and keeps the answer in the object.
    virtual void Ask() = 0;
    // On the question's thread, after Ask, when the asker had stopped waiting: closes what Ask
    // opened.
    virtual void Abandon() {}

private:
    friend class DeviceProbe;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool abandoned_ = false;
};

enum class DeviceAnswer {
    Answered, // the question returned: its answer may be read
    Late,     // it did not return by the deadline (or one left behind did not) and is left behind
    NoThread, // no thread could be started for it: not asked
    // Put within a start whose time (with the quarter of the limit a question put late keeps) was
    // already up, as what a stop-ended dialog puts back: not asked, and nothing is known of the
    // family's answer (it is not to be called silent).
    NotAsked,
};

class DeviceProbe
{
public:
    // Starts the question at once, or, while an earlier one is left behind, once that one has
    // returned (within the deadline given to Finish). A question begun and not finished is
    // finished first, within a limit of its own. Within a start whose time is up it is not
    // started at all (Finish answers NotAsked).
    void Begin(std::shared_ptr<DeviceQuestion> question);
    // Waits for the question begun last and hands it back (null without one, `answer` then
    // Answered); Late while one left behind still hangs: that one, whose state says what holds
    // the family up. Within a start, one left behind is waited for no later than the start's
    // deadline: a family known not to answer in this start answers Late at once past it.
    std::shared_ptr<DeviceQuestion> Finish(DeviceDeadline deadline, DeviceAnswer& answer);
    DeviceAnswer Ask(std::shared_ptr<DeviceQuestion> question, DeviceDeadline deadline)
    {
        Begin(std::move(question));
        DeviceAnswer answer = DeviceAnswer::Answered;
        Finish(deadline, answer);
        return answer;
    }
    // Whether a question begun has not been finished yet.
    bool Asking() const { return current_ != nullptr; }
    // Whether a question of this family is left behind and has not returned.
    bool LeftBehind();

private:
    bool Start();
    static void Run(DeviceProbe& probe, const std::shared_ptr<DeviceQuestion>& question);
    static bool WaitFor(DeviceQuestion& question, DeviceDeadline deadline);

    std::mutex mutex_; // guards pending_
    std::shared_ptr<DeviceQuestion> pending_;
    // The control thread's own.
    std::shared_ptr<DeviceQuestion> current_;
    std::shared_ptr<DeviceQuestion> behind_;
    std::thread thread_;
    bool noThread_ = false;
    bool notAsked_ = false;
};

// The probe of a family. Lives as long as the process, in the library's own storage, so that a
// question that returns while the process ends finds it whole, and an unloaded library (none
// left behind) leaves no block behind.
DeviceProbe& DeviceProbeOf(DeviceFamily family);

} // namespace os
