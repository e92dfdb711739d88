#include "aio/AudioEngine.h"

#include <algorithm>
#include <cstring>

#include "aio/AudioHost.h"
#include "platform/pxl/PerfTimer.h"

namespace {

void ZeroOutputs(float** outputs, int32_t count, int32_t frames)
{
    if (!outputs || frames <= 0)
        return;
    for (int32_t k = 0; k < count; ++k)
        if (outputs[k])
            std::memset(outputs[k], 0, size_t(frames) * sizeof(float));
}

} // namespace

AudioEngine::AudioEngine(AudioHost* host)
    : host_(host),
      loadFactor_(float(44100.0 * 110.0 / double(VT::PXL::GetPerformanceFrequency())))
{
}

AudioEngine::~AudioEngine()
{
    enabled_.store(false);
}

int64_t AudioEngine::ReadPerformanceCounter()
{
    return VT::PXL::GetPerformanceCounter();
}

void AudioEngine::Lock()
{
    if (lockCount_.fetch_add(1, std::memory_order_seq_cst) == 0)
        while (inside_.load(std::memory_order_seq_cst))
            VT::PXL::SleepMs(1);
}

void AudioEngine::Unlock()
{
    lockCount_.fetch_sub(1, std::memory_order_seq_cst);
}

bool AudioEngine::IsChannelDisabled(bool, int32_t) const
{
    return false;
}

void AudioEngine::SetRateConversion(bool allowed)
{
    AudioEngineLock lock(*this);
    rateConversion_ = allowed;
}

void AudioEngine::Suspend(bool on)
{
    if (suspendCount_.load() == 0 && !on)
        return;
    AudioEngineLock lock(*this);
    suspendCount_.fetch_add(on ? 1 : -1);
}

int32_t AudioEngine::GetNextEvent(int32_t frame, MidiMessage* out, int32_t kind, int32_t* next)
{
    return GetRingEvent(frame, out, kind, next);
}

void AudioEngine::RewindEvents()
{
    RewindRing();
}

bool AudioEngine::SetOverloadDetection(bool on, int32_t thresholdPercent)
{
    overloadDetection_.store(on);
    overloadThreshold_.store(thresholdPercent);
    return on;
}

bool AudioEngine::IsRunning()
{
    return suspendCount_.load() == 0 && enabled_.load();
}

int32_t AudioEngine::GetRingEvent(int32_t, MidiMessage*, int32_t, int32_t* next)
{
    if (next)
        *next = -1;
    return 0;
}

void AudioEngine::GetTimeInfo(TimeInfo& info)
{
    info = TimeInfo{};
    info.sampleRate = GetEngineSampleRate();
}

void AudioEngine::Process(float** inputs, float** outputs, int32_t inputCount,
                          int32_t outputCount, int32_t frames)
{
    // Announce the block first, then look at the GUI side's counter (see the class comment).
    inside_.store(true, std::memory_order_seq_cst);
    if (lockCount_.load(std::memory_order_seq_cst) != 0 ||
        !enabled_.load(std::memory_order_seq_cst) || !host_) {
        inside_.store(false, std::memory_order_seq_cst);
        ZeroOutputs(outputs, outputCount, frames);
        return;
    }
    if (suspendCount_.load(std::memory_order_relaxed) > 0) {
        inside_.store(false, std::memory_order_release);
        ZeroOutputs(outputs, outputCount, frames);
        return;
    }

    // Overload: measured on the previous block's load.
    const float load = cpuLoad_.load(std::memory_order_relaxed);
    const bool detect = overloadDetection_.load(std::memory_order_relaxed);
    const int32_t threshold = overloadThreshold_.load(std::memory_order_relaxed);
    if (detect) {
        if (float(threshold) > load)
            overloadCounter_.store(0, std::memory_order_relaxed);
        else
            overloadCounter_.fetch_add(1, std::memory_order_relaxed);
    } else {
        overloadCounter_.store(0, std::memory_order_relaxed);
    }
    if (detect && load >= float(threshold) && overloadCounter_.load(std::memory_order_relaxed) >= 2) {
        if (host_->OnOverload()) {
            suspendCount_.store(1, std::memory_order_relaxed);
            cpuLoad_.store(0.0f, std::memory_order_relaxed);
            inside_.store(false, std::memory_order_release);
            ZeroOutputs(outputs, outputCount, frames);
            return;
        }
        cpuLoad_.store(float(threshold), std::memory_order_relaxed);
    }

    const int64_t start = ReadPerformanceCounter();
    host_->Process(inputs, outputs, inputCount, outputCount, frames);
    if (clipping_.load(std::memory_order_relaxed) && outputs) {
        for (int32_t k = 0; k < outputCount; ++k) {
            float* out = outputs[k];
            if (!out)
                continue;
            for (int32_t f = 0; f < frames; ++f)
                out[f] = std::max(std::min(out[f], 1.0f), -1.0f);
        }
    }
    const int64_t stop = ReadPerformanceCounter();
    const int32_t ticks = VT::PXL::TimeDifference(start, stop);
    if (ticks >= 1 && frames > 0) {
        const float previous = cpuLoad_.load(std::memory_order_relaxed);
        const float next = previous * 0.7f + (float(ticks) / float(frames)) * loadFactor_ * 0.3f;
        cpuLoad_.store(std::min(100.0f, next), std::memory_order_relaxed);
    }
    inside_.store(false, std::memory_order_release);
}

int32_t AudioEngine::ForwardMidiInput(const MidiMessage& message)
{
    const int32_t suspended = suspendCount_.load();
    if (suspended > 0)
        return suspended;
    return host_ ? host_->OnMidiInput(message) : 0;
}

void AudioEngine::ForwardSysEx(const MidiMessage& message)
{
    if (suspendCount_.load() > 0 || !host_)
        return;
    host_->OnSysEx(message);
}

void AudioEngine::SetSampleRate(int32_t deviceRate)
{
    enabled_.store(false);
    {
        AudioEngineLock lock(*this);
        deviceRate_.store(deviceRate);
        loadFactor_ = float(double(deviceRate) * 110.0 / double(VT::PXL::GetPerformanceFrequency()));
        processingRate_.store(deviceRate);
        if (host_)
            host_->SetSampleRate(float(deviceRate));
    }
    enabled_.store(true);
}

bool AudioEngine::IsSampleRateUsable(int32_t rate)
{
    return host_ ? host_->IsSampleRateSupported(float(rate)) : true;
}
