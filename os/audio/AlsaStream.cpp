#include "os/audio/AlsaStream.h"

#include "os/DebugOutput.h"
#include "os/DeviceProbe.h"
#include "os/MessagePresenter.h"
#include "os/Time.h"
#include "os/audio/AlsaSupport.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace os::audio {
namespace {

constexpr unsigned kPeriodsPerBuffer = 4;

void ForwardAlsaMessage(const char* file, int line, const char* function, int error,
                        const char* format, ...)
{
    (void)file;
    (void)line;
    char message[512];
    int used = std::snprintf(message, sizeof message, "ALSA %s: ", function ? function : "");
    if (used < 0 || used >= int(sizeof message))
        used = 0;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message + used, sizeof message - std::size_t(used), format, arguments);
    va_end(arguments);
    std::size_t length = std::strlen(message);
    if (error != 0 && length + 2 < sizeof message)
        std::snprintf(message + length, sizeof message - length, " (%s)", snd_strerror(error));
    length = std::strlen(message);
    if (length + 1 < sizeof message) {
        message[length] = '\n';
        message[length + 1] = '\0';
    }
    WriteDebugOutput(message);
}

snd_pcm_stream_t StreamOf(Direction direction)
{
    return direction == Direction::Output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
}

StreamResult FromAlsa(int error)
{
    if (error == -EBUSY)
        return {StreamError::Busy, error};
    return {StreamError::Alsa, error};
}

} // namespace

void InstallAlsaErrorHandler()
{
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true))
        snd_lib_error_set_handler(&ForwardAlsaMessage);
}

namespace {

// What an open asked on ALSA's question thread leaves: the reason, and the PCM it opened (for a
// stream, set up as asked).
struct AlsaOpened
{
    StreamResult result;
    snd_pcm_t* pcm = nullptr;
};

StreamResult TestFormat(const char* pcmName, Direction direction, const StreamFormat& format)
{
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, pcmName, StreamOf(direction), SND_PCM_NONBLOCK);
    if (error < 0)
        return FromAlsa(error);
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    StreamResult result;
    error = snd_pcm_hw_params_any(pcm, params);
    if (error < 0)
        result = FromAlsa(error);
    else if (snd_pcm_hw_params_test_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
             snd_pcm_hw_params_test_format(pcm, params, SND_PCM_FORMAT_S16_LE) < 0 ||
             snd_pcm_hw_params_test_channels(pcm, params, format.channels) < 0 ||
             snd_pcm_hw_params_test_rate(pcm, params, format.rate, 0) < 0)
        result = {StreamError::BadFormat, 0};
    snd_pcm_close(pcm);
    return result;
}

// Opens the PCM in blocking mode and sets it up for the format: the PCM, or null with the reason.
snd_pcm_t* OpenForStream(const char* pcmName, Direction direction, const StreamFormat& format,
                         StreamResult* result)
{
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, pcmName, StreamOf(direction), 0);
    if (error < 0) {
        *result = FromAlsa(error);
        return nullptr;
    }
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t period = format.periodFrames;
    snd_pcm_uframes_t buffer = snd_pcm_uframes_t(format.periodFrames) * kPeriodsPerBuffer;
    int direction0 = 0;
    if ((error = snd_pcm_hw_params_any(pcm, params)) < 0 ||
        (error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
        *result = FromAlsa(error);
    } else if (snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) < 0 ||
               snd_pcm_hw_params_set_channels(pcm, params, format.channels) < 0 ||
               snd_pcm_hw_params_set_rate(pcm, params, format.rate, 0) < 0) {
        *result = {StreamError::BadFormat, 0};
        error = -EINVAL;
    } else if ((error = snd_pcm_hw_params_set_period_size_near(pcm, params, &period,
                                                                 &direction0)) < 0 ||
               (error = snd_pcm_hw_params_set_buffer_size_near(pcm, params, &buffer)) < 0 ||
               (error = snd_pcm_hw_params(pcm, params)) < 0) {
        *result = FromAlsa(error);
    }
    // Writes (reads) that never wait inside ALSA: the stream's thread waits on the device itself,
    // a while at a time, so that a device that stops taking audio never holds it for good.
    if (error == 0 && (error = snd_pcm_nonblock(pcm, 1)) < 0)
        *result = FromAlsa(error);
    if (error < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    *result = {};
    return pcm;
}

