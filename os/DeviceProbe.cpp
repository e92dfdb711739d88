#include "os/DeviceProbe.h"

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

namespace os {
namespace {

constexpr int kFamilies = int(DeviceFamily::MidiLoopback) + 1;

// The deadline of the start in progress, in steady-clock ticks; 0 while none is.
constinit std::atomic<DeviceDeadline::rep> startDeadline{0};

// A thread left inside a device library returns into this library's code: the library stays
// mapped (with what it links) after the host unloads it.
void KeepThisLibraryLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KeepThisLibraryLoaded), &info) == 0 || info.dli_fname == nullptr)
        return;
    // A handle that is never closed: the library's count never drops to zero.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Whether a start is in progress and its time is up: a question put now would have no time at all.
bool StartTimeUp(DeviceDeadline deadline)
{
    return startDeadline.load(std::memory_order_acquire) != 0 && deadline <= std::chrono::steady_clock::now();
}

} // namespace

DeviceDeadline DeviceAnswerDeadline()
{
    const DeviceDeadline now = std::chrono::steady_clock::now();
    const DeviceDeadline own = now + kDeviceAnswerLimit;
    const DeviceDeadline::rep start = startDeadline.load(std::memory_order_acquire);
    if (start == 0)
        return own;
    const DeviceDeadline shared{DeviceDeadline::duration(start)};
    // A question put late keeps a quarter of the limit, though never past a quarter of the limit
    // after the start's deadline: however many are put late, the start ends by then.
    const auto grace = std::chrono::duration_cast<DeviceDeadline::duration>(kDeviceAnswerLimit) / 4;
    return std::min(own, std::max(shared, std::min(now + grace, shared + grace)));
}

DeviceStart::DeviceStart()
{
    const DeviceDeadline deadline = std::chrono::steady_clock::now() + kDeviceAnswerLimit;
    startDeadline.store(deadline.time_since_epoch().count(), std::memory_order_release);
}

DeviceStart::~DeviceStart()
{
    EndDeviceStart();
}

DeviceDeadline EndDeviceStart()
{
    return DeviceDeadline(DeviceDeadline::duration(startDeadline.exchange(0, std::memory_order_acq_rel)));
}

void ResumeDeviceStart(DeviceDeadline deadline)
{
    startDeadline.store(deadline.time_since_epoch().count(), std::memory_order_release);
}

bool InDeviceStart()
{
    return startDeadline.load(std::memory_order_acquire) != 0;
}

DeviceProbe& DeviceProbeOf(DeviceFamily family)
{
    struct Probes
    {
        DeviceProbe of[kFamilies];
    };
    alignas(Probes) static unsigned char storage[sizeof(Probes)];
    static Probes* const probes = new (storage) Probes;
    const int index = int(family);
    return probes->of[index >= 0 && index < kFamilies ? index : 0];
}

void DeviceProbe::Run(DeviceProbe& probe, const std::shared_ptr<DeviceQuestion>& question)
{
    question->Ask();
    bool late = false;
    {
        std::lock_guard<std::mutex> lock(question->mutex_);
        question->done_ = true;
        late = question->abandoned_;
    }
    question->finished_.notify_all();
    if (!late)
        return;
    question->Abandon();
    std::lock_guard<std::mutex> lock(probe.mutex_);
    if (probe.pending_ == question)
        probe.pending_.reset();
}

bool DeviceProbe::Start()
{
    // The host's signal handlers run on the host's threads, never on the question's.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        thread_ = std::thread([this, question = current_] { Run(*this, question); });
    } catch (const std::system_error&) {
        noThread_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return !noThread_;
}

bool DeviceProbe::WaitFor(DeviceQuestion& question, DeviceDeadline deadline)
{
    std::unique_lock<std::mutex> lock(question.mutex_);
    return question.finished_.wait_until(lock, deadline, [&] { return question.done_; });
}

void DeviceProbe::Begin(std::shared_ptr<DeviceQuestion> question)
{
    if (Asking()) {
        DeviceAnswer ignored;
        Finish(DeviceAnswerDeadline(), ignored);
    }
    noThread_ = false;
    notAsked_ = false;
    current_ = std::move(question);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        behind_ = pending_;
    }
    if (behind_ != nullptr)
        return;
    // A question put when the start's time is up would be left behind at once, and its family
    // called silent for a question it never had time to answer: it is not put.
    if (StartTimeUp(DeviceAnswerDeadline()))
        notAsked_ = true;
    else
        Start();
}

std::shared_ptr<DeviceQuestion> DeviceProbe::Finish(DeviceDeadline deadline, DeviceAnswer& answer)
{
    answer = DeviceAnswer::Answered;
    std::shared_ptr<DeviceQuestion> question = std::move(current_);
    current_.reset();
    if (question == nullptr)
        return nullptr;
    if (behind_ != nullptr) {
        std::shared_ptr<DeviceQuestion> earlier = std::move(behind_);
        behind_.reset();
        // Within a start, a family whose question was left behind is known not to answer: it is
        // waited for no later than the start's own deadline, with no grace for a question put
        // late (what a dialog no one answered puts back ends at once).
        DeviceDeadline earlierDeadline = deadline;
        if (const DeviceDeadline::rep start = startDeadline.load(std::memory_order_acquire); start != 0)
            earlierDeadline = std::min(deadline, DeviceDeadline(DeviceDeadline::duration(start)));
        // The earlier question still hangs: this one is never put.
        if (!WaitFor(*earlier, earlierDeadline)) {
            answer = DeviceAnswer::Late;
            return earlier;
        }
        if (StartTimeUp(deadline)) {
            answer = DeviceAnswer::NotAsked;
            return question;
        }
        current_ = question;
        Start();
        current_.reset();
    }
    if (notAsked_) {
        answer = DeviceAnswer::NotAsked;
        return question;
    }
    if (noThread_) {
        answer = DeviceAnswer::NoThread;
        return question;
    }
    std::unique_lock<std::mutex> lock(question->mutex_);
    if (question->finished_.wait_until(lock, deadline, [&] { return question->done_; })) {
        lock.unlock();
        thread_.join();
        return question;
    }
    // Left behind. Marked while the question's lock is held, so that its thread, should it
    // return now, finds itself pending and takes itself off.
    question->abandoned_ = true;
    {
        std::lock_guard<std::mutex> pendingLock(mutex_);
        pending_ = question;
    }
    lock.unlock();
    KeepThisLibraryLoaded();
    thread_.detach();
    answer = DeviceAnswer::Late;
    return question;
}

bool DeviceProbe::LeftBehind()
{
    std::shared_ptr<DeviceQuestion> question;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        question = pending_;
    }
    if (question == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(question->mutex_);
    return !question->done_;
}

} // namespace os
