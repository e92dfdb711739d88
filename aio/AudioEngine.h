#pragma once

#include <atomic>
#include <cstdint>

#include "aio/MidiMessage.h"
#include "aio/TimeInfo.h"

class AudioHost;

// The block processing between a driver and the audio host: Process runs once per block on
// the driver's audio thread, hands the block to the host, clips, measures the CPU load and
// detects overload. Reconfiguration on the GUI thread takes the engine's lock; a block that
// meets the lock outputs silence instead of waiting.
//
// The lock is a handshake of two atomics rather than a mutex, so the audio thread never waits:
// the GUI side raises a nesting counter and then waits for the audio side's "inside" flag to
// clear; the audio side raises "inside" and then looks at the counter. Both use sequentially
// consistent order, so at least one side sees the other and they never run together.
class AudioEngine
{
public:
    explicit AudioEngine(AudioHost* host);
    virtual ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    virtual void SetSetting1(int32_t value) { setting1_ = value; }
    virtual void SetSetting2(int32_t value) { setting2_ = value; }
    virtual int32_t GetDeviceSampleRate() const { return deviceRate_.load(std::memory_order_relaxed); }
    virtual int32_t GetEngineSampleRate() const { return processingRate_.load(std::memory_order_relaxed); }
    virtual bool IsChannelDisabled(bool isOutput, int32_t channel) const;
    virtual void SetRateConversion(bool allowed);
    virtual bool GetRateConversion() const { return rateConversion_; }
    virtual void SetFixedBlockMode(bool) {}
    virtual void Suspend(bool on);
    // Reads the block's events (audio thread).
    virtual int32_t GetNextEvent(int32_t frame, MidiMessage* out, int32_t kind, int32_t* next);
    virtual void RewindEvents();
    virtual void SetClipping(bool on) { clipping_.store(on, std::memory_order_relaxed); }
    virtual bool SetOverloadDetection(bool on, int32_t thresholdPercent);
    virtual bool IsRunning();

    // Supplied by the device manager.
    virtual int32_t GetRingEvent(int32_t frame, MidiMessage* out, int32_t kind, int32_t* next);
    virtual void RewindRing() {}
    virtual void GetTimeInfo(TimeInfo& info);

    virtual int32_t ConvertFrames(int32_t deviceFrames) { return deviceFrames; }
    // The block callback (audio thread).
    virtual void Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames);
    virtual int32_t ForwardMidiInput(const MidiMessage& message);
    virtual void ForwardSysEx(const MidiMessage& message);
    virtual void SetSampleRate(int32_t deviceRate);
    virtual bool IsSampleRateUsable(int32_t rate);
    AudioHost* GetHost() const { return host_; }
    void ClearHost() { host_ = nullptr; }

    float GetCpuLoad() const { return cpuLoad_.load(std::memory_order_relaxed); }
    int32_t GetSuspendCount() const { return suspendCount_.load(std::memory_order_relaxed); }
    bool GetClipping() const { return clipping_.load(std::memory_order_relaxed); }

    // The GUI side of the lock; nests.
    void Lock();
    void Unlock();

protected:
    // The performance counter, replaceable so tests can give the load measurement exact ticks.
    virtual int64_t ReadPerformanceCounter();

    AudioHost* host_;
    std::atomic<int32_t> processingRate_{44100};
    std::atomic<int32_t> deviceRate_{44100};
    std::atomic<bool> enabled_{true};
    int32_t setting1_ = 0;
    int32_t setting2_ = 0;
    std::atomic<bool> clipping_{false};
    std::atomic<bool> overloadDetection_{false};
    std::atomic<int32_t> overloadThreshold_{0};
    std::atomic<int32_t> overloadCounter_{0};
    std::atomic<float> cpuLoad_{0.0f};
    float loadFactor_;
    std::atomic<int32_t> suspendCount_{0};
    bool rateConversion_ = false;
    std::atomic<int32_t> lockCount_{0};
    std::atomic<bool> inside_{false};
};

// Holds the engine's lock for a scope (GUI thread).
class AudioEngineLock
{
public:
    explicit AudioEngineLock(AudioEngine& engine) : engine_(engine) { engine_.Lock(); }
    ~AudioEngineLock() { engine_.Unlock(); }
    AudioEngineLock(const AudioEngineLock&) = delete;
    AudioEngineLock& operator=(const AudioEngineLock&) = delete;

private:
    AudioEngine& engine_;
};
