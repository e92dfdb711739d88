#include "samples/StreamingClient.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "os/Futex.h"
#include "os/audio/AudioDevices.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/FatalError.h"
#include "samples/QbsExtension.h"
#include "samples/SamplePool.h"
#include "settings/Preferences.h"

constinit QbsStreamThread qbsStreamThread;

namespace {
// Waits without limit run in slices, each followed by a fresh look at the state: a wake-up that
// the event misses then costs a slice, never a hang.
constexpr uint32_t kWaitSliceMs = 50;

void WaitWithoutLimit(VT::PXL::Win32Event& event)
{
    while (!event.WaitFor(kWaitSliceMs)) {
    }
}

constinit const StreamingClientHooks* g_hooks = nullptr;
} // namespace

void StreamingClient::SetHooks(const StreamingClientHooks* hooks)
{
    g_hooks = hooks;
}

bool StreamingClient::Initialize(SamplePool& pool)
{
    int32_t index = -1;
    if (g_hooks != nullptr) {
        if (g_hooks->initialize == nullptr)
            return false;
        index = g_hooks->initialize(g_hooks->context);
    } else {
        if (qbsExtension.Initialize == nullptr)
            return false;
        index = qbsExtension.Initialize();
    }
    if (index < 0)
        return false;
    pool.streamClient = index;
    return true;
}

void StreamingClient::SetBufferSize(SamplePool& pool, int32_t bytes)
{
    if (g_hooks != nullptr) {
        if (g_hooks->setBufferSize != nullptr && pool.streamClient >= 0)
            g_hooks->setBufferSize(g_hooks->context, pool.streamClient, bytes);
        return;
    }
    // A pool without a client passes -1, which the extension ignores.
    if (qbsExtension.SetBufferSize != nullptr)
        qbsExtension.SetBufferSize(pool.streamClient, bytes, PrivateHeap::IsPageLockingAllowed() ? 1 : 0);
}

void StreamingClient::Terminate(SamplePool& pool)
{
    if (g_hooks != nullptr) {
        if (g_hooks->terminate != nullptr && pool.streamClient >= 0)
            g_hooks->terminate(g_hooks->context, pool.streamClient);
    } else if (qbsExtension.Terminate != nullptr) {
        qbsExtension.Terminate(pool.streamClient);
    }
    pool.streamClient = -1;
}

void StreamingClient::AddToStreamThread(StreamThreadClient* engine)
{
    qbsStreamThread.AddClient(engine);
}

void StreamingClient::RemoveFromStreamThread(StreamThreadClient* engine)
{
    qbsStreamThread.RemoveClient(engine);
}

bool QbsStreamThread::Start()
{
    if (IsStarted() || running.load(std::memory_order_acquire) != 0 ||
        !enableQBS.load(std::memory_order_relaxed))
        return false;
    pauseRequested.store(0, std::memory_order_relaxed);
    exitRequested.store(0, std::memory_order_relaxed);
    workEvent.Create(false, false);
    pausedEvent.Create(true, false);
    runningEvent.Create(true, false);
    workEvent.Reset();
    pausedEvent.Reset();
    runningEvent.Reset();
    running.store(1, std::memory_order_release);
    if (!thread.Start(&QbsStreamThread::Run, this)) {
        running.store(0, std::memory_order_release);
        return false;
    }
    thread.SetPriority(0);
    started.store(1, std::memory_order_release);
    return true;
}

bool QbsStreamThread::Stop()
{
    if (!IsStarted())
        return true;
    exitRequested.store(1, std::memory_order_release);
    bool timedOut = Pause(stopPauseMs);
    // Nothing may signal the events from here on.
    started.store(0, std::memory_order_release);
    if (!timedOut)
        timedOut = thread.Wait(stopEndMs, true);
    if (timedOut) {
        // Killing it could leave a read or the extension's lock half done: let it end on its own
        // at its next check, with its events and the extension left in place.
        VT::PXL::DebugPrintf("stream thread did not stop in time; detached\n");
        thread.Close();
        return false;
    }
    workEvent.Close();
    pausedEvent.Close();
    return true;
}

