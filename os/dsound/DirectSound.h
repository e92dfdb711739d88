#pragma once
// A DirectSound stand-in over the audio endpoints of os/audio: the device enumeration, the
// device and capture objects, a looping play buffer and a looping capture buffer. Results are
// HRESULT-style values, 0 on success.
//
// Output devices are listed as "Primary Sound Driver" (no GUID) and then one entry per os/audio
// output, in that layer's order; capture devices likewise over the os/audio inputs. A play
// buffer is a byte ring that an endpoint stream drains one period (rate / 200 frames) at a time
// from the play cursor; it plays only bytes that Unlock has published and silence past them.
// A capture buffer is a byte ring that an endpoint input stream fills.
//
// The scripted backend (tests) starts no stream: the test sets the play, write and capture
// positions itself, and drives the client's ticks by hand when it also turns the timer off.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace os::audio {
class AudioClock;
class AudioStream;
}

namespace os::dsound {

using HResult = uint32_t;

constexpr HResult kOk = 0;
constexpr HResult kErrNoDriver = 0x88780078;     // no such device
constexpr HResult kErrBadFormat = 0x88780064;    // format refused
constexpr HResult kErrOutOfMemory = 0x8007000E;
constexpr HResult kErrInvalidCall = 0x88780032;  // wrong state
constexpr HResult kErrGeneric = 0x80004005;      // any ALSA error

// Device capability flags.
constexpr uint32_t kCapsEmulatedDriver = 0x20;
constexpr uint32_t kCapsSecondaryStereo = 0x200;
constexpr uint32_t kCapsSecondary16Bit = 0x800;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct Guid
{
    uint8_t bytes[16] = {};
    bool operator==(const Guid&) const = default;
};

// guid is null for the primary entry. Return false to stop the enumeration.
using EnumCallback = bool (*)(const Guid* guid, const char* description, const char* module,
                              void* context);

HResult DirectSoundEnumerate(EnumCallback callback, void* context);
HResult DirectSoundCaptureEnumerate(EnumCallback callback, void* context);

struct Caps
{
    uint32_t flags = 0;
    uint32_t maxHw3DStreamingBuffers = 0;
};

struct WaveFormat
{
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 2;
    uint32_t samplesPerSecond = 44100;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 4;
    uint32_t channelMask = 0; // extensible format only
};

class PlayBuffer;
class CaptureBuffer;

class Device
{
public:
    ~Device();
    HResult SetCooperativeLevel(uintptr_t window, uint32_t level);
    HResult GetCaps(Caps* caps) const;
    HResult Compact() { return kOk; }
    // The primary buffer: SetFormat on it is only recorded.
    HResult SetPrimaryFormat(const WaveFormat& format);
    // A looping secondary buffer of `bytes` bytes in `format`.
    HResult CreatePlayBuffer(const WaveFormat& format, uint32_t bytes,
                             std::unique_ptr<PlayBuffer>* buffer);

    uintptr_t Window() const { return window_; }
    const WaveFormat& PrimaryFormat() const { return primaryFormat_; }

private:
    friend HResult DirectSoundCreate(const Guid*, std::unique_ptr<Device>*);
    std::size_t endpoint_ = 0;
    uintptr_t window_ = 0;
    WaveFormat primaryFormat_;
};

class PlayBuffer
{
public:
    ~PlayBuffer();
    HResult GetSize(uint32_t* bytes) const;
    HResult GetFormat(WaveFormat* format) const;
    // (play cursor, play cursor + one period), wrapped.
    HResult GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    // The same read at once, with the play cursor as the bytes the device took since the buffer
    // was made, which never wrap. False on the scripted backend, whose cursors only wrap.
    bool GetPlayedPosition(uint64_t* played, uint32_t* play, uint32_t* write) const;
    // One region, or two when the range wraps at the end of the buffer.
    HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                 void** second, uint32_t* secondBytes);
    // Publishes what was written into the regions for the device thread.
    HResult Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    HResult Play();
    // Stops the endpoint stream and joins its device thread.
    HResult Stop();
    // Before Play: `refill` is called on the device thread after each period the device took,
    // so that the client writes ahead from there instead of from a timer of its own (the render
    // clock moves only with the periods, which a timer on real time cannot follow). Null: none.
    void SetRefill(void (*refill)(void*), void* context);