// ALSA that did not answer in time: the device is not opened, for that reason alone.
constexpr StreamResult kNotAnswering{StreamError::NotAnswering, 0};

} // namespace

// Both ask ALSA on its question thread, within the time limit: a sound server behind the PCM, or
// a program that holds its card, may hold the open up for good.
StreamResult AlsaStream::QueryFormat(const char* pcmName, Direction direction,
                                     const StreamFormat& format)
{
    auto opened = std::make_shared<AlsaOpened>();
    const bool answered = AskAlsaDevice(
        pcmName,
        [opened, name = std::string(pcmName), direction, format] {
            opened->result = TestFormat(name.c_str(), direction, format);
        },
        [] {});
    return answered ? opened->result : kNotAnswering;
}

std::unique_ptr<AudioStream> AlsaStream::Open(const char* pcmName, Direction direction,
                                              const StreamFormat& format, StreamClient* client,
                                              StreamResult* result)
{
    auto opened = std::make_shared<AlsaOpened>();
    const bool answered = AskAlsaDevice(
        pcmName,
        [opened, name = std::string(pcmName), direction, format, probe = TestPcmProbe()] {
            // The tests' stand-in refuses a stream's open as a device another program holds.
            if (probe != nullptr && !probe(name.c_str(), direction)) {
                opened->result = FromAlsa(-EBUSY);
                return;
            }
            opened->pcm = OpenForStream(name.c_str(), direction, format, &opened->result);
        },
        [opened] {
            if (opened->pcm != nullptr)
                snd_pcm_close(opened->pcm);
        });
    if (!answered) {
        *result = kNotAnswering;
        return nullptr;
    }
    *result = opened->result;
    if (opened->pcm == nullptr)
        return nullptr;
    return std::unique_ptr<AudioStream>(new AlsaStream(opened->pcm, pcmName, direction, format, client));
}

// What the device thread shares with the stream and with a stop left behind: the PCM, and the
// gate through which the thread reaches the stream and its client. A thread held up inside ALSA
// (a sound server stopped or hung, nobody linking its stream) may return long after the stream
// is gone: once the stop has given it up, it never passes the gate again.
struct AlsaStream::Device
{
    snd_pcm_t* pcm = nullptr;
    std::string name;
    Direction direction = Direction::Output;
    StreamFormat format;
    uint32_t bufferFrames = 0;
    std::vector<int16_t> buffer;

    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    // The gate: the thread is inside while it touches the stream or calls its client; a stop
    // that gave the thread up sets abandoned, then waits until it is not inside.
    std::atomic<bool> inside{false};
    std::atomic<bool> abandoned{false};
    // Steady-clock ticks of the thread's start and of the last frame the device took (gave).
    std::atomic<int64_t> startedAt{0};
    std::atomic<int64_t> lastTaken{0};
    // Set by the thread once the device took nothing for the limit; stays set. stalledAt: how
    // far into the stream the device last took a frame then.
    std::atomic<bool> stalled{false};
    std::atomic<int64_t> stalledAt{0};
    bool said = false; // control thread: the stall was said
    // Set by the thread once it held the device to the system clock; said by the control thread
    // at the stop (the device thread writes nothing out), once per stream.
    std::atomic<bool> paced{false};
    bool pacedSaid = false;

    bool Enter()
    {
        inside.store(true, std::memory_order_seq_cst);
        if (!abandoned.load(std::memory_order_seq_cst))
            return true;
        inside.store(false, std::memory_order_seq_cst);
        return false;
    }
    void Leave() { inside.store(false, std::memory_order_seq_cst); }

    // Any thread: whether the device took no frame for the limit while the stream ran, now or
    // at any time since it was opened.
    bool Stalled(int64_t now) const
    {
        if (stalled.load(std::memory_order_acquire))
            return true;
        return running.load(std::memory_order_acquire) && !stopping.load(std::memory_order_acquire) &&
               now - lastTaken.load(std::memory_order_acquire) > StallTicks();
    }
    static constexpr int64_t StallTicks()
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(kDeviceStallLimit).count();
    }
};

namespace {

int64_t SteadyTicks()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

double TicksToSeconds(int64_t ticks)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::duration(ticks)).count();
}

std::atomic<AlsaTransfer> transferStandIn{nullptr};