bool QbsStreamThread::RequestState(uint8_t pause, VT::PXL::Win32Event& reached, uint32_t milliseconds)
{
    if (!IsStarted())
        return false;
    pauseRequested.store(pause, std::memory_order_release);
    workEvent.Set();
    if (milliseconds == 0) {
        WaitWithoutLimit(reached);
        return false;
    }
    return !reached.WaitFor(milliseconds);
}

bool QbsStreamThread::Pause(uint32_t milliseconds)
{
    return RequestState(1, pausedEvent, milliseconds);
}

bool QbsStreamThread::Continue(uint32_t milliseconds)
{
    return RequestState(0, runningEvent, milliseconds);
}

void QbsStreamThread::Resume()
{
    if (!IsStarted())
        return;
    Pause(0);
    Continue(0);
}

void QbsStreamThread::Signal()
{
    if (IsStarted())
        workEvent.Set();
}

void QbsStreamThread::ServeBeforeBlock(StreamThreadClient& engine)
{
    if (!os::audio::IsRenderClock() || !IsStarted() || !engine.HasSegmentRequests())
        return;
    // Servable from here on; the ask that follows publishes it to the thread.
    engine.blockServe.store(StreamThreadClient::kWaiting, std::memory_order_release);
    const uint32_t ask = serveAsked.fetch_add(1, std::memory_order_acq_rel) + 1;
    workEvent.Set();
    askWakes.Note(ask);
    // In slices: a thread that pauses or stops meanwhile is looked at again. Every waiter
    // wakes with an answer: the engines of other device threads may wait for theirs as well.
    for (uint32_t answered; int32_t((answered = serveAnswered.load(std::memory_order_acquire)) - ask) < 0 &&
                            IsStarted();) {
        const int64_t deadline = os::DeadlineAfter(kWaitSliceMs);
        if (!os::FutexWait(serveAnswered, answered, deadline) && answerWakes.WentOutAfterBefore(ask - 1, deadline))
            untoldAnswers.fetch_add(1, std::memory_order_relaxed);
    }
    // The block may render once no pass holds the engine: a sweep for another engine's ask may
    // still be looking at it (it finds nothing to do, or serves what it finds before the block).
    // A pass of a thread that Stop detached is not waited for.
    uint8_t state = StreamThreadClient::kWaiting;
    while (!engine.blockServe.compare_exchange_weak(state, StreamThreadClient::kRendering,
                                                    std::memory_order_acq_rel, std::memory_order_acquire)) {
        if (state == StreamThreadClient::kServing && !IsStarted())
            continue;
        state = StreamThreadClient::kWaiting;
        std::this_thread::yield();
    }
}

void QbsStreamThread::AddClient(StreamThreadClient* engine)
{
    if (!IsStarted() || engine == nullptr)
        return;
    Pause(0);
    if (std::find(clients.begin(), clients.end(), engine) == clients.end())
        clients.push_back(engine);
    Continue(0);
}

void QbsStreamThread::RemoveClient(StreamThreadClient* engine)
{
    if (!IsStarted()) {
        // A stopped thread keeps its list for the next start: an engine that goes meanwhile
        // leaves it, or the next start would serve freed memory. A detached thread that still
        // runs may read the list, so it stays as it is then.
        if (running.load(std::memory_order_acquire) == 0)
            clients.erase(std::remove(clients.begin(), clients.end(), engine), clients.end());
        return;
    }
    Pause(0);
    clients.erase(std::remove(clients.begin(), clients.end(), engine), clients.end());
    Continue(0);
}

