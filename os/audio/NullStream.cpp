#include "os/audio/NullStream.h"

#include "os/audio/AlsaSupport.h"
#include "os/audio/RenderClock.h"

#include <climits>
#include <cstring>

namespace os::audio {
namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

class MonotonicClock final : public AudioClock
{
public:
    int64_t NowNanoseconds() override { return MonotonicNanoseconds(); }
    void SleepUntil(int64_t deadline, std::atomic<uint32_t>& wake, uint32_t expected) override
    {
        // An absolute deadline: the wake-up does not drift with the time spent in the client.
        FutexWait(wake, expected, deadline);
    }
};

constinit MonotonicClock monotonicClock;

} // namespace

StreamResult NullStream::QueryFormat(const StreamFormat& format)
{
    const NullDeviceOptions options = GetNullDeviceOptions();
    if (options.refuseOpen)
        return {StreamError::Busy, 0};
    if (format.channels < 1 || format.channels > options.maxChannels || format.rate < kMinRate ||
        format.rate > kMaxRate)
        return {StreamError::BadFormat, 0};
    return {};
}

std::unique_ptr<AudioStream> NullStream::Open(Direction direction, const StreamFormat& format,
                                              StreamClient* client, StreamResult* result)
{
    *result = QueryFormat(format);
    if (!*result)
        return nullptr;
    AudioClock* clock = GetNullDeviceClock();
    return std::unique_ptr<AudioStream>(new NullStream(direction, format, client,
                                                       GetNullDeviceOptions(),
                                                       clock != nullptr ? clock : &monotonicClock,
                                                       IsNullFreewheel(), IsRenderClock()));
}

NullStream::NullStream(Direction direction, const StreamFormat& format, StreamClient* client,
                       const NullDeviceOptions& options, AudioClock* clock, bool freewheel,
                       bool renderClock)
    : AudioStream(format, client), direction_(direction), options_(options), clock_(clock),
      freewheel_(freewheel), renderClock_(freewheel && renderClock && direction == Direction::Output), buffer_(std::size_t(format.periodFrames) * format.channels)
{
    wakesThroughClock_ = renderClock_;
}

NullStream::~NullStream()
{
    Stop();
}

StreamResult NullStream::Start()
{
    if (IsStarted())
        return {};
    stopping_.store(false, std::memory_order_release);
    // Counted as running before its thread exists, so that a pump right after the start waits.
    if (renderClock_)
        renderClockOutput_ = std::make_unique<RenderClockOutput>(format_.rate, format_.periodFrames);
    thread_ = CreateThread(&NullStream::ThreadMain, this, 0, false, nullptr);
    if (thread_ == nullptr) {
        renderClockOutput_.reset();
        return {StreamError::Busy, 0};
    }
    started_.store(true, std::memory_order_release);
    return {};
}

void NullStream::Stop()
{
    if (!IsStarted())
        return;
    stopping_.store(true, std::memory_order_seq_cst);
    Wake();
    WaitForThread(thread_, kInfinite);
    CloseThreadHandle(thread_);
    thread_ = nullptr;
    renderClockOutput_.reset();
    started_.store(false, std::memory_order_release);
}

uint32_t NullStream::ThreadMain(void* self)
{
    auto* stream = static_cast<NullStream*>(self);
    if (stream->renderClock_)
        stream->RunRenderClock();
    else if (stream->freewheel_)
        stream->RunFreewheel();
    else
        stream->RunRealTime();
    return 0;
}

int64_t NullStream::PeriodStart(uint64_t period) const
{
    // t0 + period * periodFrames / rate seconds, split so the product cannot overflow.
    const uint64_t frames = period * format_.periodFrames;
    return int64_t(frames / format_.rate) * 1000000000 +
           int64_t((frames % format_.rate) * 1000000000 / format_.rate);
}