// The ALSA streams open in this process, for what ReportStoppedAudioDevices says. Plain statics,
// freed when the library is unloaded (a host may load and unload it many times).
std::mutex& OpenDevicesMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<std::weak_ptr<AlsaStream::Device>>& OpenDevices()
{
    static std::vector<std::weak_ptr<AlsaStream::Device>> devices;
    return devices;
}

// Control thread: says a stall once per stream.
void SayStall(AlsaStream::Device& device)
{
    if (device.said)
        return;
    device.said = true;
    const int64_t took = device.stalled.load(std::memory_order_acquire)
                             ? device.stalledAt.load(std::memory_order_acquire)
                             : device.lastTaken.load(std::memory_order_acquire);
    const double into = std::max(0.0, TicksToSeconds(took - device.startedAt.load(std::memory_order_acquire)));
    char when[64];
    if (into < 0.05)
        std::snprintf(when, sizeof when, "took no audio from its stream's start");
    else
        std::snprintf(when, sizeof when, "stopped taking audio %.1f s into its stream", into);
    char line[400];
    std::snprintf(line, sizeof line,
                  "the audio device (ALSA's \"%s\") %s and took none for %d s; a sound server that does "
                  "not answer (one stopped or hung, or a stream nobody links) holds it up: the run goes on "
                  "without it",
                  device.name.c_str(), when, int(kDeviceStallLimit.count()));
    ReportToUser(line);
}

// The stop of a stream, asked within the limit of a question of ALSA's family: the device
// thread may be held up inside ALSA for good, and so may the drop (a stopped server never
// answers it). Should a late one ever return, it closes the PCM the stream gave up.
struct AlsaStopping final : DeviceQuestion
{
    AlsaStopping(std::shared_ptr<AlsaStream::Device> device, ThreadHandle thread)
        : device(std::move(device)), thread(thread) {}
    std::shared_ptr<AlsaStream::Device> device;
    ThreadHandle thread;
    void Ask() override
    {
        WaitForThread(thread, kInfinite);
        snd_pcm_drop(device->pcm);
    }
    void Abandon() override
    {
        CloseThreadHandle(thread);
        snd_pcm_close(device->pcm);
        device->pcm = nullptr;
    }
};

struct AlsaClosing final : DeviceQuestion
{
    explicit AlsaClosing(snd_pcm_t* pcm) : pcm(pcm) {}
    snd_pcm_t* pcm;
    void Ask() override { snd_pcm_close(pcm); }
};

} // namespace

void SetAlsaTransfer(AlsaTransfer transfer)
{
    transferStandIn.store(transfer);
}

bool ReportStoppedAudioDevices()
{
    std::lock_guard<std::mutex> lock(OpenDevicesMutex());
    auto& devices = OpenDevices();
    bool any = false;
    for (auto at = devices.begin(); at != devices.end();) {
        const std::shared_ptr<AlsaStream::Device> device = at->lock();
        if (device == nullptr) {
            at = devices.erase(at);
            continue;
        }
        // A running device that has taken nothing for a while (a quarter of a second: many
        // periods, and more than a loaded machine holds a device up) is waited for until it
        // takes a frame again or its limit is up, so that a run that ends now knows the answer.
        const int64_t quiet = AlsaStream::Device::StallTicks() / 12;
        while (device->direction == Direction::Output && device->running.load(std::memory_order_acquire) &&
               !device->stopping.load(std::memory_order_acquire) && !device->Stalled(SteadyTicks()) &&
               SteadyTicks() - device->lastTaken.load(std::memory_order_acquire) > quiet)
            Sleep(10);
        if (device->direction == Direction::Output && device->Stalled(SteadyTicks())) {
            SayStall(*device);
            any = true;
        }
        ++at;
    }
    return any;
}

AlsaStream::AlsaStream(snd_pcm_t* pcm, const char* pcmName, Direction direction,
                       const StreamFormat& format, StreamClient* client)
    : AudioStream(format, client), device_(std::make_shared<Device>())
{
    device_->pcm = pcm;
    device_->name = pcmName;
    device_->direction = direction;
    device_->format = format;
    device_->buffer.resize(std::size_t(format.periodFrames) * format.channels);
    snd_pcm_uframes_t buffer = 0, period = 0;
    device_->bufferFrames = snd_pcm_get_params(pcm, &buffer, &period) == 0
                                ? uint32_t(std::min<snd_pcm_uframes_t>(buffer, UINT32_MAX))
                                : format.periodFrames * kPeriodsPerBuffer;
    std::lock_guard<std::mutex> lock(OpenDevicesMutex());
    OpenDevices().push_back(device_);
}