void QbsStreamThread::WakeRecord::Note(uint32_t ask)
{
    // Rounded up: the wake had gone out by the end of this millisecond.
    const uint64_t by = uint32_t(os::MonotonicNanoseconds() / 1000000 + 1);
    const uint64_t noted = by << 32 | ask;
    uint64_t current = word.load(std::memory_order_relaxed);
    while (int32_t(ask - uint32_t(current)) > 0 &&
           !word.compare_exchange_weak(current, noted, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

bool QbsStreamThread::WakeRecord::WentOutAfterBefore(uint32_t answered, int64_t deadline) const
{
    const uint64_t current = word.load(std::memory_order_acquire);
    if (int32_t(uint32_t(current) - answered) <= 0)
        return false;
    return int32_t(uint32_t(current >> 32) - uint32_t(deadline / 1000000)) <= 0;
}

void QbsStreamThread::SetStopTimeouts(uint32_t pauseMilliseconds, uint32_t endMilliseconds)
{
    stopPauseMs = pauseMilliseconds;
    stopEndMs = endMilliseconds;
}

uint32_t QbsStreamThread::Run(void* self)
{
    auto* streamThread = static_cast<QbsStreamThread*>(self);
    streamThread->Serve();
    streamThread->running.store(0, std::memory_order_release);
    return 0;
}

void QbsStreamThread::Serve()
{
    for (;;) {
        pausedEvent.Reset();
        runningEvent.Set();
        bool worked = false;
        // The first look after a pause does not wait: the pause took the wakes sent during it,
        // those of the blocks that asked meanwhile among them. A wait that runs out its slice
        // although an unanswered ask's wake went out before its end is counted: that wake was
        // lost.
        bool afterPause = true;
        while (pauseRequested.load(std::memory_order_acquire) == 0) {
            if (!worked && !afterPause) {
                // No later than the end of the wait's own slice.
                const int64_t sliceEnd = os::DeadlineAfter(kWaitSliceMs);
                if (!workEvent.WaitFor(kWaitSliceMs) && os::audio::IsRenderClock() &&
                    askWakes.WentOutAfterBefore(serveAnswered.load(std::memory_order_relaxed), sliceEnd))
                    untoldAsks.fetch_add(1, std::memory_order_relaxed);
            }
            afterPause = false;
            // The ask before the sweep: a whole sweep that finds no work answers it.
            const uint32_t asked = serveAsked.load(std::memory_order_acquire);
            const bool answered = asked == serveAnswered.load(std::memory_order_relaxed);
            worked = false;
            // On the render clock only a block's ask starts a sweep, never a block in progress.
            if (answered && os::audio::IsRenderClock())
                continue;
            bool whole = true;
            for (StreamThreadClient* engine : clients) {
                if (pauseRequested.load(std::memory_order_acquire) != 0) {
                    whole = false;
                    break;
                }
                if (os::audio::IsRenderClock()) {
                    // Only an engine that waits between two blocks, held for the pass, so that
                    // its next block cannot start under it.
                    uint8_t waiting = StreamThreadClient::kWaiting;
                    if (!engine->blockServe.compare_exchange_strong(waiting, StreamThreadClient::kServing,
                                                                    std::memory_order_acq_rel))
                        continue;
                    if (engine->HasSegmentRequests()) {
                        worked = true;
                        engine->ServeSegmentRequests();
                    }
                    // Back to waiting, unless the engine went on without this detached thread.
                    uint8_t serving = StreamThreadClient::kServing;
                    engine->blockServe.compare_exchange_strong(serving, StreamThreadClient::kWaiting,
                                                               std::memory_order_acq_rel);
                    continue;
                }
                if (engine->HasSegmentRequests()) {
                    worked = true;
                    engine->ServeSegmentRequests();
                }
            }
            if (whole && !worked && !answered) {
                serveAnswered.store(asked, std::memory_order_release);
                os::FutexWake(serveAnswered, answerWakeCount.load(std::memory_order_relaxed));
                answerWakes.Note(asked);
            }
        }
        workEvent.Reset();
        runningEvent.Reset();
        pausedEvent.Set();
        // Paused until Continue clears the request: a Signal from an audio thread meanwhile must
        // not end the pause, or the client list would change under a running sweep and the
        // paused event would stay set for the next Pause to pass without a pause.
        while (pauseRequested.load(std::memory_order_acquire) != 0 &&
               exitRequested.load(std::memory_order_acquire) == 0)
            workEvent.WaitFor(kWaitSliceMs);
        if (exitRequested.load(std::memory_order_acquire) != 0)
            return;
    }
}