uint64_t NullStream::FramesIn(int64_t nanoseconds) const
{
    // Split so that the product cannot overflow.
    const uint64_t span = uint64_t(nanoseconds);
    return span / 1000000000 * format_.rate + span % 1000000000 * format_.rate / 1000000000;
}

void NullStream::RunRealTime()
{
    const int64_t periodNanoseconds = PeriodStart(1);
    int64_t anchor = clock_->NowNanoseconds();
    uint64_t period = 0;
    while (!stopping_.load(std::memory_order_acquire)) {
        const uint32_t expected = wake_.load(std::memory_order_seq_cst);
        if (stopping_.load(std::memory_order_seq_cst))
            break;
        const int64_t due = anchor + PeriodStart(period);
        const int64_t now = clock_->NowNanoseconds();
        if (now < due) {
            clock_->SleepUntil(due, wake_, expected);
            continue;
        }
        if (now - due > 2 * periodNanoseconds) {
            // Too late to catch up without a burst: start counting periods again from now, as a
            // real device that under-ran would. The period due at `due` plays now and the ones
            // after it follow from here, so the whole time since `due` never reaches the client;
            // it is counted, to the frame, so that the loss can be reported.
            anchor = now;
            period = 0;
            xruns_.fetch_add(1, std::memory_order_relaxed);
            skippedFrames_.fetch_add(FramesIn(now - due), std::memory_order_relaxed);
        }
        MovePeriod(true, format_.periodFrames);
        ++period;
    }
}

void NullStream::RunFreewheel()
{
    while (!stopping_.load(std::memory_order_acquire)) {
        const uint32_t expected = wake_.load(std::memory_order_seq_cst);
        if (stopping_.load(std::memory_order_seq_cst))
            break;
        uint32_t frames = format_.periodFrames;
        if (direction_ == Direction::Input) {
            const uint32_t room = client_->InputRoom();
            frames = room < frames ? room : frames;
        } else if (!client_->HasWork()) {
            frames = 0;
        }
        if (frames == 0 || MovePeriod(false, frames) == 0)
            FutexWait(wake_, expected, kNoDeadline);
    }
}

void NullStream::RunRenderClock()
{
    // Whole periods, silence included: the time counts every frame the device plays.
    RenderClockOutput& clock = *renderClockOutput_;
    while (!stopping_.load(std::memory_order_acquire)) {
        if (!clock.WaitForTurn(*client_, stopping_))
            continue;
        MovePeriod(true, format_.periodFrames);
    }
}

uint32_t NullStream::MovePeriod(bool countUnderrun, uint32_t frames)
{
    const uint32_t channels = format_.channels;
    int16_t* samples = buffer_.data();
    uint32_t moved = frames;
    if (direction_ == Direction::Output) {
        std::memset(samples, 0, buffer_.size() * sizeof(int16_t));
        moved = client_->FillOutput(samples, frames);
        if (moved > frames)
            moved = frames;
        if (countUnderrun)
            CountUnderrun(frames - moved);
        // Real time plays the whole period (silence included); freewheel hands on only data.
        const uint32_t played = countUnderrun ? frames : moved;
        if (options_.sink != nullptr && played > 0)
            options_.sink(options_.sinkContext, samples, played, channels);
        frames_.fetch_add(played, std::memory_order_relaxed);
    } else {
        if (options_.generator != nullptr)
            options_.generator(options_.generatorContext, samples, frames, channels,
                               generatedFrames_);
        else
            std::memset(samples, 0, buffer_.size() * sizeof(int16_t));
        generatedFrames_ += frames;
        client_->TakeInput(samples, frames);
        frames_.fetch_add(frames, std::memory_order_relaxed);
    }
    periods_.fetch_add(1, std::memory_order_relaxed);
    // The clock moves before the client hears of the period: a driver woken by it must already
    // read the time that includes these frames, or its block's time would depend on which
    // thread ran first.
    if (renderClockOutput_)
        renderClockOutput_->PeriodPulled();
    client_->PeriodDone();
    return moved;
}

} // namespace os::audio
