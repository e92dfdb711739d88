#pragma once

#include "platform/pxl/FilePath.h"
#include "stream/THDStreamingImpl.h"

#include <atomic>
#include <cstdint>

// The recorder the player host owns for its lifetime. Every operation but ProcessAudio runs on
// the host's GUI thread.
class HDStreamingHost
{
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kRecording = 2;

    HDStreamingHost();
    HDStreamingHost(const HDStreamingHost&) = delete;
    HDStreamingHost& operator=(const HDStreamingHost&) = delete;
    // A running recording is finished first.
    ~HDStreamingHost();

    // Starts recording at once; runNow is 1 at every caller and 0 is treated alike.
    void AddJob(const VT::PXL::FilePath& path, int32_t bits, int32_t channels, int32_t rate, uint8_t runNow);
    // Audio thread: clamps frames first .. count - 1 of both channels in place (NaN becomes 0)
    // and records them while a recording runs.
    void ProcessAudio(int32_t count, float* left, float* right, int32_t first);
    bool IsRecording() const { return m_state.load(std::memory_order_acquire) == kRecording; }
    void Stop(uint8_t runNow);

    THDStreamingImpl& GetImpl() { return m_impl; }

private:
    std::atomic<int32_t> m_state{kIdle};
    THDStreamingImpl m_impl;
};
