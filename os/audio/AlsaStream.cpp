#include "os/audio/AlsaStream.h"

#include "os/DebugOutput.h"
#include "os/Time.h"
#include "os/audio/AlsaSupport.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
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
    return std::unique_ptr<AudioStream>(new AlsaStream(opened->pcm, direction, format, client));
}

AlsaStream::AlsaStream(snd_pcm_t* pcm, Direction direction, const StreamFormat& format,
                       StreamClient* client)
    : AudioStream(format, client), pcm_(pcm), direction_(direction),
      buffer_(std::size_t(format.periodFrames) * format.channels)
{
}

AlsaStream::~AlsaStream()
{
    Stop();
    snd_pcm_close(pcm_);
}

StreamResult AlsaStream::Start()
{
    if (IsStarted())
        return {};
    const int error = snd_pcm_prepare(pcm_);
    if (error < 0)
        return FromAlsa(error);
    stopping_.store(false, std::memory_order_release);
    thread_ = CreateThread(&AlsaStream::ThreadMain, this, 0, true, nullptr);
    if (thread_ == nullptr)
        return {StreamError::Busy, 0};
    SetThreadPriority(thread_, 15); // a refused raise is ignored
    ResumeThread(thread_);
    started_.store(true, std::memory_order_release);
    return {};
}

void AlsaStream::Stop()
{
    if (!IsStarted())
        return;
    // The device thread's blocking transfer returns within a period; then it sees the flag.
    stopping_.store(true, std::memory_order_release);
    WaitForThread(thread_, kInfinite);
    CloseThreadHandle(thread_);
    thread_ = nullptr;
    snd_pcm_drop(pcm_);
    started_.store(false, std::memory_order_release);
}

uint32_t AlsaStream::ThreadMain(void* self)
{
    static_cast<AlsaStream*>(self)->Run();
    return 0;
}

void AlsaStream::Run()
{
    const uint32_t frames = format_.periodFrames;
    int16_t* samples = buffer_.data();
    while (!stopping_.load(std::memory_order_acquire)) {
        if (direction_ == Direction::Output) {
            std::memset(samples, 0, buffer_.size() * sizeof(int16_t));
            const uint32_t supplied = client_->FillOutput(samples, frames);
            CountUnderrun(supplied < frames ? frames - supplied : 0);
        }
        uint32_t done = 0;
        while (done < frames && !stopping_.load(std::memory_order_acquire)) {
            int16_t* at = samples + std::size_t(done) * format_.channels;
            const snd_pcm_sframes_t result =
                direction_ == Direction::Output ? snd_pcm_writei(pcm_, at, frames - done)
                                                : snd_pcm_readi(pcm_, at, frames - done);
            if (result >= 0) {
                done += uint32_t(result);
                continue;
            }
            xruns_.fetch_add(1, std::memory_order_relaxed);
            const int error = result == -EPIPE ? snd_pcm_prepare(pcm_)
                                               : snd_pcm_recover(pcm_, int(result), 1);
            if (error < 0) {
                // The device is gone or broken: keep the thread alive (Stop must still join)
                // without spinning.
                Sleep(10);
            }
        }
        if (direction_ == Direction::Input && done == frames)
            client_->TakeInput(samples, frames);
        frames_.fetch_add(done, std::memory_order_relaxed);
        periods_.fetch_add(1, std::memory_order_relaxed);
        client_->PeriodDone();
    }
}

} // namespace os::audio
