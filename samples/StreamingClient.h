#pragma once

#include <cstdint>

class SamplePool;

// The client side of the disk-streaming extension. The extension is not loaded in this build, so
// the client reports it unavailable: Initialize answers false (streaming stays off) and the
// other calls do nothing. Tests may install hooks that answer as a loaded extension would.
struct StreamingClientHooks
{
    void* context = nullptr;
    // Answers the client index (0 or more), or -1 when the extension refuses.
    int32_t (*initialize)(void* context) = nullptr;
    void (*setBufferSize)(void* context, int32_t clientIndex, int32_t bytes) = nullptr;
    void (*terminate)(void* context, int32_t clientIndex) = nullptr;
};

class StreamingClient
{
public:
    // False when the extension is not loaded; else stores the client index in the pool's
    // streamClient and answers true.
    static bool Initialize(SamplePool& pool);
    // Sizes the client's buffer (0 releases it).
    static void SetBufferSize(SamplePool& pool, int32_t bytes);
    // Ends the client; streamClient becomes -1.
    static void Terminate(SamplePool& pool);
    // Adds the engine to the stream thread's clients, or removes it.
    static void AddToStreamThread(void* engine);
    static void RemoveFromStreamThread(void* engine);

    // Null restores the unavailable extension.
    static void SetHooks(const StreamingClientHooks* hooks);
};

// The process-wide disk-streaming thread. It is never started in this build: Signal and Resume
// do nothing.
class QbsStreamThread
{
public:
    constexpr QbsStreamThread() = default;
    bool IsStarted() const { return false; }
    // Wakes the thread to serve the pending segment requests.
    void Signal() {}
    // Pauses the thread until idle and lets it go on.
    void Resume() {}
};

extern constinit QbsStreamThread qbsStreamThread;
