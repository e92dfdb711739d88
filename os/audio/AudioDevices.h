#pragma once
// The audio devices this machine offers, as one list per direction, and the process-wide
// switches tests use to pin the devices down.
//
// Outputs: the ALSA playback PCMs that open ("default", then "plughw:N,0" per card), then
// "Null Output". Inputs: the ALSA capture PCMs in the same order, then "Null Input". The list is
// rebuilt by EnumerateAudioDevices (the driver manager does so at each creation); a device's
// index is its position in its direction's list.
//
// ALSA is asked on a thread of its own (os/DeviceProbe.h): a sound server behind "default" that
// does not answer holds its opens up. The lists are taken from the answer at their first use after
// the enumeration, so that the other families are asked meanwhile; an ALSA that has not answered
// within the time limit then has one entry per direction, kAlsaSilentName, and one line on stderr
// says what held it up and what clears it. A stream's open and a format query of an ALSA device
// are asked the same way (os/audio/AlsaSupport.h): one that does not answer in time counts as the
// device absent (busy), and one line says so.
//
// The null devices exist unless os::EnableDeviceFamily switched them off. In real time (the default) they pull one period at
// t0 + k * period / rate on a clock that tests may replace; in freewheel they move a period as
// soon as the client has one ready and sleep until it has.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace os::audio {

enum class Direction { Output, Input };
enum class DeviceKind {
    Alsa,
    Null,
    // The entry of an ALSA that did not answer in time. Opening it (or asking its formats) asks
    // ALSA again whether "default" opens (AskSilentAlsaAgain); when it does, the entry becomes
    // "ALSA default" in place.
    AlsaSilent,
};

inline constexpr const char* kAlsaSilentName = "ALSA (not answering)";

struct DeviceInfo
{
    // "ALSA default", "ALSA <card name>", kAlsaSilentName, "Null Output", "Null Input"; at most
    // 31 characters.
    char productName[32] = {};
    // The ALSA PCM name ("default", "plughw:1,0"); empty for the null devices.
    char pcmName[32] = {};
    DeviceKind kind = DeviceKind::Null;
    Direction direction = Direction::Output;
};

// Rebuilds both lists. Call it from the control thread while no stream is being opened; the lists
// and the calls below belong to that thread.
void EnumerateAudioDevices();

// Asks ALSA again, within the time limit, whether the entry of an ALSA that did not answer
// opens ("default"): true when it does, and the entry is then "ALSA default" (kind Alsa). False
// for any other entry, and at once while an ask of the last time limit found it silent.
bool AskSilentAlsaAgain(Direction direction, std::size_t index);

// The current lists (built on first use when EnumerateAudioDevices has not run yet).
std::size_t AudioDeviceCount(Direction direction);
// Null when index is outside the list.
const DeviceInfo* GetAudioDevice(Direction direction, std::size_t index);

// The output that a first start should use: the first ALSA output that accepts 16-bit stereo
// at 44100 Hz, else "Null Output". An index into the output list.
std::size_t PreferredOutputDevice();
// Why ALSA's "default" is not an output a first start can use, in words that follow its name
// ("does not open (Connection refused)", "did not answer within 2 s", "does not take 16-bit stereo
// at 44100 Hz"); empty when it is, or when ALSA was not asked.
std::string DefaultOutputProblem();

// Tests switch ALSA probing off so that only the null devices are listed. Takes effect at the
// next enumeration.
void SetAlsaProbing(bool enabled);
bool IsAlsaProbing();

// Tests: what the listing and the format queries ask in place of opening a PCM (null:
// snd_pcm_open), and a stream's open first. Whether `pcm` opens in that direction (one that
// opens takes mono and stereo at any rate; a stream's open then opens the PCM itself, one
// refused fails as busy); one that never returns stands for a sound server that hangs.
using AlsaPcmProbe = bool (*)(const char* pcm, Direction direction);
void SetAlsaPcmProbe(AlsaPcmProbe probe);

// ----------------------------------------------------------------------------------------------
// Null devices.

// The time base of the real-time null device: CLOCK_MONOTONIC by default.
class AudioClock
{
public:
    virtual ~AudioClock() = default;
    virtual int64_t NowNanoseconds() = 0;
    // Sleeps until NowNanoseconds() >= deadline, or until `wake` no longer holds `expected`
    // (the stream is being stopped). Returning early is allowed; the caller checks again.
    virtual void SleepUntil(int64_t deadline, std::atomic<uint32_t>& wake, uint32_t expected) = 0;
};

// Receives every output period a null output pulls (device thread). Interleaved S16.
using NullOutputSink = void (*)(void* context, const int16_t* samples, uint32_t frames,
                                uint32_t channels);
// Fills a null input period (device thread). firstFrame counts the frames generated since
// the stream was opened. Without a generator the input is silence.
using NullInputGenerator = void (*)(void* context, int16_t* samples, uint32_t frames,
                                    uint32_t channels, uint64_t firstFrame);

struct NullDeviceOptions
{
    uint32_t maxChannels = 2;     // opens accept 1..maxChannels channels at 8000..192000 Hz
    bool refuseOpen = false;      // every open (and format query) fails as busy
    NullOutputSink sink = nullptr;
    void* sinkContext = nullptr;
    NullInputGenerator generator = nullptr;
    void* generatorContext = nullptr;
};

// Applies to streams opened afterwards. Defaults restore with NullDeviceOptions{}.
void SetNullDeviceOptions(const NullDeviceOptions& options);
NullDeviceOptions GetNullDeviceOptions();

// Freewheel (tests only): null streams opened afterwards run as fast as the client feeds them.
void SetNullFreewheel(bool freewheel);
bool IsNullFreewheel();

// Replaces the real-time null device's clock for streams opened afterwards; null restores
// CLOCK_MONOTONIC. The caller keeps the clock alive while streams use it.
void SetNullDeviceClock(AudioClock* clock);

// ----------------------------------------------------------------------------------------------
// Render clock: offline rendering as fast as the engine goes, with time counted in frames.
//
// While it is on, a process-wide time R (milliseconds) stands behind os::TimeGetTime and the
// timer clock, and a target P starts at R. OsPumpMessages(t), t > 0, adds t to P, waits until
// R >= P and the output is settled (StreamClient::Settled), then dispatches what is due; t <= 0
// only dispatches. While a freewheel null output runs, R = R0 + frames pulled * 1000 / rate (R0:
// R when it started) and its device thread pulls the next period only while R < P, its client is
// settled and the gate allows; with none running the pump sets R = P. Stopping the output ends
// every wait. Streams opened while it is on and null freewheel is on use it.
void SetRenderClock(bool on);
bool IsRenderClock();
// A gate the device thread asks (device thread) before each period; null lets every period
// through. Its owner calls NotifyRenderClockDevices (os/audio/RenderClock.h) when it opens; a
// device held by it looks again every kRenderClockGateLookMs all the same.
void SetRenderClockGate(bool (*gate)(void*), void* context);
inline constexpr int32_t kRenderClockGateLookMs = 20;
// Since the clock was switched on: the looks of a device held by the gate that found it open
// without having been told (a wake-up missed, paid for with a look's wait).
uint64_t RenderClockUntoldOpenings();
// True while a device thread waits at a shut gate.
bool IsRenderClockHeldByGate();

} // namespace os::audio
