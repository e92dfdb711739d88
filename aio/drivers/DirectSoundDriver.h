#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "aio/AudioDriver.h"
#include "os/dsound/DirectSound.h"

class DriverManager;

// Plays through one DirectSound-style output device, optionally recording from one capture
// device, with 16-bit looping buffers filled by a periodic multimedia timer. The timer's thread
// is the audio thread: each tick writes up to one latency ahead of the device's write cursor and
// calls the process callback whenever a whole block has been exchanged. On the render clock the
// device thread ticks after each period instead, and no timer runs. The tick takes no lock:
// Prime (off) stops the device and kills the timer (each joins its thread) before anything the
// tick uses is freed.
class DirectSoundDriver : public AudioDriver
{
public:
    DirectSoundDriver(const char* description, const char* module, const os::dsound::Guid& guid);
    ~DirectSoundDriver() override;

    int32_t Acquire(bool on) override;
    bool IsAcquired() const override { return acquired_; }
    int32_t Prime(bool on) override;
    bool IsPrimed() const override { return primed_.load(std::memory_order_acquire); }

    // One tick (the timer's thread, or the device thread on the render clock; tests call it on
    // the scripted backend).
    void Tick();

    const char* Name() const { return name_; }
    int32_t OutputPorts() const { return int32_t(outPorts_.size()); }
    int32_t InputPorts() const { return int32_t(inPorts_.size()); }
    int32_t BlockFrames() const { return blockFrames_; }
    uint32_t TimerPeriod() const { return timerPeriod_; }
    uint64_t FramesDelivered() const { return delivered_.load(std::memory_order_acquire); }
    uint64_t Callbacks() const { return callbacks_.load(std::memory_order_acquire); }
    os::dsound::PlayBuffer* PlayBufferForTest() const { return playBuffer_.get(); }

    // Writes "DS Error:" and the result's text to the debug output; returns the result.
    static uint32_t ReportError(uint32_t result);
    static const char* ErrorText(uint32_t result);

private:
    static const PropertyHandlers kProperties[];

    void SetCaptureDevice(const os::dsound::Guid* guid);
    void SetOutputLatency(int32_t ms);
    void SetInputLatency(int32_t ms);
    void Process(uint64_t milliseconds);
    uint32_t WritableBytes();
    void AdvanceWriteCursor(uint32_t bytes);
    uint32_t CaptureAvailable(uint32_t captureCursor);
    void ClearPlayBuffer();
    void WriteSilence(uint32_t position, uint32_t bytes);
    void WriteOutput(uint32_t position, int32_t frames, int32_t offset);
    void ReadInput(uint32_t position, int32_t frames, int32_t offset);
    uint32_t ChannelMask() const;
    bool CreatePlayBuffer(int32_t channels);
    bool CreateCaptureBuffer();
    void Release();
    int32_t BlockForLatency() const;
    template <class Store> int32_t Reacquire(Store store);

    static int32_t InfoDeviceName(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetDeviceName(AudioDriver&, void*, int32_t*);
    static int32_t InfoPortDescription(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetPortDescription(AudioDriver&, void*, int32_t*);
    static int32_t SetPortDescription(AudioDriver&, const void*, int32_t);
    static int32_t InfoStreamDescription(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetStreamDescription(AudioDriver&, void*, int32_t*);
    static int32_t InfoPortFlag(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetPortFlag(AudioDriver&, void*, int32_t*);
    static int32_t SetEnableAudioPort(AudioDriver&, const void*, int32_t);
    static int32_t SetActiveAudioPort(AudioDriver&, const void*, int32_t);
    static int32_t InfoLatency(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetLatency(AudioDriver&, void*, int32_t*);
    static int32_t SetLatency(AudioDriver&, const void*, int32_t);
    static int32_t InfoInLatency(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetInLatency(AudioDriver&, void*, int32_t*);
    static int32_t SetInLatency(AudioDriver&, const void*, int32_t);
    static int32_t InfoFrames(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetBufferSize(AudioDriver&, void*, int32_t*);
    static int32_t SetBufferSize(AudioDriver&, const void*, int32_t);
    static int32_t GetInBufferSize(AudioDriver&, void*, int32_t*);
    static int32_t SetInBufferSize(AudioDriver&, const void*, int32_t);
    static int32_t InfoRateList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetRateList(AudioDriver&, void*, int32_t*);
    static int32_t GetSampleRate(AudioDriver&, void*, int32_t*);
    static int32_t SetSampleRate(AudioDriver&, const void*, int32_t);
    static int32_t InfoInDeviceList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetInDeviceList(AudioDriver&, void*, int32_t*);
    static int32_t SetInDevice(AudioDriver&, const void*, int32_t);
    static int32_t GetActiveInDevice(AudioDriver&, void*, int32_t*);
    static int32_t GetDeviceDescription(AudioDriver&, void*, int32_t*);
    static int32_t GetSkippedFrames(AudioDriver&, void*, int32_t*);

    char name_[272] = {};
    char module_[64] = {};
    os::dsound::Guid guid_;
    bool hasCapture_ = false;
    os::dsound::Guid captureGuid_;
    int32_t captureIndex_ = -1;

    std::unique_ptr<os::dsound::Device> device_;
    std::unique_ptr<os::dsound::CaptureDevice> captureDevice_;
    std::unique_ptr<os::dsound::PlayBuffer> playBuffer_;
    std::unique_ptr<os::dsound::CaptureBuffer> captureBuffer_;

    std::vector<PortRecord> outPorts_;
    std::vector<PortRecord> inPorts_;
    int32_t activeOut_ = 0;
    int32_t activeIn_ = 0;
    std::vector<std::vector<float>> outFloats_;
    std::vector<std::vector<float>> inFloats_;
    std::vector<float*> outPointers_;
    std::vector<float*> inPointers_;
    std::vector<int32_t> outNumbers_;
    std::vector<int32_t> inNumbers_;

    int32_t rate_ = 44100;
    int32_t outLatencyMs_ = 30;
    int32_t inLatencyMs_ = 50;
    int32_t playFrames_ = 4096;
    int32_t blockFrames_ = 512;
    bool blockSet_ = false;
    // Set from the GUI thread ("Latency" takes effect at once), read by the tick.
    std::atomic<uint32_t> outLatencyBytes_{0};
    std::atomic<uint32_t> inLatencyBytes_{0};
    uint32_t playBytes_ = 0;
    uint32_t captureBytes_ = 0;
    uint32_t timerPeriod_ = 0;

    // Streaming state: written by Prime (on) before the timer starts, then only by the tick.
    uint32_t writeCursor_ = 0;
    // The bytes written at writeCursor_ since the start, laps skipped included: never wraps.
    uint64_t writtenBytes_ = 0;
    uint32_t captureCursor_ = 0;
    int32_t missing_ = 0;
    bool captureSynced_ = false;
    uint64_t primedAt_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> callbacks_{0};
    // Ticks that found the device a whole buffer or more past what was written, and the frames
    // of the laps they skipped, since the start.
    std::atomic<uint64_t> lapSkips_{0};
    std::atomic<uint64_t> lapFrames_{0};
    uint32_t timerId_ = 0;
    bool acquired_ = false;
    std::atomic<bool> primed_{false};
};

// Registers one DirectSoundDriver per output device (the primary entry skipped, at most 16) and
// fills the process-wide capture list; the first becomes the default device when none is yet.
void EnumerateDirectSoundDrivers(DriverManager& manager);