AlsaStream::~AlsaStream()
{
    Stop();
    if (device_->abandoned.load())
        return; // the stop left behind closes the PCM, should it ever return
    // A listing begun is taken before another question of ALSA is put.
    AudioDeviceCount(Direction::Output);
    auto closing = std::make_shared<AlsaClosing>(device_->pcm);
    const DeviceAnswer answer = DeviceProbeOf(DeviceFamily::AlsaPcm).Ask(closing, DeviceAnswerDeadline());
    if (answer == DeviceAnswer::NoThread)
        snd_pcm_close(device_->pcm);
    else if (answer != DeviceAnswer::Answered)
        WriteDebugOutput("ALSA: the close of a stream is left behind: ALSA does not answer\n");
}

StreamResult AlsaStream::Start()
{
    if (IsStarted())
        return {};
    // A stop that was left behind took the PCM with it.
    if (device_->abandoned.load())
        return kNotAnswering;
    device_->stopping.store(false, std::memory_order_release);
    auto* running = new Running{device_, this};
    thread_ = CreateThread(&AlsaStream::ThreadMain, running, 0, true, nullptr);
    if (thread_ == nullptr) {
        delete running;
        return {StreamError::Busy, 0};
    }
    const int64_t now = SteadyTicks();
    device_->startedAt.store(now, std::memory_order_release);
    device_->lastTaken.store(now, std::memory_order_release);
    device_->running.store(true, std::memory_order_release);
    SetThreadPriority(thread_, 15); // a refused raise is ignored
    ResumeThread(thread_);
    started_.store(true, std::memory_order_release);
    return {};
}

void AlsaStream::Stop()
{
    if (!IsStarted())
        return;
    Device& device = *device_;
    if (device.Stalled(SteadyTicks()))
        SayStall(device);
    // The device thread waits on ALSA for at most 20 ms at a time, then sees the
    // flag; one held up inside ALSA is given up at the limit.
    device.stopping.store(true, std::memory_order_release);
    AudioDeviceCount(Direction::Output); // a listing begun is taken first
    auto stopping = std::make_shared<AlsaStopping>(device_, thread_);
    DeviceProbe& probe = DeviceProbeOf(DeviceFamily::AlsaPcm);
    DeviceAnswer answer = DeviceAnswer::Answered;
    probe.Begin(stopping);
    const std::shared_ptr<DeviceQuestion> hanging = probe.Finish(DeviceAnswerDeadline(), answer);
    bool given = answer == DeviceAnswer::Late;
    if (answer == DeviceAnswer::NoThread || answer == DeviceAnswer::NotAsked) {
        // Not asked on a thread of its own: the device thread is waited for here, as long as a
        // question would be, and the drop left to the next start's prepare.
        given = WaitForThread(thread_, uint32_t(std::chrono::milliseconds(kDeviceAnswerLimit).count())) !=
                WaitResult::Signaled;
    }
    if (given) {
        // No client call after this: the thread may only return into the device's own state.
        device.abandoned.store(true, std::memory_order_seq_cst);
        while (device.inside.load(std::memory_order_seq_cst))
            Sleep(1);
        if (hanging != stopping) {
            // Ours was never put (an earlier question of ALSA still hangs): the thread and the
            // PCM stay as they are for the life of the process.
            WriteDebugOutput("ALSA: a stream's stop was not asked: an earlier question still hangs\n");
        }
        if (!device.said) {
            char line[320];
            std::snprintf(line, sizeof line,
                          "ALSA did not answer within %d s as the audio device (ALSA's \"%s\") stopped; a sound "
                          "server that does not answer (one stopped or hung) holds it up: the stop is left to it",
                          int(kDeviceAnswerLimit.count()), device.name.c_str());
            device.said = true;
            ReportToUser(line);
        }
    } else {
        CloseThreadHandle(thread_);
    }
    thread_ = nullptr;
    device.running.store(false, std::memory_order_release);
    started_.store(false, std::memory_order_release);
    if (device.paced.load(std::memory_order_acquire) && !device.pacedSaid) {
        device.pacedSaid = true;
        char line[160];
        std::snprintf(line, sizeof line, "ALSA \"%s\" moves audio faster than real time: held to the system clock\n",
                      device.name.c_str());
        WriteDebugOutput(line);
    }
}

