#pragma once
// The render clock's state, shared by the null output's device thread and the GUI thread's pump.
// The public switches are in os/audio/AudioDevices.h.

#include <atomic>
#include <cstdint>

namespace os::audio {

class StreamClient;

// Any thread: something the clock waits for may have changed (a stop, an output gone, the gate).
void NotifyRenderClock();
// Any thread: something only the device threads wait for may have changed (a wake, a refill).
void NotifyRenderClockDevices();

// GUI thread, render clock on: adds timeoutMs (> 0) to the target and waits until the time has
// reached it and the output is settled, or until no output runs (then the time jumps to it).
void AdvanceRenderClock(int32_t timeoutMs);

// The device thread of a null output running on the render clock: pulls periods while the
// time lags the target, until `stopping` turns true.
class RenderClockOutput
{
public:
    RenderClockOutput(uint32_t rate, uint32_t periodFrames);
    ~RenderClockOutput();
    RenderClockOutput(const RenderClockOutput&) = delete;
    RenderClockOutput& operator=(const RenderClockOutput&) = delete;

    // True when a period may be pulled now; otherwise it has waited (for a change, a stop or a
    // millisecond while the gate is shut) and the caller asks again.
    bool WaitForTurn(StreamClient& client, const std::atomic<bool>& stopping);
    // After a period of periodFrames has been pulled.
    void PeriodPulled();

private:
    uint32_t rate_;
    uint32_t periodFrames_;
    int64_t startNs_;
    uint64_t frames_ = 0;
};

} // namespace os::audio