    // Bytes the device played past what was published (silence), as whole periods.
    uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // Frames the device took from the buffer since the buffer was made.
    uint64_t FramesPlayed() const;
    // How often the device fell so far behind real time that it restarted its clock, and the
    // frames of the time it skipped doing so, since Play (see os::audio::StreamCounters); zeros
    // while it does not play.
    struct Skipped
    {
        uint64_t restarts = 0;
        uint64_t frames = 0;
    };
    Skipped SkippedOutput() const;
    // Scripted backend: the test moves the cursors; the ring is readable.
    void ScriptPositions(uint32_t play, uint32_t write);
    const std::vector<uint8_t>& Bytes() const { return ring_; }

private:
    friend class Device;
    class Client;
    PlayBuffer(std::size_t endpoint, const WaveFormat& format, uint32_t bytes);
    uint32_t Fill(int16_t* samples, uint32_t frames);
    void PeriodDone();

    std::size_t endpoint_;
    WaveFormat format_;
    // Taken from the options when the buffer is made: the device thread and the client's ticks
    // read it without the options' lock.
    bool scripted_;
    std::vector<uint8_t> ring_;
    uint32_t periodBytes_;
    void (*refill_)(void*) = nullptr;
    void* refillContext_ = nullptr;
    std::atomic<uint64_t> played_{0};    // absolute bytes moved to the device
    std::atomic<uint64_t> published_{0}; // absolute bytes published by Unlock
    std::atomic<uint64_t> underruns_{0};
    std::atomic<uint32_t> scriptedPlay_{0};
    std::atomic<uint32_t> scriptedWrite_{0};
    std::unique_ptr<Client> client_;
    std::unique_ptr<os::audio::AudioStream> stream_;
};

class CaptureDevice
{
public:
    HResult GetCaps(uint32_t* channels) const;
    HResult CreateCaptureBuffer(const WaveFormat& format, uint32_t bytes,
                                std::unique_ptr<CaptureBuffer>* buffer);

private:
    friend HResult DirectSoundCaptureCreate(const Guid*, std::unique_ptr<CaptureDevice>*);
    std::size_t endpoint_ = 0;
};

class CaptureBuffer
{
public:
    ~CaptureBuffer();
    HResult GetSize(uint32_t* bytes) const;
    // Both positions are the bytes written so far, wrapped.
    HResult GetCurrentPosition(uint32_t* capture, uint32_t* read) const;
    HResult Lock(uint32_t offset, uint32_t bytes, const void** first, uint32_t* firstBytes,
                 const void** second, uint32_t* secondBytes);
    HResult Unlock() { return kOk; }
    HResult Start();
    HResult Stop();

    // Scripted backend: the test writes the bytes captured so far.
    void ScriptCapture(const void* bytes, uint32_t count);

private:
    friend class CaptureDevice;
    class Client;
    CaptureBuffer(std::size_t endpoint, const WaveFormat& format, uint32_t bytes);
    void Take(const int16_t* samples, uint32_t frames);

    std::size_t endpoint_;
    WaveFormat format_;
    std::vector<uint8_t> ring_;
    std::atomic<uint64_t> written_{0};
    std::unique_ptr<Client> client_;
    std::unique_ptr<os::audio::AudioStream> stream_;
};

// guid null: the first output (the primary sound driver).
HResult DirectSoundCreate(const Guid* guid, std::unique_ptr<Device>* device);
HResult DirectSoundCaptureCreate(const Guid* guid, std::unique_ptr<CaptureDevice>* device);

// ---- Test options ------------------------------------------------------------------------

// Read on the control side only (the enumeration, the making and starting of a buffer, the
// driver's Prime), never by a device thread or a tick: a play buffer keeps what it was made with.
struct Options
{
    bool scripted = false;                 // no streams; positions move by ScriptPositions
    bool timer = true;                     // false: the driver starts no timer, tests tick
    const char* moduleName = nullptr;      // replaces every output's module name when set
    os::audio::AudioClock* timerClock = nullptr; // the clock the driver's timer runs on
};

void SetOptions(const Options& options);
Options GetOptions();

// The play buffer made last (scripted tests read and move it), or null.
PlayBuffer* LastPlayBuffer();
CaptureBuffer* LastCaptureBuffer();

} // namespace os::dsound
