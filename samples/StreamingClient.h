#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/pxl/Win32Event.h"
#include "platform/pxl/Win32Thread.h"

class SamplePool;

// Test seam: stands in for the extension's client calls of StreamingClient.
struct StreamingClientHooks
{
    void* context = nullptr;
    // Answers the client index (0 or more), or -1 when the extension refuses.
    int32_t (*initialize)(void* context) = nullptr;
    void (*setBufferSize)(void* context, int32_t clientIndex, int32_t bytes) = nullptr;
    void (*terminate)(void* context, int32_t clientIndex) = nullptr;
};

// An engine as the stream thread sees it: a flag raised when some of its streaming voices wait
// for data, and the segment pass that serves them.
class StreamThreadClient
{
public:
    // Reads the engine's request flag (acquire).
    virtual bool HasSegmentRequests() const = 0;
    virtual void ServeSegmentRequests() = 0;

protected:
    ~StreamThreadClient() = default;

private:
    friend class QbsStreamThread;
    // On the render clock, whether the stream thread may serve the engine: it may only while
    // the engine waits in ServeBeforeBlock between two blocks, never while a block renders.
    enum : uint8_t { kRendering, kWaiting, kServing };
    std::atomic<uint8_t> blockServe{kRendering};
};

// The client side of the disk-streaming extension (qbsExtension). Only the GUI thread claims and
// ends clients, so Initialize followed by SetBufferSize needs no lock although the pair is not
// atomic.
class StreamingClient
{
public:
    // Claims a client of the loaded extension and stores its index in the pool's streamClient;
    // false (streamClient unchanged) when the extension is not loaded or refuses.
    static bool Initialize(SamplePool& pool);
    // Sizes the client's buffer (0 releases it), page-locked when page locking is allowed.
    static void SetBufferSize(SamplePool& pool, int32_t bytes);
    // Ends the client; streamClient becomes -1 in any case.
    static void Terminate(SamplePool& pool);
    // Adds the engine to the stream thread's clients, or removes it (nothing while the thread
    // does not run).
    static void AddToStreamThread(StreamThreadClient* engine);
    static void RemoveFromStreamThread(StreamThreadClient* engine);

    // Test seam: hooks answer in place of the extension; null restores it.
    static void SetHooks(const StreamingClientHooks* hooks);
};

// The process-wide disk-streaming thread. It serves its engines one after the other: a sweep
// runs the segment pass of every engine with pending requests, a sweep that did work is followed
// by another, and a sweep without work waits for Signal. The client list changes only while the
// thread is paused.
class QbsStreamThread
{
public:
    constexpr QbsStreamThread() = default;
    // A thread still running at exit is stopped, so the exit never waits for it without limit.
    ~QbsStreamThread() { Stop(); }
    QbsStreamThread(const QbsStreamThread&) = delete;
    QbsStreamThread& operator=(const QbsStreamThread&) = delete;

    // Starts the thread (below normal priority); false, starting nothing, when it runs already,
    // when streaming is switched off (enableQBS), or while a thread detached by Stop has not
    // ended yet.
    bool Start();
    // Asks the thread to end and waits for its pause, then for its end (each bounded by the stop
    // time-outs). A thread that does not answer in time is detached and ends at its next check;
    // Stop then answers false, and the extension must stay loaded because the thread may still
    // be inside it. True when the thread ended or was not started; a thread that ended leaves
    // no engine in the client list (the next Start serves only engines added after it).
    bool Stop();
    // Asks the thread to stop after its current engine and waits for it (0: without limit).
    // True when the wait timed out; false, without waiting, when the thread is not started.
    bool Pause(uint32_t milliseconds);
    // Lets a paused thread run again and waits until it runs; the same result convention.
    bool Continue(uint32_t milliseconds);
    // Returns once the thread has finished its current sweep (pause, then continue).
    void Resume();
    // Wakes the thread. Lock-free: the audio thread calls it.
    void Signal();
    // On the render clock (a freewheel render) the thread serves only when a block asks it to,
    // here: before a block of an engine with requests, the rendering thread asks for a whole
    // serve and waits until the thread has answered, so that every block finds the segments the
    // blocks before it asked for. The thread then serves only engines that wait here (sweeps
    // until none of them has requests left): engines rendering on other device threads share
    // it, and no segment pass runs while a block of its engine renders. Returns at once without
    // requests, while the thread does not run, and off the render clock, where the audio thread
    // never waits on I/O.
    void ServeBeforeBlock(StreamThreadClient& engine);
    void AddClient(StreamThreadClient* engine);
    void RemoveClient(StreamThreadClient* engine);
    bool IsStarted() const { return started.load(std::memory_order_acquire) != 0; }
    // True from Start until the thread procedure has returned (also for a detached thread).
    bool IsRunning() const { return running.load(std::memory_order_acquire) != 0; }

