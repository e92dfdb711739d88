#pragma once
// The null device's streams: a real-time pacer on an injectable clock, or a freewheel that
// moves periods as fast as the client supplies them.

#include "os/Thread.h"
#include "os/audio/AudioStream.h"
#include "os/audio/RenderClock.h"

#include <vector>

namespace os::audio {

class NullStream final : public AudioStream
{
public:
    static std::unique_ptr<AudioStream> Open(Direction direction, const StreamFormat& format,
                                             StreamClient* client, StreamResult* result);
    static StreamResult QueryFormat(const StreamFormat& format);

    ~NullStream() override;
    StreamResult Start() override;
    void Stop() override;

private:
    NullStream(Direction direction, const StreamFormat& format, StreamClient* client,
               const NullDeviceOptions& options, AudioClock* clock, bool freewheel, bool renderClock);

    static uint32_t ThreadMain(void* self);
    void RunRealTime();
    void RunFreewheel();
    void RunRenderClock();
    // Moves one period of `frames` (fewer only in freewheel); returns the frames the client
    // supplied (output) or was given (input).
    uint32_t MovePeriod(bool countUnderrun, uint32_t frames);
    int64_t PeriodStart(uint64_t period) const;
    // The frames the device plays in `nanoseconds` (not negative).
    uint64_t FramesIn(int64_t nanoseconds) const;

    Direction direction_;
    NullDeviceOptions options_;
    AudioClock* clock_;
    bool freewheel_;
    bool renderClock_;
    std::vector<int16_t> buffer_;
    uint64_t generatedFrames_ = 0;
    std::atomic<bool> stopping_{false};
    ThreadHandle thread_ = nullptr;
    std::unique_ptr<RenderClockOutput> renderClockOutput_;
};

} // namespace os::audio
