#pragma once
// One audio endpoint: a device opened with a rate, a channel count and a period, exchanging
// interleaved signed 16-bit little-endian samples. While started, a device thread of its own
// calls the client once per period. Nothing here knows what the client does with the frames.

#include "os/audio/AudioDevices.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace os::audio {

// Outcome of an open or a format query. For Alsa, alsaError holds the negative errno.
// NotAnswering: the device's family did not answer within the time limit (said once on stderr
// where it was found silent), or was not asked at all because a start's time was up.
enum class StreamError { None, BadDevice, BadFormat, Busy, Alsa, NotAnswering };

struct StreamResult
{
    StreamError error = StreamError::None;
    int alsaError = 0;
    explicit operator bool() const { return error == StreamError::None; }
};

struct StreamFormat
{
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint32_t periodFrames = 220;
};

// Called on the device thread; never while Stop is returning or after it has returned.
class StreamClient
{
public:
    virtual ~StreamClient() = default;
    // Output: fill `frames` interleaved frames. Returns how many of them carry the client's
    // data; the rest must be silence. Fewer than `frames` counts as an underrun in real time
    // (return `frames` for an intended silence such as a pause).
    virtual uint32_t FillOutput(int16_t* samples, uint32_t frames) { (void)samples; return frames; }
    // After each period has reached the device (output) or the client (input).
    virtual void PeriodDone() {}
    // Input: take `frames` interleaved frames.
    virtual void TakeInput(const int16_t* samples, uint32_t frames) { (void)samples; (void)frames; }
    // Freewheel only: true when the client has output queued. After it turns true the client
    // calls AudioStream::Wake.
    virtual bool HasWork() { return true; }
    // Freewheel only: how many input frames the client can take now (0: none; it calls Wake
    // when that changes). The device then moves at most that many, so nothing is dropped.
    virtual uint32_t InputRoom() { return UINT32_MAX; }
    // Render clock only (device thread): false while the client is still refilling what the
    // last period emptied; the clock waits for it before the next period and before the pump
    // returns.
    virtual bool Settled() { return true; }
};

struct StreamCounters
{
    uint64_t periods = 0;    // client calls
    uint64_t underruns = 0;  // output periods the client could not fill
    // The frames of those periods the device played as silence, and the spells of periods in a
    // row they came in: in real time the client's time falls behind by that much.
    uint64_t underrunFrames = 0;
    uint64_t underrunSpells = 0;
    uint64_t xruns = 0;      // device over/underruns (ALSA -EPIPE, a late null device)
    uint64_t frames = 0;     // frames moved between client and device
    // Frames of the time a late null device dropped when it restarted its clock: time that never
    // reached the client. Always 0 for ALSA, whose blocking loop loses no client period.
    uint64_t skippedFrames = 0;
};

// How long an output device may take no frame while its stream runs before it counts as having
// stopped taking audio.
inline constexpr std::chrono::seconds kDeviceStallLimit{3};

// Control thread: says once, in a line naming it, each open output stream whose device stopped
// taking audio (for kDeviceStallLimit or longer, now or earlier while it ran); true when one of
// the open streams' devices did. A running device that has taken nothing for a quarter of a
// second is waited for, up to its limit, until it takes audio again or counts as stopped.
bool ReportStoppedAudioDevices();

class AudioStream
{
public:
    virtual ~AudioStream() = default;

    // Opens device `index` of `direction`'s list. Null with the reason in *result on failure.
    static std::unique_ptr<AudioStream> Open(Direction direction, std::size_t index,
                                             const StreamFormat& format, StreamClient* client,
                                             StreamResult* result);
    // Whether the device would accept the format (rate, channels, 16 bits), without opening a
    // stream that runs.
    static StreamResult QueryFormat(Direction direction, std::size_t index,
                                    const StreamFormat& format);

    // Starts the device thread. Harmless when started.
    virtual StreamResult Start() = 0;
    // Stops the device and joins its thread: no client call runs after it returns.
    virtual void Stop() = 0;
    bool IsStarted() const { return started_.load(std::memory_order_acquire); }

    // Any thread: the client has new work (freewheel waits for this; otherwise harmless).
    void Wake();

    StreamCounters Counters() const;
    const StreamFormat& Format() const { return format_; }

protected:
    AudioStream(const StreamFormat& format, StreamClient* client) : format_(format), client_(client) {}
    // Device thread, output in real time: the client supplied `missing` frames fewer than the
    // period's (0: the whole period).
    void CountUnderrun(uint32_t missing);

    StreamFormat format_;
    StreamClient* client_;
    std::atomic<bool> started_{false};
    // Futex word: every Wake and Stop advances it.
    std::atomic<uint32_t> wake_{0};
    // Set before the start by a stream whose device thread waits on the render clock, never on
    // wake_: a Wake then only tells the clock.
    bool wakesThroughClock_ = false;
    std::atomic<uint64_t> periods_{0};
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint64_t> underrunFrames_{0};
    std::atomic<uint64_t> underrunSpells_{0};
    bool underrunning_ = false; // device thread: the last period was short
    std::atomic<uint64_t> xruns_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> skippedFrames_{0};
};

} // namespace os::audio