uint32_t AlsaStream::ThreadMain(void* param)
{
    const std::unique_ptr<Running> running(static_cast<Running*>(param));
    Run(running->device, running->stream);
    return 0;
}

namespace {

snd_pcm_sframes_t Transfer(snd_pcm_t* pcm, int16_t* at, uint32_t frames, Direction direction)
{
    if (AlsaTransfer standIn = transferStandIn.load())
        return standIn(pcm, at, frames, direction);
    return direction == Direction::Output ? snd_pcm_writei(pcm, at, frames) : snd_pcm_readi(pcm, at, frames);
}

} // namespace

// Device thread. `stream` is touched only through the device's gate.
void AlsaStream::Run(const std::shared_ptr<Device>& shared, AlsaStream* stream)
{
    Device& device = *shared;
    const StreamFormat format = device.format;
    const uint32_t frames = format.periodFrames;
    int16_t* samples = device.buffer.data();
    const bool output = device.direction == Direction::Output;
    // After a drop the PCM waits in its setup state; freshly set up it is prepared already.
    if (snd_pcm_state(device.pcm) != SND_PCM_STATE_PREPARED)
        snd_pcm_prepare(device.pcm);
    // A device without a clock of its own (ALSA's null PCM) takes every frame at once: the
    // frames moved are held to the monotonic clock, a buffer ahead plus a little for a device
    // whose clock runs a little fast.
    const int64_t began = SteadyTicks();
    uint64_t moved = 0;
    const auto stopping = [&] { return device.stopping.load(std::memory_order_acquire); };
    while (!stopping()) {
        if (!device.Enter())
            return;
        if (output) {
            std::memset(samples, 0, device.buffer.size() * sizeof(int16_t));
            const uint32_t supplied = stream->client_->FillOutput(samples, frames);
            stream->CountUnderrun(supplied < frames ? frames - supplied : 0);
        }
        device.Leave();
        uint32_t done = 0;
        int xruns = 0;
        while (done < frames && !stopping()) {
            int16_t* at = samples + std::size_t(done) * format.channels;
            const snd_pcm_sframes_t result = Transfer(device.pcm, at, frames - done, device.direction);
            const int64_t now = SteadyTicks();
            if (result > 0) {
                done += uint32_t(result);
                device.lastTaken.store(now, std::memory_order_release);
                continue;
            }
            if (result == 0 || result == -EAGAIN) {
                // The device takes nothing now: waited for a while at most, so that a stop is
                // seen and a device that takes nothing for the limit is known to have stopped.
                snd_pcm_wait(device.pcm, 20);
            } else {
                ++xruns;
                const int error = result == -EPIPE ? snd_pcm_prepare(device.pcm)
                                                   : snd_pcm_recover(device.pcm, int(result), 1);
                if (error < 0) {
                    // The device is gone or broken: keep the thread alive (Stop must still
                    // join) without spinning.
                    Sleep(10);
                }
            }
            const int64_t last = device.lastTaken.load(std::memory_order_acquire);
            if (now - last > Device::StallTicks() && !device.stalled.load(std::memory_order_relaxed)) {
                device.stalledAt.store(last, std::memory_order_relaxed);
                device.stalled.store(true, std::memory_order_release);
            }
        }
        moved += done;
        if (!device.Enter())
            return;
        stream->xruns_.fetch_add(uint64_t(xruns), std::memory_order_relaxed);
        if (!output && done == frames)
            stream->client_->TakeInput(samples, frames);
        stream->frames_.fetch_add(done, std::memory_order_relaxed);
        stream->periods_.fetch_add(1, std::memory_order_relaxed);
        stream->client_->PeriodDone();
        device.Leave();

        const double elapsed = TicksToSeconds(SteadyTicks() - began);
        const double allowed = (elapsed + elapsed / 500.0 + 0.1) * format.rate + device.bufferFrames;
        if (double(moved) > allowed) {
            device.paced.store(true, std::memory_order_release);
            const double ahead = (double(moved) - allowed) / format.rate;
            Sleep(uint32_t(std::min(ahead, 0.1) * 1000.0) + 1);
        }
    }
}

} // namespace os::audio