    // Test seam: the waits of ServeBeforeBlock that ran out their slice to find their ask
    // answered untold (0 unless an answer missed its waiter).
    uint32_t UntoldAnswers() const { return untoldAnswers.load(std::memory_order_relaxed); }
    // Test seam: the thread's waits for work on the render clock that ran out their slice to
    // find an ask unanswered (0 unless the wake an ask sent was lost).
    uint32_t UntoldAsks() const { return untoldAsks.load(std::memory_order_relaxed); }
    // Test seam: the asks ServeBeforeBlock has made, and the last of them a whole sweep has
    // answered (both counts wrap).
    uint32_t ServeAsks() const { return serveAsked.load(std::memory_order_acquire); }
    uint32_t ServeAnswers() const { return serveAnswered.load(std::memory_order_acquire); }
    // Test seam: Stop's two time-outs (4000 ms each by default).
    void SetStopTimeouts(uint32_t pauseMilliseconds, uint32_t endMilliseconds);
    // Test seam: how many of the blocks waiting for an answer it wakes (all of them by default);
    // one stands in for a wake that leaves the other waiters asleep, which the untold count sees.
    void SetAnswerWakeCount(int waiters) { answerWakeCount.store(waiters, std::memory_order_relaxed); }

    // Behind the untold counts: the newest ask (or answer) whose wake had gone out, with the
    // monotonic millisecond it had gone out by, in one word so that the two belong together. A
    // timed-out wait counts as untold only when such a wake went out before its deadline: the
    // wait slept through it. A wake that comes as the slice runs out is late, not lost.
    class WakeRecord
    {
    public:
        constexpr WakeRecord() = default;
        // After the wake for `ask`: the record moves on to it, stamped now (never back).
        void Note(uint32_t ask);
        // True when the wake for an ask after `answered` had gone out before `deadline`.
        bool WentOutAfterBefore(uint32_t answered, int64_t deadline) const;

    private:
        std::atomic<uint64_t> word{0};
    };

private:
    static uint32_t Run(void* self);
    void Serve();
    // Pause and Continue: sets the request, wakes the thread and waits for the state it answers.
    bool RequestState(uint8_t pause, VT::PXL::Win32Event& reached, uint32_t milliseconds);

    std::vector<StreamThreadClient*> clients;
    VT::PXL::Win32Event workEvent;
    VT::PXL::Win32Event pausedEvent;
    VT::PXL::Win32Event runningEvent;
    VT::PXL::Win32Thread thread;
    std::atomic<uint8_t> started{0};
    std::atomic<uint8_t> pauseRequested{0};
    std::atomic<uint8_t> exitRequested{0};
    // Set from Start until the thread procedure returns, so a detached thread is not doubled.
    std::atomic<uint8_t> running{0};
    // ServeBeforeBlock's asks, and the last ask a whole serve has answered (its waiters sleep
    // on it).
    std::atomic<uint32_t> serveAsked{0};
    std::atomic<uint32_t> serveAnswered{0};
    WakeRecord askWakes;
    WakeRecord answerWakes;
    std::atomic<uint32_t> untoldAnswers{0};
    std::atomic<uint32_t> untoldAsks{0};
    std::atomic<int> answerWakeCount{INT_MAX};
    uint32_t stopPauseMs = 4000;
    uint32_t stopEndMs = 4000;
};

extern constinit QbsStreamThread qbsStreamThread;
